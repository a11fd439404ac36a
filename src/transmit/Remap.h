#pragma once
// Remap On Send: retargeting a recognised dump before it is sent.

#include "core/Messages.h"
#include "transmit/Transmit.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace pelk {

// The title of every dialog Remap On Send shows: what it sets is where the file will go.
inline constexpr std::string_view kRemapDialogTitle = "Remap On Send: where the file will go";

// Commands 40009 (on) and 40010 (off): sets remapOnSend and moves the check mark.
void onRemapCommand(const Transmit& transmit, MenuHandle menu, unsigned command);
// Retargets the first header of a recognised dump through its dialog. False when the dialog was
// cancelled or could not be shown (the LoadedFile has then been released): send nothing.
bool remapLoadedFile(const Transmit& transmit, WindowHandle owner);
// The kind of dump the remap rules take a message for, judged by its first bytes as
// remapLoadedFile judges a file ("FB-01 voice bank", "Prophecy voice", ...); empty when no rule
// would retarget it (no match, or too short for its rule's bytes).
std::string_view remapKind(std::span<const std::uint8_t> message);

}  // namespace pelk
