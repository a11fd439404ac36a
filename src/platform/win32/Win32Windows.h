#pragma once
// The window system on user32, comctl32 and comdlg32: the main window of a registered class with
// its menu built from the program's menu data, the real message queue and timers, modal dialogs
// made from the program's dialog templates as in-memory dialog templates, message boxes, the
// common file dialogs, the status bar with its parts and menu help, and the progress bar.
// Every call but postMessage is made on the thread that runs the message loop.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/WindowSystem.h"
#include "platform/shell/HandOvers.h"
#include "platform/win32/Dpi.h"
#include "resources/Resources.h"

struct tagMSG;
struct tagPAINTSTRUCT;

namespace pelk::win32 {

class MessageViewWindow;

using DialogTemplateLookup = std::function<const resources::DialogTemplate*(std::string_view name)>;

// The bytes of an in-memory dialog template (DLGTEMPLATE and its DLGITEMTEMPLATEs), DWORD-aligned.
std::vector<std::uint16_t> dialogTemplateBytes(const resources::DialogTemplate& dialogTemplate);

class Win32Windows final : public WindowSystem {
public:
    explicit Win32Windows(DialogTemplateLookup lookup = resources::findDialogTemplate);
    ~Win32Windows() override;
    Win32Windows(const Win32Windows&) = delete;
    Win32Windows& operator=(const Win32Windows&) = delete;

    // What the shell tells the one who handed files over, each call when set.
    using HandOverTalk = shell::HandOvers::Talk;
    // Hands files to the main window (WM_FILES_HANDED, lParam how). Hand-overs wait while a
    // modal window is open and are handled one at a time, from the main loop only, so that
    // their boxes never stack. Files dropped on the main window come this way too.
    void handFiles(WindowHandle window, std::vector<std::string> paths, LParam how = 0, HandOverTalk talk = {});
    // How many hand-overs wait to be handled.
    std::size_t heldHandOvers() const { return handOvers_.held(); }
    // Answers every hand-over still waiting with result, and forgets them: the program ends.
    void answerHeldHandOvers(LResult result) { handOvers_.answerHeld(result); }
    // How many modal loops (dialogs, boxes, file dialogs) are running.
    int modalDepth() const { return modalDepth_; }
    // Runs callback once, with the window's handle, the next time a main window is shown.
    void afterMainWindowShown(std::function<void(WindowHandle)> callback);
    // From any thread: runs work on the message loop's thread, inside modal loops too, once a
    // main window is there.
    void runOnLoop(std::function<void()> work);
    // Runs the work given so far at once, on the loop's thread (the loop has ended).
    void runQueuedWork();
    // The message views open now.
    std::size_t messageViews() const { return views_.size(); }
    // The dialog that is open, for tools that look at it; 0 when none is.
    WindowHandle openDialog() const { return dialogs_.empty() ? 0 : dialogs_.back().window; }

    void postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;

    bool registerClass(const WindowClass& windowClass) override;
    WindowHandle createMainWindow(const MainWindowParams& params) override;
    void showWindow(WindowHandle window, int showCommand) override;
    void updateWindow(WindowHandle window) override;
    void destroyWindow(WindowHandle window) override;
    void invalidate(WindowHandle window, bool eraseBackground) override;
    void initCommonControls() override;
    bool getMessage(Message& message) override;
    LResult dispatchMessage(const Message& message) override;
    void postQuitMessage(int exitCode) override;
    LResult defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;

    PaintHandle beginPaint(WindowHandle window) override;
    Rect clientRect(WindowHandle window) override;
    void drawText(PaintHandle paint, std::string_view text, const Rect& rect, unsigned format) override;
    void endPaint(WindowHandle window, PaintHandle paint) override;

    void setTimer(WindowHandle window, unsigned id, unsigned milliseconds) override;
    void killTimer(WindowHandle window, unsigned id) override;

    int messageBox(WindowHandle owner, std::string_view text, std::string_view caption, unsigned type) override;

    std::intptr_t dialogBox(std::string_view templateName, WindowHandle owner, DialogProcedure procedure) override;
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

