#pragma once
// Paced transmission of the LoadedFile and the done notification of every output message.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/Messages.h"

namespace pelk {

struct App;

// Chunk sizes in bytes by speedIndex; 0 sends the whole file as one message.
inline constexpr std::array<std::int16_t, 7> SpeedTable = {8, 64, 128, 256, 384, 512, 0};

// Command 40006: refused while a message is in flight; otherwise loads a file, remaps it when
// Remap On Send is on, and starts sending it. The path of the file it started sending, if any.
std::optional<std::string> onTransmitCommand(App& app, WindowHandle window);
// The same steps for the file at path, without the dialog; true when it started sending it.
bool transmitFileAtPath(App& app, WindowHandle window, const std::string& path);
// Hands the first chunk of the LoadedFile to the port, with a progress bar when more will follow.
void startTransmission(App& app, WindowHandle owner);
// MM_MOM_DONE: unprepares the header, then sends the next chunk or ends the transmission.
void onOutputDone(App& app, WindowHandle owner);

}  // namespace pelk
