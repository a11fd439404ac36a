#include "platform/jack/JackMidi.h"

#include "platform/driver/Signal.h"
#include "platform/jack/InputRing.h"
#include "platform/jack/OutputRing.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace pelk::jack {

using namespace midi;
using driver::Signal;
using driver::TransportResult;
using driver::WireTime;

namespace {

constexpr std::size_t kInputRingBytes = 256 * 1024;
// Pieces are handed over at their release and placed one period later: a few periods' worth.
constexpr std::size_t kOutputRingBytes = 64 * 1024;
constexpr std::string_view kServerLostText =
    "The JACK server went away. Pelk reconnects to its ports when it runs again.";
constexpr auto kCycleWaitLimit = std::chrono::milliseconds(500);
// While the server is gone no callback tells of its return: a client is tried this often.
constexpr auto kReconnectEvery = std::chrono::milliseconds(500);
// Closing waits this many cycles at most for what was handed over to be placed.
constexpr int kDrainCycles = 8;
// A drift of the input's cycle starts counts once this many cycles in a row show it.
constexpr std::size_t kDriftCycles = 4;
// PipeWire's JACK makes a link a moment after jack_connect returns. A connection JACK does not
// show yet is being made and looked at again this often, and it is lost only when it still is not
// there after the limit.
constexpr auto kLinkRecheckEvery = std::chrono::milliseconds(2);
constexpr auto kLinkSettleLimit = std::chrono::seconds(2);
// An open waits this long at most for its link, so that its first message has somewhere to go.
constexpr auto kLinkOpenWait = std::chrono::milliseconds(100);
constexpr auto kLinkOpenPoll = std::chrono::microseconds(100);

// Waits until JACK shows the connection of own to target, kLinkOpenWait at most.
void awaitLink(jack_port_t* own, const std::string& target) {
    const auto until = std::chrono::steady_clock::now() + kLinkOpenWait;
    while (jack_port_connected_to(own, target.c_str()) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kLinkOpenPoll);
    }
}
// The ports of other clients go as their server stops, a moment before it tells us it stopped:
// a target that goes is taken for the server's loss when the server says so within this time.
constexpr auto kServerGoneGrace = std::chrono::milliseconds(50);

void quiet(const char*) {}

jack_client_t* openClient(const char* name) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    return jack_client_open(name, JackNoStartServer, &status);
}

struct RingDeleter {
    void operator()(jack_ringbuffer_t* ring) const { jack_ringbuffer_free(ring); }
};
using Ring = std::unique_ptr<jack_ringbuffer_t, RingDeleter>;

// A connection of one of our ports to its target, as the worker last saw it.
struct LinkWatch {
    bool seen = false;  // JACK has shown the connection since it was made
    std::chrono::steady_clock::time_point made{};

    void restart() {
        seen = false;
        made = std::chrono::steady_clock::now();
    }
};

enum class LinkState { Up, Settling, Gone };

}  // namespace

struct OutPort {
    std::atomic<bool> open{false};  // changed by the caller's thread only
    // Set while registered. The process thread clears the port's buffer every cycle while it is
    // set, active or not: JACK keeps an output buffer as it was left, so a buffer not cleared
    // is read again by the connected clients, and they would receive its events twice.
    std::atomic<jack_port_t*> port{nullptr};
    std::atomic<bool> active{false};
    // Pieces and short messages with their releases, in the order handed over.
    Ring ring{jack_ringbuffer_create(kOutputRingBytes)};
    OutputPlacer placer;  // the process thread only, while the port is set
};

struct InPort {
    std::atomic<bool> open{false};  // changed by the caller's thread only
    jack_port_t* port = nullptr;
    std::atomic<bool> active{false};
    InputRingWriter writer;  // the process thread only
    // The process thread only (and restoreClient before the new client runs): whether the last
    // cycle was taken in, the frame where the next one begins when none is missed, how far the
    // last few cycles' starts were off that, and how many cycles have been taken in since.
    bool followed = false;
    jack_nframes_t nextCycle = 0;
    std::array<std::int32_t, kDriftCycles> offBy{};
    std::size_t cyclesTaken = 0;
    Ring ring{jack_ringbuffer_create(kInputRingBytes)};
    std::mutex readLock;  // the reading side of the ring
    std::vector<std::uint8_t> scratch;
};

