/*
 * Records what the program asks of the Qt window system and drives a run from inside its own
 * message loop. Each RecordingWindows override notes its call and passes it on to QtWindows, so a
 * test can read the log while the program behaves as usual. QtProgram::run loads the steps into
 * idleSteps, and getMessage plays them when nothing is pending. A modal window would hold up the
 * steps, so ModalWatcher acts on it from an event filter, and closeModals ends whatever is open.
 */
#include "GuiSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

#include "app/MainWindow.h"
#include "platform/qt/DialogWindow.h"

namespace pelk::guitest {

bool RecordingWindows::getMessage(Message& message) {
    // Tested again after each step: a step that leaves the queue empty is followed at once by the
    // next, while one that queues a message has it handled first.
    while (!idleSteps.empty() && queuedMessages() == 0 && heldHandOvers() == 0) {
        const std::function<void()> step = std::move(idleSteps.front());
        // Removed before it runs, so that a nested call to getMessage from within the step cannot
        // start the same step again.
        idleSteps.pop_front();
        step();
    }
    const bool got = QtWindows::getMessage(message);
    if (got) taken.push_back(message);
    return got;
}

LResult RecordingWindows::dispatchMessage(const Message& message) {
    dispatched.push_back(message);
    return QtWindows::dispatchMessage(message);
}

LResult RecordingWindows::defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    const Message record{window, message, wParam, lParam};
    // Logged before onDefault and the base class run, so the entry stands even if either of them
    // sends further messages.
    defaulted.push_back({record, std::this_thread::get_id(), modalDepth()});
    if (onDefault) onDefault(record);
    return QtWindows::defWindowProc(window, message, wParam, lParam);
}

MenuHandle RecordingWindows::getMenu(WindowHandle window) {
    ++menuFetches;
    return QtWindows::getMenu(window);
}

void RecordingWindows::showWindow(WindowHandle window, int showCommand) {
    ++shows;
    QtWindows::showWindow(window, showCommand);
}

void RecordingWindows::drawText(PaintHandle paint, std::string_view text, const Rect& rect, unsigned format) {
    drawn.push_back({std::string(text), rect, format});
    QtWindows::drawText(paint, text, rect, format);
}

std::size_t RecordingWindows::dispatchedCount(unsigned message) const {
    std::size_t count = 0;
    for (const Message& entry : dispatched) count += entry.message == message ? 1 : 0;
    return count;
}

std::vector<std::pair<WParam, LParam>> RecordingWindows::keysTaken() const {
    std::vector<std::pair<WParam, LParam>> keys;
    for (const Message& entry : taken) {
        if (entry.message == WM_KEYDOWN) keys.emplace_back(entry.wParam, entry.lParam);
    }
    return keys;
}

ModalWatcher::ModalWatcher() { qApp->installEventFilter(this); }

ModalWatcher::~ModalWatcher() { qApp->removeEventFilter(this); }

void ModalWatcher::then(Handler handler) { handlers_.push_back(std::move(handler)); }

bool ModalWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !widget->isWindow() || !widget->isModal()) return false;
    ++seen_;
    // Copied, because otherwise_ serves every later window too; a queued handler is moved out and
    // used once.
    Handler handler = otherwise_;
    if (!handlers_.empty()) {
        handler = std::move(handlers_.front());
        handlers_.pop_front();
    }
    if (!handler) return false;
    // Act once the modal loop runs, not inside the show.
    QTimer::singleShot(0, widget, [handler = std::move(handler), widget] { handler(widget); });
    return false;
}

void closeModals() {
    // Closing one box can uncover or open another, so the active one is looked up afresh each
    // round. Eight rounds bound the loop if a window will not close.
    for (int guard = 0; guard < 8; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (auto* dialog = dynamic_cast<qt::DialogWindow*>(modal)) {
            // Esc first, as the user would; a procedure that does not take it is ended.
            dialog->reject();
            if (dialog->isVisible()) dialog->finish(0);
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            other->done(QDialog::Rejected);
        } else {
            modal->hide();
        }
        processEvents();
    }
}

QtProgram::QtProgram() {
    midi.setOutputDevices({sim::kSimOutputName});
    midi.setInputDevices({sim::kSimInputName});
}

int QtProgram::run(std::vector<std::function<void()>> steps) {
    QTimer guard;
    guard.setSingleShot(true);
    // Modal windows go first: their nested loops have to end before the main loop can act on the
    // quit.
    QObject::connect(&guard, &QTimer::timeout, [this] {
        ADD_FAILURE() << "the program did not end by itself";
        closeModals();
        windows.postQuitMessage(-1);
    });
    guard.start(20000);
    for (std::function<void()>& step : steps) windows.idleSteps.push_back(std::move(step));
    constexpr int kShowNormal = 1;
    return winMain(app, kShowNormal);
}

QMenu* topMenu(const QMenuBar* bar, const QString& title) {
    for (QAction* action : bar->actions()) {
        // The whole action text is compared, so a mnemonic ampersand has to be in the title as
        // well.
        if (action->menu() != nullptr && action->text() == title) return action->menu();
    }
    return nullptr;
}

QMenu* subMenu(const QMenu* menu, const QString& text) {
    // Passing null through lets a lookup be chained onto topMenu without a check between.
    if (menu == nullptr) return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr && action->text() == text) return action->menu();
    }
    return nullptr;
}

void processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace pelk::guitest
