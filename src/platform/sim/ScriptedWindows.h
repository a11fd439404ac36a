#pragma once
// A window system driven by the test: the test pumps the queue, and every modal call (dialog,
// message box, file dialog) is answered by a script, which may first pump the notifications
// queued meanwhile. Everything shown is recorded.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/WindowSystem.h"
#include "resources/Resources.h"

namespace pelk::sim {

class ScriptedWindows;

struct BoxRecord {
    WindowHandle owner = 0;
    std::string text;
    std::string caption;
    unsigned type = 0;
    unsigned icon() const { return type & kMessageBoxIconMask; }
};

struct DialogRecord {
    std::string name;
    WindowHandle owner = 0;
    std::intptr_t result = 0;
};

struct FileDialogRecord {
    bool save = false;
    std::string filter;        // with its NULs
    std::string customFilter;  // with its NULs, as passed in
    unsigned filterIndex = 0;
    std::string initialDir;
    std::size_t fileCapacity = 0;
    std::size_t customFilterCapacity = 0;
    std::string initialFile;
    std::string defaultExtension;
    bool hasTitle = false;
    std::string title;  // the title passed, when there is one
    std::uint32_t flags = 0;
    WindowHandle owner = 0;
    bool accepted = false;  // the dialog returned a path
    std::string chosen;     // that path
};

// What a dialog script sees and does while its dialog runs. Every action goes through the
// dialog procedure as the real window system would send it.
class DialogSession {
public:
    virtual ~DialogSession() = default;
    virtual std::string_view name() const = 0;
    virtual const resources::DialogTemplate& dialogTemplate() const = 0;
    virtual std::string text(int id) const = 0;
    virtual bool checked(int id) const = 0;
    virtual bool enabled(int id) const = 0;
    virtual std::vector<std::string> items(int id) const = 0;  // drop-down list entries
    virtual int selection(int id) const = 0;                   // -1: none
    virtual int sliderPosition(int id) const = 0;
    virtual std::pair<int, int> sliderRange(int id) const = 0;
    // Replaces a field's text, as typing does.
    virtual void type(int id, std::string_view text) = 0;
    // A click: auto radio buttons check within their group, auto check boxes toggle, then the
    // procedure gets WM_COMMAND (BN_CLICKED).
    virtual void click(int id) = 0;
    // Picks a drop-down entry and sends CBN_SELCHANGE.
    virtual void select(int id, int index) = 0;
    virtual void slide(int id, int position) = 0;
    void ok() { click(1); }
    void cancel() { click(2); }
    // Dispatches the main window's queued messages while the dialog stays open.
    virtual void pump() = 0;
    virtual bool ended() const = 0;
};

using DialogScript = std::function<void(DialogSession&)>;
using BoxScript = std::function<int(const BoxRecord&)>;
// Returns the chosen full path, or nothing for Cancel. May pump the queue first.
using FileScript = std::function<std::optional<std::string>(const FileDialogRecord&)>;

class ScriptedWindows final : public WindowSystem {
public:
    ScriptedWindows();
    ~ScriptedWindows() override;

    // The queue. pump() dispatches until the queue is empty and returns how many it dispatched.
    std::size_t pump();
    std::size_t queuedMessages() const;
    // Blocks until a message is queued or the deadline passes; true when one is queued.
    bool waitForMessage(std::chrono::steady_clock::time_point deadline) const;
    // Posts WM_KEYDOWN for key with the given modifier bits, as a key press would.
    void pressKey(unsigned virtualKey, LParam modifiers);
    // Sends WM_COMMAND for a menu command to the main window procedure, as a click would; false
    // (nothing sent) when a user could not choose it: no main window, a modal box or dialog owned
    // by it is open, the item is grayed, or the menu (once the resource has items) lacks it.
    bool chooseMenuCommand(unsigned command);
    std::optional<int> quitCode() const;

