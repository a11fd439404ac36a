/*
 * Plays the main window in memory, keeping what it shows in Screen and sending its messages to the
 * registered procedure. A class must be registered before createMainWindow can find its procedure.
 * Showing or invalidating the window makes a paint pending; the procedure then paints through
 * beginPaint, drawText and endPaint, which gather the text as one string.
 */
#include "platform/model/ModelState.h"

namespace pelk::model {

namespace {

// The one paint handle given out; drawText and endPaint ignore others.
constexpr PaintHandle kPaint = 0x77;
constexpr Rect kMainClient{0, 0, 410, 130};
constexpr Rect kStatusClient{0, 0, 410, 20};

}  // namespace

// Searches the whole stack, because a dialog opened from another dialog has that one as owner
// while the main window stays disabled beneath.
bool WindowModel::State::enabled() const {
    return std::none_of(modalOwners.begin(), modalOwners.end(),
                        [](WindowHandle owner) { return owner == kMainWindow; });
}

// Goes by created, not exists, so the handle is still returned after the window is destroyed.
WindowHandle WindowModel::mainWindow() const { return state_->screen.created ? kMainWindow : 0; }
bool WindowModel::mainWindowExists() const { return state_->screen.exists; }
bool WindowModel::mainWindowEnabled() const { return state_->screen.exists && state_->enabled(); }

// A name already registered gives false and keeps its first procedure.
bool WindowModel::registerClass(const WindowClass& windowClass) {
    if (windowClass.className.empty() || !windowClass.procedure) return false;
    return state_->classes.emplace(std::string(windowClass.className), windowClass.procedure).second;
}

WindowHandle WindowModel::createMainWindow(const MainWindowParams& params) {
    State& model = *state_;
    Screen& screen = model.screen;
    const auto found = model.classes.find(params.className);
    if (found == model.classes.end() || screen.exists) return 0;
    model.procedure = found->second;
    screen.created = true;
    screen.exists = true;
    screen.shown = false;
    screen.everShown = false;
    screen.title = std::string(params.title);
    model.resetMenu();
    model.send(Message{kMainWindow, WM_CREATE, 0, 0});
    // The procedure may have destroyed the window while handling WM_CREATE.
    return screen.exists ? kMainWindow : 0;
}

void WindowModel::showWindow(WindowHandle window, int showCommand) {
    State& model = *state_;
    Screen& screen = model.screen;
    if (window != kMainWindow || !screen.exists) return;
    const bool show = showCommand != 0;
    // Only the change from hidden to shown calls for a paint; showing a visible window again does
    // not.
    if (show && !screen.shown) model.paintPending = true;
    screen.shown = show;
    screen.everShown = screen.everShown || show;
}

void WindowModel::updateWindow(WindowHandle window) {
    State& model = *state_;
    if (window != kMainWindow || !model.takePaint()) return;
    model.send(Message{kMainWindow, WM_PAINT, 0, 0});
}

void WindowModel::destroyWindow(WindowHandle window) {
    State& model = *state_;
    Screen& screen = model.screen;
    if (window == kMainWindow && screen.exists) {
        std::erase_if(model.timers, [](const auto& timer) { return timer.first.first == kMainWindow; });
        // Sent while the window still exists and has its children, so the procedure can reach both
        // during its cleanup.
        model.send(Message{kMainWindow, WM_DESTROY, 0, 0});
        screen.exists = false;
        screen.shown = false;
        model.paintPending = false;
        model.destroyChildren();
        return;
    }
    if (window != 0 && window == screen.progressBar) {
        // Cleared before the hook runs, so a second destroy of the same handle does not report
        // again.
        screen.progressBar = 0;
        model.hooks.progressBarDestroyed();
    }
    if (window != 0 && window == screen.statusBar) model.destroyChildren();
}

void WindowModel::invalidate(WindowHandle window, bool) {
    State& model = *state_;
    if (window != kMainWindow || !model.screen.exists) return;
    // Counts each request, though several merge into one pending paint.
    ++model.screen.repaints;
    model.paintPending = true;
}

void WindowModel::initCommonControls() {}

LResult WindowModel::defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    state_->screen.defaults.push_back(Message{window, message, wParam, lParam});
    // The window closes only if its procedure passes WM_CLOSE on to here.
    if (message == WM_CLOSE) destroyWindow(window);
    return 0;
}

PaintHandle WindowModel::beginPaint(WindowHandle) {
    // Without this the same paint would stay pending after being handled.
    state_->paintPending = false;
    state_->painting.clear();
    return kPaint;
}

Rect WindowModel::clientRect(WindowHandle window) {
    if (window == kMainWindow && state_->screen.exists) return kMainClient;
    if (window != 0 && window == state_->screen.statusBar) return kStatusClient;
    return Rect{};
}

void WindowModel::drawText(PaintHandle paint, std::string_view text, const Rect&, unsigned format) {
    if (paint != kPaint) return;
    // Successive texts are joined, but only the last format is kept.
    state_->painting += text;
    state_->screen.paintedFormat = format;
}

void WindowModel::endPaint(WindowHandle, PaintHandle paint) {
    // Published whole at the end, so painted never holds a half-finished painting.
    if (paint == kPaint) state_->screen.painted = state_->painting;
}

}  // namespace pelk::model
