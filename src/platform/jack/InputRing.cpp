/*
 * Turns ring overflow into marks within the stream itself: the writer counts the bytes that do not
 * fit and puts the count in ahead of any later event, so the reader meets the gap where it
 * happened.
 */
#include "platform/jack/InputRing.h"

#include <algorithm>

namespace pelk::jack {

void InputRingWriter::flushLoss(jack_ringbuffer_t* ring) {
    if (!lossPending() || jack_ringbuffer_write_space(ring) < sizeof(std::uint32_t)) return;
    // A loss of bytes tells of this point of the stream anyway.
    const std::uint32_t mark =
        pendingLoss_ != 0 ? kLossMark | std::min<std::uint32_t>(pendingLoss_, ~kLossMark) : kMissedCyclesMark;
    // One mark settles both kinds of loss: 5 bytes lost, with or without missed cycles, give
    // 0x80000005.
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&mark), sizeof mark);
    pendingLoss_ = 0;
    missedPending_ = false;
}

void InputRingWriter::write(jack_ringbuffer_t* ring, std::span<const std::uint8_t> event) {
    flushLoss(ring);
    const auto size = static_cast<std::uint32_t>(event.size());
    // The reader may have freed space since the flush, but an event written while a count still
    // waits would stand ahead of the older loss.
    if (pendingLoss_ != 0 || jack_ringbuffer_write_space(ring) < sizeof size + size) {
        pendingLoss_ += size;
        return;
    }
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&size), sizeof size);
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(event.data()), size);
}

bool readInputRing(jack_ringbuffer_t* ring, driver::InputAssembler* assembler, std::vector<std::uint8_t>& scratch) {
    while (jack_ringbuffer_read_space(ring) >= sizeof(std::uint32_t)) {
        std::uint32_t size = 0;
        jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&size), sizeof size);
        if ((size & kLossMark) != 0) {
            jack_ringbuffer_read_advance(ring, sizeof size);
            if (assembler == nullptr) continue;
            if (size != kMissedCyclesMark) {
                assembler->markLoss(size & ~kLossMark);
            } else if (assembler->inMessage()) {
                assembler->markLoss(0);
            }
            continue;
        }
        // Size and bytes arrive in two writes, so the size can show first; only peeked at, it
        // stays for the next call.
        if (jack_ringbuffer_read_space(ring) < sizeof size + size) return false;
        // What the waiting queue cannot take stays in the ring until buffers come, so that only
        // the ring's own overflow can lose anything.
        if (assembler != nullptr && assembler->pendingBytes() > 0 && assembler->room() < size) return true;
        // With nothing pending, even an event larger than the room is taken, as waiting longer
        // could not help it.
        jack_ringbuffer_read_advance(ring, sizeof size);
        scratch.resize(size);
        jack_ringbuffer_read(ring, reinterpret_cast<char*>(scratch.data()), size);
        if (assembler != nullptr) assembler->receive(scratch, driver::ByteOrigin::Stream);
    }
    return false;
}

}  // namespace pelk::jack
