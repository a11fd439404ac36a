#pragma once
// A window system held in memory: one main window and its queue, timers on a clock the owner
// gives, modal dialogs built from the dialog templates, the menu from the menu resource, the
// status and progress bars. Nothing is drawn; what would be shown is kept in a Screen, and
// whatever a user would answer is asked of the shell's hooks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/WindowSystem.h"
#include "platform/model/ShellHooks.h"

namespace pelk::model {

struct MenuState {
    bool checked = false;
    bool grayed = false;
};

// The items a setMenuTail call put after its anchor.
struct MenuTail {
    unsigned firstCommand = 0;
    std::vector<std::string> texts;
};

struct MessageViewRecord {
    WindowHandle owner = 0;
    std::string title;
    MessageViewSource source;
};

// What the window would show, and the record of every modal call.
struct Screen {
    bool created = false;  // a main window was made at some time
    bool exists = false;   // and is not destroyed
    bool shown = false;
    bool everShown = false;  // shown at any time since it was created
    int repaints = 0;        // invalidate calls
    std::string title;
    std::string painted;  // what the last WM_PAINT drew
    unsigned paintedFormat = 0;
    std::vector<Message> defaults;  // every message that reached defWindowProc

    std::map<unsigned, MenuState> menu;
    std::map<unsigned, MenuTail> menuTails;  // by anchor command
    std::map<int, std::vector<MenuEntry>> menuPopups;  // by the menu bar's popup
    std::map<unsigned, std::string> popupHelp;         // the help of their commands

    WindowHandle statusBar = 0;
    std::vector<int> statusEdges;
    std::vector<std::string> statusTexts;  // hidden, not lost, while menu help covers the bar
    std::optional<std::string> menuHelp;   // set while a menu is open

    WindowHandle progressBar = 0;
    int progressId = 0;                  // the child id it was made with
    Rect progressPlacement;
    std::vector<int> progressPositions;  // every position since the bar was made
    int progressBars = 0;                // progress bars made

    std::vector<BoxRecord> boxes;
    std::vector<DialogRecord> dialogs;
    std::vector<FileDialogRecord> fileDialogs;
    std::vector<MessageViewRecord> messageViews;  // every view opened, in order
};

class WindowModel : public WindowSystem {
public:
    using Clock = std::chrono::steady_clock;
    // The time the timers run on, as a span since any fixed start.
    using TimeSource = std::function<Clock::duration()>;

    // hooks: the shell's answers (nullptr: the model's own); time: the timers' clock (empty: the
    // steady clock). Both must outlive the model.
    explicit WindowModel(ShellHooks* hooks = nullptr, TimeSource time = {});
    ~WindowModel() override;
    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    // What the window shows and the records of the modal calls.
    const Screen& screen() const;
    // Forgets the records of boxes, dialogs, file dialogs, message views and default-processed messages.
    void clearRecords();
    // Modal calls no hook answered, plus dialogs a hook left open (then cancelled).
    int unscriptedCalls() const;
    // Calls on dialog controls the template does not have, or on disabled ones by a session.
    int strayControlCalls() const;

    // The queue. Posting is safe from any thread; the rest belongs to the thread that dispatches.
    void postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;
    // Dispatches until the queue is empty (a pending paint included); how many it dispatched.
    std::size_t pump();
    std::size_t queuedMessages() const;
    // Blocks until a message is queued, quit is posted or the deadline passes; true unless the
    // deadline passed.
    bool waitForMessage(Clock::time_point deadline) const;
    bool getMessage(Message& message) override;  // false also when the queue is empty
    LResult dispatchMessage(const Message& message) override;
    void postQuitMessage(int exitCode) override;
    std::optional<int> quitCode() const;

