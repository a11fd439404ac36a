/*
 * Runs a private JACK server, jackd or PipeWire, as a child process for the integration tests, and
 * gives them a MIDI client and a message queue to observe the program with. Starting a server sets
 * the environment that later clients find it by, spawns it and probes until a client can connect;
 * only then can a JackPeer be opened. The server object owns the process and ends it when
 * destroyed. A peer's events, outgoing pieces and counts are shared between the test's thread and
 * JACK's callbacks under one lock, with a condition variable for the waits.
 */
#include "JackHarness.h"

#include <jack/midiport.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>
#include <utility>

extern char** environ;

namespace pelk::testing {

namespace {

// Given to libjack as its error and info handler: the probes that fail while a server is still
// starting would otherwise fill the test's output.
void quiet(const char*) {}

// The message for a server that does not answer has this limit written out as "20 s", so change
// both together.
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStartPoll = std::chrono::milliseconds(50);

// One text for the whole program. start() clears it first, so a reference from startFailure()
// shows the latest attempt.
std::string& failureText() {
    static std::string text;
    return text;
}

// The runtime folders of the PipeWire servers running now: a server stopped may start again in
// its folder, which goes once no server runs there.
std::set<std::string>& foldersInUse() {
    static std::set<std::string> folders;
    return folders;
}

// Reads to the end of the stream and not by file size, because files under /proc report a size of
// zero. A file that cannot be opened gives an empty string.
std::string readWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Unset, empty, "false" and "0" mean no; any other value, such as "true" or "1", means yes.
bool ciRun() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::string_view(ci) != "false" && std::string_view(ci) != "0";
}

// PipeWire's daemon, as the tests need it: the native protocol for the clients, the node and
// link factories, and the Dummy-Driver that clocks the JACK clients, with a fixed quantum.
std::string pipewireConfig(const std::string& name, unsigned periodFrames) {
    // Default, minimum and maximum get the same value, so no client can change the period: 256
    // frames stay 256.
    const std::string quantum = std::to_string(periodFrames);
    return "context.properties = {\n"
           "    core.daemon = true\n"
           "    core.name = \"" + name + "\"\n"
           "    support.dbus = false\n"
           "    default.clock.rate = 48000\n"
           "    default.clock.allowed-rates = [ 48000 ]\n"
           "    default.clock.quantum = " + quantum + "\n"
           "    default.clock.min-quantum = " + quantum + "\n"
           "    default.clock.max-quantum = " + quantum + "\n"
           "}\n"
           "context.spa-libs = {\n"
           "    support.* = support/libspa-support\n"
           "}\n"
           "context.modules = [\n"
           "    { name = libpipewire-module-protocol-native }\n"
           "    { name = libpipewire-module-profiler }\n"
           "    { name = libpipewire-module-metadata }\n"
           "    { name = libpipewire-module-spa-node-factory }\n"
           "    { name = libpipewire-module-client-node }\n"
           "    { name = libpipewire-module-access }\n"
           "    { name = libpipewire-module-adapter }\n"
           "    { name = libpipewire-module-link-factory }\n"
           "]\n"
           "context.objects = [\n"
           "    { factory = spa-node-factory\n"
           "      args = { factory.name = support.node.driver node.name = Dummy-Driver priority.driver = 20000 } }\n"
           "]\n";
}

// Returns the child's pid, or 0 with the reason in failureText(). The arguments are taken by value
// because argv points into these strings, which must live until the spawn returns. The caller has
// to wait for the child.
pid_t spawnServer(std::vector<std::string> args, const std::string& log) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Has to come after descriptor 1 is opened: both streams then share one file position and do
    // not overwrite each other in the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        failureText() = args[0] + " could not be run: " + std::strerror(spawned);
        return 0;
    }
    return pid;
}

// The names of jackd servers running now, from their command lines ("-n NAME").
std::set<std::string> runningServerNames() {
    std::set<std::string> names;
    std::error_code error;
    // Entries that are no process have no command line; they give no words and are skipped below.
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string line = readWhole(process.path() / "cmdline");
        std::vector<std::string> words;
        for (std::size_t at = 0; at < line.size();) {
            // The arguments in cmdline are separated by NUL bytes; the minimum covers a last word
            // without one. "/usr/bin/jackd", "-n", "pelk-a" gives the name "pelk-a".
            const std::size_t end = std::min(line.find('\0', at), line.size());
            words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        if (words.empty() || std::filesystem::path(words[0]).filename() != "jackd") continue;
        // The bound leaves room for the word after the option, so a "-n" at the very end is
        // ignored.
        for (std::size_t i = 1; i + 1 < words.size(); ++i) {
            if (words[i] == "-n" || words[i] == "--name") names.insert(words[i + 1]);
        }
    }
    return names;
}

