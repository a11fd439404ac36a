#pragma once
// What the GUI tests share: the Qt window system with a record of what passes through it, a
// watcher that acts on each modal window once it shows, and a whole program on the Qt window
// system and the simulated MIDI driver.

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "core/Memory.h"
#include "platform/qt/MainFrame.h"
#include "platform/qt/QtWindows.h"
#include "platform/qt/StatusBarWidget.h"
#include "support/MemoryRegistry.h"
#include "platform/sim/SimMidi.h"

class QAction;
class QMenu;
class QMenuBar;

namespace pelk::guitest {

struct DefaultedMessage {
    Message message;
    std::thread::id thread;
    int modalDepth = 0;
};

struct DrawnText {
    std::string text;
    Rect rect;
    unsigned format = 0;
};

class RecordingWindows : public qt::QtWindows {
public:
    using QtWindows::QtWindows;

    std::vector<Message> taken;               // every message the loop took from the queue
    std::vector<Message> dispatched;          // every message handed to dispatchMessage
    std::vector<DefaultedMessage> defaulted;  // every message that reached defWindowProc
    std::function<void(const Message&)> onDefault;
    int menuFetches = 0;  // the core fetches the menu once for each command it routes
    int shows = 0;
    std::vector<DrawnText> drawn;
    // Steps a test runs from the main loop, one each time the loop finds the queue empty.
    std::deque<std::function<void()>> idleSteps;

    bool getMessage(Message& message) override;
    LResult dispatchMessage(const Message& message) override;
    LResult defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;
    MenuHandle getMenu(WindowHandle window) override;
    void showWindow(WindowHandle window, int showCommand) override;
    void drawText(PaintHandle paint, std::string_view text, const Rect& rect, unsigned format) override;

    // Messages of one kind that were dispatched.
    std::size_t dispatchedCount(unsigned message) const;
    // The key presses the loop took from the queue, as (virtual key, modifier bits).
    std::vector<std::pair<WParam, LParam>> keysTaken() const;
};

// Calls each handler, in order, for the next modal window shown (one handler per window).
class ModalWatcher final : public QObject {
public:
    using Handler = std::function<void(QWidget* modal)>;
    ModalWatcher();
    ~ModalWatcher() override;
    void then(Handler handler);
    // Called for every modal window that no handler given to then() is left for.
    void otherwise(Handler handler) { otherwise_ = std::move(handler); }
    int seen() const { return seen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::deque<Handler> handlers_;
    Handler otherwise_;
    int seen_ = 0;
};

// Cancels whatever modal windows are open, as Esc would.
void closeModals();

// A whole program: the Qt window system, the simulated driver with one device each way.
struct QtProgram {
    QtProgram();

    RecordingWindows windows;
    sim::SimMidi midi{windows};
    sim::MemoryRegistry registry;
    UnlimitedMemory memory;
    App app{midi, windows, registry, memory, "/home/pelk"};

    // Runs the entry point. Each step runs from the main loop, in turn, each time the loop has
    // emptied the queue: the first once the window is up. The last step ends the program with
    // postQuitMessage; after 20 s a guard does, and fails the test. Returns the entry point's
    // result.
    int run(std::vector<std::function<void()>> steps);
    WindowHandle window() const { return app.state.mainWindow; }
    qt::MainFrame* frame() const { return windows.mainFrame(window()); }
    qt::StatusBarWidget* statusBar() const { return windows.statusBar(app.state.statusBar); }
};

// The top-level menu with this title.
QMenu* topMenu(const QMenuBar* bar, const QString& title);
// The popup item with this text in a menu.
QMenu* subMenu(const QMenu* menu, const QString& text);
// Lets queued Qt events run.
void processEvents();

}  // namespace pelk::guitest
