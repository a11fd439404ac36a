/*
 * Keeps the received count as text in app.state.statusText and copies it to the status bar on
 * request. Because the text lives apart from the window, it can be prepared before the bar exists;
 * createStatusBar gives the new window whatever the text holds then.
 */
#include "app/StatusBar.h"

#include "app/App.h"
#include "app/DesktopFiles.h"

#include <array>
#include <charconv>
#include <cstring>

namespace pelk {

namespace {

constexpr char kPrefix[] = "Bytes Received ";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
constexpr std::uint32_t kStatusBarStyle = 0x54000003;  // child, visible, clip siblings, bottom

void writeCount(AppState& state, std::int32_t count) {
    char* text = state.statusText.data();
    // Copied without its NUL, so the digits follow the trailing space directly.
    std::memcpy(text, kPrefix, kPrefixLength);
    // The prefix and at most 11 characters of a 32-bit count, with the NUL, fit in 32.
    const auto end = std::to_chars(text + kPrefixLength, text + state.statusText.size() - 1, count).ptr;
    *end = '\0';
}

}  // namespace

WindowHandle createStatusBar(App& app, WindowHandle mainWindow) {
    WindowHandle bar = app.windows.createStatusWindow(kStatusBarStyle, app.state.statusText.data(), mainWindow,
                                                      kStatusBarId);
    // The first part ends at 262; -1 lets the second reach the window's right edge.
    const std::array<int, 2> edges = {kStatusFirstPartEnd, -1};
    app.windows.setStatusParts(bar, edges);
    return bar;
}

void resetStatusText(App& app) { writeCount(app.state, 0); }

void writeReceivedCount(App& app, std::int32_t count, bool show) {
    writeCount(app.state, count);
    offerReceiveView(app, count > 0);
    // A handle of 0 means there is no bar yet; the text is kept all the same.
    if (show && app.state.statusBar != 0) app.windows.setWindowText(app.state.statusBar, app.state.statusText.data());
}

void showReceivedCount(App& app) { writeReceivedCount(app, app.state.capture.bytesReceived, true); }

LResult showMenuHelp(App& app, WParam wParam, LParam lParam) {
    app.windows.menuHelp(wParam, lParam, app.state.statusBar);
    return 0;
}

}  // namespace pelk
