#pragma once
// One run of Pelk's core for the command-line tool: the batch window system, a MIDI driver, the
// window's settings seen read-only, and the App. The tool drives it only by menu commands and
// watches AppState to know when its job is done.

#include <atomic>
#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/App.h"
#include "core/Memory.h"
#include "platform/batch/BatchWindows.h"
#include "platform/batch/OverlayRegistry.h"

namespace pelk::cli {

using MidiFactory = std::function<std::unique_ptr<midi::MidiInterface>(MessageQueue& queue)>;

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
    std::istream* in = nullptr;  // standard input, for `info -`; nullptr: none
};

enum class RunEnd { Done, Quit, Idle };

// The queue the driver posts to: the window system's, counting on the way the bytes of every
// input buffer handed back, so that bytes the core drops (a capture of 8 bytes or fewer) are
// still known to have arrived.
class CountingQueue final : public MessageQueue {
public:
    explicit CountingQueue(MessageQueue& inner) : inner_(inner) {}
    void postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;
    // Bytes in the input buffers handed back so far.
    long long inputBytes() const { return inputBytes_.load(); }
    // From now on a copy of each input buffer's bytes is kept, in the order they came, for take().
    void keepCopies() { copying_ = true; }
    // The bytes copied since the last take.
    std::vector<std::uint8_t> take();

private:
    MessageQueue& inner_;
    std::atomic<long long> inputBytes_{0};
    std::atomic<bool> copying_{false};
    std::mutex copiesLock_;
    std::vector<std::uint8_t> copies_;
};

// Registers Pelk's window class and creates the main window on windows, which runs the core's
// start-up; false when the start-up ended the program.
bool startMainWindow(WindowSystem& windows, App& core);

class Session {
public:
    // makeMidi gets the window system's queue; the driver it makes lives as long as the session.
    Session(const MidiFactory& makeMidi, Registry& store, Console console, std::string_view home);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool hasMidi() const { return midi_ != nullptr; }
    App& app() { return *app_; }
    batch::BatchWindows& windows() { return windows_; }
    batch::OverlayRegistry& settings() { return settings_; }
    midi::MidiInterface& midi() { return *midi_; }
    // Bytes the MIDI input has handed back since the session began.
    long long inputBytes() const { return queue_.inputBytes(); }
    // Each message that arrives on the MIDI input is written in hex to out, a line each, as soon
    // as its last byte is in (what is left of one at the end: when the session shuts down).
    void dumpInput(std::ostream& out);

    // Registers the window class and creates the main window, which runs the core's start-up;
    // false when the start-up ended the program (its message box is on standard error).
    bool start();
    // Chooses a menu command, as a click would; false when it could not be chosen.
    bool command(unsigned id);
    // Dispatches messages until done() holds after one (Done), the program quits (Quit), or
    // nothing has moved activity() for `idle` (Idle). The idle clock starts again whenever
    // activity() changes.
    RunEnd runUntil(const std::function<bool()>& done, std::chrono::milliseconds idle,
                    const std::function<long long()>& activity);
    // Closes the main window, letting the core's close chain shut the ports, for up to `limit`.
    void shutDown(std::chrono::milliseconds limit);

private:
    // Writes the lines of the messages copied since the last time.
    void writeDump(bool atEnd);

    batch::BatchWindows windows_;
    CountingQueue queue_;
    std::ostream* dump_ = nullptr;
    std::vector<std::uint8_t> dumpLine_;  // the message under way
    std::unique_ptr<midi::MidiInterface> midi_;
    batch::OverlayRegistry settings_;
    UnlimitedMemory memory_;
    std::unique_ptr<App> app_;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace pelk::cli