// The client, its process cycle, and the thread that hands the input to the front.
struct JackClient {
    explicit JackClient(std::string name) : wantedName(std::move(name)) {}
    ~JackClient() {
        out.active = false;
        in.active = false;
        disconnect();
    }
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    driver::TransportHost* host = nullptr;
    std::string wantedName;
    driver::SteadyClock clock;
    // The client, and every call on it from the caller's thread or the worker; never held while
    // the worker is joined.
    mutable std::mutex clientLock;
    jack_client_t* client = nullptr;
    std::atomic<bool> dead{false};
    // The loss was told (the server went, or a port connected to went): the worker connects the
    // open ports to their targets again once they are there.
    std::atomic<bool> lossPosted{false};
    std::atomic<bool> portsChanged{false};  // a port was registered or unregistered
    std::chrono::steady_clock::time_point lastAttempt{};  // the worker only
    OutPort out;
    InPort in;
    std::string outTarget;  // under clientLock: the port the output is connected to
    std::string inTarget;   // under clientLock: the port the input is connected from
    LinkWatch outLink;      // under clientLock
    LinkWatch inLink;       // under clientLock
    std::atomic<bool> linksSettling{false};  // a connection is still being made
    std::atomic<bool> targetsLost{false};    // the loss told was of targets, the server still ran
    std::vector<std::string> outNames;
    std::vector<std::string> inNames;

    std::thread worker;
    std::atomic<bool> stopping{false};
    Signal wake;
    std::atomic<bool> cycleWatch{false};
    Signal cycleSeen;

    bool connect();
    void disconnect();
    jack_client_t* openHeld();
    bool restoring() const { return lossPosted && (out.open || in.open); }
    LinkState linkState(jack_port_t* own, const std::string& target, LinkWatch& watch) const;
    std::string lostTargets();
    bool serverGoneSoon();
    void restore();
    void restoreClient();
    void endLossWhenClosed();
    void closeDead();
    void closeDeadHeld();
    std::vector<std::string> listPorts(unsigned long flags) const;
    void waitForCycle();
    void run();
    void drainInput();

    static int process(jack_nframes_t frames, void* self);
    static void shutdown(jack_status_t code, const char* reason, void* self);
    static void serverEnded(void* self);
    static void portRegistered(jack_port_id_t port, int registered, void* self);
    static void portConnected(jack_port_id_t a, jack_port_id_t b, int connected, void* self);
    static int xrun(void* self);
    bool cyclesMissed(jack_nframes_t frames);
    void readInput(jack_nframes_t frames);
    void writeOutput(jack_nframes_t frames);
    CycleWindow cycleWindow(jack_nframes_t frames) const;
    void drainOutput();
};

// Opens a client with the callbacks, not yet active; under clientLock.
jack_client_t* JackClient::openHeld() {
    jack_client_t* fresh = openClient(wantedName.c_str());
    if (fresh == nullptr) return nullptr;
    jack_set_process_callback(fresh, &JackClient::process, this);
    jack_set_xrun_callback(fresh, &JackClient::xrun, this);
    jack_set_port_registration_callback(fresh, &JackClient::portRegistered, this);
    jack_set_port_connect_callback(fresh, &JackClient::portConnected, this);
    jack_on_info_shutdown(fresh, &JackClient::shutdown, this);
    // PipeWire's JACK tells of its server's end only to this one; jackd calls only the first.
    jack_on_shutdown(fresh, &JackClient::serverEnded, this);
    return fresh;
}

bool JackClient::connect() {
    {
        std::lock_guard held(clientLock);
        if (client != nullptr && !dead) return true;
        // Open ports wait for the worker to bring the server's client back.
        if (out.open || in.open) return false;
    }
    disconnect();
    std::lock_guard held(clientLock);
    client = openHeld();
    if (client == nullptr) return false;
    dead = false;
    lossPosted = false;
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        client = nullptr;
        return false;
    }
    stopping = false;
    worker = std::thread([this] { run(); });
    return true;
}

