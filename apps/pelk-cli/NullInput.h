#pragma once
// For a job that never reads MIDI input (send): one input device of pelk-cli's own, added when
// the system has none, so that the core's start-up, which insists on an input device, opens a
// port that never receives anything.

#include <string_view>

#include "core/MidiInterface.h"

namespace pelk::cli {

// The name the added input device goes by.
inline constexpr std::string_view kNullInputName = "No MIDI input (not needed to send)";

// Adds the input device when midi (a MIDI front) lists none; true when it did.
bool addNullInput(midi::MidiInterface& midi);

}  // namespace pelk::cli
