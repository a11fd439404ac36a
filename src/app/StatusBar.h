#pragma once
// The status bar with the received count and menu help.

#include "core/Messages.h"

#include <cstdint>

namespace pelk {

struct App;

inline constexpr int kStatusBarId = 2;
inline constexpr int kStatusFirstPartEnd = 262;

WindowHandle createStatusBar(App& app, WindowHandle mainWindow);
// Writes count into statusText after "Bytes Received ", and shows it when show is set.
void writeReceivedCount(App& app, std::int32_t count, bool show);
// Writes bytesReceived into statusText after "Bytes Received " and shows it.
void showReceivedCount(App& app);
// Puts "Bytes Received 0" into statusText without showing it.
void resetStatusText(App& app);
LResult showMenuHelp(App& app, WParam wParam, LParam lParam);

}  // namespace pelk
