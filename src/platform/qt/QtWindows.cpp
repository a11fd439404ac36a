/*
 * Carries out window calls in the style of Windows on Qt widgets, which callers know only by
 * number. Maps from handle to frame, dialog, child or menu lead every call to its widget, and an
 * unknown handle makes the call do nothing or return an empty value. Posted messages wait in a
 * queue that getMessage() hands out one by one; dispatchMessage() then calls the window's
 * procedure. While a modal loop runs, onWake() empties the queue instead. A class must be
 * registered before createMainWindow() can use it, and a destroyed window is kept until the next
 * getMessage(), so code still running inside it can finish.
 */
#include "platform/qt/QtWindows.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "platform/qt/ControlText.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/Icon.h"
#include "platform/qt/MainFrame.h"
#include "platform/qt/MessageView.h"
#include "platform/qt/QtOwnership.h"
#include "platform/qt/StatusBarWidget.h"
#include "requests/Menu.h"

namespace pelk::qt {

namespace {

// The style bit that decides whether a new status bar or progress bar starts out visible.
constexpr std::uint32_t WS_VISIBLE = 0x10000000;

// Windows' show commands that hide or minimise; showWindow() treats every other value as a request
// to show the window normally.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;

// Walks up the parents, and an object counts as its own owner. A null object belongs to nobody, so
// entries whose widget is already gone are not matched.
bool ownedBy(const QObject* ancestor, const QObject* object) {
    for (; object != nullptr; object = object->parent()) {
        if (object == ancestor) return true;
    }
    return false;
}

// Searches depth first. An item that opens a submenu is searched but never returned itself, and
// separators are passed over because an action without data reads as command 0.
QAction* findCommand(const QWidget* menu, unsigned command) {
    for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr) {
            if (QAction* found = findCommand(action->menu(), command)) return found;
            continue;
        }
        if (!action->isSeparator() && action->data().toUInt() == command) return action;
    }
    return nullptr;
}

}  // namespace

// Counts a modal loop for as long as it runs, and lets it pick up what is already queued.
class QtWindows::ModalScope {
public:
    explicit ModalScope(QtWindows& windows) : windows_(windows) {
        ++windows_.modalDepth_;
        // The wake for these messages may already have run in the main loop, where onWake() leaves
        // them alone. Another one is needed, and only after the count has gone up, so that they
        // are dispatched inside the modal loop.
        if (!windows_.queue_.empty()) windows_.wake();
    }
    ~ModalScope() { --windows_.modalDepth_; }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    QtWindows& windows_;
};

// The waker lives in the thread that builds this object, and queued calls run in that thread,
// whichever thread posts.
QtWindows::QtWindows(DialogTemplateLookup lookup)
    : lookup_(std::move(lookup)), waker_(std::make_unique<QObject>()) {
    // The program ends through its quit message, never because a window was closed.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtWindows::~QtWindows() {
    // Timers go first so that none posts during the teardown. The maps that merely point at
    // widgets are emptied before frames_, whose clearing deletes the widgets.
    timers_.clear();
    dialogs_.clear();
    children_.clear();
    menus_.clear();
    frames_.clear();
    retired_.clear();
}

// Frames, dialogs, controls and menus draw from one counter, so a number given to one is not given
// to another kind as well.
WindowHandle QtWindows::newHandle() { return nextHandle_++; }

WindowHandle QtWindows::registerChild(QWidget* widget) {
    const WindowHandle handle = newHandle();
    children_[handle] = widget;
    return handle;
}

// Returns nullptr for a handle in none of the three maps; the other methods rely on this to ignore
// windows that are gone.
QWidget* QtWindows::widget(WindowHandle handle) const {
    if (const auto frame = frames_.find(handle); frame != frames_.end()) return frame->second.widget.get();
    if (const auto found = dialogs_.find(handle); found != dialogs_.end()) return found->second;
    if (const auto child = children_.find(handle); child != children_.end()) return child->second.data();
    return nullptr;
}

MainFrame* QtWindows::mainFrame(WindowHandle handle) const {
    const auto frame = frames_.find(handle);
    return frame != frames_.end() ? frame->second.widget.get() : nullptr;
}

StatusBarWidget* QtWindows::statusBar(WindowHandle handle) const {
    // A handle of another kind gives nullptr, which setWindowText() uses to tell a status bar from
    // other windows.
    return dynamic_cast<StatusBarWidget*>(widget(handle));
}

