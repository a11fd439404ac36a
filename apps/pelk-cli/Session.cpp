#include "Session.h"

#include "app/MainWindow.h"
#include "resources/Resources.h"

namespace pelk::cli {

namespace {

constexpr std::string_view kClassName = "Pelk";

}  // namespace

void CountingQueue::postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    if (message == MM_MIM_LONGDATA && lParam != 0)
        inputBytes_ += midi::headerFromLParam(lParam)->dwBytesRecorded;
    inner_.postMessage(window, message, wParam, lParam);
}

Session::Session(const MidiFactory& makeMidi, Registry& store, Console console, std::string_view home,
                 batch::RunClock clock)
    : windows_(console.err, console.errIsTerminal, clock),
      queue_(windows_),
      midi_(makeMidi(queue_)),
      settings_(store) {
    if (midi_) app_ = std::make_unique<App>(*midi_, windows_, settings_, memory_, home);
}

Session::~Session() {
    if (started_ && !closed_) shutDown(std::chrono::seconds(2));
    app_.reset();
    midi_.reset();
}

bool startMainWindow(WindowSystem& windows, App& core) {
    WindowClass windowClass;
    windowClass.className = kClassName;
    windowClass.procedure = [&core](WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
        return mainWindowProc(core, window, message, wParam, lParam);
    };
    windowClass.icon = resources::kIconName;
    windowClass.menu = resources::kMenuName;
    if (!windows.registerClass(windowClass)) return false;
    windows.initCommonControls();
    MainWindowParams params;
    params.className = kClassName;
    params.title = "Pelk";
    return windows.createMainWindow(params) != 0;
}

bool Session::start() {
    started_ = startMainWindow(windows_, *app_);
    return started_;
}

bool Session::command(unsigned id) { return windows_.scripted().chooseMenuCommand(id); }

RunEnd Session::runUntil(const std::function<bool()>& done, std::chrono::milliseconds idle,
                         const std::function<long long()>& activity) {
    using Clock = batch::BatchWindows::Clock;
    const auto runTime = [this] { return Clock::time_point(windows_.now()); };
    if (done()) return RunEnd::Done;
    long long mark = activity();
    Clock::time_point deadline = runTime() + idle;
    for (;;) {
        Message message;
        const batch::WaitResult result = windows_.waitMessage(message, deadline);
        if (result == batch::WaitResult::Quit) return RunEnd::Quit;
        if (result == batch::WaitResult::TimedOut) return RunEnd::Idle;
        windows_.dispatchMessage(message);
        if (done()) return RunEnd::Done;
        const long long now = activity();
        if (now != mark) {
            mark = now;
            deadline = runTime() + idle;
        }
    }
}

void Session::shutDown(std::chrono::milliseconds limit) {
    if (!started_ || closed_) return;
    closed_ = true;
    windows_.finishProgressLine();
    windows_.postMessage(windows_.scripted().mainWindow(), WM_CLOSE, 0, 0);
    runUntil([] { return false; }, limit, [] { return 0LL; });
}

}  // namespace pelk::cli
