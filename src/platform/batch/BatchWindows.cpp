#include "platform/batch/BatchWindows.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/MidiSetup.h"

namespace pelk::batch {

namespace {

constexpr int kBarWidth = 40;

std::string progressLine(int percent) {
    const int clamped = std::clamp(percent, 0, 100);
    const int filled = clamped * kBarWidth / 100;
    std::string line = "Sending [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
    line += "] ";
    line += std::to_string(clamped);
    line += '%';
    return line;
}

}  // namespace

BatchWindows::BatchWindows(std::ostream& errors, bool terminal, std::function<Clock::time_point()> now)
    : errors_(errors), terminal_(terminal), now_(std::move(now)) {}

void BatchWindows::setAnswers(DialogAnswers answers) { answers_ = std::move(answers); }
void BatchWindows::setOpenFile(std::string path) { openFile_ = std::move(path); }
void BatchWindows::setSaveFile(std::string path, std::function<void()> beforeSave, bool dispatchPending) {
    if (path.empty()) {
        setSaveChooser({}, false);
        return;
    }
    auto once = std::make_shared<std::optional<std::string>>(std::move(path));
    setSaveChooser(
        [once, beforeSave = std::move(beforeSave)]() -> std::optional<std::string> {
            if (!once->has_value()) return std::nullopt;
            if (beforeSave) beforeSave();
            return std::exchange(*once, std::nullopt);
        },
        dispatchPending);
}

void BatchWindows::setSaveChooser(std::function<std::optional<std::string>()> choose, bool dispatchPending) {
    chooseSave_ = std::move(choose);
    dispatchPending_ = dispatchPending;
}

void BatchWindows::setBoxFilter(std::function<bool(const sim::BoxRecord& box)> show) {
    showBox_ = std::move(show);
}

WaitResult BatchWindows::waitMessage(Message& message, Clock::time_point deadline) {
    for (;;) {
        if (inner_.getMessage(message)) return WaitResult::Message;
        if (message.message == WM_QUIT) return WaitResult::Quit;
        if (postDueTimers(Clock::now())) continue;
        const Clock::time_point timerDue = nextTimerDue();
        std::unique_lock lock(lock_);
        const bool woken = posted_.wait_until(lock, std::min(deadline, timerDue),
                                              [this] { return quitPosted_ || inner_.queuedMessages() > 0; });
        if (woken || timerDue <= deadline) continue;
        return WaitResult::TimedOut;
    }
}

bool BatchWindows::postDueTimers(Clock::time_point now) {
    bool posted = false;
    for (Timer& timer : timers_) {
        if (timer.due > now) continue;
        // A timer that fell behind fires once and keeps its rhythm from now.
        while (timer.due <= now) timer.due += timer.period;
        postMessage(timer.window, WM_TIMER, timer.id, 0);
        posted = true;
    }
    return posted;
}

BatchWindows::Clock::time_point BatchWindows::nextTimerDue() const {
    Clock::time_point next = Clock::time_point::max();
    for (const Timer& timer : timers_) next = std::min(next, timer.due);
    return next;
}

void BatchWindows::setTimer(WindowHandle window, unsigned id, unsigned milliseconds) {
    // The scripted shell's own (virtual) timer of that name is never set; killing it drops the
    // WM_TIMER of this one that may still wait in the queue.
    inner_.killTimer(window, id);
    const Clock::duration period = std::chrono::milliseconds(std::max(milliseconds, 1u));
    const Clock::time_point due = Clock::now() + period;
    for (Timer& timer : timers_) {
        if (timer.window != window || timer.id != id) continue;
        timer.period = period;
        timer.due = due;
        return;
    }
    timers_.push_back(Timer{window, id, period, due});
}

void BatchWindows::killTimer(WindowHandle window, unsigned id) {
    inner_.killTimer(window, id);
    std::erase_if(timers_,
                  [window, id](const Timer& timer) { return timer.window == window && timer.id == id; });
}

const std::vector<sim::BoxRecord>& BatchWindows::boxes() const { return inner_.boxes(); }

std::size_t BatchWindows::errorBoxes() const {
    return static_cast<std::size_t>(
        std::count_if(boxes().begin(), boxes().end(), [](const sim::BoxRecord& box) {
            return box.icon() == MB_ICONERROR || box.icon() == MB_ICONWARNING;
        }));
}

int BatchWindows::saveDialogs() const { return saves_; }
int BatchWindows::openDialogs() const { return opens_; }

void BatchWindows::finishProgressLine() {
    if (!lineOpen_) return;
    if (!heldBack_.empty()) writeLine(heldBack_);
    errors_ << '\n';
    errors_.flush();
    lineOpen_ = false;
}

void BatchWindows::drawLine(const std::string& line, bool force) {
    if (!terminal_) return;
    if (!force && lineOpen_ && now_() - lastDrawn_ < kRedrawInterval) {
        heldBack_ = line;
        return;
    }
    writeLine(line);
}

void BatchWindows::writeLine(const std::string& line) {
    errors_ << '\r' << line << "\x1b[K";
    errors_.flush();
    lineOpen_ = true;
    lastDrawn_ = now_();
    heldBack_.clear();
}

void BatchWindows::postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    {
        std::lock_guard lock(lock_);
        inner_.postMessage(window, message, wParam, lParam);
    }
    posted_.notify_one();
}

