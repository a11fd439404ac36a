#pragma once
// Paced transmission of the LoadedFile and the done notification of every output message.

#include "app/Messages.h"

#include <array>
#include <cstdint>

namespace pelk {

struct App;

inline constexpr std::array<std::int16_t, 7> SpeedTable = {8, 64, 128, 256, 384, 512, 0};

void onTransmitCommand(App& app, WindowHandle window);  // 40006
void startTransmission(App& app, WindowHandle owner);
void onOutputDone(App& app, WindowHandle owner);        // MM_MOM_DONE

}  // namespace pelk
