/*
 * Keeps the status bar, its progress bar and the menu help as plain values in the Screen, and
 * tells the shell's hooks about changes to texts and progress. Calls on a bar compare the given
 * handle with the current one and do nothing on a mismatch, so a stale handle is harmless. The
 * Screen is updated before the hook runs, so a hook that reads it sees the new state.
 */
#include "platform/model/ModelState.h"
#include "requests/Menu.h"

namespace pelk::model {

// With the handles at 0, later calls for the old bars are ignored. The recorded texts and
// positions remain readable.
void WindowModel::State::destroyChildren() {
    screen.statusBar = 0;
    screen.progressBar = 0;
    screen.menuHelp.reset();
}

WindowHandle WindowModel::createStatusWindow(std::uint32_t, std::string_view text, WindowHandle parent, int) {
    State& model = *state_;
    Screen& screen = model.screen;
    if (parent != kMainWindow || !screen.exists) return 0;
    // The counter gives a new bar another handle than the last one, so calls meant for the old bar
    // no longer match.
    screen.statusBar = model.nextStatusBar++;
    // A single part whose edge of -1 means that it reaches the right border.
    screen.statusEdges = {-1};
    screen.statusTexts = {std::string(text)};
    screen.menuHelp.reset();
    return screen.statusBar;
}

void WindowModel::setStatusParts(WindowHandle statusBar, std::span<const int> rightEdges) {
    Screen& screen = state_->screen;
    if (statusBar == 0 || statusBar != screen.statusBar || rightEdges.empty()) return;
    screen.statusEdges.assign(rightEdges.begin(), rightEdges.end());
    // Parts that remain keep their text: going from one part to three keeps the first and adds two
    // empty ones. The check for empty edges above means that part 0 exists whenever a bar does.
    screen.statusTexts.resize(rightEdges.size());
}

void WindowModel::setWindowText(WindowHandle window, std::string_view text) {
    State& model = *state_;
    Screen& screen = model.screen;
    // Without the test for 0, a call with no window would match a bar that does not exist.
    if (window != 0 && window == screen.statusBar) {
        screen.statusTexts[0] = std::string(text);
        model.hooks.statusTextSet(text);
        return;
    }
    if (window == kMainWindow && screen.exists) screen.title = std::string(text);
    if (const Dialog* open = model.dialog(window)) screen.dialogs[open->record].title = std::string(text);
}

void WindowModel::setStatusPartText(WindowHandle statusBar, int part, std::string_view text) {
    State& model = *state_;
    Screen& screen = model.screen;
    if (statusBar == 0 || statusBar != screen.statusBar || part < 0) return;
    const auto index = static_cast<std::size_t>(part);
    if (index >= screen.statusTexts.size()) return;
    screen.statusTexts[index] = std::string(text);
    // Part 0 is the bar's main text, so it is reported by the same hook as in setWindowText.
    if (index == 0) {
        model.hooks.statusTextSet(text);
        return;
    }
    model.hooks.statusPartSet(part, text);
}

void WindowModel::menuHelp(WParam wParam, LParam lParam, WindowHandle statusBar) {
    Screen& screen = state_->screen;
    if (statusBar == 0 || statusBar != screen.statusBar) return;
    const unsigned flags = hiWord(wParam);
    // Tested before the mask below, because WM_MENUSELECT reports a closed menu with all flag bits
    // set, which would match the mask too.
    if (flags == kMenuClosed && lParam == 0) {
        screen.menuHelp.reset();
        return;
    }
    if ((flags & (MF_POPUP | MF_SEPARATOR | MF_SYSMENU)) != 0) {
        // An empty help text still covers the bar, with a blank; reset would bring the bar's own
        // texts back.
        screen.menuHelp = std::string();
        return;
    }
    // Help given with the popup entries wins over the resource text for the same command.
    const auto own = screen.popupHelp.find(loWord(wParam));
    screen.menuHelp = own != screen.popupHelp.end() ? own->second : std::string(resources::commandHelpText(loWord(wParam)));
}

WindowHandle WindowModel::createProgressBar(WindowHandle statusBar, const Rect& placement, std::uint32_t,
                                            int id) {
    State& model = *state_;
    Screen& screen = model.screen;
    if (statusBar == 0 || statusBar != screen.statusBar) return 0;
    screen.progressBar = model.nextProgressBar++;
    screen.progressId = id;
    screen.progressPlacement = placement;
    // Positions belong to one bar and start afresh, while progressBars goes on counting across
    // bars.
    screen.progressPositions.clear();
    ++screen.progressBars;
    model.hooks.progressBarCreated();
    return screen.progressBar;
}

void WindowModel::setProgressPos(WindowHandle progressBar, int position) {
    State& model = *state_;
    if (progressBar == 0 || progressBar != model.screen.progressBar) return;
    model.screen.progressPositions.push_back(position);
    model.hooks.progressMoved(position);
}

}  // namespace pelk::model
