#pragma once
// The window system of the command-line tool. Dialogs, message boxes and file dialogs are
// answered from the command line (a scripted window system does the dialog work), message boxes
// are written to standard error with their caption, the progress bar and the received count are
// drawn on standard error only when it is a terminal, and the message loop blocks until a driver
// thread posts a notification, a timer comes due (on the real clock) or a time limit passes.
// Questions are answered so that the run goes on: "Discard ...?" (Yes/No) with Yes, and a
// Save/Discard/Cancel question with Discard; both are written to standard error with the answer.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/batch/DialogAnswers.h"
#include "platform/sim/ScriptedWindows.h"

namespace pelk::batch {

enum class WaitResult { Message, Quit, TimedOut };

class BatchWindows final : public WindowSystem {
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
    void setBoxFilter(std::function<bool(const sim::BoxRecord& box)> show);

    // The next message (a timer that came due posts its WM_TIMER first), or Quit once WM_QUIT
    // is due, or TimedOut at deadline. Never spins.
    WaitResult waitMessage(Message& message, Clock::time_point deadline);

    // What the run showed.
    const std::vector<sim::BoxRecord>& boxes() const;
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
    sim::ScriptedWindows& scripted() { return inner_; }

    void postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;
    bool registerClass(const WindowClass& windowClass) override;
    WindowHandle createMainWindow(const MainWindowParams& params) override;
    void showWindow(WindowHandle window, int showCommand) override;
    void updateWindow(WindowHandle window) override;
    void destroyWindow(WindowHandle window) override;
    void invalidate(WindowHandle window, bool eraseBackground) override;
    void initCommonControls() override;
    bool getMessage(Message& message) override;  // blocks until a message or WM_QUIT
    LResult dispatchMessage(const Message& message) override;
    void postQuitMessage(int exitCode) override;
    LResult defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;
    PaintHandle beginPaint(WindowHandle window) override;
    Rect clientRect(WindowHandle window) override;
    void drawText(PaintHandle paint, std::string_view text, const Rect& rect, unsigned format) override;
    void endPaint(WindowHandle window, PaintHandle paint) override;
    void setTimer(WindowHandle window, unsigned id, unsigned milliseconds) override;
    void killTimer(WindowHandle window, unsigned id) override;
    int messageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                   unsigned type) override;
    std::intptr_t dialogBox(std::string_view templateName, WindowHandle owner,
                            DialogProcedure procedure) override;
    void endDialog(WindowHandle dialog, std::intptr_t result) override;
    void setDlgItemText(WindowHandle dialog, int id, std::string_view text) override;
    std::string getDlgItemText(WindowHandle dialog, int id) override;
    void checkDlgButton(WindowHandle dialog, int id, bool checked) override;
    bool isDlgButtonChecked(WindowHandle dialog, int id) override;
    void enableDlgItem(WindowHandle dialog, int id, bool enabled) override;
    void setDlgItemRedraw(WindowHandle dialog, int id, bool redraw) override;
    void comboInsertString(WindowHandle dialog, int id, int index, std::string_view text) override;
    void comboSetCurSel(WindowHandle dialog, int id, int index) override;
    int comboGetCurSel(WindowHandle dialog, int id) override;
    void trackbarSetRange(WindowHandle dialog, int id, int minimum, int maximum, bool redraw) override;
    void trackbarSetPos(WindowHandle dialog, int id, int position, bool redraw) override;
    int trackbarGetPos(WindowHandle dialog, int id) override;
    MenuHandle getMenu(WindowHandle window) override;
    void checkMenuItem(MenuHandle menu, unsigned command, bool checked) override;
    void enableMenuItem(MenuHandle menu, unsigned command, bool enabled) override;
    WindowHandle createStatusWindow(std::uint32_t style, std::string_view text, WindowHandle parent,
                                    int id) override;
    void setStatusParts(WindowHandle statusBar, std::span<const int> rightEdges) override;
    void setWindowText(WindowHandle window, std::string_view text) override;
    void menuHelp(WParam wParam, LParam lParam, WindowHandle statusBar) override;
    WindowHandle createProgressBar(WindowHandle statusBar, const Rect& placement, std::uint32_t style,
                                   int id) override;
    void setProgressPos(WindowHandle progressBar, int position) override;
    bool getOpenFileName(OpenFileName& record) override;
    bool getSaveFileName(OpenFileName& record) override;
    // A batch run has no windows to show a view in: the call is ignored.
    void showMessageView(WindowHandle owner, std::string_view title, MessageViewSource source) override;
    // Nothing is handed over to a batch run: always empty.
    std::vector<std::string> takeHandedFiles(WParam handOver) override;
    void setMenuTail(MenuHandle menu, unsigned anchorCommand, unsigned firstCommand,
                     std::span<const std::string> texts) override;

private:
    struct Timer {
        WindowHandle window = 0;
        unsigned id = 0;
        Clock::duration period{};
        Clock::time_point due{};
    };

    // force: drawn whatever the time (a new bar, a finished one).
    void drawLine(const std::string& line, bool force = false);
    void writeLine(const std::string& line);
    // Posts WM_TIMER for each timer due at now; true when one was posted.
    bool postDueTimers(Clock::time_point now);
    Clock::time_point nextTimerDue() const;

    sim::ScriptedWindows inner_;
    std::ostream& errors_;
    bool terminal_;
    mutable std::mutex lock_;
    std::condition_variable posted_;
    bool quitPosted_ = false;

    DialogAnswers answers_;
    std::string openFile_;
    std::function<std::optional<std::string>()> chooseSave_;
    bool dispatchPending_ = false;
    std::function<bool(const sim::BoxRecord&)> showBox_;
    int saves_ = 0;
    std::vector<int> refused_;
    int opens_ = 0;

    WindowHandle statusBar_ = 0;
    WindowHandle progressBar_ = 0;
    bool lineOpen_ = false;
    std::function<Clock::time_point()> now_;
    Clock::time_point lastDrawn_{};
    std::string heldBack_;  // the newest line not yet drawn
    std::vector<Timer> timers_;
};

}  // namespace pelk::batch