DialogWindow* QtWindows::dialog(WindowHandle handle) const {
    const auto found = dialogs_.find(handle);
    return found != dialogs_.end() ? found->second : nullptr;
}

// The reverse of widget(), by searching the maps; 0 means that the widget has no handle.
WindowHandle QtWindows::handleOf(const QWidget* target) const {
    if (target == nullptr) return 0;
    for (const auto& [handle, frame] : frames_) {
        if (frame.widget.get() == target) return handle;
    }
    for (const auto& [handle, found] : dialogs_) {
        if (found == target) return handle;
    }
    for (const auto& [handle, child] : children_) {
        if (child.data() == target) return handle;
    }
    return 0;
}

QWidget* QtWindows::dialogItem(WindowHandle dialogHandle, int id) const {
    const DialogWindow* found = dialog(dialogHandle);
    return found != nullptr ? found->control(id) : nullptr;
}

// The queue and the loop.

void QtWindows::postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    // Queued before waking, so that the wake cannot run ahead of its message.
    queue_.post(Message{window, message, wParam, lParam});
    wake();
}

void QtWindows::postQuitMessage(int exitCode) {
    queue_.postQuit(exitCode);
    wake();
}

void QtWindows::wake() {
    // Posts share one wake: ten messages posted before the event loop runs cause a single
    // onWake().
    if (wakePending_.exchange(true)) return;
    // The queued call also ends the wait in getMessage(), which then looks at the queue again.
    QMetaObject::invokeMethod(
        waker_.get(), [this] { onWake(); }, Qt::QueuedConnection);
}

void QtWindows::onWake() {
    // Cleared before the queue is drained. A message posted during the draining then arranges a
    // wake of its own; cleared afterwards, that wake would be lost.
    wakePending_.store(false);
    // In the main loop getMessage hands the messages out; inside a modal loop they go straight
    // to their windows, as the modal loop's own dispatching would.
    Message message;
    while (modalDepth_ > 0 && queue_.take(message)) dispatchMessage(message);
}

// Order of service: posted messages, then held hand-overs, then the quit request, and only then
// waiting for events.
bool QtWindows::getMessage(Message& message) {
    for (;;) {
        // By now the handler of the previous message has returned to the main loop, so windows it
        // destroyed can really be deleted.
        retired_.clear();
        if (queue_.take(message)) return true;
        // Only here, between the main loop's other messages: never inside a modal window.
        if (handOvers_.takeHeld(message, [this](WindowHandle window) { return frames_.count(window) != 0; }))
            return true;
        if (const std::optional<int> exitCode = queue_.takeQuit()) {
            // The exit code passes through a signed type of pointer width, so a negative code such
            // as -1 keeps its sign in wParam.
            message = Message{0, WM_QUIT, static_cast<WParam>(static_cast<std::intptr_t>(*exitCode)), 0};
            return false;
        }
        // processEvents() does not carry out deferred deletions, so they are sent here; closed
        // message views, for instance, are freed this way.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void QtWindows::setTimer(WindowHandle window, unsigned id, unsigned milliseconds) {
    // One timer per window and id: setting it again changes the period of the existing one instead
    // of adding a second.
    std::unique_ptr<QTimer>& timer = timers_[{window, id}];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(),
                         [this, window, id] { postMessage(window, WM_TIMER, id, 0); });
    }
    // A tick of the earlier period may still be queued and would arrive too soon for the new one.
    dropQueuedTimer(window, id);
    // Keeps the period within what QTimer takes: 0 becomes 1 millisecond, and values beyond the
    // int range become its maximum.
    timer->start(static_cast<int>(std::clamp<unsigned>(milliseconds, 1, std::numeric_limits<int>::max())));
}

void QtWindows::killTimer(WindowHandle window, unsigned id) {
    // Stopping the timer is not enough; the tick already queued is removed too, so that none
    // arrives after this call.
    timers_.erase({window, id});
    dropQueuedTimer(window, id);
}

std::optional<unsigned> QtWindows::timerPeriod(WindowHandle window, unsigned id) const {
    const auto timer = timers_.find({window, id});
    if (timer == timers_.end() || !timer->second->isActive()) return std::nullopt;
    // This is the period after clamping, so a timer set with 0 reports 1.
    return static_cast<unsigned>(timer->second->interval());
}

void QtWindows::dropQueuedTimer(WindowHandle window, unsigned id) {
    queue_.removeIf([window, id](const Message& message) {
        return message.window == window && message.message == WM_TIMER && message.wParam == id;
    });
}

