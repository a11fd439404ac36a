#pragma once
// The window system as the core sees it: the main window and its queue, message boxes,
// modal dialogs built from dialog templates, menus, the status and progress bars, file dialogs.
// Implemented by the Qt shell, the scripted (simulated) shell and the batch shell.

#include "core/Messages.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelk {

// Anything that can take a posted message. Safe to call from any thread.
class MessageQueue {
public:
    virtual ~MessageQueue() = default;
    virtual void postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) = 0;
};

using WindowProcedure = std::function<LResult(WindowHandle, unsigned, WParam, LParam)>;
// A dialog procedure returns nonzero when it handled the message.
using DialogProcedure = std::function<std::intptr_t(WindowHandle dialog, unsigned, WParam, LParam)>;

struct WindowClass {
    std::string_view className;
    WindowProcedure procedure;
    std::string_view icon;  // resource name
    std::string_view menu;  // resource name
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct MainWindowParams {
    std::string_view className;
    std::string_view title;
    std::uint32_t style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Message box type bits.
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_YESNOCANCEL = 0x0003;
inline constexpr unsigned MB_YESNO = 0x0004;
// Not a Win32 button set: Save (IDYES), Discard (IDNO) and Keep (IDCANCEL), asked after a save
// dialog was cancelled; the shells draw it with the labels below.
inline constexpr unsigned MB_SAVEDISCARDKEEP = 0x0007;
inline constexpr unsigned MB_ICONERROR = 0x0010;
inline constexpr unsigned MB_ICONQUESTION = 0x0020;
inline constexpr unsigned MB_ICONWARNING = 0x0030;
inline constexpr unsigned MB_ICONINFORMATION = 0x0040;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;
inline constexpr unsigned MB_TASKMODAL = 0x2000;
inline constexpr unsigned kMessageBoxButtonMask = 0x000F;
inline constexpr unsigned kMessageBoxIconMask = 0x00F0;

// The labels of a three-way question's buttons, with their mnemonics, in the order IDYES, IDNO,
// IDCANCEL: MB_YESNOCANCEL is always asked as Save / Discard / Cancel.
struct ButtonLabels {
    std::string_view yes;
    std::string_view no;
    std::string_view cancel;
};
inline constexpr ButtonLabels kSaveDiscardCancelLabels{"&Save", "&Discard", "Cancel"};
inline constexpr ButtonLabels kSaveDiscardKeepLabels{"&Save", "&Discard", "&Keep"};

// DrawText format bits used by the core.
inline constexpr unsigned DT_CENTER = 0x0001;

// Open and save dialog flags.
inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x00000002;  // the dialog asks before an existing file is chosen
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x00000004;
inline constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr std::uint32_t OFN_SHAREAWARE = 0x00004000;

// The record both file dialogs take. The buffers belong to the caller.
struct OpenFileName {
    WindowHandle owner = 0;
    const char* filter = nullptr;       // description/pattern pairs, each NUL-ended, then a NUL
    char* customFilter = nullptr;       // the same form, written back by the dialog
    std::size_t customFilterCapacity = 0;
    unsigned filterIndex = 0;
    char* file = nullptr;               // in: initial name; out: the chosen full path
    std::size_t fileCapacity = 0;
    const char* initialDir = nullptr;
    const char* title = nullptr;        // nullptr: the dialog's own title
    const char* defaultExtension = nullptr;
    std::uint32_t flags = 0;
    std::size_t fileOffset = 0;         // out: where the file name starts in `file`
};

using PaintHandle = std::uintptr_t;

// What a message view lists: bytes that stay as they are (a file) or grow (the receive buffer).
// Both calls are made on the thread of the main window's queue.
// An item of a menu put together at run time: a command, or a popup of its children.
struct MenuEntry {
    std::string text;      // with its '&' mnemonic
    unsigned command = 0;  // 0 for a popup
    std::vector<MenuEntry> children;
    std::string help;  // a command's menu help on the status bar; empty for none
};

struct MessageViewSource {
    std::function<std::size_t()> size;  // how many bytes there are now
    // Up to length bytes from offset on; fewer when there are fewer.
    std::function<std::vector<std::uint8_t>(std::size_t offset, std::size_t length)> read;
    bool follows = false;            // the bytes may grow (or start again): the view keeps up with them
    bool midiFile = false;           // the bytes are the SysEx events of a Standard MIDI File
    std::size_t ignoredEvents = 0;   // that file's other events
    // A view of a file opened from outside offers to send it: the button's text ("Send to" and
    // the MIDI output), the instrument the file's dumps are for (empty when not recognised) and
    // what the button does. No send: the view offers nothing.
    std::string sendText;
    std::string instrument;
    std::function<void()> send;
};

class WindowSystem : public MessageQueue {
public:
    // Program start and the message loop.
    virtual bool registerClass(const WindowClass& windowClass) = 0;
    // Creates the main window, sending WM_CREATE to its procedure; 0 when the procedure
    // destroyed the window during WM_CREATE or the window could not be made.
    virtual WindowHandle createMainWindow(const MainWindowParams& params) = 0;
    virtual void showWindow(WindowHandle window, int showCommand) = 0;
    virtual void updateWindow(WindowHandle window) = 0;
    virtual void destroyWindow(WindowHandle window) = 0;
    virtual void invalidate(WindowHandle window, bool eraseBackground) = 0;
    virtual void initCommonControls() = 0;
    // Waits for the next message; false when it is WM_QUIT (message.wParam holds its exit code).
    virtual bool getMessage(Message& message) = 0;
    virtual LResult dispatchMessage(const Message& message) = 0;
    virtual void postQuitMessage(int exitCode) = 0;
    virtual LResult defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) = 0;

    // Painting.
    virtual PaintHandle beginPaint(WindowHandle window) = 0;
    virtual Rect clientRect(WindowHandle window) = 0;
    virtual void drawText(PaintHandle paint, std::string_view text, const Rect& rect, unsigned format) = 0;
    virtual void endPaint(WindowHandle window, PaintHandle paint) = 0;

    // Timers. Posts WM_TIMER (wParam id) to window's queue every milliseconds until killed;
    // setting a running timer again restarts it. Neither call leaves a WM_TIMER of that timer
    // queued, so one that is restarted or killed never fires early.
    virtual void setTimer(WindowHandle window, unsigned id, unsigned milliseconds) = 0;
    virtual void killTimer(WindowHandle window, unsigned id) = 0;

    // Message boxes; the result is the button pressed (IDOK, IDCANCEL, IDYES, IDNO).
    virtual int messageBox(WindowHandle owner, std::string_view text, std::string_view caption, unsigned type) = 0;

    // Modal dialogs from the named template; the result passed to endDialog, or -1 when the
    // dialog cannot be made. Queued messages keep being dispatched while it runs.
    virtual std::intptr_t dialogBox(std::string_view templateName, WindowHandle owner, DialogProcedure procedure) = 0;
    virtual void endDialog(WindowHandle dialog, std::intptr_t result) = 0;
    virtual void setDlgItemText(WindowHandle dialog, int id, std::string_view text) = 0;
    virtual std::string getDlgItemText(WindowHandle dialog, int id) = 0;
    virtual void checkDlgButton(WindowHandle dialog, int id, bool checked) = 0;
    virtual bool isDlgButtonChecked(WindowHandle dialog, int id) = 0;
    virtual void enableDlgItem(WindowHandle dialog, int id, bool enabled) = 0;
    virtual void setDlgItemRedraw(WindowHandle dialog, int id, bool redraw) = 0;
    virtual void comboInsertString(WindowHandle dialog, int id, int index, std::string_view text) = 0;
    virtual void comboSetCurSel(WindowHandle dialog, int id, int index) = 0;  // -1: none
    virtual int comboGetCurSel(WindowHandle dialog, int id) = 0;
    virtual void trackbarSetRange(WindowHandle dialog, int id, int minimum, int maximum, bool redraw) = 0;
    virtual void trackbarSetPos(WindowHandle dialog, int id, int position, bool redraw) = 0;
    virtual int trackbarGetPos(WindowHandle dialog, int id) = 0;

    // Menus of the main window.
    virtual MenuHandle getMenu(WindowHandle window) = 0;
    virtual void checkMenuItem(MenuHandle menu, unsigned command, bool checked) = 0;
    virtual void enableMenuItem(MenuHandle menu, unsigned command, bool enabled) = 0;

    // Status bar and progress bar.
    virtual WindowHandle createStatusWindow(std::uint32_t style, std::string_view text, WindowHandle parent, int id) = 0;
    virtual void setStatusParts(WindowHandle statusBar, std::span<const int> rightEdges) = 0;
    virtual void setWindowText(WindowHandle window, std::string_view text) = 0;
    // Sets the text of one part of a status bar (0 is the first, which setWindowText sets too).
    virtual void setStatusPartText(WindowHandle statusBar, int part, std::string_view text) = 0;
    // Shows the help string of the highlighted command (WM_MENUSELECT parameters) on the bar.
    virtual void menuHelp(WParam wParam, LParam lParam, WindowHandle statusBar) = 0;
    virtual WindowHandle createProgressBar(WindowHandle statusBar, const Rect& placement, std::uint32_t style, int id) = 0;
    virtual void setProgressPos(WindowHandle progressBar, int position) = 0;

    // File dialogs; false when cancelled or failed.
    virtual bool getOpenFileName(OpenFileName& record) = 0;
    virtual bool getSaveFileName(OpenFileName& record) = 0;

    // Opens a window beside owner that lists the messages of source, with a hex view of the one
    // chosen and the totals; it stays open until the user closes it or owner goes.
    virtual void showMessageView(WindowHandle owner, std::string_view title, MessageViewSource source) = 0;
    // Files handed to the program from outside (dropped on the main window, or named when the
    // program was started again) each post WM_FILES_HANDED to the main window, its wParam naming
    // the hand-over and its lParam kHandOverSend when the files are to be sent at once (`pelk
    // --send`); this takes that hand-over's paths, in the order given (empty once taken). A shell
    // holds hand-overs while a modal window is open and posts them one at a time; a message box
    // shown while one is handled refuses it (the one who handed the files is told at once).
    virtual std::vector<std::string> takeHandedFiles(WParam handOver) = 0;
    // Replaces the items an earlier call put right after the item of anchorCommand by a separator
    // and one item per text, numbered firstCommand on, ahead of the items that follow the anchor
    // in its popup; no texts: none.
    virtual void setMenuTail(MenuHandle menu, unsigned anchorCommand, unsigned firstCommand,
                             std::span<const std::string> texts) = 0;
    // Replaces the entries an earlier call put at the end of the menu bar's popup number topIndex
    // (from 0) by entries, in their order; no entries: none. menuHelp shows their help.
    virtual void setMenuPopups(MenuHandle menu, int topIndex, std::span<const MenuEntry> entries) = 0;
};

}  // namespace pelk