    WindowHandle createStatusWindow(std::uint32_t style, std::string_view text, WindowHandle parent, int id) override;
    void setStatusParts(WindowHandle statusBar, std::span<const int> rightEdges) override;
    void setWindowText(WindowHandle window, std::string_view text) override;
    void setStatusPartText(WindowHandle statusBar, int part, std::string_view text) override;
    void menuHelp(WParam wParam, LParam lParam, WindowHandle statusBar) override;
    WindowHandle createProgressBar(WindowHandle statusBar, const Rect& placement, std::uint32_t style, int id) override;
    void setProgressPos(WindowHandle progressBar, int position) override;

    bool getOpenFileName(OpenFileName& record) override;
    bool getSaveFileName(OpenFileName& record) override;

    // A message view window of its own above owner (platform/win32/Win32MessageView.h).
    void showMessageView(WindowHandle owner, std::string_view title, MessageViewSource source) override;
    std::vector<std::string> takeHandedFiles(WParam handOver) override;
    void setMenuTail(MenuHandle menu, unsigned anchorCommand, unsigned firstCommand,
                     std::span<const std::string> texts) override;
    void setMenuPopups(MenuHandle menu, int topIndex, std::span<const MenuEntry> entries) override;

    // The window procedure of every registered class and the dialog procedure of every dialog.
    static std::intptr_t windowEntry(void* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    static std::intptr_t dialogEntry(void* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    struct OpenDialog {
        WindowHandle window = 0;
        DialogProcedure* procedure = nullptr;
    };

    LResult callProcedure(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
    // Lays the main window's status bar and progress bars out again at the window's density.
    void followDpi(WindowHandle mainWindow);
    void placeStatusBar(WindowHandle statusBar);
    void dropQueuedTimer(WindowHandle window, unsigned id);
    bool runFileDialog(OpenFileName& record, bool save);
    // A modal window opens: a box with its words, anything else with none.
    void modalOpens(const std::string* boxWords);
    int showBox(WindowHandle owner, std::string_view text, std::string_view caption, unsigned type);
    void takeDroppedFiles(WindowHandle window, void* drop);

    DialogTemplateLookup lookup_;
    std::map<std::wstring, WindowProcedure> classes_;
    std::map<std::wstring, std::string> menuNames_;
    std::map<WindowHandle, WindowProcedure> procedures_;
    std::map<PaintHandle, std::unique_ptr<tagPAINTSTRUCT>> paints_;  // by device context
    std::map<WindowHandle, WindowHandle> statusBars_;                  // by their main window
    // What the core asked for, at 96 dots per inch: the status bars' part edges, and the
    // progress bars' places in their status bar.
    std::map<WindowHandle, std::vector<int>> statusEdges_;
    std::map<WindowHandle, std::pair<WindowHandle, Rect>> progressPlaces_;
    std::map<PaintHandle, void*> paintFonts_;  // the font each paint had before ours
    MessageFonts fonts_;
    std::vector<OpenDialog> dialogs_;
    std::map<unsigned, int> menuTails_;  // by anchor command: the items put after it
    std::map<int, int> menuPopups_;      // by the menu bar's popup: how many entries were put at its end
    std::map<unsigned, std::string> popupHelp_;  // the help of the commands setMenuPopups put in
    std::map<WindowHandle, std::unique_ptr<MessageViewWindow>> views_;  // by their window
    shell::HandOvers handOvers_;
    int modalDepth_ = 0;
    std::vector<std::function<void(WindowHandle)>> afterShown_;
    WindowHandle mainWindow_ = 0;  // the first main window made, while it is there
    std::mutex workLock_;          // guards the two below
    std::vector<std::function<void()>> work_;
    void* workWindow_ = nullptr;  // where work is posted to: the main window, once there
    const WindowProcedure* creating_ = nullptr;
    std::map<WindowHandle, std::pair<int, int>> leastSizes_;  // by main window that may be resized: its first size
    // The last message getMessage took, so that dispatching it hands the system its own record.
    std::unique_ptr<tagMSG> taken_;
    Message takenAs_;
};

}  // namespace pelk::win32
