#pragma once
// The simulated transport with Pelk's instrument stand-in at the end of its cable, under the
// front every driver runs on: what the window runs on when asked for the demo, and what
// `pelk-cli --sim` runs on.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/MidiInterface.h"
#include "core/WindowSystem.h"
#include "instrument/VirtualInstrument.h"
#include "instruments/Instrument.h"
#include "platform/driver/MidiFront.h"
#include "platform/driver/WireClock.h"

namespace pelk::demo {

using instrument::Pace;

class RackTransport;

// Devices named so a user sees they are virtual. Every long message sent reaches the stand-in,
// whose answer comes back on the input. At Pace::Wire each cable carries 3125 bytes a second: an
// output message is done when its last byte has left, the stand-in answers once it has the whole
// request, and the answer's bytes reach the input one every 320 microseconds. At Pace::Fast both
// happen at once. Bytes that have arrived wait for input buffers, as a driver holds them. The rack
// keeps no record of the traffic. Its calls may come from any thread.
class SimRack final : public driver::MidiFront {
public:
    // Answers still on the way back beyond this many bytes make the stand-in ignore requests, as
    // a busy instrument does.
    static constexpr std::size_t kAnswerBacklogLimit = std::size_t{4} << 20;

    // On the steady clock; at Pace::Wire a thread of the front's own moves the bytes in time.
    SimRack(MessageQueue& queue, Pace pace);
    // On the given clock, which must outlive the rack; the caller moves the bytes with advance().
    SimRack(MessageQueue& queue, Pace pace, const driver::Clock& clock);

    // Moves what the cables have carried by the clock's now; returns when more will be due,
    // nothing when nothing waits on time (bytes waiting for a buffer wait for midiInAddBuffer).
    std::optional<driver::WireTime> advance() { return service(); }
    // Answer bytes not yet in an input buffer.
    std::size_t pendingAnswerBytes() const;
    // What the rack keeps besides the bytes on their way: the message the stand-in is reading,
    // in bytes.
    std::size_t keptBytes() const;
    // The stand-in also answers the requests of these descriptions, as their replies declare.
    void answerDescriptions(std::vector<instruments::Instrument> described);

private:
    RackTransport& rack_;
};

// The rack as the window and pelk-cli run it: at Pace::Wire a thread of its own moves the bytes
// on the steady clock; at Pace::Fast everything happens within the calls.
std::unique_ptr<midi::MidiInterface> makeSimRack(MessageQueue& queue, Pace pace = Pace::Wire);

}  // namespace pelk::demo