    // Virtual time, which only the test moves. advanceTime moves it on and posts WM_TIMER for
    // every timer that came due, in the order they came due; a timer that came due several
    // times posts once, as a queued WM_TIMER is never doubled. Nothing is dispatched.
    void advanceTime(std::chrono::milliseconds elapsed);
    std::chrono::milliseconds now() const;
    // The period of a running timer, or nothing.
    std::optional<std::chrono::milliseconds> timerPeriod(WindowHandle window, unsigned id) const;
    // How long until the timer next fires, or nothing when it does not run.
    std::optional<std::chrono::milliseconds> timeUntilTimer(WindowHandle window, unsigned id) const;
    // False while a modal dialog, file dialog or message box owned by the main window (or a
    // task-modal box) is open: the window then takes no clicks.
    bool mainWindowEnabled() const;
    // Every message that reached defWindowProc, in order.
    const std::vector<Message>& defaultProcessed() const;

    // Scripts for the modal calls, used in order. A dialog with no script left is cancelled and
    // counted in unscriptedCalls(); a message box with none is answered OK, a Yes/No question
    // with none Yes and a Yes/No/Cancel question with none No, the questions counted; a file
    // dialog with none is cancelled and counted.
    void scriptDialog(DialogScript script);
    void scriptMessageBox(BoxScript script);
    void scriptOpenFile(FileScript script);
    void scriptSaveFile(FileScript script);
    void scriptOpenFile(std::string path);  // shorthands: choose this path
    void scriptSaveFile(std::string path);
    void failDialog(std::string_view templateName);  // that template cannot be made
    // A template looked up before the program's own ones (for tests of dialog handling); it
    // must outlive its use.
    void addDialogTemplate(const resources::DialogTemplate& dialogTemplate);
    void failRegisterClass();  // registerClass returns false
    void failStatusBar();      // createStatusWindow returns 0
    void failProgressBar();    // createProgressBar returns 0
    // Modal calls that found no script, plus dialogs a script left open (then cancelled).
    int unscriptedCalls() const;
    // Calls on dialog controls the template does not have, or on disabled ones by a script.
    int strayControlCalls() const;

    // Records.
    const std::vector<BoxRecord>& boxes() const;
    const std::vector<DialogRecord>& dialogs() const;
    const std::vector<FileDialogRecord>& fileDialogs() const;
    void clearRecords();

    // The main window.
    WindowHandle mainWindow() const;
    bool mainWindowExists() const;
    bool mainWindowShown() const;
    bool mainWindowEverShown() const;  // shown at any time since it was created
    int repaintRequests() const;
    std::string paintedText() const;  // what the last WM_PAINT drew
    unsigned paintedFormat() const;   // its DrawText format
    std::string windowTitle() const;

    // Menus: the states the core set, starting from the menu resource.
    bool menuChecked(unsigned command) const;
    bool menuGrayed(unsigned command) const;

    // The status bar: the text of each part (hidden, not lost, while menu help covers the bar),
    // and the menu help shown across the bar while a menu is open (empty for no help).
    bool statusBarExists() const;
    std::string statusPart(int part) const;
    std::vector<int> statusParts() const;
    std::optional<std::string> menuHelpShown() const;  // set while a menu is open
    // The progress bar: whether one exists, and every position set on it since it was made.
    bool progressBarExists() const;
    Rect progressBarPlacement() const;
    const std::vector<int>& progressPositions() const;
    int progressBarsCreated() const;

    // WindowSystem
    void postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;
    bool registerClass(const WindowClass& windowClass) override;
    WindowHandle createMainWindow(const MainWindowParams& params) override;
    void showWindow(WindowHandle window, int showCommand) override;
    void updateWindow(WindowHandle window) override;
    void destroyWindow(WindowHandle window) override;
    void invalidate(WindowHandle window, bool eraseBackground) override;
    void initCommonControls() override;
    bool getMessage(Message& message) override;  // false also when the queue is empty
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

private:
    bool runFileDialog(OpenFileName& record, bool save);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelk::sim