void JackClient::disconnect() {
    if (worker.joinable()) {
        stopping = true;
        wake.post();
        worker.join();
    }
    std::lock_guard held(clientLock);
    if (client != nullptr) {
        if (!dead) jack_deactivate(client);
        jack_client_close(client);
        client = nullptr;
    }
    out.port = nullptr;
    in.port = nullptr;
}

// A connection is lost when its target port is no longer there, or when it went after JACK had
// shown it; one JACK has not shown yet is still being made, for kLinkSettleLimit at most. Under
// clientLock, with a live client.
LinkState JackClient::linkState(jack_port_t* own, const std::string& target, LinkWatch& watch) const {
    if (own == nullptr || jack_port_by_name(client, target.c_str()) == nullptr) return LinkState::Gone;
    if (jack_port_connected_to(own, target.c_str()) != 0) {
        watch.seen = true;
        return LinkState::Up;
    }
    if (watch.seen) return LinkState::Gone;
    const bool settling = std::chrono::steady_clock::now() - watch.made < kLinkSettleLimit;
    return settling ? LinkState::Settling : LinkState::Gone;
}

// The connections that went while the server runs, in words ("MIDI Out: Synth:in is gone. ...");
// empty when none went.
std::string JackClient::lostTargets() {
    std::lock_guard held(clientLock);
    linksSettling = false;
    if (client == nullptr || dead) return {};
    std::string gone;
    bool several = false;
    bool settling = false;
    const auto look = [&](bool open, jack_port_t* own, const std::string& target, LinkWatch& watch,
                          std::string_view side) {
        if (!open || target.empty()) return;
        const LinkState state = linkState(own, target, watch);
        settling = settling || state == LinkState::Settling;
        if (state != LinkState::Gone) return;
        several = !gone.empty();
        gone += (gone.empty() ? "" : " and ") + std::string(side) + target;
    };
    look(out.open, out.port.load(), outTarget, outLink, "MIDI Out: ");
    look(in.open, in.port, inTarget, inLink, "MIDI In: ");
    linksSettling = settling;
    if (gone.empty()) return {};
    return gone + (several ? " are gone. Pelk reconnects when they return." : " is gone. Pelk reconnects when it returns.");
}

// Whether the server stops within kServerGoneGrace, or already does not answer a request of our
// client. (No other client is opened to ask: libjack would free ours if its server went.)
bool JackClient::serverGoneSoon() {
    const auto until = std::chrono::steady_clock::now() + kServerGoneGrace;
    while (!dead && std::chrono::steady_clock::now() < until) wake.waitUntil(until);
    if (dead) return true;
    std::lock_guard held(clientLock);
    if (client == nullptr) return true;
    char* uuid = jack_get_uuid_for_client_name(client, jack_get_client_name(client));
    if (uuid == nullptr) return true;
    jack_free(uuid);
    return false;
}