// JACK keeps at most eight servers in its registry and frees an entry only when its server ends
// cleanly, or when a server of that name starts again. The entries of the tests' servers that no
// longer run (killed, or stopped under their clients) are freed here: each such name is started
// once, with no client, and stopped with SIGINT. Done once a program, before it opens a client.
void freeStaleServerEntries() {
    static bool done = false;
    // exchange() returns the old value: false on the first call, which goes on, and true on later
    // ones.
    if (std::exchange(done, true)) return;
    const std::string registry = readWhole("/dev/shm/jack-shm-registry");
    const std::set<std::string> running = runningServerNames();
    // The servers keep their metadata in one Berkeley DB environment per user; a server killed
    // while it wrote there leaves it damaged ("BDB1546 unable to join the environment"), and
    // every later client then waits on it for seconds. With no server running nobody uses it.
    if (running.empty()) {
        std::error_code error;
        std::filesystem::remove_all("/dev/shm/jack_db-" + std::to_string(::getuid()), error);
    }
    std::set<std::string> stale;
    // The registry is searched as raw bytes for "jack-", digits, a colon and a name. In
    // "jack-1000:pelk-a:" the colon is found at 9 and the end at 16, so the name is the 6
    // characters from 10.
    for (std::size_t at = registry.find("jack-"); at != std::string::npos; at = registry.find("jack-", at + 1)) {
        std::size_t colon = at + 5;
        while (colon < registry.size() && std::isdigit(static_cast<unsigned char>(registry[colon]))) ++colon;
        if (colon == at + 5 || colon >= registry.size() || registry[colon] != ':') continue;
        // The length is given because the set contains a NUL, at which a plain literal would end.
        const std::size_t end = registry.find_first_of(std::string(":\0", 2), colon + 1);
        if (end == std::string::npos) continue;
        const std::string name = registry.substr(colon + 1, end - colon - 1);
        // Only the tests' own prefix counts, so servers of the user are left alone, and a running
        // one is not started a second time.
        if (name.starts_with("pelk-") && !running.contains(name)) stale.insert(name);
    }
    for (const std::string& name : stale) {
        const pid_t pid = spawnServer({"jackd", "--no-realtime", "-n", name, "-d", "dummy"}, "/dev/null");
        if (pid == 0) continue;
        // Time for the server to come up and take over its entry before it is told to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(pid, SIGINT);
        int status = 0;
        bool ended = false;
        // Waits up to 100 times 50 ms, about 5 s, before the server is killed. Either way it is
        // reaped and leaves no zombie.
        for (int attempt = 0; attempt < 100 && !ended; ++attempt) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    // A failed spawn above has left its reason here, which would be mistaken for that of the
    // server about to start.
    failureText().clear();
}

}  // namespace

// Only the exact value "pipewire" selects PipeWire; unset or anything else means jackd.
ServerKind serverKind() {
    const char* kind = std::getenv("PELK_TEST_SERVER");
    return kind != nullptr && std::string_view(kind) == "pipewire" ? ServerKind::PipeWire : ServerKind::Jackd;
}

const char* serverKindName() { return serverKind() == ServerKind::PipeWire ? "PipeWire" : "jackd"; }

const std::string& PrivateJackServer::startFailure() { return failureText(); }

