#include "platform/jack/JackMidi.h"

#include "platform/driver/HeaderRules.h"
#include "platform/driver/InputAssembler.h"
#include "platform/driver/OutputPacer.h"
#include "platform/driver/ShortMessage.h"
#include "platform/driver/WireClock.h"
#include "platform/jack/InputRing.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pelk::jack {

using namespace midi;
using driver::WireTime;

namespace {

constexpr std::size_t kInputRingBytes = 256 * 1024;
constexpr std::size_t kShortRingBytes = 1024;
constexpr std::string_view kServerLostText =
    "The JACK server went away. Start it again, then choose MIDI Setup to reopen the ports.";
constexpr auto kCycleWaitLimit = std::chrono::milliseconds(500);

void quiet(const char*) {}

jack_client_t* openClient(const char* name) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    return jack_client_open(name, JackNoStartServer, &status);
}

// A wake-up the process thread may give without blocking, waited on with a precise deadline.
class Signal {
public:
    Signal() { sem_init(&sem_, 0, 0); }
    ~Signal() { sem_destroy(&sem_); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void post() { sem_post(&sem_); }
    void wait() {
        while (sem_wait(&sem_) != 0 && errno == EINTR) {
        }
    }
    void waitUntil(std::chrono::steady_clock::time_point deadline) {
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        const timespec until{static_cast<time_t>(since / 1000000000), static_cast<long>(since % 1000000000)};
        while (sem_clockwait(&sem_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
    }
    void drain() {
        while (sem_trywait(&sem_) == 0) {
        }
    }

private:
    sem_t sem_{};
};

struct RingDeleter {
    void operator()(jack_ringbuffer_t* ring) const { jack_ringbuffer_free(ring); }
};
using Ring = std::unique_ptr<jack_ringbuffer_t, RingDeleter>;

}  // namespace

struct OutPort {
    std::atomic<bool> open{false};  // changed by the caller's thread only
    // Set while registered. The process thread clears the port's buffer every cycle while it is
    // set, active or not: JACK keeps an output buffer as it was left, so a buffer not cleared
    // is read again by the connected clients, and they would receive its events twice.
    std::atomic<jack_port_t*> port{nullptr};
    WindowHandle window = 0;
    std::atomic<bool> active{false};
    std::mutex lock;
    driver::OutputPacer pacer{driver::kSysExPieceSize};
    Ring shortRing{jack_ringbuffer_create(kShortRingBytes)};
};

struct InPort {
    std::atomic<bool> open{false};  // changed by the caller's thread only
    jack_port_t* port = nullptr;
    WindowHandle window = 0;
    std::atomic<bool> active{false};
    InputRingWriter writer;  // the process thread only
    unsigned rtXruns = 0;    // the process thread only: the xruns it has seen
    Ring ring{jack_ringbuffer_create(kInputRingBytes)};
    std::mutex lock;  // the assembler and the reading side of the ring
    std::optional<driver::InputAssembler> assembler;
    std::vector<std::uint8_t> scratch;
    bool heldBack = false;  // under lock: the ring holds events the assembler had no room for
};

struct JackMidi::Impl {
    Impl(MessageQueue& queue, std::string name) : queue(queue), wantedName(std::move(name)) {}

    MessageQueue& queue;
    std::string wantedName;
    driver::SteadyClock clock;
    jack_client_t* client = nullptr;
    std::atomic<bool> dead{false};
    std::atomic<unsigned> xruns{0};  // counted by the notification thread
    bool lossPosted = false;          // the worker only: MM_MIDI_LOST went out for this client
    OutPort out;
    InPort in;
    std::vector<std::string> outNames;
    std::vector<std::string> inNames;
    bool outListed = false;
    bool inListed = false;

    std::thread worker;
    std::atomic<bool> stopping{false};
    Signal wake;
    std::atomic<bool> cycleWatch{false};
    Signal cycleSeen;

    bool connect();
    void disconnect();
    std::vector<std::string> listPorts(unsigned long flags) const;
    void waitForCycle();
    void run();
    void drainInput();
    void finishOutput();
    void reportServerLoss();

    static int process(jack_nframes_t frames, void* self);
    static void shutdown(void* self);
    static int xrun(void* self);
    void readInput(jack_nframes_t frames);
    void writeOutput(jack_nframes_t frames);
};

bool JackMidi::Impl::connect() {
    if (client != nullptr && !dead) return true;
    if (client != nullptr) {
        if (out.open || in.open) return false;
        disconnect();
    }
    client = openClient(wantedName.c_str());
    if (client == nullptr) return false;
    dead = false;
    lossPosted = false;
    jack_set_process_callback(client, &Impl::process, this);
    jack_set_xrun_callback(client, &Impl::xrun, this);
    jack_on_shutdown(client, &Impl::shutdown, this);
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        client = nullptr;
        return false;
    }
    stopping = false;
    worker = std::thread([this] { run(); });
    return true;
}

void JackMidi::Impl::disconnect() {
    if (worker.joinable()) {
        stopping = true;
        wake.post();
        worker.join();
    }
    if (client != nullptr) {
        if (!dead) jack_deactivate(client);
        jack_client_close(client);
        client = nullptr;
    }
    out.port = nullptr;
    in.port = nullptr;
}

std::vector<std::string> JackMidi::Impl::listPorts(unsigned long flags) const {
    std::vector<std::string> names;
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

void JackMidi::Impl::waitForCycle() {
    if (client == nullptr || dead) return;
    cycleSeen.drain();
    cycleWatch = true;
    cycleSeen.waitUntil(std::chrono::steady_clock::now() + kCycleWaitLimit);
    cycleWatch = false;
}

int JackMidi::Impl::process(jack_nframes_t frames, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    // A cycle that began after the watch was set has seen every flag set before it, and it is
    // told only once it has finished with the ports.
    const bool watched = impl.cycleWatch.exchange(false);
    impl.readInput(frames);
    impl.writeOutput(frames);
    if (watched) impl.cycleSeen.post();
    return 0;
}

void JackMidi::Impl::shutdown(void* self) {
    auto& impl = *static_cast<Impl*>(self);
    impl.dead = true;
    impl.cycleSeen.post();
    impl.wake.post();
}

// Runs in the notification thread, after a cycle of the server ran late: the messages on their
// way out may have lost or repeated pieces, and the input stream gets a mark at the next cycle.
int JackMidi::Impl::xrun(void* self) {
    auto& impl = *static_cast<Impl*>(self);
    impl.xruns.fetch_add(1);
    std::lock_guard held(impl.out.lock);
    impl.out.pacer.markDamaged();
    return 0;
}

void JackMidi::Impl::readInput(jack_nframes_t frames) {
    const unsigned seen = xruns.load();
    const bool late = seen != in.rtXruns;
    in.rtXruns = seen;
    if (!in.active.load()) return;
    void* buffer = jack_port_get_buffer(in.port, frames);
    const auto count = jack_midi_get_event_count(buffer);
    if (late) in.writer.noteXrun();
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

void JackMidi::Impl::writeOutput(jack_nframes_t frames) {
    auto* port = out.port.load();
    if (port == nullptr) return;
    void* buffer = jack_port_get_buffer(port, frames);
    jack_midi_clear_buffer(buffer);
    if (!out.active.load()) return;
    auto* shortRing = out.shortRing.get();
    while (jack_ringbuffer_read_space(shortRing) > 0) {
        std::uint8_t message[4] = {};
        jack_ringbuffer_peek(shortRing, reinterpret_cast<char*>(message), 1);
        const auto length = std::min<std::size_t>(message[0], 3);
        if (jack_ringbuffer_read_space(shortRing) < length + 1) break;
        jack_ringbuffer_peek(shortRing, reinterpret_cast<char*>(message), length + 1);
        if (jack_midi_event_write(buffer, 0, message + 1, length) != 0) break;
        jack_ringbuffer_read_advance(shortRing, length + 1);
    }
    if (!out.lock.try_lock()) return;
    std::lock_guard held(out.lock, std::adopt_lock);
    if (!out.pacer.nextPiece(WireTime::max())) return;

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
    const WireTime now = clock.now();
    const WireTime start = now - WireTime(static_cast<std::int64_t>(jackNow) - static_cast<std::int64_t>(cycleStart));
    const WireTime end = start + WireTime(static_cast<std::int64_t>(cycleNext - cycleStart));
    const double usecsPerFrame = static_cast<double>(cycleNext - cycleStart) / frames;
    // The cycle being written lies ahead of the moment it is written by up to one period, so a
    // piece released at time t is placed at t plus one period: every piece finds its exact frame,
    // and the spacing the cable asks for holds between pieces and between messages.
    const WireTime latency = end - start;

    jack_nframes_t earliest = 0;
    bool sent = false;
    while (auto piece = out.pacer.nextPiece(end - latency - WireTime(1))) {
        auto frame = earliest;
        const auto due = piece->release + latency;
        if (due > start) {
            const auto offset = static_cast<double>((due - start).count()) / usecsPerFrame;
            frame = std::max(earliest, static_cast<jack_nframes_t>(std::ceil(offset)));
        }
        if (frame >= frames) break;
        if (jack_midi_event_write(buffer, frame, piece->bytes.data(), piece->bytes.size()) != 0) break;
        const auto placed = start + WireTime(static_cast<std::int64_t>(std::ceil(frame * usecsPerFrame)));
        out.pacer.pieceSent(placed - latency);
        earliest = frame;
        sent = true;
    }
    if (sent) wake.post();
}

void JackMidi::Impl::run() {
    while (!stopping) {
        std::optional<WireTime> due;
        {
            std::lock_guard held(out.lock);
            due = out.pacer.doneTime();
        }
        if (due) {
            wake.waitUntil(driver::toSteady(*due));
        } else {
            wake.wait();
        }
        drainInput();
        if (dead && !lossPosted) reportServerLoss();
        finishOutput();
    }
}

// Every byte taken in goes back to the core, then the core hears of the loss, and only then do
// the messages on their way out come back.
void JackMidi::Impl::reportServerLoss() {
    lossPosted = true;
    {
        std::lock_guard held(in.lock);
        if (in.assembler) in.assembler->finish();
    }
    const WindowHandle window = in.open ? in.window : out.open ? out.window : 0;
    if (window != 0) queue.postMessage(window, MM_MIDI_LOST, MIDIERR_LOST, 0);
}

void JackMidi::Impl::drainInput() {
    std::lock_guard held(in.lock);
    in.heldBack = readInputRing(in.ring.get(), in.assembler ? &*in.assembler : nullptr, in.scratch);
}

void JackMidi::Impl::finishOutput() {
    std::lock_guard held(out.lock);
    if (dead) {
        for (auto* header : out.pacer.takeAll()) {
            header->dwFlags |= MHDR_DAMAGED;  // the server went away under it
            queue.postMessage(out.window, MM_MOM_DONE, 0, lParamFromHeader(header));
        }
        return;
    }
    const auto now = clock.now();
    while (auto* header = out.pacer.takeDone(now)) {
        queue.postMessage(out.window, MM_MOM_DONE, 0, lParamFromHeader(header));
    }
}

JackMidi::JackMidi(MessageQueue& queue, std::string clientName)
    : impl_(std::make_unique<Impl>(queue, std::move(clientName))) {}

JackMidi::~JackMidi() {
    impl_->out.active = false;
    impl_->in.active = false;
    impl_->disconnect();
}

bool JackMidi::connected() { return impl_->connect(); }

std::string JackMidi::clientName() const {
    if (impl_->client == nullptr) return {};
    return jack_get_client_name(impl_->client);
}

unsigned JackMidi::midiOutGetNumDevs() {
    impl_->outNames = impl_->connect() ? impl_->listPorts(JackPortIsInput) : std::vector<std::string>{};
    impl_->outListed = true;
    return static_cast<unsigned>(impl_->outNames.size());
}

unsigned JackMidi::midiInGetNumDevs() {
    impl_->inNames = impl_->connect() ? impl_->listPorts(JackPortIsOutput) : std::vector<std::string>{};
    impl_->inListed = true;
    return static_cast<unsigned>(impl_->inNames.size());
}

MidiStatus JackMidi::midiOutGetDevCaps(std::uint32_t device, MidiOutCaps& caps) {
    if (!impl_->outListed) midiOutGetNumDevs();
    if (device >= impl_->outNames.size()) return MMSYSERR_BADDEVICEID;
    driver::copyProductName(impl_->outNames[device], caps.szPname);
    return MMSYSERR_NOERROR;
}

MidiStatus JackMidi::midiInGetDevCaps(std::uint32_t device, MidiInCaps& caps) {
    if (!impl_->inListed) midiInGetNumDevs();
    if (device >= impl_->inNames.size()) return MMSYSERR_BADDEVICEID;
    driver::copyProductName(impl_->inNames[device], caps.szPname);
    return MMSYSERR_NOERROR;
}

MidiStatus JackMidi::midiOutOpen(MidiOutHandle& handle, std::uint32_t device, WindowHandle window) {
    auto& impl = *impl_;
    if (!impl.outListed) midiOutGetNumDevs();
    if (device >= impl.outNames.size()) return MMSYSERR_BADDEVICEID;
    if (impl.out.open) return MMSYSERR_ALLOCATED;
    if (!impl.connect()) return MMSYSERR_NODRIVER;
    auto& out = impl.out;
    jack_port_t* port = jack_port_register(impl.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port == nullptr) return MMSYSERR_NOTENABLED;
    if (jack_connect(impl.client, jack_port_name(port), impl.outNames[device].c_str()) != 0) {
        jack_port_unregister(impl.client, port);
        return MIDIERR_NODEVICE;
    }
    {
        std::lock_guard held(out.lock);
        out.pacer = driver::OutputPacer(driver::kSysExPieceSize);
    }
    jack_ringbuffer_reset(out.shortRing.get());
    out.window = window;
    out.open = true;
    out.port = port;
    out.active = true;
    handle = reinterpret_cast<MidiOutHandle>(&out);
    return MMSYSERR_NOERROR;
}

namespace {

template <typename Port>
Port* portOf(std::uintptr_t handle, Port& port) {
    if (handle != reinterpret_cast<std::uintptr_t>(&port) || !port.open) return nullptr;
    return &port;
}

}  // namespace

MidiStatus JackMidi::midiOutPrepareHeader(MidiOutHandle handle, MidiHeader& header) {
    if (portOf(handle, impl_->out) == nullptr) return MMSYSERR_INVALHANDLE;
    if (impl_->dead) return MIDIERR_LOST;
    return driver::prepareHeader(header);
}

MidiStatus JackMidi::midiOutUnprepareHeader(MidiOutHandle handle, MidiHeader& header) {
    auto* out = portOf(handle, impl_->out);
    if (out == nullptr) return MMSYSERR_INVALHANDLE;
    std::lock_guard held(out->lock);
    return driver::unprepareHeader(header);
}

MidiStatus JackMidi::midiOutLongMsg(MidiOutHandle handle, MidiHeader& header) {
    auto* out = portOf(handle, impl_->out);
    if (out == nullptr) return MMSYSERR_INVALHANDLE;
    if (impl_->dead) return MIDIERR_LOST;
    MidiStatus status = MMSYSERR_NOERROR;
    {
        std::lock_guard held(out->lock);
        status = out->pacer.submit(header, impl_->clock.now());
    }
    if (status == MMSYSERR_NOERROR && impl_->dead) impl_->wake.post();
    return status;
}

MidiStatus JackMidi::midiOutShortMsg(MidiOutHandle handle, std::uint32_t message) {
    auto* out = portOf(handle, impl_->out);
    if (out == nullptr) return MMSYSERR_INVALHANDLE;
    if (impl_->dead) return MIDIERR_LOST;
    const auto unpacked = driver::unpackShortMessage(message);
    if (unpacked.length == 0) return MMSYSERR_INVALPARAM;
    std::uint8_t record[4] = {static_cast<std::uint8_t>(unpacked.length), unpacked.bytes[0], unpacked.bytes[1],
                              unpacked.bytes[2]};
    if (jack_ringbuffer_write_space(out->shortRing.get()) < unpacked.length + 1) return MIDIERR_NOTREADY;
    jack_ringbuffer_write(out->shortRing.get(), reinterpret_cast<const char*>(record), unpacked.length + 1);
    return MMSYSERR_NOERROR;
}

MidiStatus JackMidi::midiOutClose(MidiOutHandle handle) {
    auto& impl = *impl_;
    auto* out = portOf(handle, impl.out);
    if (out == nullptr) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard held(out->lock);
        if (!out->pacer.idle()) return MIDIERR_STILLPLAYING;
    }
    // One cycle leaves the buffer empty for the clients that read it, the next one no longer
    // touches the port, and only then does it go.
    out->active = false;
    impl.waitForCycle();
    auto* port = out->port.exchange(nullptr);
    impl.waitForCycle();
    if (impl.client != nullptr && port != nullptr) jack_port_unregister(impl.client, port);
    out->open = false;
    impl.queue.postMessage(out->window, MM_MOM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

MidiStatus JackMidi::midiOutGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    if (status == MIDIERR_LOST) return driver::copyText(kServerLostText, text, capacity);
    return driver::copyErrorText(status, text, capacity);
}

MidiStatus JackMidi::midiInOpen(MidiInHandle& handle, std::uint32_t device, WindowHandle window) {
    auto& impl = *impl_;
    if (!impl.inListed) midiInGetNumDevs();
    if (device >= impl.inNames.size()) return MMSYSERR_BADDEVICEID;
    if (impl.in.open) return MMSYSERR_ALLOCATED;
    if (!impl.connect()) return MMSYSERR_NODRIVER;
    auto& in = impl.in;
    in.port = jack_port_register(impl.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (in.port == nullptr) return MMSYSERR_NOTENABLED;
    if (jack_connect(impl.client, impl.inNames[device].c_str(), jack_port_name(in.port)) != 0) {
        jack_port_unregister(impl.client, in.port);
        in.port = nullptr;
        return MIDIERR_NODEVICE;
    }
    {
        std::lock_guard held(in.lock);
        jack_ringbuffer_reset(in.ring.get());
        in.writer.reset();
        in.window = window;
        in.assembler.emplace([&queue = impl.queue, &in](unsigned message, MidiHeader& header) {
            queue.postMessage(in.window, message, 0, lParamFromHeader(&header));
        });
    }
    in.open = true;
    in.active = true;
    handle = reinterpret_cast<MidiInHandle>(&in);
    return MMSYSERR_NOERROR;
}

MidiStatus JackMidi::midiInPrepareHeader(MidiInHandle handle, MidiHeader& header) {
    if (portOf(handle, impl_->in) == nullptr) return MMSYSERR_INVALHANDLE;
    return driver::prepareHeader(header);
}

MidiStatus JackMidi::midiInUnprepareHeader(MidiInHandle handle, MidiHeader& header) {
    auto* in = portOf(handle, impl_->in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    std::lock_guard held(in->lock);
    return driver::unprepareHeader(header);
}

MidiStatus JackMidi::midiInAddBuffer(MidiInHandle handle, MidiHeader& header) {
    auto* in = portOf(handle, impl_->in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    std::lock_guard held(in->lock);
    const MidiStatus status = in->assembler->addBuffer(header);
    if (in->heldBack) impl_->wake.post();
    return status;
}

MidiStatus JackMidi::midiInStart(MidiInHandle handle) {
    auto* in = portOf(handle, impl_->in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    std::lock_guard held(in->lock);
    in->assembler->start();
    if (in->heldBack) impl_->wake.post();
    return MMSYSERR_NOERROR;
}

MidiStatus JackMidi::midiInStop(MidiInHandle handle) {
    auto* in = portOf(handle, impl_->in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    impl_->drainInput();
    std::lock_guard held(in->lock);
    in->assembler->stop();
    return MMSYSERR_NOERROR;
}

MidiStatus JackMidi::midiInReset(MidiInHandle handle) {
    auto* in = portOf(handle, impl_->in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    impl_->drainInput();
    std::lock_guard held(in->lock);
    in->assembler->reset();
    return MMSYSERR_NOERROR;
}

MidiStatus JackMidi::midiInClose(MidiInHandle handle) {
    auto& impl = *impl_;
    auto* in = portOf(handle, impl.in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard held(in->lock);
        if (in->assembler->queuedBuffers() > 0) return MIDIERR_STILLPLAYING;
    }
    in->active = false;
    impl.waitForCycle();
    if (impl.client != nullptr && in->port != nullptr) jack_port_unregister(impl.client, in->port);
    in->port = nullptr;
    in->open = false;
    {
        std::lock_guard held(in->lock);
        in->assembler.reset();
    }
    impl.queue.postMessage(in->window, MM_MIM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

MidiStatus JackMidi::midiInGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    if (status == MIDIERR_LOST) return driver::copyText(kServerLostText, text, capacity);
    return driver::copyErrorText(status, text, capacity);
}

bool jackServerAnswers() {
    jack_client_t* client = openClient("PelkProbe");
    if (client == nullptr) return false;
    jack_client_close(client);
    return true;
}

}  // namespace pelk::jack
