/*
 * Carries outgoing MIDI records from the sending side to the process cycle through a byte ring.
 * writeOutputRecord puts in a head and its bytes; OutputPlacer::place peeks at the oldest record,
 * works out its frame, and removes it only once the write callback has taken it. cableFree_
 * outlives the cycle, so spacing holds across cycle borders.
 */
#include "platform/jack/OutputRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelk::jack {

using driver::WireTime;

namespace {

// Each cycle's start is read afresh from two clocks, and so is off by a microsecond or two from
// cycle to cycle: the cable is taken as free only this much later, so no piece seems early.
constexpr WireTime kClockSlack{4};

}  // namespace

bool writeOutputRecord(jack_ringbuffer_t* ring, std::span<const std::uint8_t> bytes, WireTime release) {
    if (bytes.empty() || bytes.size() > driver::kSysExPieceSize) return false;
    // Room for both parts is checked first, because a ring write stores only what fits and half a
    // record would misalign the later ones.
    if (jack_ringbuffer_write_space(ring) < sizeof(OutputRecordHead) + bytes.size()) return false;
    const OutputRecordHead head{release.count(), static_cast<std::uint32_t>(bytes.size())};
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&head), sizeof head);
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

std::size_t OutputPlacer::place(jack_ringbuffer_t* ring, const CycleWindow& cycle,
                                driver::FunctionRef<bool(std::uint32_t, std::span<const std::uint8_t>)> write) {
    if (cycle.frames == 0 || cycle.length <= WireTime{}) return 0;
    const double usecsPerFrame = static_cast<double>(cycle.length.count()) / cycle.frames;
    std::uint32_t earliest = 0;
    std::size_t placed = 0;
    while (jack_ringbuffer_read_space(ring) >= sizeof(OutputRecordHead)) {
        OutputRecordHead head{};
        jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&head), sizeof head);
        // Head and bytes arrive in two ring writes, so a head can be visible before its bytes; it
        // then waits for the next cycle.
        if (jack_ringbuffer_read_space(ring) < sizeof head + head.size) break;
        const WireTime at = std::max(WireTime(head.release) + cycle.length, cableFree_);
        std::uint32_t frame = earliest;
        if (at > cycle.start) {
            // Rounded up so that no record starts before its moment: at 20 microseconds a frame,
            // 50 into the cycle gives 2.5, hence frame 3.
            const double offset = std::ceil(static_cast<double>((at - cycle.start).count()) / usecsPerFrame);
            if (offset >= cycle.frames) break;
            frame = std::max(earliest, static_cast<std::uint32_t>(offset));
        }
        jack_ringbuffer_peek(ring, reinterpret_cast<char*>(scratch_.data()), sizeof head + head.size);
        if (!write(frame, std::span<const std::uint8_t>(scratch_.data() + sizeof head, head.size))) break;
        jack_ringbuffer_read_advance(ring, sizeof head + head.size);
        const auto placedAt = cycle.start + WireTime(static_cast<std::int64_t>(std::ceil(frame * usecsPerFrame)));
        // Counted from the frame really used, which may be later than the one asked for.
        cableFree_ = placedAt + perByte_ * static_cast<WireTime::rep>(head.size) + kClockSlack;
        earliest = frame;
        ++placed;
    }
    return placed;
}

}  // namespace pelk::jack
