#pragma once
// Splits queued long messages into the pieces a transport carries and paces them like a MIDI
// cable: a piece leaves no earlier than the moment the cable has finished the one before, and a
// message is done once its last piece has left and the cable's time for it has passed.
// Not thread-safe: a driver calls it under its own lock.

#include "core/MidiInterface.h"
#include "platform/driver/WireClock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace pelk::driver {

// The largest piece either transport is handed at once: an ALSA SysEx event, a JACK event.
inline constexpr std::size_t kSysExPieceSize = 256;

struct OutputPiece {
    std::span<const std::uint8_t> bytes;
    WireTime release;  // the earliest moment it may leave
};

class OutputPacer {
public:
    // maxPiece: the largest piece the transport carries in one event.
    explicit OutputPacer(std::size_t maxPiece, WireTime perByte = kWireTimePerByte);

    // Queues a prepared header handed over at `now`; its pieces follow those already queued.
    midi::MidiStatus submit(midi::MidiHeader& header, WireTime now);
    // The next piece to send, when its release is at or before `horizon`.
    std::optional<OutputPiece> nextPiece(WireTime horizon) const;
    // The piece nextPiece gave has left at `at`; the cable is busy with it from then on.
    void pieceSent(WireTime at);
    // The earliest moment something is due: a piece's release or a message's done time.
    std::optional<WireTime> nextWake() const;
    // The moment the front message will be done, once all its pieces have left.
    std::optional<WireTime> doneTime() const;
    // Takes the front header when it is done at `now`, marked returned; nullptr otherwise.
    midi::MidiHeader* takeDone(WireTime now);
    // Marks every queued message possibly damaged (MHDR_DAMAGED): the transport fell behind while
    // it was on its way out.
    void markDamaged();
    // Takes every queued header, marked returned, whatever has been sent of it.
    std::vector<midi::MidiHeader*> takeAll();
    // True when every piece of the queued header has left.
    bool allSent(const midi::MidiHeader& header) const;

    bool idle() const { return queue_.empty(); }
    std::size_t queued() const { return queue_.size(); }
    std::size_t maxPiece() const { return maxPiece_; }

private:
    struct Entry {
        midi::MidiHeader* header = nullptr;
        std::size_t sent = 0;
        WireTime handedOver{};
        WireTime done{};
        bool complete() const { return sent == header->dwBufferLength; }
    };
    const Entry* sending() const;

    std::size_t maxPiece_;
    WireTime perByte_;
    WireTime cableFree_{};
    std::deque<Entry> queue_;
};

}  // namespace pelk::driver
