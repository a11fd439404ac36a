#pragma once
// The simulated MIDI driver with Pelk's instrument stand-in at the end of its cable: what the
// window runs on when asked for the demo, and what `pelk-cli --sim` runs on.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/WindowSystem.h"
#include "instrument/VirtualInstrument.h"
#include "core/MidiInterface.h"
#include "platform/driver/WireClock.h"
#include "platform/sim/SimMidi.h"

namespace pelk::demo {

using instrument::Pace;

// Devices named so a user sees they are virtual. Every long message sent reaches the stand-in,
// whose answer comes back on the input. At Pace::Wire each cable carries 3125 bytes a second: an
// output message is done when its last byte has left, the stand-in answers once it has the whole
// request, and the answer's bytes reach the input one every 320 microseconds. At Pace::Fast both
// happen at once. Bytes that have arrived wait for input buffers, as a driver holds them. The rack
// keeps no record of the traffic. Its calls may come from any thread.
class SimRack final : public midi::MidiInterface {
public:
    // Answers still on the way back beyond this many bytes make the stand-in ignore requests, as
    // a busy instrument does.
    static constexpr std::size_t kAnswerBacklogLimit = std::size_t{4} << 20;

    // On the steady clock; at Pace::Wire a thread of the rack's own moves the bytes in time.
    SimRack(MessageQueue& queue, Pace pace);
    // On the given clock, which must outlive the rack; the caller moves the bytes with advance().
    SimRack(MessageQueue& queue, Pace pace, const driver::Clock& clock);
    ~SimRack() override;
    SimRack(const SimRack&) = delete;
    SimRack& operator=(const SimRack&) = delete;

    // Moves what the cables have carried by the clock's now; returns when more will be due,
    // nothing when nothing waits on time (bytes waiting for a buffer wait for midiInAddBuffer).
    std::optional<driver::WireTime> advance();
    // Answer bytes not yet handed to the input.
    std::size_t pendingAnswerBytes() const;
    // What the rack keeps besides the bytes on their way: the driver's and the stand-in's
    // records and the message the stand-in is reading, in bytes.
    std::size_t keptBytes() const;

    unsigned midiOutGetNumDevs() override;
    unsigned midiInGetNumDevs() override;
    midi::MidiStatus midiOutGetDevCaps(std::uint32_t device, midi::MidiOutCaps& caps) override;
    midi::MidiStatus midiInGetDevCaps(std::uint32_t device, midi::MidiInCaps& caps) override;
    midi::MidiStatus midiOutOpen(midi::MidiOutHandle& out, std::uint32_t device, WindowHandle window) override;
    midi::MidiStatus midiOutPrepareHeader(midi::MidiOutHandle out, midi::MidiHeader& header) override;
    midi::MidiStatus midiOutUnprepareHeader(midi::MidiOutHandle out, midi::MidiHeader& header) override;
    midi::MidiStatus midiOutLongMsg(midi::MidiOutHandle out, midi::MidiHeader& header) override;
    midi::MidiStatus midiOutShortMsg(midi::MidiOutHandle out, std::uint32_t message) override;
    midi::MidiStatus midiOutClose(midi::MidiOutHandle out) override;
    midi::MidiStatus midiOutGetErrorText(midi::MidiStatus status, char* text, unsigned capacity) override;
    midi::MidiStatus midiInOpen(midi::MidiInHandle& in, std::uint32_t device, WindowHandle window) override;
    midi::MidiStatus midiInPrepareHeader(midi::MidiInHandle in, midi::MidiHeader& header) override;
    midi::MidiStatus midiInUnprepareHeader(midi::MidiInHandle in, midi::MidiHeader& header) override;
    midi::MidiStatus midiInAddBuffer(midi::MidiInHandle in, midi::MidiHeader& header) override;
    midi::MidiStatus midiInStart(midi::MidiInHandle in) override;
    midi::MidiStatus midiInStop(midi::MidiInHandle in) override;
    midi::MidiStatus midiInReset(midi::MidiInHandle in) override;
    midi::MidiStatus midiInClose(midi::MidiInHandle in) override;
    midi::MidiStatus midiInGetErrorText(midi::MidiStatus status, char* text, unsigned capacity) override;

private:
    struct Outgoing {
        std::vector<std::uint8_t> bytes;
        driver::WireTime leaves{};
    };

    std::optional<driver::WireTime> advanceLocked();
    void arriveUntil(driver::WireTime time);
    void hear(std::span<const std::uint8_t> bytes, driver::WireTime at);
    std::size_t pieceSize() const;
    void feed();
    void wake();
    void run();

    mutable std::mutex mutex_;
    Pace pace_;
    std::unique_ptr<driver::Clock> ownClock_;
    const driver::Clock& clock_;
    sim::SimMidi sim_;
    instrument::VirtualInstrument instrument_{instrument::kRecordNothing};
    std::deque<Outgoing> outgoing_;
    driver::WireTime outputFree_{};
    std::deque<std::uint8_t> answer_;
    std::size_t arrived_ = 0;  // answer bytes that have reached the input end of the cable
    driver::WireTime nextArrival_{};  // when the first byte not arrived arrives
    driver::WireTime lastArrival_{};  // when the last byte of the answer arrives
    std::size_t bufferSize_ = 1;
    std::condition_variable wakeup_;
    bool stopping_ = false;
    std::thread mover_;
};

// The rack as the window and pelk-cli run it: at Pace::Wire a thread of its own moves the bytes
// on the steady clock; at Pace::Fast everything happens within the calls.
std::unique_ptr<midi::MidiInterface> makeSimRack(MessageQueue& queue, Pace pace = Pace::Wire);

}  // namespace pelk::demo
