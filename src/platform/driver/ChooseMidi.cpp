/*
 * Creates a driver for each MIDI system compiled in and joins them in one CompositeMidi if at
 * least one can be reached. The order in which drivers are added here becomes the order of their
 * device numbers.
 */
#include "platform/driver/ChooseMidi.h"

#include "platform/driver/CompositeMidi.h"

#if defined(PELK_WITH_ALSA)
#include "platform/alsa/AlsaMidi.h"
#endif
#if defined(PELK_WITH_JACK)
#include "platform/jack/JackMidi.h"
#endif

#include <vector>

namespace pelk::driver {

MidiChoice chooseMidiWithReason([[maybe_unused]] MessageQueue& queue) {
    MidiChoice choice;
    std::vector<std::unique_ptr<midi::MidiInterface>> drivers;
    bool reachable = false;
#if defined(PELK_WITH_ALSA)
    const alsa::SequencerProbe probe = alsa::probeSequencer();
    if (probe.usable) {
        auto driver = std::make_unique<alsa::AlsaMidi>(queue);
        reachable = reachable || driver->available();
        // The reason has to be read before the driver is moved into the list.
        if (!driver->available()) choice.problem = driver->openProblem();
        drivers.push_back(std::move(driver));
    } else {
        choice.problem = probe.problem;
    }
#endif
#if defined(PELK_WITH_JACK)
    auto jackDriver = std::make_unique<jack::JackMidi>(queue);
    reachable = reachable || jackDriver->connected();
    drivers.push_back(std::move(jackDriver));
#endif
    // With nothing reachable the drivers made so far are destroyed on return, and the result has a
    // null driver plus the ALSA reason, if there was one.
    if (!reachable) return choice;
    choice.driver = std::make_unique<CompositeMidi>(std::move(drivers));
    return choice;
}

std::unique_ptr<midi::MidiInterface> chooseMidi(MessageQueue& queue) {
    return chooseMidiWithReason(queue).driver;
}

}  // namespace pelk::driver
