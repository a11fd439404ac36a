/*
 * Composes what the first part of the status bar says and drives the progress bar of an arriving
 * dump. The window's text comes from firstPartText, where a non-empty statusOutcome hides the
 * count; showOutcome and clearOutcome change that outcome and then refresh the window. The fixed
 * buffer statusText is kept beside it and supplies the text the bar is created with. The last
 * functions build sentences from counts and file names.
 */
#include "app/StatusBar.h"

#include "app/App.h"
#include "app/DesktopFiles.h"
#include "transmit/Transmission.h"

#include <array>
#include <charconv>
#include <cstring>

namespace pelk {

namespace {

constexpr std::size_t kPrefixLength = kReceivedPrefix.size();
constexpr std::uint32_t kStatusBarStyle = 0x54000003;  // child, visible, clip siblings, bottom

// std::to_chars adds no NUL, so it is given one byte less than the array holds and the terminator
// goes where it stopped. The digits stay ungrouped here, unlike in countText.
void writeCount(AppState& state, std::int32_t count) {
    char* text = state.statusText.data();
    std::memcpy(text, kReceivedPrefix.data(), kPrefixLength);
    // The prefix and at most 11 characters of a 32-bit count, with the NUL, fit in 32.
    const auto end = std::to_chars(text + kPrefixLength, text + state.statusText.size() - 1, count).ptr;
    *end = '\0';
}

// "Bytes Received 23 040", with " of 45 807" while a dump of known size arrives.
std::string countText(const AppState& state, std::int32_t count) {
    std::string text = std::string(kReceivedPrefix) + groupedNumber(count);
    const std::int32_t expected = state.capture.expectedBytes;
    // An armed size is left out until the first byte has come: with 45807 expected and nothing
    // received, the text is just "Bytes Received 0".
    if (count > 0 && expected > 0) text += " of " + groupedNumber(expected);
    return text;
}

void showFirstPart(App& app) {
    if (app.state.statusBar == 0) return;
    app.windows.setWindowText(app.state.statusBar, firstPartText(app));
}

// The progress bar of a dump of known size, while it arrives and no transmission shows its own.
void showReceiveProgress(App& app, std::int32_t count) {
    AppState& state = app.state;
    const std::int32_t expected = state.capture.expectedBytes;
    // The bar goes as soon as count reaches expected, so a finished dump leaves no full bar
    // behind.
    if (count <= 0 || expected <= 0 || count >= expected || state.transmit.progressBar != 0 || state.statusBar == 0) {
        removeReceiveProgress(app);
        return;
    }
    if (state.receiveProgressBar == 0)
        state.receiveProgressBar = createProgressBar(app.windows, state.statusBar, kReceiveProgressBarId);
    // Creating the bar may have yielded 0, hence the second test. The product is formed in 64 bits
    // because count * 100 leaves the 32-bit range above 21 474 836; 23040 of 45807 gives position
    // 50.
    if (state.receiveProgressBar != 0)
        app.windows.setProgressPos(state.receiveProgressBar,
                                   static_cast<int>(static_cast<std::int64_t>(count) * 100 / expected));
}

}  // namespace

WindowHandle createStatusBar(App& app, WindowHandle mainWindow) {
    WindowHandle bar = app.windows.createStatusWindow(kStatusBarStyle, app.state.statusText.data(), mainWindow,
                                                      kStatusBarId);
    const std::array<int, 2> edges = {kStatusFirstPartEnd, -1};
    app.windows.setStatusParts(bar, edges);
    return bar;
}

void resetStatusText(App& app) { writeCount(app.state, 0); }

void writeReceivedCount(App& app, std::int32_t count, bool show) {
    writeCount(app.state, count);
    offerReceiveView(app, count > 0);
    if (!show) return;
    // The outcome has to go before showFirstPart, which would otherwise show it again instead of
    // the count. That text is built from capture.bytesReceived, not from count, so the field must
    // be up to date by now.
    if (count > 0) app.state.statusOutcome.clear();
    showReceiveProgress(app, count);
    showFirstPart(app);
}

void showReceivedCount(App& app) { writeReceivedCount(app, app.state.capture.bytesReceived, true); }

LResult showMenuHelp(App& app, WParam wParam, LParam lParam) {
    app.windows.menuHelp(wParam, lParam, app.state.statusBar);
    return 0;
}

void removeReceiveProgress(App& app) {
    WindowHandle& bar = app.state.receiveProgressBar;
    if (bar == 0) return;
    app.windows.destroyWindow(bar);
    bar = 0;
}

void showOutcome(App& app, std::string text) {
    app.state.statusOutcome = std::move(text);
    showFirstPart(app);
}

void clearOutcome(App& app) {
    if (app.state.statusOutcome.empty()) return;
    app.state.statusOutcome.clear();
    showFirstPart(app);
}

std::string firstPartText(const App& app) {
    if (!app.state.statusOutcome.empty()) return app.state.statusOutcome;
    return countText(app.state, app.state.capture.bytesReceived);
}

std::string groupedNumber(std::int64_t value) {
    // Negating in unsigned arithmetic keeps the smallest 64-bit value from overflowing.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string text = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes in wherever the digits still to come are a multiple of three: for 45807
        // that is at i = 2, with 3 left. The test on i keeps 807 from starting with a space.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    return text;
}

std::string_view fileNameOf(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string savedText(std::int32_t bytes, std::string_view path) {
    return "Saved " + groupedNumber(bytes) + " bytes to " + std::string(fileNameOf(path));
}

std::string sentText(std::int32_t bytes, std::string_view path) {
    return "Sent " + groupedNumber(bytes) + " bytes of " + std::string(fileNameOf(path));
}

std::string stoppedText(std::int32_t sent, std::int32_t size, bool messageClosed) {
    std::string text = "Stopped after " + groupedNumber(sent) + " of " + groupedNumber(size) + " bytes";
    if (messageClosed) text += ", then 0xF7";
    return text;
}

std::string noAnswerText(std::uint32_t seconds) {
    return "No answer from the instrument in " + groupedNumber(seconds) + " s";
}

}  // namespace pelk
