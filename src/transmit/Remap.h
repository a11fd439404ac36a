#pragma once
// Remap On Send: retargeting a recognised dump before it is sent.

#include "app/Messages.h"

namespace pelk {

struct App;

// Commands 40009 (on) and 40010 (off): sets remapOnSend and moves the check mark.
void onRemapCommand(App& app, MenuHandle menu, unsigned command);
// Retargets the first header of a recognised dump through its dialog. False when the dialog was
// cancelled or could not be shown (the LoadedFile has then been released): send nothing.
bool remapLoadedFile(App& app, WindowHandle owner);

}  // namespace pelk
