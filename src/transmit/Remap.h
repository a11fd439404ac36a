#pragma once
// Remap On Send: retargeting a recognised dump before it is sent.

#include "app/Messages.h"

namespace pelk {

struct App;

void onRemapCommand(App& app, MenuHandle menu, unsigned command);  // 40009, 40010
// False when the user cancelled (the LoadedFile has been released).
bool remapLoadedFile(App& app, WindowHandle owner);

}  // namespace pelk