// The server came back: a new client with the same ports, its callbacks, and active; under
// clientLock. The old client's threads ended with the server.
void JackClient::restoreClient() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastAttempt < kReconnectEvery) return;
    lastAttempt = now;
    // libjack frees every client of a server that went away as soon as the process tries to open
    // another one (even an attempt that fails), so the old client is closed first: closing it
    // after would touch freed memory.
    closeDeadHeld();
    jack_client_t* fresh = openHeld();
    if (fresh == nullptr) return;
    jack_port_t* outPort = nullptr;
    jack_port_t* inPort = nullptr;
    if (out.open) outPort = jack_port_register(fresh, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (in.open) inPort = jack_port_register(fresh, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if ((out.open && outPort == nullptr) || (in.open && inPort == nullptr)) {
        jack_client_close(fresh);
        return;
    }
    client = fresh;
    out.port = outPort;
    in.port = inPort;
    jack_ringbuffer_reset(out.ring.get());
    out.placer.reset();
    {
        std::lock_guard reading(in.readLock);
        jack_ringbuffer_reset(in.ring.get());
        in.writer.reset();
    }
    in.followed = false;  // the new client's cycles count afresh
    dead = false;
    if (jack_activate(client) != 0) dead = true;
}

// Connects the open ports to their targets once the server and the targets are there, then
// tells the front the ports are back.
void JackClient::restore() {
    {
        std::lock_guard held(clientLock);
        if (!out.open && !in.open) return;
        if (client == nullptr || dead) restoreClient();
        if (client == nullptr || dead) return;
        for (const auto& [open, port, target, outgoing] :
             {std::tuple{out.open.load(), out.port.load(), outTarget, true},
              std::tuple{in.open.load(), in.port, inTarget, false}}) {
            if (!open) continue;
            if (jack_port_by_name(client, target.c_str()) == nullptr) return;
            const std::string own = jack_port_name(port);
            const int error = outgoing ? jack_connect(client, own.c_str(), target.c_str())
                                       : jack_connect(client, target.c_str(), own.c_str());
            if (error != 0 && error != EEXIST) return;
            (outgoing ? outLink : inLink).restart();
        }
        lossPosted = false;
        targetsLost = false;
    }
    host->systemBack();
}

// The client of a server that went away is closed at once, before anything in the process tries
// to open another client (libjack would free it then); its ports went with it.
void JackClient::closeDead() {
    std::lock_guard held(clientLock);
    closeDeadHeld();
}

// closeDead under clientLock.
void JackClient::closeDeadHeld() {
    if (client == nullptr || !dead) return;
    jack_client_close(client);
    client = nullptr;
    out.port = nullptr;
    in.port = nullptr;
}

// Both ports closed: a loss not yet made good is over.
void JackClient::endLossWhenClosed() {
    if (!out.open && !in.open) lossPosted = false;
}

std::vector<std::string> JackClient::listPorts(unsigned long flags) const {
    std::lock_guard held(clientLock);
    std::vector<std::string> names;
    if (client == nullptr || dead) return names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (ports == nullptr) return names;
    const std::string own = std::string(jack_get_client_name(client)) + ":";
    for (const char** port = ports; *port != nullptr; ++port) {
        if (std::strncmp(*port, own.c_str(), own.size()) == 0) continue;
        names.emplace_back(*port);
    }
    jack_free(ports);
    return names;
}

void JackClient::waitForCycle() {
    if (client == nullptr || dead) return;
    cycleSeen.drain();
    cycleWatch = true;
    cycleSeen.waitUntil(std::chrono::steady_clock::now() + kCycleWaitLimit);
    cycleWatch = false;
}

int JackClient::process(jack_nframes_t frames, void* self) {
    auto& impl = *static_cast<JackClient*>(self);
    // A cycle that began after the watch was set has seen every flag set before it, and it is
    // told only once it has finished with the ports.
    const bool watched = impl.cycleWatch.exchange(false);
    impl.readInput(frames);
    impl.writeOutput(frames);
    if (watched) impl.cycleSeen.post();
    return 0;
}

void JackClient::shutdown(jack_status_t, const char*, void* self) { serverEnded(self); }

void JackClient::serverEnded(void* self) {
    auto& impl = *static_cast<JackClient*>(self);
    impl.dead = true;
    impl.cycleSeen.post();
    impl.wake.post();
}

// Runs in the notification thread: the worker looks whether a port connected to went, or came.
void JackClient::portRegistered(jack_port_id_t, int, void* self) {
    auto& impl = *static_cast<JackClient*>(self);
    impl.portsChanged = true;
    impl.wake.post();
}

// Runs in the notification thread: a connection came or went.
void JackClient::portConnected(jack_port_id_t, jack_port_id_t, int, void* self) {
    portRegistered(0, 0, self);
}

// Runs in the notification thread, after a cycle of the server ran late: the messages on their
// way out may have lost or repeated pieces. The input side looks at its own cycles instead.
int JackClient::xrun(void* self) {
    auto& impl = *static_cast<JackClient*>(self);
    if (impl.out.open) impl.host->outputDamaged();
    return 0;
}

// Cycles that went by without this client (it, or a client it reads from, ran late) took their
// events with them; a cycle taken in twice repeats them. Either shows as the cycles' starts on
// the server's frame clock drifting off the count of cycles taken in, for good. A client that
// runs late reads a later cycle's start now and then, but never an earlier one, so a drift
// counts once several cycles in a row show it, each at least that far off. A server that merely
// ran late, with every cycle taken in once, lost nothing here. (The port's count of lost events
// is no guide: it also counts the events a sender could not place yet and places in the next
// cycle.)
bool JackClient::cyclesMissed(jack_nframes_t frames) {
    const jack_nframes_t start = jack_last_frame_time(client);
    if (!in.followed) {
        in.nextCycle = start;
        in.cyclesTaken = 0;
        in.followed = true;
    }
    in.offBy[in.cyclesTaken % kDriftCycles] = static_cast<std::int32_t>(start - in.nextCycle);
    in.nextCycle += frames;
    if (++in.cyclesTaken < kDriftCycles) return false;
    const auto [least, most] = std::minmax_element(in.offBy.begin(), in.offBy.end());
    const std::int32_t drift = *least > 0 ? *least : (*most < 0 ? *most : 0);
    if (drift == 0) return false;
    in.nextCycle += static_cast<jack_nframes_t>(drift);
    for (std::int32_t& off : in.offBy) off -= drift;
    // The first cycle read a later one's start: the count starts from the right place now.
    return !(drift < 0 && in.cyclesTaken == kDriftCycles);
}

void JackClient::readInput(jack_nframes_t frames) {
    const bool active = in.active.load();
    const bool missed = active && cyclesMissed(frames);
    if (!active) {
        in.followed = false;
        return;
    }
    void* buffer = jack_port_get_buffer(in.port, frames);
    const auto count = jack_midi_get_event_count(buffer);
    if (missed) in.writer.noteMissedCycles();
    if (count == 0 && !in.writer.lossPending()) return;
    auto* ring = in.ring.get();
    in.writer.flushLoss(ring);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        in.writer.write(ring, std::span<const std::uint8_t>(event.buffer, event.size));
    }
    wake.post();
}