bool BatchWindows::registerClass(const WindowClass& windowClass) { return inner_.registerClass(windowClass); }
WindowHandle BatchWindows::createMainWindow(const MainWindowParams& params) {
    return inner_.createMainWindow(params);
}
void BatchWindows::showWindow(WindowHandle window, int showCommand) {
    inner_.showWindow(window, showCommand);
}
void BatchWindows::updateWindow(WindowHandle window) { inner_.updateWindow(window); }

void BatchWindows::destroyWindow(WindowHandle window) {
    if (window != 0 && window == inner_.mainWindow())
        std::erase_if(timers_, [window](const Timer& timer) { return timer.window == window; });
    if (window != 0 && window == progressBar_) {
        progressBar_ = 0;
        finishProgressLine();
    }
    inner_.destroyWindow(window);
}

void BatchWindows::invalidate(WindowHandle window, bool eraseBackground) {
    inner_.invalidate(window, eraseBackground);
}
void BatchWindows::initCommonControls() { inner_.initCommonControls(); }

bool BatchWindows::getMessage(Message& message) {
    return waitMessage(message, Clock::time_point::max()) == WaitResult::Message;
}

LResult BatchWindows::dispatchMessage(const Message& message) { return inner_.dispatchMessage(message); }

void BatchWindows::postQuitMessage(int exitCode) {
    {
        std::lock_guard lock(lock_);
        inner_.postQuitMessage(exitCode);
        quitPosted_ = true;
    }
    posted_.notify_one();
}

LResult BatchWindows::defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return inner_.defWindowProc(window, message, wParam, lParam);
}

PaintHandle BatchWindows::beginPaint(WindowHandle window) { return inner_.beginPaint(window); }
Rect BatchWindows::clientRect(WindowHandle window) { return inner_.clientRect(window); }
void BatchWindows::drawText(PaintHandle paint, std::string_view text, const Rect& rect, unsigned format) {
    inner_.drawText(paint, text, rect, format);
}
void BatchWindows::endPaint(WindowHandle window, PaintHandle paint) { inner_.endPaint(window, paint); }

int BatchWindows::messageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                             unsigned type) {
    finishProgressLine();
    const bool shown =
        !showBox_ || showBox_(sim::BoxRecord{owner, std::string(text), std::string(caption), type});
    if (shown) errors_ << caption << ": " << text;
    const unsigned buttons = type & kMessageBoxButtonMask;
    if (buttons != MB_YESNO && buttons != MB_YESNOCANCEL) {
        if (shown) errors_ << '\n';
        errors_.flush();
        return inner_.messageBox(owner, text, caption, type);
    }
    const int answer = buttons == MB_YESNO ? IDYES : IDNO;
    if (shown) errors_ << (buttons == MB_YESNO ? " Yes\n" : " Discard\n");
    errors_.flush();
    inner_.scriptMessageBox([answer](const sim::BoxRecord&) { return answer; });
    return inner_.messageBox(owner, text, caption, type);
}

std::intptr_t BatchWindows::dialogBox(std::string_view templateName, WindowHandle owner,
                                      DialogProcedure procedure) {
    // Devices are chosen on the command line: MIDI Setup, which a gone device brings up, is cancelled.
    if (templateName == kMidiSetupDialogName) {
        inner_.scriptDialog([](sim::DialogSession& session) { session.cancel(); });
        return inner_.dialogBox(templateName, owner, std::move(procedure));
    }
    const DialogAnswers answers = answers_;
    inner_.scriptDialog([this, answers](sim::DialogSession& session) {
        if (const std::optional<int> control = answerDialog(session, answers)) refused_.push_back(*control);
    });
    return inner_.dialogBox(templateName, owner, std::move(procedure));
}

