#pragma once
// The simulated MIDI driver with Pelk's instrument stand-in at the end of its cable: what the
// window runs on where there is no MIDI, and what `pelk-cli --sim` runs on.

#include <memory>

#include "app/WindowSystem.h"
#include "midi/MidiInterface.h"

namespace pelk::demo {

// Devices named so a user sees they are virtual. Every long message sent reaches the stand-in,
// whose answer arrives on the input at once.
std::unique_ptr<midi::MidiInterface> makeSimRack(MessageQueue& queue);

}  // namespace pelk::demo