LResult QtWindows::dispatchMessage(const Message& message) {
    const auto call = [this, &message] {
        return callProcedure(message.window, message.message, message.wParam, message.lParam);
    };
    // A hand-over is dispatched through handOvers_, which is given the procedure call to make;
    // other messages call the procedure directly.
    return handOvers_.isHandOver(message) ? handOvers_.dispatch(message, call) : call();
}

void QtWindows::handFiles(WindowHandle window, std::vector<std::string> paths, LParam how, HandOverTalk talk) {
    // Told whether a modal loop is running, since getMessage() gives out held hand-overs only from
    // the main loop. The wake makes that loop look for them.
    handOvers_.hand(window, std::move(paths), how, std::move(talk), modalDepth_ > 0);
    wake();
}

void QtWindows::answerHeldHandOvers(LResult result) { handOvers_.answerHeld(result); }

void QtWindows::modalDuringHandOver(const QString* boxWords) {
    const std::string words = boxWords != nullptr ? boxWords->toStdString() : std::string();
    handOvers_.modalOpens(boxWords != nullptr ? &words : nullptr, modalDepth_ > 0);
}

std::vector<std::string> QtWindows::takeHandedFiles(WParam handOver) { return handOvers_.take(handOver); }

LResult QtWindows::callProcedure(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    const auto frame = frames_.find(window);
    // A message for a window that is gone, or not yet entered in frames_, is answered with 0.
    if (frame == frames_.end() || !frame->second.procedure) return 0;
    // A copy, so that a procedure that destroys its own window keeps running.
    const WindowProcedure procedure = frame->second.procedure;
    return procedure(window, message, wParam, lParam);
}

LResult QtWindows::defWindowProc(WindowHandle window, unsigned message, WParam, LParam) {
    // WM_CLOSE is the one message with a default action, so a procedure that passes it on here
    // lets its window be destroyed.
    if (message == WM_CLOSE) destroyWindow(window);
    return 0;
}

int QtWindows::runModal(QDialog& dialog) {
    // Reported before the scope below raises the count, so that modalDepth_ still tells whether
    // another modal window was already open.
    modalDuringHandOver(nullptr);
    const ModalScope scope(*this);
    dialog.setWindowModality(Qt::ApplicationModal);
    return dialog.exec();
}

void QtWindows::retire(std::unique_ptr<QWidget> retired) {
    // Hidden at once but deleted only at the next getMessage(), because the call may come from the
    // widget's own event handler.
    retired->hide();
    retired_.push_back(std::move(retired));
}

// The main window.

bool QtWindows::registerClass(const WindowClass& windowClass) {
    if (windowClass.className.empty() || !windowClass.procedure) return false;
    // A class name can be registered once; a second attempt fails and leaves the first in place.
    if (classes_.find(windowClass.className) != classes_.end()) return false;
    classes_.emplace(
        std::string(windowClass.className),
        ClassInfo{windowClass.procedure, std::string(windowClass.icon), std::string(windowClass.menu)});
    return true;
}

WindowHandle QtWindows::createMainWindow(const MainWindowParams& params) {
    const auto windowClass = classes_.find(params.className);
    if (windowClass == classes_.end()) return 0;
    const ClassInfo& info = windowClass->second;

    // The handle comes first because the hooks carry it. A message sent while the frame is still
    // being built finds no entry in frames_ and gets 0.
    const WindowHandle handle = newHandle();
    MainFrame::Hooks hooks{
        .post = [this, handle](unsigned message, WParam wParam,
                               LParam lParam) { postMessage(handle, message, wParam, lParam); },
        .send = [this, handle](unsigned message, WParam wParam,
                               LParam lParam) { return callProcedure(handle, message, wParam, lParam); },
        .registerMenu =
            [this](QWidget* menu) {
                // Called for the menu bar or a popup, which gives each a handle of its own for the
                // menu calls.
                const MenuHandle menuHandle = newHandle();
                menus_[menuHandle] = menu;
                return menuHandle;
            },
        .drop = [this, handle](std::vector<std::string> paths) { handFiles(handle, std::move(paths)); },
    };
    const std::span<const resources::MenuItem> menu =
        info.menu == resources::kMenuName ? resources::pelkMenu() : std::span<const resources::MenuItem>{};
    frames_[handle] = Frame{
        std::make_unique<MainFrame>(params, menu, iconResource(info.icon), std::move(hooks)), info.procedure};

    // The frame is entered before WM_CREATE so that the procedure can use its handle. An answer of
    // -1 refuses the window. The map is searched afresh each time because the procedure may have
    // destroyed the window itself.
    const LResult created = callProcedure(handle, WM_CREATE, 0, 0);
    if (created == -1 && frames_.find(handle) != frames_.end()) destroyWindow(handle);
    return frames_.find(handle) != frames_.end() ? handle : 0;
}

