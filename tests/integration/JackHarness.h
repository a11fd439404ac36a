#pragma once
// What the JACK tests and benchmarks stand on: a private JACK server on the dummy driver, a
// message queue the test thread drains, and a second JACK client that plays the instrument.

#include "core/WindowSystem.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pelk::testing {

// The server the tests run on: jackd, or PipeWire's JACK when PELK_TEST_SERVER is "pipewire"
// (the test program then runs under pw-jack, so that its libjack and its children's are
// PipeWire's).
enum class ServerKind { Jackd, PipeWire };
ServerKind serverKind();
const char* serverKindName();  // "jackd" or "PipeWire"

// A JACK server of its own, stopped on destruction: a jackd on the dummy driver without real-time
// scheduling, or a pipewire with a runtime folder of its own, no session manager and no D-Bus,
// on its Dummy-Driver with a fixed quantum of periodFrames. Each is known by its name alone, so
// that two runs on one machine never meet.
class PrivateJackServer {
public:
    // Starts the server and waits up to 20 s until it answers; nullptr when it cannot be started,
    // and startFailure() then says why, with the server's own output. Points every JACK client
    // of this process and of its children at it (JACK_DEFAULT_SERVER; for PipeWire also
    // XDG_RUNTIME_DIR and PIPEWIRE_REMOTE). The same name starts the same server again.
    static std::unique_ptr<PrivateJackServer> start(const std::string& name, unsigned periodFrames = 256);
    static const std::string& startFailure();
    ~PrivateJackServer();
    PrivateJackServer(const PrivateJackServer&) = delete;
    // Stops the server at once under its clients (SIGTERM) and waits for it to be gone. (A jackd
    // killed with SIGKILL would keep its slot in JACK's registry of servers, which holds eight.)
    void stop();
    // Holds the server still (SIGSTOP) for this long, then lets it go on (SIGCONT): its clients
    // see an xrun, and no cycle is left out.
    void pause(std::chrono::milliseconds length);
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

private:
    PrivateJackServer(pid_t pid, std::string folder) : pid_(pid), folder_(std::move(folder)) {}
    pid_t pid_;
    std::string folder_;  // PipeWire: its runtime folder
};

// What a test program returns when its server did not start, after saying why: 77 (skipped)
// on a developer's machine, 1 (failed) when CI is set, where a test must never be skipped.
int serverDidNotStart(const std::string& tests);

// The notifications the drivers post, in order, for the test thread.
class TestQueue final : public MessageQueue {
public:
    void postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;
    // The next message, waiting up to `limit` for it.
    std::optional<Message> next(std::chrono::milliseconds limit);
    std::size_t size() const;

private:
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<Message> messages_;
};

// A second JACK client with one MIDI input and one output port: records every event that
// arrives with its time, and sends queued bytes as fast as JACK carries them.
class JackPeer {
public:
    struct Event {
        std::int64_t time;  // microseconds on JACK's clock
        std::vector<std::uint8_t> bytes;
    };

    explicit JackPeer(const std::string& name);
    ~JackPeer();
    JackPeer(const JackPeer&) = delete;
    JackPeer& operator=(const JackPeer&) = delete;

    bool ok() const { return client_ != nullptr; }
    std::string inPort() const;   // where a driver's output connects
    std::string outPort() const;  // where a driver's input connects
    // Queues bytes to go out in events of at most pieceSize bytes, as many a cycle as fit.
    void send(const std::vector<std::uint8_t>& bytes, std::size_t pieceSize = 256);
    bool sending() const;
    std::vector<Event> received() const;
    void clearReceived();
    // Waits until the bytes received add up to `count`; false on timeout.
    bool waitForBytes(std::size_t count, std::chrono::milliseconds limit) const;
    // Cycles the server reported late (xruns) since this client started.
    int xruns() const { return xruns_; }
    // The next process cycle sleeps this long before it does its work: longer than a period, it
    // makes the server run late (an xrun) once.
    void stallOnce(std::chrono::milliseconds length);
    // Waits until the server has reported more than `count` xruns; false on timeout.
    bool waitForXrunsAbove(int count, std::chrono::milliseconds limit) const;
    // True once the server has gone away under this client.
    bool serverGone() const { return gone_; }

private:
    static int process(jack_nframes_t frames, void* self);
    static int xrun(void* self);
    static void shutdown(void* self);
    std::atomic<int> xruns_{0};
    std::atomic<long> stall_{0};  // milliseconds
    std::atomic<bool> gone_{false};
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> outgoing_;
    std::vector<Event> received_;
    std::size_t receivedBytes_ = 0;
};

}  // namespace pelk::testing
