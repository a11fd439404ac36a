#pragma once
// One window per user on Windows: `pelk.exe FILE` while a window runs hands FILE to it through a
// named pipe and ends, and the running window shows it as it would a file dropped on it
// (`pelk.exe --send FILE`: sends it at once). The exchange is the one the Linux window speaks
// over its socket: the starter writes "show" or "send" ended by a NUL, each full path (UTF-8)
// ended by a NUL, then one more NUL; the window answers in lines, "waiting" while the files wait
// for a box of its own to be answered, then "done" or "refused" followed by the window's words,
// or "closing" when the window is closing and takes no files.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pelk::win32 {

// The pipe's name: "pelk-" (or "pelk-demo-" for the demo, so that a demo never sends to real
// instruments) and the user's name.
std::wstring handOverPipeName(bool demo);

enum class HandOverAction { Show, Send };

enum class HandOverResult {
    NoneRunning,  // nobody listens: start a window of our own
    Done,         // the window shows the file (or, asked to send it, is sending it)
    Refused,      // the window did not take it; why is in the words it said
    NoAnswer,     // the window took the files but has said nothing in time
    Dropped,      // the window ended the connection without an answer
    Closing,      // the window is closing: start a window of our own once it has gone
};

struct HandOverAnswer {
    HandOverResult result = HandOverResult::NoneRunning;
    std::string said;     // the window's words with a refusal
    bool waited = false;  // the window said the files wait for a box of its own
};

// Hands paths (made full, as UTF-8) to the window listening on name; answerTimeoutMs bounds the
// wait for a window that says nothing until it says the files wait for a box.
HandOverAnswer handToRunningWindow(const std::wstring& name, HandOverAction action,
                                   const std::vector<std::string>& paths, int answerTimeoutMs,
                                   const std::function<void()>& onWaiting = {});

// Whether a window listens on name.
bool windowListens(const std::wstring& name);
// Waits until no window listens on name; false when one still does after timeoutMs.
bool waitUntilNoWindowListens(const std::wstring& name, int timeoutMs);

// The listening end, on a thread of its own. Each whole request goes to deliver (on that thread)
// with a reply; the reply may be used from any thread, and its calls are dropped once the last
// answer was given or the starter has gone.
class PipeHandOverServer {
public:
    static constexpr int kRequestTimeoutMs = 10000;
    static constexpr std::size_t kRequestLimit = 256 * 1024;

    class Reply {
    public:
        struct Pipe;
        Reply() = default;
        explicit Reply(std::shared_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}
        void waiting() const;
        void done(bool taken, std::string_view said = {}) const;
        // The last answer: the window is closing and takes no files.
        void closing() const;

    private:
        std::shared_ptr<Pipe> pipe_;
    };
    using Deliver = std::function<void(HandOverAction action, std::vector<std::string> paths, Reply reply)>;

    explicit PipeHandOverServer(Deliver deliver);
    ~PipeHandOverServer();
    PipeHandOverServer(const PipeHandOverServer&) = delete;
    PipeHandOverServer& operator=(const PipeHandOverServer&) = delete;

    // Takes the name (the first of its pipes); false with the reason when another window has it.
    bool listen(const std::wstring& name, std::string& reason);
    void close();

private:
    void serve(void* first);

    Deliver deliver_;
    std::wstring name_;
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

}  // namespace pelk::win32