void QtWindows::showWindow(WindowHandle window, int showCommand) {
    QWidget* target = widget(window);
    if (target == nullptr) return;
    if (showCommand == SW_HIDE) {
        target->hide();
        return;
    }
    // A child, such as the status bar, is only made visible; minimising and activating apply to
    // windows.
    if (!target->isWindow()) {
        target->show();
        return;
    }
    if (showCommand == SW_SHOWMINIMIZED || showCommand == SW_MINIMIZE || showCommand == SW_SHOWMINNOACTIVE) {
        target->showMinimized();
        return;
    }
    target->showNormal();
    target->raise();
    target->activateWindow();
    MainFrame* frame = mainFrame(window);
    if (frame == nullptr) return;
    frame->clientArea()->setFocus();
    // The list is emptied before the calls, so each callback runs once, at the first normal
    // showing. Hiding or minimising leaves them waiting, and one added during the calls waits for
    // the next showing.
    for (const auto& callback : std::exchange(afterShown_, {})) callback(window);
}

void QtWindows::afterMainWindowShown(std::function<void(WindowHandle)> callback) {
    afterShown_.push_back(std::move(callback));
}

void QtWindows::updateWindow(WindowHandle window) {
    MainFrame* frame = mainFrame(window);
    // repaint() paints before it returns, whereas the update() in invalidate() only asks for
    // painting later.
    if (frame != nullptr && frame->isVisible()) frame->clientArea()->repaint();
}

void QtWindows::destroyWindow(WindowHandle window) {
    if (frames_.find(window) != frames_.end()) {
        // Timers stop before WM_DESTROY is sent, so no further ticks of theirs are posted to a
        // window on its way out.
        std::erase_if(timers_, [window](const auto& timer) { return timer.first.first == window; });
        callProcedure(window, WM_DESTROY, 0, 0);
        // Searched again, since the procedure may already have destroyed the window while handling
        // WM_DESTROY.
        const auto frame = frames_.find(window);
        if (frame == frames_.end()) return;
        MainFrame* widget = frame->second.widget.get();
        // Handles of everything inside the frame go with it; this needs the widget tree, so it
        // comes before the frame is given to retire().
        std::erase_if(children_,
                      [widget](const auto& child) { return ownedBy(widget, child.second.data()); });
        std::erase_if(menus_, [widget](const auto& menu) { return ownedBy(widget, menu.second.data()); });
        retire(std::move(frame->second.widget));
        frames_.erase(frame);
        return;
    }
    const auto child = children_.find(window);
    if (child == children_.end()) return;
    QWidget* widget = child->second.data();
    children_.erase(child);
    if (widget == nullptr) return;
    std::erase_if(children_, [widget](const auto& other) { return ownedBy(widget, other.second.data()); });
    widget->hide();
    // Taken from its parent first, which would otherwise delete the widget as well as the
    // unique_ptr.
    widget->setParent(nullptr);
    retire(std::unique_ptr<QWidget>(widget));
}

void QtWindows::invalidate(WindowHandle window, bool) {
    if (MainFrame* frame = mainFrame(window)) {
        frame->clientArea()->update();
        return;
    }
    if (QWidget* target = widget(window)) target->update();
}

// Qt's controls need no registration, so there is nothing to prepare.
void QtWindows::initCommonControls() {}

// Painting.

PaintHandle QtWindows::beginPaint(WindowHandle window) {
    MainFrame* frame = mainFrame(window);
    if (frame == nullptr) return 0;
    // The paint handle is the window's own handle, which drawText() resolves back to the frame and
    // its painter.
    if (frame->currentPainter() != nullptr) return window;
    // Outside a paint event there is nothing to paint into: ask for one instead.
    frame->clientArea()->update();
    return 0;
}

Rect QtWindows::clientRect(WindowHandle window) {
    QWidget* target = widget(window);
    // For a main window this is the area without menu and status bar; for others it is the whole
    // widget. The origin is always 0, 0.
    if (MainFrame* frame = mainFrame(window)) target = frame->clientArea();
    if (target == nullptr) return {};
    return Rect{0, 0, target->width(), target->height()};
}

