/*
 * Builds a simulated driver with one output and one input and, when the instrument is compiled in,
 * loops what is sent through it.
 */
#include "SimRack.h"

#include "platform/sim/SimMidi.h"

#if PELK_WITH_INSTRUMENT
#include "instrument/VirtualInstrument.h"
#endif

namespace pelk::cli {

std::unique_ptr<midi::MidiInterface> makeSimRack(MessageQueue& queue) {
    auto midi = std::make_unique<sim::SimMidi>(queue);
    midi->setOutputDevices({sim::kSimOutputName});
    midi->setInputDevices({sim::kSimInputName});
#if PELK_WITH_INSTRUMENT
    auto rack = std::make_shared<instrument::VirtualInstrument>();
    sim::SimMidi* cable = midi.get();
    // The listener shares ownership of the rack, keeping it alive; cable is a plain pointer to the
    // driver that holds the listener.
    midi->setOutputListener([rack, cable](std::span<const std::uint8_t> bytes) {
        const std::vector<std::uint8_t> answer = rack->receive(bytes);
        if (!answer.empty()) cable->receive(answer);
    });
#endif
    return midi;
}

}  // namespace pelk::cli