void JackClient::writeOutput(jack_nframes_t frames) {
    auto* port = out.port.load();
    if (port == nullptr) return;
    void* buffer = jack_port_get_buffer(port, frames);
    jack_midi_clear_buffer(buffer);
    if (!out.active.load()) return;
    if (jack_ringbuffer_read_space(out.ring.get()) == 0) return;
    out.placer.place(out.ring.get(), cycleWindow(frames),
                     [buffer](std::uint32_t frame, std::span<const std::uint8_t> bytes) {
                         return jack_midi_event_write(buffer, frame, bytes.data(), bytes.size()) == 0;
                     });
}

// The cycle being written, on JACK's clock, and the steady clock's lead over it.
CycleWindow JackClient::cycleWindow(jack_nframes_t frames) const {
    jack_nframes_t cycleFrames = 0;
    jack_time_t cycleStart = 0;
    jack_time_t cycleNext = 0;
    float periodUsecs = 0;
    const jack_time_t jackNow = jack_get_time();
    if (jack_get_cycle_times(client, &cycleFrames, &cycleStart, &cycleNext, &periodUsecs) != 0 ||
        cycleNext <= cycleStart) {
        cycleStart = jackNow;
        cycleNext = jackNow + static_cast<jack_time_t>(1e6 * frames / jack_get_sample_rate(client));
    }
    CycleWindow cycle;
    cycle.start = WireTime(static_cast<std::int64_t>(cycleStart));
    cycle.length = WireTime(static_cast<std::int64_t>(cycleNext - cycleStart));
    cycle.frames = frames;
    cycle.steadyAhead = clock.now() - WireTime(static_cast<std::int64_t>(jackNow));
    return cycle;
}

