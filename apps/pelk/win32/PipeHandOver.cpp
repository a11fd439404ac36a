/*
 * Carries file names from a second start to the running window over a named pipe, and the window's
 * answer back. The starter's side connects, writes one request and polls for answer lines until a
 * final one comes, the connection ends or the time runs out. The listening side runs serve on its
 * own thread, which reads one request at a time and passes it to the deliver callback with a Reply
 * that owns the connection. Since the pipe is a plain byte stream, NULs frame the request and
 * newlines frame the answers. A server listens before it can be closed, and closing it joins the
 * thread.
 */
#include "PipeHandOver.h"

#include <windows.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/win32/Text.h"

namespace pelk::win32 {

namespace {

constexpr DWORD kConnectTimeoutMs = 2000;
constexpr DWORD kPipeBuffer = 4096;
constexpr DWORD kPollMs = 10;
constexpr std::string_view kShow = "show";
constexpr std::string_view kSend = "send";
constexpr std::string_view kWaiting = "waiting";
constexpr std::string_view kDone = "done";
constexpr std::string_view kRefused = "refused";
constexpr std::string_view kClosing = "closing";
constexpr DWORD kGonePollMs = 100;

struct Request {
    HandOverAction action = HandOverAction::Show;
    std::vector<std::string> paths;
};

// A whole request (the action, then each path ended by a NUL, the list by an empty one); nothing
// while it is incomplete; malformed when it is no request.
std::optional<Request> parseRequest(const std::string& bytes, bool& malformed) {
    // The caller passes all bytes received so far and each call parses them from the start, so
    // nothing is kept between polls. With "show", NUL, "C:\a.txt", NUL, NUL the action ends at 4,
    // the path runs from 5 to 13, and the NUL at 14, where the next path would start, ends the
    // list.
    malformed = false;
    const std::size_t actionEnd = bytes.find('\0');
    if (actionEnd == std::string::npos) return std::nullopt;
    const std::string_view action(bytes.data(), actionEnd);
    Request request;
    if (action == kSend) {
        request.action = HandOverAction::Send;
    } else if (action != kShow) {
        malformed = true;
        return std::nullopt;
    }
    std::size_t start = actionEnd + 1;
    for (;;) {
        const std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) return std::nullopt;
        if (end == start) return request;
        request.paths.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
}

// A relative path is resolved here, in the starter, because the running window may have another
// current directory. The first call returns the size with the closing NUL, the second the length
// without it: 9, then 8 for "C:\a.txt". When either call fails the path goes out as given.
std::string fullPath(const std::string& path) {
    const std::wstring given = wide(path);
    const DWORD needed = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(given.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    return narrow(full);
}

// What the pipe holds now, without waiting; false once the other end has gone.
bool readAvailable(HANDLE pipe, std::string& into) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    // ReadFile is asked for no more than the peek reported, so it does not block: 10000 bytes are
    // taken as 4096, 4096 and 1808.
    while (available > 0) {
        char buffer[kPipeBuffer];
        DWORD read = 0;
        if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &read, nullptr) || read == 0) return false;
        into.append(buffer, read);
        available -= std::min(available, read);
    }
    return true;
}

bool writeAll(HANDLE pipe, std::string_view bytes) {
    // A write may take only part of the bytes, so the rest is sent again; a write of nothing
    // counts as failure, or the loop would not end.
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// With first set, creation fails with ERROR_ACCESS_DENIED if the name already exists, which is how
// listen finds that another window has it. Later instances must leave the flag out.
HANDLE makePipe(const std::wstring& name, bool first) {
    return ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0u),
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                              PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, nullptr);
}

}  // namespace