void QtWindows::drawText(PaintHandle paint, std::string_view text, const Rect& rect, unsigned format) {
    MainFrame* frame = mainFrame(paint);
    QPainter* painter = frame != nullptr ? frame->currentPainter() : nullptr;
    if (painter == nullptr) return;
    const Qt::Alignment alignment =
        ((format & DT_CENTER) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop;
    const QString shown = toQString(text);
    // The edges are turned into a size: left 10 and right 110 give a width of 100.
    painter->drawText(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), alignment, shown);
    // Reports the width of the longest line and the height of all lines, even where they exceed
    // the rectangle, so that the frame can grow to show the text whole.
    frame->clientNeeds(painter->fontMetrics().size(0, shown));
}

// The painter belongs to the paint event being handled, which ends it; there is nothing to release
// here.
void QtWindows::endPaint(WindowHandle, PaintHandle) {}

// Menus.

MenuHandle QtWindows::getMenu(WindowHandle window) {
    const MainFrame* frame = mainFrame(window);
    if (frame == nullptr) return 0;
    for (const auto& [handle, menu] : menus_) {
        if (menu.data() == frame->menuBar()) return handle;
    }
    return 0;
}

void QtWindows::checkMenuItem(MenuHandle menu, unsigned command, bool checked) {
    const auto found = menus_.find(menu);
    if (found == menus_.end() || found->second.isNull()) return;
    QAction* action = findCommand(found->second.data(), command);
    if (action == nullptr) return;
    // Only checked items are checkable, so that an unchecked one shows no empty box.
    if (checked) action->setCheckable(true);
    // Checking comes after the action was made checkable, and unchecking before it stops being so,
    // because the check mark applies only to a checkable action.
    action->setChecked(checked);
    if (!checked) action->setCheckable(false);
}

void QtWindows::enableMenuItem(MenuHandle menu, unsigned command, bool enabled) {
    const auto found = menus_.find(menu);
    if (found == menus_.end() || found->second.isNull()) return;
    if (QAction* action = findCommand(found->second.data(), command)) action->setEnabled(enabled);
}

// The status bar and the progress bar.

WindowHandle QtWindows::createStatusWindow(std::uint32_t style, std::string_view text, WindowHandle parent,
                                           int) {
    QWidget* parentWidget = widget(parent);
    if (parentWidget == nullptr) return 0;
    auto* bar = makeChild<StatusBarWidget>(parentWidget);
    bar->setPartText(0, toQString(text));
    if (MainFrame* frame = mainFrame(parent)) frame->attachStatusBar(bar);
    bar->setVisible((style & WS_VISIBLE) != 0);
    // The bar belongs to its parent; the handle only finds it and is dropped when the frame is
    // destroyed.
    return registerChild(bar);
}

void QtWindows::setStatusParts(WindowHandle statusBarHandle, std::span<const int> rightEdges) {
    if (StatusBarWidget* bar = statusBar(statusBarHandle))
        bar->setParts({rightEdges.begin(), rightEdges.end()});
}

void QtWindows::setStatusPartText(WindowHandle statusBarHandle, int part, std::string_view text) {
    // Rejected before the cast below, which would turn -1 into a huge index.
    if (part < 0) return;
    if (StatusBarWidget* bar = statusBar(statusBarHandle)) bar->setPartText(static_cast<std::size_t>(part), toQString(text));
}

void QtWindows::setWindowText(WindowHandle window, std::string_view text) {
    // For a status bar the window text is the text of its first part, as createStatusWindow() sets
    // it.
    if (StatusBarWidget* bar = statusBar(window)) {
        bar->setPartText(0, toQString(text));
        return;
    }
    if (QWidget* target = widget(window)) setControlText(target, toQString(text));
}

void QtWindows::menuHelp(WParam wParam, LParam lParam, WindowHandle statusBarHandle) {
    StatusBarWidget* bar = statusBar(statusBarHandle);
    if (bar == nullptr) return;
    const unsigned flags = hiWord(wParam);
    // Both conditions together mean that the menu has been left, and the bar returns to its parts;
    // until then it shows a single help line.
    if (flags == kMenuClosed && lParam == 0) {
        bar->setSimple(false);
        return;
    }
    bar->setSimple(true);
    // Submenus, separators and the system menu have no command to explain, so the help line is
    // emptied instead of keeping the previous item's text.
    if ((flags & (MF_POPUP | MF_SEPARATOR | MF_SYSMENU)) != 0) {
        bar->setSimpleText({});
        return;
    }
    // Help given with the entries of setMenuPopups() goes ahead of the resource texts for the same
    // command.
    const auto own = popupHelp_.find(loWord(wParam));
    bar->setSimpleText(toQString(own != popupHelp_.end() ? std::string_view(own->second)
                                                         : resources::commandHelpText(loWord(wParam))));
}