// Returns the server once a client could connect to it, or null with the reason in startFailure().
// The environment variables stay set for the program, so clients opened later reach this server
// without naming it.
std::unique_ptr<PrivateJackServer> PrivateJackServer::start(const std::string& name, unsigned periodFrames) {
    failureText().clear();
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const bool pipewire = serverKind() == ServerKind::PipeWire;
    namespace fs = std::filesystem;
    std::string folder;
    fs::path log = fs::temp_directory_path() / ("pelk-server-" + name + ".log");
    pid_t pid = 0;
    if (pipewire) {
        // Another libjack cannot talk to a PipeWire server, and the probes below would only run
        // out the time limit.
        if (std::string_view(jack_get_version_string()).find("PipeWire") == std::string_view::npos) {
            failureText() = std::string("this program does not run on PipeWire's libjack (libjack ") +
                            jack_get_version_string() + "): start it under pw-jack";
            return nullptr;
        }
        folder = (fs::temp_directory_path() / ("pelk-pw-" + name)).string();
        std::error_code error;
        fs::create_directories(folder, error);
        fs::permissions(folder, fs::perms::owner_all, error);
        log = fs::path(folder) / "server.log";
        const fs::path config = fs::path(folder) / "server.conf";
        std::ofstream(config) << pipewireConfig(name, periodFrames);
        // Set before the spawn, because the server inherits the folder for its socket from this
        // environment. The clients in this program look for the socket there too, under the name
        // in PIPEWIRE_REMOTE.
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("PIPEWIRE_REMOTE", name.c_str(), 1);
        pid = spawnServer({"pipewire", "-c", config.string()}, log.string());
    } else {
        freeStaleServerEntries();
        pid = spawnServer({"jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p",
                           std::to_string(periodFrames)},
                          log.string());
    }
    if (pid == 0) return nullptr;
    // From here the object owns the process, so each return below that gives null also ends the
    // server and removes its folder.
    std::unique_ptr<PrivateJackServer> server(new PrivateJackServer(pid, folder));
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < until) {
        int exitStatus = 0;
        if (waitpid(pid, &exitStatus, WNOHANG) == pid) {
            // The child is already reaped; the destructor must not signal or await a pid the
            // system may give to another process.
            server->pid_ = 0;
            // The status is -1 if a signal ended the server. The log is read before the return,
            // since the destructor removes the PipeWire folder that holds it.
            failureText() = std::string(serverKindName()) + " ended at its start (status " +
                            std::to_string(WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1) + "):\n" +
                            readWhole(log);
            return nullptr;
        }
        jack_status_t status{};
        // An opened client is the proof that the server answers. JackNoStartServer keeps libjack
        // from launching a server by itself, which would make the probe succeed for the wrong one.
        if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status)) {
            jack_client_close(probe);
            // jackd's log is kept only when the start fails; PipeWire's goes with its folder.
            if (!pipewire) fs::remove(log);
            if (pipewire) foldersInUse().insert(folder);
            return server;
        }
        std::this_thread::sleep_for(kStartPoll);
    }
    failureText() = std::string(serverKindName()) + " did not answer within 20 s:\n" + readWhole(log);
    return nullptr;
}

// Waits without a limit for the server to end. The folder stays for a server started again under
// this name, and a second call does nothing.
void PrivateJackServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    foldersInUse().erase(folder_);
}

// A stopped process keeps its sockets and memory, so clients see a server that is there but does
// not answer. The caller is blocked for the whole length.
void PrivateJackServer::pause(std::chrono::milliseconds length) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGSTOP);
    std::this_thread::sleep_for(length);
    ::kill(pid_, SIGCONT);
}

// A server stopped with stop() may have started again under its name, in the same folder: the
// folder goes only when no server runs there.
PrivateJackServer::~PrivateJackServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int attempt = 0; attempt < 100 && !ended; ++attempt) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        foldersInUse().erase(folder_);
    }
    std::error_code error;
    // If a second server was started in this folder after stop(), its entry is in the set and the
    // folder stays; the destructor of that server removes it.
    if (!folder_.empty() && !foldersInUse().contains(folder_)) std::filesystem::remove_all(folder_, error);
}

// The result is meant as the test program's exit code: 1 makes a CI run fail, 77 marks the tests
// as skipped elsewhere.
int serverDidNotStart(const std::string& tests) {
    const bool ci = ciRun();
    std::printf("%s could not be started: %s the %s\n%s\n", serverKindName(), ci ? "failing" : "skipping",
                tests.c_str(), PrivateJackServer::startFailure().c_str());
    std::fflush(stdout);
    return ci ? 1 : 77;
}

void TestQueue::postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    {
        std::lock_guard held(lock_);
        messages_.push_back(Message{window, message, wParam, lParam});
    }
    // Notified after the lock is released, so that the woken thread can take it at once.
    arrived_.notify_all();
}

std::optional<Message> TestQueue::next(std::chrono::milliseconds limit) {
    std::unique_lock held(lock_);
    // A message already queued is returned without waiting; nullopt means that none came within
    // the limit.
    if (!arrived_.wait_for(held, limit, [this] { return !messages_.empty(); })) return std::nullopt;
    auto message = messages_.front();
    messages_.pop_front();
    return message;
}

std::size_t TestQueue::size() const {
    std::lock_guard held(lock_);
    return messages_.size();
}

