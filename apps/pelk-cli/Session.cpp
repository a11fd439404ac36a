/*
 * Runs the core for one job: builds it on a batch window system and a MIDI driver, opens its main
 * window, then pumps messages until the job is done. What the driver posts passes through the
 * counting queue, which tallies and optionally copies input bytes before the window system gets
 * the message. The pump turns those copies into hex lines before its first check and after each
 * message it dispatches. A session is started once, run as often as needed, then shut down, which
 * also writes any unfinished line.
 */
#include "Session.h"

#include <ostream>
#include <utility>

#include "app/MainWindow.h"
#include "resources/Resources.h"

namespace pelk::cli {

namespace {

constexpr std::string_view kClassName = "Pelk";

}  // namespace

void CountingQueue::postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    if (message == MM_MIM_LONGDATA && lParam != 0) {
        // Counted and copied before the message is passed on, because afterwards the core may
        // already be handling the buffer.
        const midi::MidiHeader* header = midi::headerFromLParam(lParam);
        inputBytes_ += header->dwBytesRecorded;
        if (copying_ && header->lpData != nullptr) {
            const std::lock_guard<std::mutex> lock(copiesLock_);
            copies_.insert(copies_.end(), header->lpData, header->lpData + header->dwBytesRecorded);
        }
    }
    inner_.postMessage(window, message, wParam, lParam);
}

std::vector<std::uint8_t> CountingQueue::take() {
    const std::lock_guard<std::mutex> lock(copiesLock_);
    return std::exchange(copies_, {});
}

void Session::dumpInput(std::ostream& out) {
    dump_ = &out;
    queue_.keepCopies();
}

void Session::writeDump(bool atEnd) {
    if (dump_ == nullptr) return;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto writeLine = [this] {
        std::string line;
        for (const std::uint8_t byte : dumpLine_) {
            if (!line.empty()) line += ' ';
            line += kDigits[byte >> 4];
            line += kDigits[byte & 0x0F];
        }
        *dump_ << line << '\n';
        dumpLine_.clear();
    };
    // A message may span several buffers, so dumpLine_ keeps its start between calls. F0 43 then
    // 20 F7 gives one line, "F0 43 20 F7"; F0 43 then 90 gives "F0 43" and leaves 90 waiting.
    for (const std::uint8_t byte : queue_.take()) {
        // A status byte other than the end of the message begins a new line; a real-time one does not.
        if (byte >= 0x80 && byte < 0xF8 && byte != 0xF7 && !dumpLine_.empty()) writeLine();
        dumpLine_.push_back(byte);
        if (byte == 0xF7) writeLine();
    }
    if (atEnd && !dumpLine_.empty()) writeLine();
    dump_->flush();
}

Session::Session(const MidiFactory& makeMidi, Registry& store, Console console, std::string_view home)
    : windows_(console.err, console.errIsTerminal),
      queue_(windows_),
      midi_(makeMidi(queue_)),
      settings_(store) {
    // Without a driver app_ stays null, so hasMidi() must hold before start() or app() is used.
    if (midi_) app_ = std::make_unique<App>(*midi_, windows_, settings_, memory_, home);
}

Session::~Session() {
    if (started_ && !closed_) shutDown(std::chrono::seconds(2));
    // The core was built on the driver, so it goes first.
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
    writeDump(false);
    // Checked before waiting, since a finished job may bring no further message.
    if (done()) return RunEnd::Done;
    long long mark = activity();
    Clock::time_point deadline = Clock::now() + idle;
    for (;;) {
        Message message;
        const batch::WaitResult result = windows_.waitMessage(message, deadline);
        if (result == batch::WaitResult::Quit) return RunEnd::Quit;
        if (result == batch::WaitResult::TimedOut) return RunEnd::Idle;
        windows_.dispatchMessage(message);
        writeDump(false);
        if (done()) return RunEnd::Done;
        const long long now = activity();
        // Messages that leave activity() unchanged don't extend the deadline: with an idle of 2 s
        // and the last change at 1.5 s, the wait ends at 3.5 s.
        if (now != mark) {
            mark = now;
            deadline = Clock::now() + idle;
        }
    }
}

void Session::shutDown(std::chrono::milliseconds limit) {
    if (!started_ || closed_) return;
    closed_ = true;
    windows_.finishProgressLine();
    windows_.postMessage(windows_.scripted().mainWindow(), WM_CLOSE, 0, 0);
    // Activity is constant and done never holds, so this ends when the program quits or when
    // limit, never extended, runs out.
    runUntil([] { return false; }, limit, [] { return 0LL; });
    writeDump(true);
}

}  // namespace pelk::cli
