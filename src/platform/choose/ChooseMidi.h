#pragma once
// The choice of MIDI transports at start-up, joined under one front.

#include "core/WindowSystem.h"
#include "core/MidiInterface.h"

#include <memory>
#include <string>

namespace pelk::driver {

struct MidiChoice {
    // The real drivers joined; nullptr when no MIDI system answers.
    std::unique_ptr<midi::MidiInterface> driver;
    // Why a MIDI system that is there cannot be used, with the system's reason ("the ALSA
    // sequencer /dev/snd/seq cannot be opened: Permission denied"); empty when none is broken.
    std::string problem;
};

// The real drivers joined (ALSA's devices, then JACK's, each name after its system's label: "ALSA: ...",
// "JACK: ..."; winmm's on Windows) when an ALSA sequencer can be opened or
// a JACK server answers (winmm always), and what stood in the way of one that is there. Starts no JACK server.
MidiChoice chooseMidiWithReason(MessageQueue& queue);

// The real drivers joined as above; nullptr when neither is there.
std::unique_ptr<midi::MidiInterface> chooseMidi(MessageQueue& queue);

}  // namespace pelk::driver