WindowHandle QtWindows::createProgressBar(WindowHandle statusBarHandle, const Rect& placement,
                                          std::uint32_t style, int) {
    QWidget* parent = widget(statusBarHandle);
    if (parent == nullptr) return 0;
    auto* bar = makeChild<QProgressBar>(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(placement.left, placement.top, placement.right - placement.left,
                     placement.bottom - placement.top);
    bar->setVisible((style & WS_VISIBLE) != 0);
    if (auto* statusBar = dynamic_cast<StatusBarWidget*>(parent)) statusBar->placeProgressBars();
    return registerChild(bar);
}

void QtWindows::setProgressPos(WindowHandle progressBar, int position) {
    auto* bar = qobject_cast<QProgressBar*>(widget(progressBar));
    // QProgressBar ignores a value outside its range, so it is clamped: 120 shows as 100 instead
    // of leaving the bar where it was.
    if (bar != nullptr) bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

// The message view and the menu's changing part.

void QtWindows::showMessageView(WindowHandle owner, std::string_view title, MessageViewSource source) {
    QWidget* parent = widget(owner);
    if (parent == nullptr) return;
    // Owned by the main window, which deletes it with itself; a closed view deletes itself.
    auto* view = makeChild<MessageView>(parent->window(), toQString(title), std::move(source));
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Views closed since the last call have become null pointers and are dropped, so the list does
    // not grow with every view opened.
    std::erase_if(views_, [](const QPointer<MessageView>& open) { return open.isNull(); });
    views_.emplace_back(view);
    view->show();
    view->raise();
}

std::vector<MessageView*> QtWindows::messageViews() const {
    std::vector<MessageView*> open;
    for (const QPointer<MessageView>& view : views_) {
        if (!view.isNull()) open.push_back(view.data());
    }
    return open;
}

void QtWindows::setMenuTail(MenuHandle menu, unsigned anchorCommand, unsigned firstCommand,
                            std::span<const std::string> texts) {
    const auto found = menus_.find(menu);
    if (found == menus_.end() || found->second.isNull()) return;
    QAction* anchor = findCommand(found->second.data(), anchorCommand);
    if (anchor == nullptr) return;
    for (auto& [handle, frame] : frames_) {
        // The anchor's chain of parents tells which frame its menu belongs to; that frame alone
        // gets the new items.
        if (!ownedBy(frame.widget.get(), anchor)) continue;
        std::vector<QString> items;
        items.reserve(texts.size());
        for (const std::string& text : texts) items.push_back(toQString(text));
        frame.widget->setMenuTail(anchor, firstCommand, items);
        return;
    }
}

}  // namespace pelk::qt

namespace pelk::qt {

void QtWindows::setMenuPopups(MenuHandle menu, int topIndex, std::span<const MenuEntry> entries) {
    const auto found = menus_.find(menu);
    if (found == menus_.end() || found->second.isNull()) return;
    for (auto& [handle, frame] : frames_) {
        // Only the handle of a frame's menu bar matches; with a popup's handle the call changes
        // nothing.
        if (frame.widget->menuBar() != found->second.data()) continue;
        frame.widget->setMenuPopups(topIndex, entries);
        // The help texts are replaced as a whole, so commands of entries now gone do not keep
        // their old text.
        popupHelp_.clear();
        // A std::function because the lambda has to call itself for submenus; it refers to the
        // local variable and must not outlive this call.
        const std::function<void(std::span<const MenuEntry>)> keep = [this, &keep](std::span<const MenuEntry> items) {
            for (const MenuEntry& entry : items) {
                // Entries without a command or help are left out, so menuHelp() falls back to the
                // resource text. If a command occurs twice, the later help wins.
                if (entry.command != 0 && !entry.help.empty()) popupHelp_[entry.command] = entry.help;
                keep(entry.children);
            }
        };
        keep(entries);
        return;
    }
}

}  // namespace pelk::qt
