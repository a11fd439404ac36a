#pragma once
// Fills queued input buffers with the SysEx bytes a transport delivers, in arrival order.
// Not thread-safe: a driver calls it under its own lock, from its own threads and the caller's.

#include "core/MidiInterface.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace pelk::driver {

// How a transport hands bytes over: a raw MIDI byte stream (JACK events), or the bytes of a
// SysEx event (ALSA), which are SysEx data even when the piece does not begin with 0xF0.
enum class ByteOrigin { Stream, SysExEvent };

// Picks the bytes a SysEx librarian captures: every byte of a SysEx message, 0xF0 to 0xF7.
// Real-time bytes (0xF8-0xFF) and short messages are left out; any other status byte ends
// a SysEx message that lacks its 0xF7.
class SysExFilter {
public:
    // True when the byte is captured.
    bool accept(std::uint8_t byte, ByteOrigin origin);
    void reset() { inSysEx_ = false; }
    bool inSysEx() const { return inSysEx_; }

private:
    bool inSysEx_ = false;
};

inline constexpr std::size_t kDefaultPendingCapacity = 64 * 1024;

class InputAssembler {
public:
    // Called for every buffer handed back, with MM_MIM_LONGDATA or MM_MIM_LONGERROR.
    using Notify = std::function<void(unsigned message, midi::MidiHeader& header)>;

    // pendingCapacity bounds the bytes that wait while no buffer is queued or input is stopped.
    explicit InputAssembler(Notify notify, std::size_t pendingCapacity = kDefaultPendingCapacity);

    // Queues an empty buffer (prepared, not queued); waiting bytes flow into it at once while
    // input runs.
    midi::MidiStatus addBuffer(midi::MidiHeader& header);
    // Queues a buffer that checkQueueable allowed and markQueued marked, with nothing recorded;
    // for drivers that take buffers in on their own thread.
    void adoptBuffer(midi::MidiHeader& header);
    // Bytes flow into the buffers from now on, the waiting ones first.
    void start();
    // Bytes wait from now on; the partly filled buffer comes back (MM_MIM_LONGDATA).
    void stop();
    // Stops, drops the waiting bytes, and hands back every queued buffer with what it holds.
    void reset();

    // Takes bytes as the transport delivered them. A buffer returns with MM_MIM_LONGDATA when
    // it is full or its last byte is 0xF7.
    void receive(std::span<const std::uint8_t> bytes, ByteOrigin origin);
    // Records that the transport lost bytes at this point of the stream. The buffer that holds
    // the bytes just before the loss returns with MM_MIM_LONGERROR (MIDIERR_OVERFLOW's case);
    // its recorded bytes are good, what followed them is missing.
    void markLoss(std::uint64_t bytesLost);

    // The transport will deliver nothing more: the partly filled buffer comes back now
    // (MM_MIM_LONGDATA), and from now on each buffer comes back as soon as nothing more waits.
    void finish();
    // The transport delivers again after finish(): buffers fill as before, and the stream starts
    // afresh (a message cut off by the loss is not continued by what follows).
    void resume();

    // True while a SysEx message has begun (0xF0 taken) and not yet ended, at the point of the
    // stream receive() has reached.
    bool inMessage() const { return filter_.inSysEx(); }
    bool started() const { return started_; }
    std::size_t queuedBuffers() const { return buffers_.size(); }
    std::size_t pendingBytes() const { return pendingSize_; }
    std::uint64_t lostBytes() const { return lostBytes_; }
    // How many bytes receive() takes now without losing any, whatever they are: what the
    // waiting queue has left, and one for each queued buffer while input runs (a buffer may be
    // ended by its first byte).
    std::size_t room() const {
        return pending_.size() - pendingSize_ + (started_ ? buffers_.size() : 0);
    }

private:
    bool flowing() const { return started_ && pendingSize_ == 0 && !buffers_.empty(); }
    void capture(std::uint8_t byte);
    void captureRun(std::span<const std::uint8_t> run);
    void store(std::uint8_t byte);
    void enqueue(std::uint8_t byte);
    void enqueueRun(std::span<const std::uint8_t> run);
    void markGap();
    void drain();
    void returnFront(unsigned message);
    void returnPartlyFilled();

    Notify notify_;
    SysExFilter filter_;
    std::deque<midi::MidiHeader*> buffers_;
    bool started_ = false;
    bool finished_ = false;

    std::vector<std::uint8_t> pending_;  // a ring of fixed capacity
    std::size_t pendingHead_ = 0;
    std::size_t pendingSize_ = 0;
    std::uint64_t pendingIn_ = 0;   // bytes ever queued
    std::uint64_t pendingOut_ = 0;  // bytes ever taken out
    std::deque<std::uint64_t> gaps_;  // positions in the queued stream where bytes were lost
    std::uint64_t lostBytes_ = 0;
};

}  // namespace pelk::driver
