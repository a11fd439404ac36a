#pragma once
// The simulated MIDI driver with Pelk's instrument stand-in at the end of its cable: what
// `pelk-cli --sim` runs on when no real MIDI is wanted.

#include <memory>

#include "app/WindowSystem.h"
#include "midi/MidiInterface.h"

namespace pelk::cli {

// Devices named so a user sees they are virtual. Every long message sent reaches the stand-in,
// whose answer arrives on the input at once.
std::unique_ptr<midi::MidiInterface> makeSimRack(MessageQueue& queue);

}  // namespace pelk::cli
