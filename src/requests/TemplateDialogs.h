#pragma once
// The dialogs that edit request templates directly. Each returns 1 after OK, 0 otherwise.

#include "app/Messages.h"

#include <cstdint>

namespace pelk {

struct App;

std::intptr_t showProphecyVoiceDialog(App& app, WindowHandle owner);
std::intptr_t showArpeggioPatternDialog(App& app, WindowHandle owner);
std::intptr_t showDp2SinglePresetDialog(App& app, WindowHandle owner);
std::intptr_t showDp2PresetBankDialog(App& app, WindowHandle owner);

}  // namespace pelk