// On any failure client_ ends up null. The callbacks are set before activation, as JACK requires,
// and they hold this pointer, so the peer must stay at its address.
JackPeer::JackPeer(const std::string& name) {
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (client_ == nullptr) return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &JackPeer::process, this);
    jack_set_xrun_callback(client_, &JackPeer::xrun, this);
    jack_on_shutdown(client_, &JackPeer::shutdown, this);
    if (in_ == nullptr || out_ == nullptr || jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackPeer::~JackPeer() {
    if (client_ == nullptr) return;
    // Once the server has shut down there is nothing to deactivate, but the client still has to be
    // closed to free it.
    if (!gone_) jack_deactivate(client_);
    jack_client_close(client_);
}

std::string JackPeer::inPort() const { return jack_port_name(in_); }
std::string JackPeer::outPort() const { return jack_port_name(out_); }

void JackPeer::send(const std::vector<std::uint8_t>& bytes, std::size_t pieceSize) {
    // Cut outside the lock, which the process cycle takes: a long stream would hold it for
    // several cycles and make the server drop this client.
    std::deque<std::vector<std::uint8_t>> pieces;
    // Each piece later goes out as one MIDI event: 10 bytes with a piece size of 4 become 4, 4 and
    // 2. The size must be above zero, or the loop would not advance.
    for (std::size_t offset = 0; offset < bytes.size(); offset += pieceSize) {
        const auto end = std::min(bytes.size(), offset + pieceSize);
        pieces.emplace_back(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(end));
    }
    std::lock_guard held(lock_);
    // With nothing queued a swap is enough, which holds the lock only for a moment; otherwise the
    // pieces are appended behind those still waiting.
    if (outgoing_.empty()) {
        outgoing_.swap(pieces);
        return;
    }
    for (auto& piece : pieces) outgoing_.push_back(std::move(piece));
}

// Turns false when the last piece is in an output buffer, which is before the receiver has it.
bool JackPeer::sending() const {
    std::lock_guard held(lock_);
    return !outgoing_.empty();
}

std::vector<JackPeer::Event> JackPeer::received() const {
    std::lock_guard held(lock_);
    return received_;
}

void JackPeer::clearReceived() {
    std::lock_guard held(lock_);
    received_.clear();
    // Reset along with the events, so that waitForBytes() counts from here.
    receivedBytes_ = 0;
}

bool JackPeer::waitForBytes(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock held(lock_);
    // The count is the total since the last clearReceived(), not the bytes that arrive during the
    // wait.
    return changed_.wait_for(held, limit, [&] { return receivedBytes_ >= count; });
}

int JackPeer::xrun(void* self) {
    auto& peer = *static_cast<JackPeer*>(self);
    {
        std::lock_guard held(peer.lock_);
        ++peer.xruns_;
    }
    peer.changed_.notify_all();
    return 0;
}

void JackPeer::shutdown(void* self) { static_cast<JackPeer*>(self)->gone_ = true; }

// The next process cycle takes the value and resets it to zero, so it stalls once; a second call
// before that replaces the first.
void JackPeer::stallOnce(std::chrono::milliseconds length) { stall_ = static_cast<long>(length.count()); }

bool JackPeer::waitForXrunsAbove(int count, std::chrono::milliseconds limit) const {
    std::unique_lock held(lock_);
    // Pass the count seen before the disturbance: the wait ends at the first xrun beyond it, even
    // one that has already happened.
    return changed_.wait_for(held, limit, [&] { return xruns_ > count; });
}

int JackPeer::process(jack_nframes_t frames, void* self) {
    auto& peer = *static_cast<JackPeer*>(self);
    // Sleeps before taking the lock, so the test's thread can still use the peer during the stall.
    if (const long stall = peer.stall_.exchange(0); stall > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    jack_nframes_t cycleFrames = 0;
    jack_time_t start = 0;
    jack_time_t next = 0;
    float period = 0;
    jack_get_cycle_times(peer.client_, &cycleFrames, &start, &next, &period);
    // Converts an event's frame offset to time. At 48000 Hz a cycle of 256 frames lasts about 5333
    // µs, or 20.83 µs a frame, so an event at frame 48 came 1000 µs after the cycle's start.
    const double usecsPerFrame = static_cast<double>(next - start) / frames;
    void* inBuffer = jack_port_get_buffer(peer.in_, frames);
    void* outBuffer = jack_port_get_buffer(peer.out_, frames);
    // JACK requires this in each cycle before events are written.
    jack_midi_clear_buffer(outBuffer);
    bool arrived = false;
    {
        std::lock_guard held(peer.lock_);
        const auto count = jack_midi_get_event_count(inBuffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, inBuffer, i) != 0) continue;
            // The bytes are copied because the event points into the port's buffer, which is valid
            // only during this cycle.
            peer.received_.push_back({static_cast<std::int64_t>(start + event.time * usecsPerFrame),
                                      std::vector<std::uint8_t>(event.buffer, event.buffer + event.size)});
            peer.receivedBytes_ += event.size;
            arrived = true;
        }
        while (!peer.outgoing_.empty()) {
            const auto& piece = peer.outgoing_.front();
            // Pieces are written at frame 0 until the buffer takes no more; the refused one stays
            // at the front for the next cycle, which keeps the order.
            if (jack_midi_event_write(outBuffer, 0, piece.data(), piece.size()) != 0) break;
            peer.outgoing_.pop_front();
        }
    }
    if (arrived) peer.changed_.notify_all();
    return 0;
}

}  // namespace pelk::testing
