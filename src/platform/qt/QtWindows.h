#pragma once
// The window system on Qt 6 Widgets: the main window with its menu, painting and status bar,
// the message queue and loop, modal dialogs built from dialog templates, message boxes and the
// file dialogs. Needs a QApplication; every call but postMessage is made on its thread.

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/WindowSystem.h"
#include "platform/shell/HandOvers.h"
#include "platform/qt/PostedQueue.h"
#include "resources/Resources.h"

class QDialog;
class QObject;
class QTimer;

namespace pelk::qt {

class DialogWindow;
class MainFrame;
class MessageView;
class StatusBarWidget;

using DialogTemplateLookup = std::function<const resources::DialogTemplate*(std::string_view name)>;

class QtWindows : public WindowSystem {
public:
    // Dialog templates are found with lookup: the program's own unless another is given.
    explicit QtWindows(DialogTemplateLookup lookup = resources::findDialogTemplate);
    ~QtWindows() override;
    QtWindows(const QtWindows&) = delete;
    QtWindows& operator=(const QtWindows&) = delete;

    // The widgets behind handles, for tests and tools; nullptr when the handle names none.
    QWidget* widget(WindowHandle handle) const;
    MainFrame* mainFrame(WindowHandle handle) const;
    StatusBarWidget* statusBar(WindowHandle handle) const;
    DialogWindow* dialog(WindowHandle handle) const;
    // The handle of a widget made through this window system; 0 for any other.
    WindowHandle handleOf(const QWidget* widget) const;
    // How many modal loops (dialogs, boxes, file dialogs) are running.
    int modalDepth() const { return modalDepth_; }
    // How many posted messages wait in the queue.
    std::size_t queuedMessages() const { return queue_.size(); }
    // What the shell tells the one who handed files over, each call when set.
    using HandOverTalk = shell::HandOvers::Talk;
    // Hands files to the main window (WM_FILES_HANDED, lParam how). Hand-overs wait while a
    // modal window is open and are handled one at a time, from the main loop only, so that
    // their boxes never stack.
    void handFiles(WindowHandle window, std::vector<std::string> paths, LParam how = 0, HandOverTalk talk = {});
    // How many hand-overs wait to be handled.
    std::size_t heldHandOvers() const { return handOvers_.held(); }
    // Answers every hand-over still waiting with result, and forgets them: the program ends.
    void answerHeldHandOvers(LResult result);
    // Runs callback once, with the window's handle, the next time a main window is shown.
    void afterMainWindowShown(std::function<void(WindowHandle)> callback);
    // The message views open now, oldest first.
    std::vector<MessageView*> messageViews() const;

    // Thread-safe: queues the message and wakes the GUI thread.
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
    // How many timers run, and the period of one that runs (nothing when it does not).
    std::size_t runningTimers() const { return timers_.size(); }
    std::optional<unsigned> timerPeriod(WindowHandle window, unsigned id) const;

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
    void setStatusPartText(WindowHandle statusBar, int part, std::string_view text) override;
    void menuHelp(WParam wParam, LParam lParam, WindowHandle statusBar) override;
    WindowHandle createProgressBar(WindowHandle statusBar, const Rect& placement, std::uint32_t style,
                                   int id) override;
    void setProgressPos(WindowHandle progressBar, int position) override;

    bool getOpenFileName(OpenFileName& record) override;
    bool getSaveFileName(OpenFileName& record) override;

    void showMessageView(WindowHandle owner, std::string_view title, MessageViewSource source) override;
    std::vector<std::string> takeHandedFiles(WParam handOver) override;
    void setMenuTail(MenuHandle menu, unsigned anchorCommand, unsigned firstCommand,
                     std::span<const std::string> texts) override;
    void setMenuPopups(MenuHandle menu, int topIndex, std::span<const MenuEntry> entries) override;

private:
    struct Frame {
        std::unique_ptr<MainFrame> widget;
        WindowProcedure procedure;
    };
    struct ClassInfo {
        WindowProcedure procedure;
        std::string icon;
        std::string menu;
    };
    class ModalScope;

    WindowHandle newHandle();
    WindowHandle registerChild(QWidget* widget);
    QWidget* dialogItem(WindowHandle dialog, int id) const;
    LResult callProcedure(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
    // Runs a modal loop; the queued messages are dispatched while it runs.
    int runModal(QDialog& dialog);
    void wake();
    void onWake();
    void retire(std::unique_ptr<QWidget> widget);
    void dropQueuedTimer(WindowHandle window, unsigned id);
    // A modal window opens while a hand-over is handled, outside any other: a box refuses it with
    // its words, anything else makes its starter wait.
    void modalDuringHandOver(const QString* boxWords);

    DialogTemplateLookup lookup_;
    PostedQueue queue_;
    std::unique_ptr<QObject> waker_;
    std::atomic<bool> wakePending_{false};
    int modalDepth_ = 0;
    WindowHandle nextHandle_ = 0x100;
    std::map<std::string, ClassInfo, std::less<>> classes_;
    std::map<WindowHandle, Frame> frames_;
    std::map<WindowHandle, DialogWindow*> dialogs_;
    std::map<WindowHandle, QPointer<QWidget>> children_;
    std::map<MenuHandle, QPointer<QWidget>> menus_;
    std::map<unsigned, std::string> popupHelp_;  // the help of the commands setMenuPopups put in
    std::vector<std::unique_ptr<QWidget>> retired_;
    std::map<std::pair<WindowHandle, unsigned>, std::unique_ptr<QTimer>> timers_;
    shell::HandOvers handOvers_;
    std::vector<QPointer<MessageView>> views_;
    std::vector<std::function<void(WindowHandle)>> afterShown_;
};

}  // namespace pelk::qt