void BatchWindows::endDialog(WindowHandle dialog, std::intptr_t result) { inner_.endDialog(dialog, result); }
void BatchWindows::setDlgItemText(WindowHandle dialog, int id, std::string_view text) {
    inner_.setDlgItemText(dialog, id, text);
}
std::string BatchWindows::getDlgItemText(WindowHandle dialog, int id) {
    return inner_.getDlgItemText(dialog, id);
}
void BatchWindows::checkDlgButton(WindowHandle dialog, int id, bool checked) {
    inner_.checkDlgButton(dialog, id, checked);
}
bool BatchWindows::isDlgButtonChecked(WindowHandle dialog, int id) {
    return inner_.isDlgButtonChecked(dialog, id);
}
void BatchWindows::enableDlgItem(WindowHandle dialog, int id, bool enabled) {
    inner_.enableDlgItem(dialog, id, enabled);
}
void BatchWindows::setDlgItemRedraw(WindowHandle dialog, int id, bool redraw) {
    inner_.setDlgItemRedraw(dialog, id, redraw);
}
void BatchWindows::comboInsertString(WindowHandle dialog, int id, int index, std::string_view text) {
    inner_.comboInsertString(dialog, id, index, text);
}
void BatchWindows::comboSetCurSel(WindowHandle dialog, int id, int index) {
    inner_.comboSetCurSel(dialog, id, index);
}
int BatchWindows::comboGetCurSel(WindowHandle dialog, int id) { return inner_.comboGetCurSel(dialog, id); }
void BatchWindows::trackbarSetRange(WindowHandle dialog, int id, int minimum, int maximum, bool redraw) {
    inner_.trackbarSetRange(dialog, id, minimum, maximum, redraw);
}
void BatchWindows::trackbarSetPos(WindowHandle dialog, int id, int position, bool redraw) {
    inner_.trackbarSetPos(dialog, id, position, redraw);
}
int BatchWindows::trackbarGetPos(WindowHandle dialog, int id) { return inner_.trackbarGetPos(dialog, id); }

MenuHandle BatchWindows::getMenu(WindowHandle window) { return inner_.getMenu(window); }
void BatchWindows::checkMenuItem(MenuHandle menu, unsigned command, bool checked) {
    inner_.checkMenuItem(menu, command, checked);
}
void BatchWindows::enableMenuItem(MenuHandle menu, unsigned command, bool enabled) {
    inner_.enableMenuItem(menu, command, enabled);
}

WindowHandle BatchWindows::createStatusWindow(std::uint32_t style, std::string_view text, WindowHandle parent,
                                              int id) {
    statusBar_ = inner_.createStatusWindow(style, text, parent, id);
    return statusBar_;
}

void BatchWindows::setStatusParts(WindowHandle statusBar, std::span<const int> rightEdges) {
    inner_.setStatusParts(statusBar, rightEdges);
}

void BatchWindows::setWindowText(WindowHandle window, std::string_view text) {
    inner_.setWindowText(window, text);
    // The received count, while it grows; a finished capture's reset to 0 draws nothing.
    if (window == 0 || window != statusBar_ || progressBar_ != 0) return;
    if (text.ends_with(" 0")) return;
    drawLine(std::string(text));
}

void BatchWindows::menuHelp(WParam wParam, LParam lParam, WindowHandle statusBar) {
    inner_.menuHelp(wParam, lParam, statusBar);
}

WindowHandle BatchWindows::createProgressBar(WindowHandle statusBar, const Rect& placement,
                                             std::uint32_t style, int id) {
    progressBar_ = inner_.createProgressBar(statusBar, placement, style, id);
    if (progressBar_ != 0) drawLine(progressLine(0), true);
    return progressBar_;
}

void BatchWindows::setProgressPos(WindowHandle progressBar, int position) {
    inner_.setProgressPos(progressBar, position);
    if (progressBar != 0 && progressBar == progressBar_) drawLine(progressLine(position), position >= 100);
}

bool BatchWindows::getOpenFileName(OpenFileName& record) {
    if (openFile_.empty()) return inner_.getOpenFileName(record);
    ++opens_;
    inner_.scriptOpenFile(std::exchange(openFile_, {}));
    return inner_.getOpenFileName(record);
}

bool BatchWindows::getSaveFileName(OpenFileName& record) {
    if (!chooseSave_) return inner_.getSaveFileName(record);
    const std::function<std::optional<std::string>()> choose = chooseSave_;
    const bool dispatchPending = dispatchPending_;
    inner_.scriptSaveFile([this, choose, dispatchPending](const sim::FileDialogRecord&) {
        if (dispatchPending) inner_.pump();
        std::optional<std::string> path = choose();
        if (path) ++saves_;
        return path;
    });
    return inner_.getSaveFileName(record);
}

}  // namespace pelk::batch
