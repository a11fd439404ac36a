#pragma once
// The status bar with the received count, menu help, and the progress bar of a transmission.

#include "core/Messages.h"

namespace pelk {

struct App;

inline constexpr int kStatusBarId = 2;
inline constexpr int kStatusFirstPartEnd = 262;

WindowHandle createStatusBar(App& app, WindowHandle mainWindow);
// Writes bytesReceived into statusText after "Bytes Received " and shows it.
void showReceivedCount(App& app);
// Puts "Bytes Received 0" into statusText without showing it.
void resetStatusText(App& app);
LResult showMenuHelp(App& app, WParam wParam, LParam lParam);
WindowHandle createProgressBar(App& app, WindowHandle statusBar);

}  // namespace pelk