// Waits, a few cycles at most, until the cycles have placed everything handed over.
void JackClient::drainOutput() {
    for (int cycle = 0; cycle < kDrainCycles; ++cycle) {
        if (client == nullptr || dead || out.port.load() == nullptr) return;
        if (jack_ringbuffer_read_space(out.ring.get()) == 0) return;
        waitForCycle();
    }
}

void JackClient::run() {
    while (!stopping) {
        if (restoring()) {
            wake.waitUntil(std::chrono::steady_clock::now() + kReconnectEvery);
        } else if (linksSettling) {
            wake.waitUntil(std::chrono::steady_clock::now() + kLinkRecheckEvery);
        } else {
            wake.wait();
        }
        if (stopping || host == nullptr) continue;  // not yet under a front
        drainInput();
        const bool changed = portsChanged.exchange(false);
        std::string gone;
        if (!lossPosted && !dead && (changed || linksSettling)) gone = lostTargets();
        if (!lossPosted && (dead || !gone.empty())) {
            const bool serverGone = dead || serverGoneSoon();
            // The other port's target often goes with the first, a moment later.
            if (!serverGone) {
                if (std::string all = lostTargets(); !all.empty()) gone = std::move(all);
            }
            drainInput();
            lossPosted = true;
            targetsLost = !serverGone;
            lastAttempt = std::chrono::steady_clock::now();
            host->systemLost(serverGone ? std::string_view{} : std::string_view(gone));
        } else if (targetsLost && dead) {
            // The server went after the targets: the loss is now the server's.
            targetsLost = false;
            host->systemLost();
        }
        // Also when the loss was told already (a target that left before the server went).
        if (dead) closeDead();
        if (restoring()) restore();
    }
}

void JackClient::drainInput() {
    std::lock_guard held(in.readLock);
    const bool delivered = host->deliver(
        [this](driver::InputAssembler& assembler) { return readInputRing(in.ring.get(), &assembler, in.scratch); });
    if (!delivered) readInputRing(in.ring.get(), nullptr, in.scratch);
}

namespace {

constexpr std::string_view kNoServer = "no JACK server answers";

TransportResult refusedConnection(int error) {
    std::string reason = "JACK refused the connection";
    if (error > 0) reason += std::string(": ") + std::strerror(error);
    return TransportResult::failure(MIDIERR_NODEVICE, std::move(reason));
}

}  // namespace

// JACK as a transport: a port registered for each connection, taken from the front's pacer by
// the process cycle.
class JackTransport final : public driver::Transport {
public:
    explicit JackTransport(std::string clientName) : client(std::move(clientName)) {}

    void attach(driver::TransportHost& host) override { client.host = &host; }
    driver::TransportTraits traits() const override {
        driver::TransportTraits traits;
        traits.output = driver::OutputStyle::Pulled;
        traits.maxPiece = driver::kSysExPieceSize;
        return traits;
    }

    std::vector<std::string> outputNames() override {
        client.outNames = client.connect() ? client.listPorts(JackPortIsInput) : std::vector<std::string>{};
        return client.outNames;
    }
    std::vector<std::string> inputNames() override {
        client.inNames = client.connect() ? client.listPorts(JackPortIsOutput) : std::vector<std::string>{};
        return client.inNames;
    }

