/*
 * Answers message boxes, dialogs and file choices without a user, and writes the boxes, port news
 * and a redrawn progress line to one error stream. The window model calls the answer and status
 * methods, while the set methods fix beforehand what they reply. Box text and port news first end
 * an open progress line, so that they start on a line of their own. A cancelled save choice is
 * remembered until the next Yes/No/Cancel question, which is then answered No.
 */
#include "platform/batch/BatchWindows.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/MidiLoss.h"
#include "app/MidiSetup.h"

namespace pelk::batch {

namespace {

constexpr int kBarWidth = 40;

// The division rounds down, so the bar is full only at 100: 37 gives 37 * 40 / 100 = 14 marks and
// 26 spaces, 99 gives 39 marks. Values outside 0 to 100 are clamped, which keeps both counts from
// going negative.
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
    : model::WindowModel(this), errors_(errors), terminal_(terminal), now_(std::move(now)) {}

void BatchWindows::setAnswers(DialogAnswers answers) { answers_ = std::move(answers); }
void BatchWindows::setOpenFile(std::string path) { openFile_ = std::move(path); }
void BatchWindows::setSaveFile(std::string path, std::function<void()> beforeSave, bool dispatchPending) {
    if (path.empty()) {
        setSaveChooser({}, false);
        return;
    }
    // The path serves one save; later choices return nullopt, which counts as a cancel. It is held
    // through a shared pointer because answerFile runs a copy of the chooser, and a path stored by
    // value would be used up in that copy alone.
    auto once = std::make_shared<std::optional<std::string>>(std::move(path));
    setSaveChooser(
        [once, beforeSave = std::move(beforeSave)]() -> std::optional<std::string> {
            if (!once->has_value()) return std::nullopt;
            if (beforeSave) beforeSave();
            return std::exchange(*once, std::nullopt);
        },
        dispatchPending);
}

// An empty chooser means no saving: save dialogs get no choice and Yes/No/Cancel questions are
// answered No.
void BatchWindows::setSaveChooser(std::function<std::optional<std::string>()> choose, bool dispatchPending) {
    chooseSave_ = std::move(choose);
    dispatchPending_ = dispatchPending;
}

void BatchWindows::setBoxFilter(std::function<bool(const model::BoxRecord& box)> show) {
    showBox_ = std::move(show);
}

// Queued messages and due timers come before the deadline, so both are still served when it has
// already passed. With a timer due in 5 ms and a deadline in 20 ms, the wait ends at 5 ms and the
// loop goes round to post the timer; a timer due exactly at the deadline also goes first.
WaitResult BatchWindows::waitMessage(Message& message, Clock::time_point deadline) {
    for (;;) {
        if (WindowModel::getMessage(message)) return WaitResult::Message;
        if (message.message == WM_QUIT) return WaitResult::Quit;
        if (postDueTimers()) continue;
        const std::optional<Clock::duration> due = nextTimerDue();
        const Clock::time_point timerDue = due ? Clock::time_point(*due) : Clock::time_point::max();
        const bool woken = waitForMessage(std::min(deadline, timerDue));
        if (woken || timerDue <= deadline) continue;
        return WaitResult::TimedOut;
    }
}

bool BatchWindows::getMessage(Message& message) {
    // With the latest possible deadline TimedOut cannot come back, so false means quit.
    return waitMessage(message, Clock::time_point::max()) == WaitResult::Message;
}

std::size_t BatchWindows::errorBoxes() const {
    return static_cast<std::size_t>(
        std::count_if(boxes().begin(), boxes().end(), [](const model::BoxRecord& box) {
            return box.icon() == MB_ICONERROR || box.icon() == MB_ICONWARNING;
        }));
}

int BatchWindows::saveDialogs() const { return saves_; }
int BatchWindows::openDialogs() const { return opens_; }

void BatchWindows::finishProgressLine() {
    if (!lineOpen_) return;
    // The last line held back by the redraw interval is written now, or the screen would keep an
    // older count.
    if (!heldBack_.empty()) writeLine(heldBack_);
    errors_ << '\n';
    errors_.flush();
    lineOpen_ = false;
}

void BatchWindows::drawLine(const std::string& line, bool force) {
    if (!terminal_) return;
    // A line that comes too soon replaces the one held back, so only the newest waits. Nothing
    // draws it later by itself: the next drawn line supersedes it or finishProgressLine writes it.
    if (!force && lineOpen_ && now_() - lastDrawn_ < kRedrawInterval) {
        heldBack_ = line;
        return;
    }
    writeLine(line);
}

void BatchWindows::writeLine(const std::string& line) {
    // The carriage return goes back to the line's start and the escape sequence erases what a
    // longer earlier line left behind.
    errors_ << '\r' << line << "\x1b[K";
    errors_.flush();
    lineOpen_ = true;
    lastDrawn_ = now_();
    // Cleared last, since line may refer to heldBack_ itself.
    heldBack_.clear();
}

std::optional<int> BatchWindows::answerBox(const model::BoxRecord& box) {
    finishProgressLine();
    // The filter decides only what is printed; the answer is the same for a hidden box.
    const bool shown = !showBox_ || showBox_(box);
    const unsigned buttons = box.type & kMessageBoxButtonMask;
    // After a cancelled save the bytes are discarded, as the run cannot come back for them; the
    // question's first line says which bytes.
    if (buttons == MB_SAVEDISCARDKEEP) {
        if (shown) errors_ << box.caption << ": " << box.text.substr(0, box.text.find('\n')) << " Discard\n";
        errors_.flush();
        return IDNO;
    }
    if (shown) errors_ << box.caption << ": " << box.text;
    if (buttons != MB_YESNO && buttons != MB_YESNOCANCEL) {
        if (shown) errors_ << '\n';
        errors_.flush();
        return IDOK;
    }
    if (buttons == MB_YESNO) {
        if (shown) errors_ << " Yes\n";
        errors_.flush();
        return IDYES;
    }
    // A cancel counts for one question: the exchange clears it, so the next one is answered Save
    // again.
    const bool save = chooseSave_ && !std::exchange(saveCancelled_, false);
    if (shown) errors_ << (save ? " Save\n" : " Discard\n");
    errors_.flush();
    return save ? IDYES : IDNO;
}

void BatchWindows::answerDialog(model::DialogSession& dialog) {
    // Devices are chosen on the command line: MIDI Setup, which a gone device brings up, is cancelled.
    if (dialog.name() == kMidiSetupDialogName) {
        dialog.cancel();
        return;
    }
    if (const std::optional<int> control = batch::answerDialog(dialog, answers_))
        refused_.push_back(*control);
}

std::optional<model::FileChoice> BatchWindows::answerFile(const model::FileDialogRecord& dialog) {
    if (!dialog.save) {
        if (openFile_.empty()) return std::nullopt;
        ++opens_;
        return model::FileChoice(std::exchange(openFile_, {}));
    }
    if (!chooseSave_) return std::nullopt;
    // Copied so that a chooser set while pump() or the call runs cannot destroy the function in
    // use.
    const std::function<std::optional<std::string>()> choose = chooseSave_;
    if (dispatchPending_) pump();
    std::optional<std::string> path = choose();
    if (path) ++saves_;
    saveCancelled_ = !path;
    return model::FileChoice(std::move(path));
}

void BatchWindows::statusTextSet(std::string_view text) {
    // The received count, while it grows; a finished capture's reset to 0 draws nothing.
    if (screen().progressBar != 0 || text.ends_with(" 0")) return;
    drawLine(std::string(text));
}

void BatchWindows::statusPartSet(int part, std::string_view text) {
    if (part != kPortNewsPart || text == portNews_) return;
    // Empty text is stored too, so that the same news is printed again after it was cleared.
    portNews_ = std::string(text);
    if (text.empty()) return;
    finishProgressLine();
    errors_ << text << '\n';
    errors_.flush();
}

void BatchWindows::progressBarCreated() { drawLine(progressLine(0), true); }

// Position 100 is drawn even within the redraw interval.
void BatchWindows::progressMoved(int position) { drawLine(progressLine(position), position >= 100); }

void BatchWindows::progressBarDestroyed() { finishProgressLine(); }

}  // namespace pelk::batch
