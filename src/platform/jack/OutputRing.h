#pragma once
// The records of the JACK driver's output ring: the sending side writes each piece of a long
// message, and each short message, with the moment it may leave; the process cycle places them at
// the frames where those moments fall, one period later, several in one cycle when they fit.
// The ring has one writer at a time (the front's output lock) and one reader (the process thread).

#include "platform/driver/OutputPacer.h"
#include "platform/driver/Transport.h"
#include "platform/driver/WireClock.h"

#include <jack/ringbuffer.h>

#include <array>
#include <cstdint>
#include <span>

namespace pelk::jack {

// What comes before a record's bytes in the ring.
struct OutputRecordHead {
    std::int64_t release;  // microseconds on the steady clock
    std::uint32_t size;
};

// A cycle as the steady clock sees it: the moment of its first frame, its length and its frames.
struct CycleWindow {
    driver::WireTime start{};
    driver::WireTime length{};
    std::uint32_t frames = 0;
};

// Writes one record whole: bytes (1 to kSysExPieceSize of them) that may leave at release.
// False, with nothing written, when the ring has no room for it or the bytes are too many.
bool writeOutputRecord(jack_ringbuffer_t* ring, std::span<const std::uint8_t> bytes, driver::WireTime release);

// The process thread's side: places the records in the order written. A record released at t
// goes to the frame where t plus one cycle falls, and never before the cable has finished the
// record before it; one whose frame lies beyond this cycle waits for the next one, with the rest.
class OutputPlacer {
public:
    explicit OutputPlacer(driver::WireTime perByte = driver::kWireTimePerByte) : perByte_(perByte) {}

    // Hands each record due in the cycle to write (frame, bytes), in order; a write that returns
    // false (the cycle's buffer is full) leaves that record and the rest for the next cycle.
    // Returns how many records were placed.
    std::size_t place(jack_ringbuffer_t* ring, const CycleWindow& cycle,
                      driver::FunctionRef<bool(std::uint32_t, std::span<const std::uint8_t>)> write);
    // Forgets the cable's state (the port opened afresh).
    void reset() { cableFree_ = driver::WireTime{}; }

private:
    driver::WireTime perByte_;
    driver::WireTime cableFree_{};  // on the placed time line: release plus one cycle
    std::array<std::uint8_t, sizeof(OutputRecordHead) + driver::kSysExPieceSize> scratch_{};
};

}  // namespace pelk::jack
