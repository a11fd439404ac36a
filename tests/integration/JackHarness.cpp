#include "JackHarness.h"

#include <jack/midiport.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace pelk::testing {

namespace {
void quiet(const char*) {}
}  // namespace

std::unique_ptr<PrivateJackServer> PrivateJackServer::start(const std::string& name, unsigned periodFrames) {
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const std::string period = std::to_string(periodFrames);
    std::vector<std::string> args = {"jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000",
                                     "-p", period};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "jackd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return nullptr;
    std::unique_ptr<PrivateJackServer> server(new PrivateJackServer(pid));
    for (int attempt = 0; attempt < 100; ++attempt) {
        jack_status_t status{};
        if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status)) {
            jack_client_close(probe);
            return server;
        }
        int exitStatus = 0;
        if (waitpid(pid, &exitStatus, WNOHANG) == pid) {
            server->pid_ = 0;
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

void PrivateJackServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
}

void PrivateJackServer::pause(std::chrono::milliseconds length) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGSTOP);
    std::this_thread::sleep_for(length);
    ::kill(pid_, SIGCONT);
}

PrivateJackServer::~PrivateJackServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
}

void TestQueue::postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    {
        std::lock_guard held(lock_);
        messages_.push_back(Message{window, message, wParam, lParam});
    }
    arrived_.notify_all();
}

std::optional<Message> TestQueue::next(std::chrono::milliseconds limit) {
    std::unique_lock held(lock_);
    if (!arrived_.wait_for(held, limit, [this] { return !messages_.empty(); })) return std::nullopt;
    auto message = messages_.front();
    messages_.pop_front();
    return message;
}

std::size_t TestQueue::size() const {
    std::lock_guard held(lock_);
    return messages_.size();
}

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
    if (!gone_) jack_deactivate(client_);
    jack_client_close(client_);
}

std::string JackPeer::inPort() const { return jack_port_name(in_); }
std::string JackPeer::outPort() const { return jack_port_name(out_); }

void JackPeer::send(const std::vector<std::uint8_t>& bytes, std::size_t pieceSize) {
    // Cut outside the lock, which the process cycle takes: a long stream would hold it for
    // several cycles and make the server drop this client.
    std::deque<std::vector<std::uint8_t>> pieces;
    for (std::size_t offset = 0; offset < bytes.size(); offset += pieceSize) {
        const auto end = std::min(bytes.size(), offset + pieceSize);
        pieces.emplace_back(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(end));
    }
    std::lock_guard held(lock_);
    if (outgoing_.empty()) {
        outgoing_.swap(pieces);
        return;
    }
    for (auto& piece : pieces) outgoing_.push_back(std::move(piece));
}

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
    receivedBytes_ = 0;
}

bool JackPeer::waitForBytes(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock held(lock_);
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

void JackPeer::stallOnce(std::chrono::milliseconds length) { stall_ = static_cast<long>(length.count()); }

bool JackPeer::waitForXrunsAbove(int count, std::chrono::milliseconds limit) const {
    std::unique_lock held(lock_);
    return changed_.wait_for(held, limit, [&] { return xruns_ > count; });
}

bool JackPeer::waitForOutputLink(std::chrono::milliseconds limit) const {
    std::unique_lock held(lock_);
    // The cycle running now may have begun before the call.
    const std::uint64_t after = cycles_ + 1;
    return changed_.wait_for(held, limit, [&] { return cycles_ > after && outLinked_; });
}

int JackPeer::process(jack_nframes_t frames, void* self) {
    auto& peer = *static_cast<JackPeer*>(self);
    const jack_nframes_t cycleStart = jack_last_frame_time(peer.client_);
    if (peer.followed_ && cycleStart != peer.nextCycle_) ++peer.outOfTurn_;
    peer.followed_ = true;
    peer.nextCycle_ = cycleStart + frames;
    if (const long stall = peer.stall_.exchange(0); stall > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    jack_nframes_t cycleFrames = 0;
    jack_time_t start = 0;
    jack_time_t next = 0;
    float period = 0;
    jack_get_cycle_times(peer.client_, &cycleFrames, &start, &next, &period);
    const double usecsPerFrame = static_cast<double>(next - start) / frames;
    void* inBuffer = jack_port_get_buffer(peer.in_, frames);
    void* outBuffer = jack_port_get_buffer(peer.out_, frames);
    jack_midi_clear_buffer(outBuffer);
    bool arrived = false;
    const bool linked = jack_port_connected(peer.out_) > 0;
    {
        std::lock_guard held(peer.lock_);
        if (linked) arrived = true;  // also wakes a wait for a later cycle
        peer.outLinked_ = linked;
        ++peer.cycles_;
        const auto count = jack_midi_get_event_count(inBuffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, inBuffer, i) != 0) continue;
            peer.received_.push_back({static_cast<std::int64_t>(start + event.time * usecsPerFrame),
                                      std::vector<std::uint8_t>(event.buffer, event.buffer + event.size)});
            peer.receivedBytes_ += event.size;
            arrived = true;
        }
        while (!peer.outgoing_.empty()) {
            const auto& piece = peer.outgoing_.front();
            if (jack_midi_event_write(outBuffer, 0, piece.data(), piece.size()) != 0) break;
            peer.outgoing_.pop_front();
        }
    }
    if (arrived) peer.changed_.notify_all();
    return 0;
}

}  // namespace pelk::testing
