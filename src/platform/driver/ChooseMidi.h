#pragma once
// The choice of MIDI driver at start-up.

#include "app/WindowSystem.h"
#include "midi/MidiInterface.h"

#include <memory>

namespace pelk::driver {

// The real drivers joined (ALSA's devices, then JACK's) when an ALSA sequencer can be opened or
// a JACK server answers; nullptr when neither is there, so the caller falls back to the
// simulated driver. Starts no JACK server.
std::unique_ptr<midi::MidiInterface> chooseMidi(MessageQueue& queue);

}  // namespace pelk::driver
