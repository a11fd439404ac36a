/*
 * Joins the transports compiled in under one front, added in the fixed order ALSA, JACK, winmm,
 * and hands that front out only when at least one of them can be reached. The reason for a failure
 * travels beside the driver, so a result can hold both, as when ALSA is refused but JACK connects.
 */
#include "platform/choose/ChooseMidi.h"

#include "platform/driver/MidiFront.h"

#if defined(PELK_WITH_ALSA)
#include "platform/alsa/AlsaMidi.h"
#endif
#if defined(PELK_WITH_JACK)
#include "platform/jack/JackMidi.h"
#endif
#if defined(PELK_WITH_WINMM)
#include "platform/winmm/WinMmTransport.h"
#endif

namespace pelk::driver {

MidiChoice chooseMidiWithReason(MessageQueue& queue) {
    MidiChoice choice;
    FrontOptions options;
    options.labelDevices = true;
    auto front = std::make_unique<MidiFront>(queue, options);
    bool reachable = false;
    // Each transport: one block that adds it when its system is there.
#if defined(PELK_WITH_ALSA)
    if (const alsa::SequencerProbe probe = alsa::probeSequencer(); probe.usable) {
        alsa::AlsaOpening opening = alsa::openAlsaTransport();
        reachable = reachable || opening.available;
        if (!opening.available) choice.problem = std::move(opening.problem);
        front->addTransport(std::move(opening.transport));
    } else {
        choice.problem = probe.problem;
    }
#endif
#if defined(PELK_WITH_JACK)
    jack::JackOpening jackOpening = jack::openJackTransport();
    reachable = reachable || jackOpening.connected;
    // Added even when no server answered; only reachable decides whether the front is handed out.
    front->addTransport(std::move(jackOpening.transport));
#endif
#if defined(PELK_WITH_WINMM)
    front->addTransport(winmm::makeWinMmTransport());
    reachable = true;
#endif
    // The front is destroyed on this return, but a problem noted above still reaches the caller.
    if (!reachable) return choice;
    choice.driver = std::move(front);
    return choice;
}

std::unique_ptr<midi::MidiInterface> chooseMidi(MessageQueue& queue) {
    return chooseMidiWithReason(queue).driver;
}

}  // namespace pelk::driver