    TransportResult openOutput(std::size_t device) override {
        if (device >= client.outNames.size()) return TransportResult::failure(MMSYSERR_BADDEVICEID);
        if (!client.connect()) return TransportResult::failure(MMSYSERR_NODRIVER, std::string(kNoServer));
        std::lock_guard held(client.clientLock);
        auto& out = client.out;
        jack_port_t* port = jack_port_register(client.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (port == nullptr) return TransportResult::failure(MMSYSERR_NOTENABLED, "JACK registered no port");
        const int error = jack_connect(client.client, jack_port_name(port), client.outNames[device].c_str());
        if (error != 0) {
            jack_port_unregister(client.client, port);
            return refusedConnection(error);
        }
        jack_ringbuffer_reset(out.ring.get());
        out.placer.reset();
        client.outTarget = client.outNames[device];
        client.outLink.restart();
        awaitLink(port, client.outTarget);
        out.open = true;
        out.port = port;
        out.active = true;
        return TransportResult::success();
    }

    void closeOutput() override {
        auto& out = client.out;
        client.drainOutput();
        // One cycle leaves the buffer empty for the clients that read it, the next one no longer
        // touches the port, and only then does it go.
        out.active = false;
        std::lock_guard held(client.clientLock);
        client.waitForCycle();
        auto* port = out.port.exchange(nullptr);
        client.waitForCycle();
        if (client.client != nullptr && port != nullptr) jack_port_unregister(client.client, port);
        out.open = false;
        client.outTarget.clear();
        client.endLossWhenClosed();
    }

    TransportResult openInput(std::size_t device) override {
        if (device >= client.inNames.size()) return TransportResult::failure(MMSYSERR_BADDEVICEID);
        if (!client.connect()) return TransportResult::failure(MMSYSERR_NODRIVER, std::string(kNoServer));
        std::lock_guard held(client.clientLock);
        auto& in = client.in;
        in.port = jack_port_register(client.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (in.port == nullptr) return TransportResult::failure(MMSYSERR_NOTENABLED, "JACK registered no port");
        const int error = jack_connect(client.client, client.inNames[device].c_str(), jack_port_name(in.port));
        if (error != 0) {
            jack_port_unregister(client.client, in.port);
            in.port = nullptr;
            return refusedConnection(error);
        }
        {
            std::lock_guard held(in.readLock);
            jack_ringbuffer_reset(in.ring.get());
            in.writer.reset();
            }
        client.inTarget = client.inNames[device];
        client.inLink.restart();
        awaitLink(in.port, client.inTarget);
        in.open = true;
        in.active = true;
        return TransportResult::success();
    }

    void closeInput() override {
        auto& in = client.in;
        in.active = false;
        std::lock_guard held(client.clientLock);
        client.waitForCycle();
        if (client.client != nullptr && in.port != nullptr) jack_port_unregister(client.client, in.port);
        in.port = nullptr;
        in.open = false;
        client.inTarget.clear();
        client.endLossWhenClosed();
    }

    driver::PieceOutcome sendTimedPiece(std::span<const std::uint8_t> piece, WireTime release) override {
        if (!writeOutputRecord(client.out.ring.get(), piece, release)) return driver::PieceOutcome::Busy;
        return driver::PieceOutcome::Sent;
    }

    TransportResult sendShort(const driver::ShortMessageBytes& message) override {
        const std::span<const std::uint8_t> bytes(message.bytes.data(), message.length);
        if (!writeOutputRecord(client.out.ring.get(), bytes, client.clock.now())) {
            return TransportResult::failure(MIDIERR_NOTREADY, "JACK has not yet sent the messages before it");
        }
        return TransportResult::success();
    }

    void wake() override { client.wake.post(); }
    std::string_view label() const override { return "JACK"; }
    void flush() override { client.drainInput(); }
    std::string_view ownText(MidiStatus status) const override {
        return status == MIDIERR_LOST ? kServerLostText : std::string_view{};
    }

    JackClient client;
};

JackOpening openJackTransport(std::string clientName) {
    auto transport = std::make_unique<JackTransport>(std::move(clientName));
    JackOpening opening;
    opening.connected = transport->client.connect();
    opening.transport = std::move(transport);
    return opening;
}

JackMidi::JackMidi(MessageQueue& queue, std::string clientName)
    : MidiFront(queue),
      client_(static_cast<JackTransport&>(addTransport(std::make_unique<JackTransport>(std::move(clientName)))).client) {}

bool JackMidi::connected() { return client_.connect(); }

std::string JackMidi::clientName() const {
    std::lock_guard held(client_.clientLock);
    if (client_.client == nullptr) return {};
    return jack_get_client_name(client_.client);
}

bool jackServerAnswers() {
    jack_client_t* client = openClient("PelkProbe");
    if (client == nullptr) return false;
    jack_client_close(client);
    return true;
}

}  // namespace pelk::jack