    // Timers, on the time source.
    struct TimerState {
        Clock::duration period{};
        Clock::duration due{};
    };
    void setTimer(WindowHandle window, unsigned id, unsigned milliseconds) override;
    void killTimer(WindowHandle window, unsigned id) override;
    // Posts WM_TIMER for every timer due by now, in the order they came due; a timer that came
    // due several times posts once, as a queued WM_TIMER is never doubled. True when one posted.
    bool postDueTimers();
    // When the next timer comes due, or nothing when none runs.
    std::optional<Clock::duration> nextTimerDue() const;
    std::optional<TimerState> timer(WindowHandle window, unsigned id) const;
    Clock::duration now() const;

    // The main window.
    WindowHandle mainWindow() const;  // 0 until one was made
    bool mainWindowExists() const;
    // False while a modal dialog, file dialog or message box owned by the main window (or a
    // task-modal box) is open: the window then takes no clicks.
    bool mainWindowEnabled() const;
    bool registerClass(const WindowClass& windowClass) override;
    WindowHandle createMainWindow(const MainWindowParams& params) override;
    void showWindow(WindowHandle window, int showCommand) override;
    void updateWindow(WindowHandle window) override;
    void destroyWindow(WindowHandle window) override;
    void invalidate(WindowHandle window, bool eraseBackground) override;
    void initCommonControls() override;
    LResult defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;
    PaintHandle beginPaint(WindowHandle window) override;
    Rect clientRect(WindowHandle window) override;
    void drawText(PaintHandle paint, std::string_view text, const Rect& rect, unsigned format) override;
    void endPaint(WindowHandle window, PaintHandle paint) override;

    // Menus: the states the core set, starting from the menu resource.
    MenuHandle getMenu(WindowHandle window) override;
    void checkMenuItem(MenuHandle menu, unsigned command, bool checked) override;
    void enableMenuItem(MenuHandle menu, unsigned command, bool enabled) override;
    // Sends WM_COMMAND for a menu command to the main window procedure, as a click would; false
    // (nothing sent) when a user could not choose it: no main window, a modal box or dialog owned
    // by it is open, the item is grayed, or the menu (once the resource has items) lacks it.
    bool chooseMenuCommand(unsigned command);
    void setMenuTail(MenuHandle menu, unsigned anchorCommand, unsigned firstCommand,
                     std::span<const std::string> texts) override;
    // The texts put after the item of anchorCommand; empty for none.
    std::vector<std::string> menuTail(unsigned anchorCommand) const;
    void setMenuPopups(MenuHandle menu, int topIndex, std::span<const MenuEntry> entries) override;
    // The entries a setMenuPopups call put at the end of the menu bar's popup topIndex.
    std::vector<MenuEntry> menuPopups(int topIndex) const;

    // Files handed over as a drop on the main window would hand them: WM_FILES_HANDED is posted.
    void handFiles(std::vector<std::string> paths, LParam how = 0);
    std::vector<std::string> takeHandedFiles(WParam handOver) override;
    // Kept in the screen's record; nothing is drawn.
    void showMessageView(WindowHandle owner, std::string_view title, MessageViewSource source) override;
    const std::vector<MessageViewRecord>& messageViews() const;

    // Message boxes and file dialogs, answered by the hooks.
    int messageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                   unsigned type) override;
    bool getOpenFileName(OpenFileName& record) override;
    bool getSaveFileName(OpenFileName& record) override;

    // Dialogs, worked by the hooks through a DialogSession.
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

    // The status bar and its progress bar.
    WindowHandle createStatusWindow(std::uint32_t style, std::string_view text, WindowHandle parent,
                                    int id) override;
    void setStatusParts(WindowHandle statusBar, std::span<const int> rightEdges) override;
    void setWindowText(WindowHandle window, std::string_view text) override;
    void setStatusPartText(WindowHandle statusBar, int part, std::string_view text) override;
    void menuHelp(WParam wParam, LParam lParam, WindowHandle statusBar) override;
    WindowHandle createProgressBar(WindowHandle statusBar, const Rect& placement, std::uint32_t style,
                                   int id) override;
    void setProgressPos(WindowHandle progressBar, int position) override;

    struct State;

private:
    bool runFileDialog(OpenFileName& record, bool save);

    std::unique_ptr<State> state_;
};

}  // namespace pelk::model
