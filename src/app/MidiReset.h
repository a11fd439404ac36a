#pragma once
// MIDI Reset: asked first, since every instrument on the cable resets, and told on the status
// bar once it has gone.

#include "core/Messages.h"

namespace pelk {

struct App;

// Command 40025.
void onMidiResetCommand(App& app, WindowHandle window);

}  // namespace pelk
