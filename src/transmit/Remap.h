#pragma once
// Remap On Send: retargeting a recognised dump before it is sent.

#include "core/Messages.h"
#include "transmit/Transmit.h"

namespace pelk {

// The title of every dialog Remap On Send shows: what it sets is where the file will go.
inline constexpr std::string_view kRemapDialogTitle = "Remap On Send: where the file will go";

// Commands 40009 (on) and 40010 (off): sets remapOnSend and moves the check mark.
void onRemapCommand(const Transmit& transmit, MenuHandle menu, unsigned command);
// Retargets the first header of a dump that an instrument's description recognises and has a remap
// rule for, through the dialog of the rule's request. False when the dialog was cancelled or could
// not be shown (the LoadedFile has then been released): send nothing.
bool remapLoadedFile(const Transmit& transmit, WindowHandle owner);

}  // namespace pelk
