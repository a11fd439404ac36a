#pragma once
// Paced transmission of the LoadedFile and the done notification of every output message.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/Messages.h"
#include "core/WindowSystem.h"
#include "transmit/Transmit.h"

namespace pelk {

// Chunk sizes in bytes by speedIndex; 0 sends the whole file as one message.
inline constexpr std::array<std::int16_t, 7> SpeedTable = {8, 64, 128, 256, 384, 512, 0};

// Command 40006: refused while a message is in flight; otherwise loads a file, remaps it when
// Remap On Send is on, and starts sending it. The path of the file it started sending, if any.
std::optional<std::string> onTransmitCommand(const Transmit& transmit, WindowHandle window);
// The same steps for the file at path, without the dialog; true when it started sending it.
bool transmitFileAtPath(const Transmit& transmit, WindowHandle window, const std::string& path);
// Puts the progress bar of a transmission into the status bar, right of its first part.
WindowHandle createProgressBar(WindowSystem& windows, WindowHandle statusBar);
// Releases the LoadedFile and removes the progress bar, if any.
void endTransmission(const Transmit& transmit);
// Hands the first chunk of the LoadedFile to the port, with a progress bar when more will follow.
void startTransmission(const Transmit& transmit, WindowHandle owner);
// MM_MOM_DONE: unprepares the header, then sends the next chunk or ends the transmission.
void onOutputDone(const Transmit& transmit, WindowHandle owner);

}  // namespace pelk