std::wstring handOverPipeName(bool demo) {
    wchar_t user[256] = {};
    DWORD length = 256;
    std::wstring name = ::GetUserNameW(user, &length) && user[0] != L'\0' ? std::wstring(user) : std::wstring(L"user");
    // A backslash may not stand in the last part of a pipe name, so "a\b" becomes "a_b".
    for (wchar_t& c : name) {
        if (c == L'\\' || c == L'/') c = L'_';
    }
    return (demo ? L"\\\\.\\pipe\\pelk-demo-" : L"\\\\.\\pipe\\pelk-") + name;
}

// A pipe whose instances are all busy makes the wait time out, and that still counts as listening.
// The wait is 1 ms because 0 would mean the pipe's default timeout.
bool windowListens(const std::wstring& name) {
    // Fails at once with "file not found" when no pipe of that name is there.
    return ::WaitNamedPipeW(name.c_str(), 1) != FALSE || ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool waitUntilNoWindowListens(const std::wstring& name, int timeoutMs) {
    // Only the sleeps are counted: 30000 ms allows 300 of them before the last check. A timeout of
    // 0 checks once.
    for (int waited = 0; windowListens(name); waited += static_cast<int>(kGonePollMs)) {
        if (waited >= timeoutMs) return false;
        ::Sleep(kGonePollMs);
    }
    return true;
}

HandOverAnswer handToRunningWindow(const std::wstring& name, HandOverAction action,
                                   const std::vector<std::string>& paths, int answerTimeoutMs,
                                   const std::function<void()>& onWaiting) {
    HandOverAnswer answer;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // Only a busy pipe is worth another try, as the server makes its next instance just after a
    // starter connects. Any other error leaves the result at NoneRunning.
    for (int attempt = 0; attempt < 3 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_PIPE_BUSY) break;
        ::WaitNamedPipeW(name.c_str(), kConnectTimeoutMs);
    }
    if (pipe == INVALID_HANDLE_VALUE) return answer;

    std::string request(action == HandOverAction::Send ? kSend : kShow);
    request += '\0';
    for (const std::string& path : paths) {
        request += fullPath(path);
        request += '\0';
    }
    request += '\0';
    // Once connected, a window runs: a connection it ends without an answer took nothing.
    bool gone = !writeAll(pipe, request);
    const auto started = std::chrono::steady_clock::now();
    std::string received;
    for (;;) {
        gone = gone || !readAvailable(pipe, received);
        // One read may bring several lines or part of one; an unfinished line stays in received
        // for the next poll. Lines are handled before gone is judged, so an answer that came just
        // before the end still counts.
        for (std::size_t end = received.find('\n'); end != std::string::npos; end = received.find('\n')) {
            const std::string line = received.substr(0, end);
            received.erase(0, end + 1);
            if (line == kWaiting) {
                answer.waited = true;
                if (onWaiting) onWaiting();
                continue;
            }
            if (line == kClosing) {
                answer.result = HandOverResult::Closing;
                ::CloseHandle(pipe);
                return answer;
            }
            if (line == kDone || line == kRefused || line.rfind(std::string(kRefused) + ' ', 0) == 0) {
                answer.result = line == kDone ? HandOverResult::Done : HandOverResult::Refused;
                // A bare "refused" has no words after it, and substr past its end would throw.
                // From "refused No port" the words start at 8, after the space.
                if (answer.result == HandOverResult::Refused && line.size() > kRefused.size())
                    answer.said = line.substr(kRefused.size() + 1);
                ::CloseHandle(pipe);
                return answer;
            }
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // A window that says its files wait for its user is waited for as long as it runs.
        if (gone || (!answer.waited && waited.count() >= answerTimeoutMs)) {
            answer.result = gone ? HandOverResult::Dropped : HandOverResult::NoAnswer;
            ::CloseHandle(pipe);
            return answer;
        }
        ::Sleep(kPollMs);
    }
}

// Shared by the copies of one Reply; the last copy to go closes the handle, which the starter sees
// as the end of the connection.
struct PipeHandOverServer::Reply::Pipe {
    explicit Pipe(HANDLE handle) : handle(handle) {}
    ~Pipe() { ::CloseHandle(handle); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void write(std::string_view word, std::string_view said, bool last) {
        const std::lock_guard<std::mutex> guard(lock);
        // The first final answer or failed write settles the exchange, and later calls do nothing.
        if (answered) return;
        std::string line(word);
        if (!said.empty()) {
            line += ' ';
            // A line break inside the words would end the answer early, so it becomes a space.
            for (const char c : said) line += c == '\n' || c == '\r' ? ' ' : c;
        }
        line += '\n';
        if (!writeAll(handle, line) || last) answered = true;
        // The starter reads the last line before it sees the pipe end.
        if (last) ::FlushFileBuffers(handle);
    }

    HANDLE handle;
    std::mutex lock;
    bool answered = false;
};

void PipeHandOverServer::Reply::waiting() const {
    if (pipe_) pipe_->write(kWaiting, {}, false);
}

void PipeHandOverServer::Reply::done(bool taken, std::string_view said) const {
    // The words are dropped when the files were taken, because the starter accepts "done" only as
    // a whole line.
    if (pipe_) pipe_->write(taken ? kDone : kRefused, taken ? std::string_view{} : said, true);
}

void PipeHandOverServer::Reply::closing() const {
    if (pipe_) pipe_->write(kClosing, {}, true);
}

PipeHandOverServer::PipeHandOverServer(Deliver deliver) : deliver_(std::move(deliver)) {}

PipeHandOverServer::~PipeHandOverServer() { close(); }

bool PipeHandOverServer::listen(const std::wstring& name, std::string& reason) {
    name_ = name;
    const HANDLE first = makePipe(name, true);
    if (first == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        reason = error == ERROR_ACCESS_DENIED ? "another Pelk window takes the files handed over" : systemMessage(error);
        return false;
    }
    // The thread uses this object until close joins it, and name_ is set before it starts.
    thread_ = std::thread([this, first] { serve(first); });
    return true;
}

void PipeHandOverServer::close() {
    // Makes a second close, such as the destructor's after an explicit one, or a close without a
    // successful listen, do nothing.
    if (!thread_.joinable()) return;
    // Must be set before the connection below, since serve looks at it as soon as its wait ends.
    closing_ = true;
    // The thread waits for a connection: one of its own ends the wait.
    const HANDLE wake = ::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    thread_.join();
    if (wake != INVALID_HANDLE_VALUE) ::CloseHandle(wake);
}

void PipeHandOverServer::serve(void* first) {
    HANDLE pipe = static_cast<HANDLE>(first);
    while (pipe != INVALID_HANDLE_VALUE) {
        // A starter may connect between the pipe's creation and this call, which then fails with
        // ERROR_PIPE_CONNECTED although the connection is good.
        const bool connected = ::ConnectNamedPipe(pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
        if (closing_) {
            ::CloseHandle(pipe);
            return;
        }
        // The next starter connects to a pipe of its own while this one is read.
        const HANDLE next = makePipe(name_, false);
        if (connected) {
            std::string bytes;
            std::optional<Request> request;
            bool malformed = false;
            // Testing closing_ here keeps a silent starter from holding up close for the whole
            // request timeout.
            for (DWORD waited = 0; waited < kRequestTimeoutMs && !closing_; waited += kPollMs) {
                if (!readAvailable(pipe, bytes)) break;
                request = parseRequest(bytes, malformed);
                if (request || malformed || bytes.size() > kRequestLimit) break;
                ::Sleep(kPollMs);
            }
            if (request && !malformed) {
                // The handle now belongs to the Reply, so it is not closed here. The callback runs
                // on this thread, and the next starter is read only after it returns.
                deliver_(request->action, std::move(request->paths), Reply(std::make_shared<Reply::Pipe>(pipe)));
            } else {
                ::DisconnectNamedPipe(pipe);
                ::CloseHandle(pipe);
            }
        } else {
            ::CloseHandle(pipe);
        }
        pipe = next;
    }
}

}  // namespace pelk::win32
