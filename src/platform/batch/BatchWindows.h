#pragma once
// The window system of the command-line tool: the window model with hooks that answer from the
// command line. Dialogs get the run's answers, message boxes are written to standard error with
// their caption, the progress bar and the received count are drawn on standard error only when
// it is a terminal, and the message loop blocks until a driver thread posts a notification, a
// timer comes due (on the real clock) or a time limit passes.
// The news of the ports (a port gone, a port back) is written to standard error as the status bar
// shows it, once for each change.
// Questions are answered so that the run goes on: "Discard ...?" (Yes/No) with Yes, and a
// Save/Discard/Cancel question with Save while save dialogs are answered (Discard once the save
// dialog it led to was cancelled, or when none are), and a Save/Discard/Keep question after a
// cancelled save with Discard (the run cannot come back for the bytes); all are written to
// standard error with the answer (the last with its first line only) unless the box filter holds
// them back.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/batch/DialogAnswers.h"
#include "platform/model/WindowModel.h"

namespace pelk::batch {

enum class WaitResult { Message, Quit, TimedOut };

class BatchWindows final : private model::ShellHooks, public model::WindowModel {
public:
    using Clock = std::chrono::steady_clock;

    // errors: where boxes and progress go; terminal: whether errors is a terminal; now: the clock
    // that paces the redrawing of the progress line.
    BatchWindows(std::ostream& errors, bool terminal, std::function<Clock::time_point()> now = Clock::now);

    // The answers every dialog of the run gets.
    void setAnswers(DialogAnswers answers);
    // The file the next open dialog chooses; later ones are cancelled, as one job opens one file.
    void setOpenFile(std::string path);
    // The file the next save dialog chooses; later ones are cancelled, so that a file that cannot
    // be written is not asked for again and again. beforeSave runs as the dialog is answered. With
    // dispatchPending the notifications already queued are dispatched first, as they would be while
    // a user picks the file, so that bytes the port handed back meanwhile join the capture; without
    // it the capture is saved as it stood when the dialog opened.
    void setSaveFile(std::string path, std::function<void()> beforeSave = {}, bool dispatchPending = false);
    // Every save dialog from now on is answered by choose: the path it returns, or Cancel for
    // nothing. dispatchPending as above.
    void setSaveChooser(std::function<std::optional<std::string>()> choose, bool dispatchPending);
    // Boxes for which show returns false are answered and recorded but not written out (the
    // caller tells of them in its own words).
    void setBoxFilter(std::function<bool(const model::BoxRecord& box)> show);

    // The next message (a timer that came due posts its WM_TIMER first), or Quit once WM_QUIT
    // is due, or TimedOut at deadline. Never spins.
    WaitResult waitMessage(Message& message, Clock::time_point deadline);
    bool getMessage(Message& message) override;  // blocks until a message or WM_QUIT

    // What the run showed.
    const std::vector<model::BoxRecord>& boxes() const { return screen().boxes; }
    std::size_t errorBoxes() const;  // boxes with the error or warning icon
    int saveDialogs() const;         // save dialogs answered with a file
    int openDialogs() const;         // open dialogs answered with the file
    // The controls of dialogs cancelled because an answer was meant for a disabled control.
    const std::vector<int>& refusedControls() const { return refused_; }
    // Ends a line the progress display left open, drawing first what a redraw held back.
    void finishProgressLine();
    // The progress line is redrawn at most this often: a change that comes sooner waits for
    // the next one after the interval, or for the end of the line.
    static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(100);
    // The window model the run works on (its main window and menu commands).
    model::WindowModel& scripted() { return *this; }

private:
    std::optional<int> answerBox(const model::BoxRecord& box) override;
    void answerDialog(model::DialogSession& dialog) override;
    std::optional<model::FileChoice> answerFile(const model::FileDialogRecord& dialog) override;
    // --out names the file to write: it is replaced without a question.
    bool confirmsReplacing() override { return false; }
    void statusTextSet(std::string_view text) override;
    void statusPartSet(int part, std::string_view text) override;
    void progressBarCreated() override;
    void progressMoved(int position) override;
    void progressBarDestroyed() override;

    // force: drawn whatever the time (a new bar, a finished one).
    void drawLine(const std::string& line, bool force = false);
    void writeLine(const std::string& line);

    std::ostream& errors_;
    bool terminal_;

    DialogAnswers answers_;
    std::string openFile_;
    std::function<std::optional<std::string>()> chooseSave_;
    bool dispatchPending_ = false;
    std::function<bool(const model::BoxRecord&)> showBox_;
    int saves_ = 0;
    bool saveCancelled_ = false;  // the last save dialog was cancelled
    std::vector<int> refused_;
    int opens_ = 0;

    std::string portNews_;  // the news last written
    bool lineOpen_ = false;
    std::function<Clock::time_point()> now_;
    Clock::time_point lastDrawn_{};
    std::string heldBack_;  // the newest line not yet drawn
};

}  // namespace pelk::batch
