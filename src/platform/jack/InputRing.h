#pragma once
// The records of the JACK driver's input ring: the process thread writes each event as its size
// (32 bits) and its bytes, and a loss as a mark holding how many bytes went; the reading thread
// takes them out into the input assembler. Neither side blocks; each is used by one thread only.

#include "platform/driver/InputAssembler.h"

#include <jack/ringbuffer.h>

#include <cstdint>
#include <span>
#include <vector>

namespace pelk::jack {

// The high bit of a size marks a record telling of lost bytes.
inline constexpr std::uint32_t kLossMark = 0x80000000u;
// A loss record of no size: cycles of the server went by without this client at this point of
// the stream (it, or a client it reads from, ran late), and whatever they carried is gone.
inline constexpr std::uint32_t kMissedCyclesMark = kLossMark;

// The process thread's side.
class InputRingWriter {
public:
    // Writes the mark of the bytes lost so far (or of cycles missed), once the ring has room for
    // it; called at the start of every cycle, so that a loss is told even when no event follows it.
    void flushLoss(jack_ringbuffer_t* ring);
    // Cycles went by unseen: a mark goes into the ring at the next flush.
    void noteMissedCycles() { missedPending_ = true; }
    // Writes one event whole after any waiting mark, or counts its bytes lost when it does not fit.
    void write(jack_ringbuffer_t* ring, std::span<const std::uint8_t> event);
    // Forgets the bytes lost so far (the ring was emptied).
    void reset() {
        pendingLoss_ = 0;
        missedPending_ = false;
    }
    bool lossPending() const { return pendingLoss_ != 0 || missedPending_; }

private:
    std::uint32_t pendingLoss_ = 0;
    bool missedPending_ = false;
};

// The reading thread's side: hands every whole record to the assembler (or drops it when there is
// none). A mark of missed cycles is told as a loss only where a message was partly taken in, so
// cycles missed between two messages, or while nothing arrives, raise no false alarm. While bytes already wait in the assembler, an event it has no room for stays in the ring;
// returns true when it stopped on such an event, false when the ring holds no whole record.
bool readInputRing(jack_ringbuffer_t* ring, driver::InputAssembler* assembler, std::vector<std::uint8_t>& scratch);

}  // namespace pelk::jack
