#include "platform/alsa/AlsaMidi.h"
#include "platform/alsa/InputEvents.h"

#include "platform/driver/HeaderRules.h"
#include "platform/driver/InputAssembler.h"
#include "platform/driver/InputStaging.h"
#include "platform/driver/OutputPacer.h"
#include "platform/driver/ShortMessage.h"
#include "platform/driver/WireClock.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelk::alsa {

using namespace midi;
using driver::WireTime;

namespace {

constexpr WireTime kRetryAfterFullPool{1000};
// The kernel keeps the events sent to a client in its input pool until the client reads them,
// and when the pool overflows it drops every event the pool holds. 2000 cells is the most it
// grants (its default is 200): room for 181 SysEx events of 256 bytes, 46 kB.
constexpr std::size_t kInputPoolCells = 2000;
// Room to read a full pool in one go: each cell comes out as at most one event's 28 bytes.
constexpr std::size_t kInputBufferBytes = 64 * 1024;
// The reading thread copies what the kernel holds into its staging store and fills the buffers
// from it in batches this large, going back to the kernel between batches: filling buffers is
// slower than copying, and a sender that outpaces it must find the pool emptied often.
constexpr std::size_t kFillBatchBytes = 4 * 1024;
// The staging store holds no more than this: once it is full, and the buffers and the waiting
// queue have no room, the reading thread leaves the rest in the kernel until they have.
constexpr std::size_t kStagingBytes = 64 * 1024;

struct Address {
    int client = 0;
    int port = 0;
};

struct Device {
    Address address;
    std::string name;
};

std::string trimmed(const char* text) {
    std::string name = text == nullptr ? "" : text;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

struct OutPort {
    bool open = false;
    int port = -1;
    WindowHandle window = 0;
    std::mutex lock;  // everything below
    driver::OutputPacer pacer{driver::kSysExPieceSize};
    std::vector<driver::ShortMessageBytes> shortMessages;
    std::optional<WireTime> retryAt;
};

struct InPort {
    bool open = false;
    std::atomic<int> port{-1};
    WindowHandle window = 0;
    std::mutex lock;  // the assembler
    std::optional<driver::InputAssembler> assembler;
    // While events keep arriving the loop thread takes the lock again the moment it lets go,
    // so a caller announces itself and the loop thread waits for its turn to end.
    std::atomic<int> callers{0};
    std::condition_variable turnEnded;
    // Buffers handed in by midiInAddBuffer, checked and marked queued, that the loop thread (or
    // the next caller's turn) moves into the assembler; so handing a buffer back never waits
    // for the loop thread.
    std::mutex inboxLock;
    std::vector<MidiHeader*> inbox;
    std::atomic<bool> inboxFilled{false};
    // Set by the loop thread while bytes wait for buffers (staged, or in the assembler's queue):
    // only then does handing a buffer in need to wake it.
    std::atomic<bool> waitingForBuffers{false};

    // Moves the handed-in buffers into the assembler; under lock.
    void takeInbox() {
        if (!inboxFilled.exchange(false)) return;
        std::vector<MidiHeader*> taken;
        {
            std::lock_guard held(inboxLock);
            taken.swap(inbox);
        }
        for (auto* header : taken) {
            if (assembler) assembler->adoptBuffer(*header);
        }
    }
};

// The lock of the input port, taken for a caller of the interface ahead of the loop thread.
class CallerTurn {
public:
    explicit CallerTurn(InPort& in) : in_(in) {
        ++in_.callers;
        in_.lock.lock();
        in_.takeInbox();
    }
    ~CallerTurn() {
        --in_.callers;
        in_.lock.unlock();
        in_.turnEnded.notify_all();
    }
    CallerTurn(const CallerTurn&) = delete;
    CallerTurn& operator=(const CallerTurn&) = delete;

private:
    InPort& in_;
};

struct AlsaMidi::Impl {
    Impl(MessageQueue& queue, const std::string& name);
    ~Impl();

    MessageQueue& queue;
    driver::SteadyClock clock;
    snd_seq_t* seq = nullptr;
    snd_midi_event_t* encoder = nullptr;  // the loop thread only
    int ownClient = -1;
    std::string openProblem;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::thread loop;
    // The loop thread only. A read stops once this much is held and may then add what the
    // kernel still handed over, at most one input buffer; a burst then finds its room ready.
    driver::InputStaging staging{kStagingBytes + kInputBufferBytes};
    OutPort out;
    InPort in;
    std::vector<Device> outDevices;
    std::vector<Device> inDevices;
    bool outListed = false;
    bool inListed = false;

    std::vector<Device> list(bool output) const;
    void kick() const;
    void run();
    void readEvents();
    void fetchEvents();
    void takeBuffers();
    void serviceOutput();
    // Sends what is due on the output port and posts what is done; out.lock is held.
    void serviceOutputHeld();
    void sendShort(const driver::ShortMessageBytes& message);
};

AlsaMidi::Impl::Impl(MessageQueue& queue, const std::string& name) : queue(queue) {
    const SequencerProbe probe = probeSequencer();
    if (!probe.usable) {
        openProblem = probe.problem;
        return;
    }
    if (const int error = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK); error < 0) {
        seq = nullptr;
        openProblem = std::string("the ALSA sequencer cannot be opened: ") + snd_strerror(error);
        return;
    }
    snd_seq_set_client_name(seq, name.c_str());
    snd_seq_set_input_buffer_size(seq, kInputBufferBytes);
    snd_seq_set_client_pool_input(seq, kInputPoolCells);
    ownClient = snd_seq_client_id(seq);
    snd_midi_event_new(16, &encoder);
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    loop = std::thread([this] { run(); });
}

AlsaMidi::Impl::~Impl() {
    if (loop.joinable()) {
        stopping = true;
        kick();
        loop.join();
    }
    if (encoder != nullptr) snd_midi_event_free(encoder);
    if (wakeFd >= 0) close(wakeFd);
    if (seq != nullptr) snd_seq_close(seq);
}

void AlsaMidi::Impl::kick() const {
    if (wakeFd < 0) return;
    const std::uint64_t one = 1;
    (void)!write(wakeFd, &one, sizeof one);
}

std::vector<Device> AlsaMidi::Impl::list(bool output) const {
    std::vector<Device> devices;
    if (seq == nullptr) return devices;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    const unsigned wanted = output ? (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE)
                                   : (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == ownClient) continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            if ((caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0 || (caps & wanted) != wanted) continue;
            devices.push_back({{id, snd_seq_port_info_get_port(port)}, trimmed(snd_seq_port_info_get_name(port))});
        }
    }
    for (auto& device : devices) {
        const auto same = std::count_if(devices.begin(), devices.end(),
                                        [&](const Device& other) { return other.name == device.name; });
        if (same > 1) {
            device.name += " " + std::to_string(device.address.client) + ":" + std::to_string(device.address.port);
        }
    }
    return devices;
}

namespace {

// Lets the reading thread run the moment events arrive, ahead of ordinary threads (the sender's
// among them), where the system allows it; without it the thread runs at the usual priority.
void preferReadingThread() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace

void AlsaMidi::Impl::run() {
    preferReadingThread();
    const int seqFds = snd_seq_poll_descriptors_count(seq, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(std::max(seqFds, 0)) + 1);
    snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(seqFds), POLLIN);
    fds.back() = pollfd{wakeFd, POLLIN, 0};
    while (!stopping) {
        std::optional<WireTime> wake;
        {
            std::lock_guard held(out.lock);
            wake = out.pacer.nextWake();
            if (out.retryAt) wake = wake ? std::max(*wake, *out.retryAt) : out.retryAt;
            if (!out.shortMessages.empty()) wake = clock.now();
        }
        timespec timeout{};
        timespec* limit = nullptr;
        if (wake) {
            const auto wait = std::max(WireTime(0), *wake - clock.now());
            timeout.tv_sec = static_cast<time_t>(wait.count() / 1000000);
            timeout.tv_nsec = static_cast<long>((wait.count() % 1000000) * 1000);
            limit = &timeout;
        }
        const bool roomToRead = staging.size() < kStagingBytes;
        for (int i = 0; i < seqFds; ++i) fds[static_cast<std::size_t>(i)].events = roomToRead ? POLLIN : 0;
        for (auto& fd : fds) fd.revents = 0;
        if (ppoll(fds.data(), fds.size(), limit, nullptr) < 0 && errno != EINTR) break;
        if ((fds.back().revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!read(wakeFd, &count, sizeof count);
        }
        readEvents();
        serviceOutput();
    }
}

void AlsaMidi::Impl::readEvents() {
    for (;;) {
        fetchEvents();
        if (staging.empty()) {
            takeBuffers();
            // A buffer handed in after the flag was set has woken, or will wake, this thread; one
            // handed in before it was seen here.
            if (in.waitingForBuffers && in.inboxFilled) continue;
            return;
        }
        std::unique_lock held(in.lock);
        in.turnEnded.wait(held, [this] { return in.callers == 0; });
        in.takeInbox();
        if (!in.assembler) {
            staging.clear();
            in.waitingForBuffers = false;
            continue;
        }
        // With every buffer full the rest waits here, and once this store is full, in the
        // kernel: a sender that watches its readers' room then waits as well.
        const std::size_t fed = staging.feed(*in.assembler, kFillBatchBytes, driver::ByteOrigin::SysExEvent);
        in.waitingForBuffers = !staging.empty() || in.assembler->pendingBytes() > 0;
        if (fed == 0) {
            held.unlock();
            if (in.inboxFilled) continue;
            return;
        }
    }
}

void AlsaMidi::Impl::fetchEvents() {
    while (staging.size() < kStagingBytes) {
        // One read takes everything the kernel holds for this client, which frees its pool at
        // once; an overflow (the kernel has dropped what the pool held) is marked in its place.
        const int waiting = snd_seq_event_input_pending(seq, 1);
        if (waiting == -ENOSPC) {
            staging.markLoss();
            continue;
        }
        if (waiting <= 0) return;
        while (snd_seq_event_input_pending(seq, 0) > 0) {
            snd_seq_event_t* event = nullptr;
            if (snd_seq_event_input(seq, &event) < 0 || event == nullptr) break;
            staging.append(sysExBytesFor(*event, in.port));
        }
    }
}

void AlsaMidi::Impl::takeBuffers() {
    if (!in.inboxFilled) return;
    std::unique_lock held(in.lock);
    in.turnEnded.wait(held, [this] { return in.callers == 0; });
    in.takeInbox();
    in.waitingForBuffers = in.assembler && in.assembler->pendingBytes() > 0;
}

void AlsaMidi::Impl::sendShort(const driver::ShortMessageBytes& message) {
    if (encoder == nullptr) return;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_midi_event_reset_encode(encoder);
    if (snd_midi_event_encode(encoder, message.bytes.data(), static_cast<long>(message.length), &event) <= 0 ||
        event.type == SND_SEQ_EVENT_NONE) {
        return;
    }
    snd_seq_ev_set_source(&event, out.port);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_event_output_direct(seq, &event);
}

void AlsaMidi::Impl::serviceOutput() {
    std::lock_guard held(out.lock);
    serviceOutputHeld();
}

void AlsaMidi::Impl::serviceOutputHeld() {
    if (!out.open) return;
    for (const auto& message : out.shortMessages) sendShort(message);
    out.shortMessages.clear();
    auto now = clock.now();
    if (out.retryAt && *out.retryAt > now) return;
    out.retryAt.reset();
    while (auto piece = out.pacer.nextPiece(now)) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, out.port);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        snd_seq_ev_set_sysex(&event, piece->bytes.size(), const_cast<std::uint8_t*>(piece->bytes.data()));
        // A direct event is delivered within the call, so the piece is on its way from the moment
        // it is handed over; the time the call takes is part of the piece's cable time.
        const auto handedOver = clock.now();
        const int result = snd_seq_event_output_direct(seq, &event);
        now = clock.now();
        if (result == -EAGAIN || result == -ENOMEM) {
            out.retryAt = now + kRetryAfterFullPool;
            break;
        }
        out.pacer.pieceSent(handedOver);
    }
    while (auto* header = out.pacer.takeDone(now)) {
        queue.postMessage(out.window, MM_MOM_DONE, 0, lParamFromHeader(header));
    }
}

AlsaMidi::AlsaMidi(MessageQueue& queue, std::string clientName)
    : impl_(std::make_unique<Impl>(queue, clientName)) {}

AlsaMidi::~AlsaMidi() = default;

bool AlsaMidi::available() const { return impl_->seq != nullptr; }

const std::string& AlsaMidi::openProblem() const { return impl_->openProblem; }

int AlsaMidi::clientId() const { return impl_->ownClient; }

unsigned AlsaMidi::midiOutGetNumDevs() {
    impl_->outDevices = impl_->list(true);
    impl_->outListed = true;
    return static_cast<unsigned>(impl_->outDevices.size());
}

unsigned AlsaMidi::midiInGetNumDevs() {
    impl_->inDevices = impl_->list(false);
    impl_->inListed = true;
    return static_cast<unsigned>(impl_->inDevices.size());
}

MidiStatus AlsaMidi::midiOutGetDevCaps(std::uint32_t device, MidiOutCaps& caps) {
    if (!impl_->outListed) midiOutGetNumDevs();
    if (device >= impl_->outDevices.size()) return MMSYSERR_BADDEVICEID;
    driver::copyProductName(impl_->outDevices[device].name, caps.szPname);
    return MMSYSERR_NOERROR;
}

MidiStatus AlsaMidi::midiInGetDevCaps(std::uint32_t device, MidiInCaps& caps) {
    if (!impl_->inListed) midiInGetNumDevs();
    if (device >= impl_->inDevices.size()) return MMSYSERR_BADDEVICEID;
    driver::copyProductName(impl_->inDevices[device].name, caps.szPname);
    return MMSYSERR_NOERROR;
}

namespace {

template <typename Port>
Port* portOf(std::uintptr_t handle, Port& port) {
    if (handle != reinterpret_cast<std::uintptr_t>(&port) || !port.open) return nullptr;
    return &port;
}

constexpr unsigned kPortType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

}  // namespace

MidiStatus AlsaMidi::midiOutOpen(MidiOutHandle& handle, std::uint32_t device, WindowHandle window) {
    auto& impl = *impl_;
    if (impl.seq == nullptr) return MMSYSERR_NODRIVER;
    if (!impl.outListed) midiOutGetNumDevs();
    if (device >= impl.outDevices.size()) return MMSYSERR_BADDEVICEID;
    auto& out = impl.out;
    if (out.open) return MMSYSERR_ALLOCATED;
    const int port = snd_seq_create_simple_port(impl.seq, "Pelk Out",
                                                SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, kPortType);
    if (port < 0) return MMSYSERR_NOTENABLED;
    const auto target = impl.outDevices[device].address;
    if (snd_seq_connect_to(impl.seq, port, target.client, target.port) < 0) {
        snd_seq_delete_simple_port(impl.seq, port);
        return MIDIERR_NODEVICE;
    }
    std::lock_guard held(out.lock);
    out.port = port;
    out.window = window;
    out.pacer = driver::OutputPacer(driver::kSysExPieceSize);
    out.shortMessages.clear();
    out.retryAt.reset();
    out.open = true;
    handle = reinterpret_cast<MidiOutHandle>(&out);
    return MMSYSERR_NOERROR;
}

MidiStatus AlsaMidi::midiOutPrepareHeader(MidiOutHandle handle, MidiHeader& header) {
    if (portOf(handle, impl_->out) == nullptr) return MMSYSERR_INVALHANDLE;
    return driver::prepareHeader(header);
}

MidiStatus AlsaMidi::midiOutUnprepareHeader(MidiOutHandle handle, MidiHeader& header) {
    auto* out = portOf(handle, impl_->out);
    if (out == nullptr) return MMSYSERR_INVALHANDLE;
    std::lock_guard held(out->lock);
    return driver::unprepareHeader(header);
}

MidiStatus AlsaMidi::midiOutLongMsg(MidiOutHandle handle, MidiHeader& header) {
    auto* out = portOf(handle, impl_->out);
    if (out == nullptr) return MMSYSERR_INVALHANDLE;
    MidiStatus status = MMSYSERR_NOERROR;
    {
        // The first piece goes at once from the caller's thread when the cable is free; the
        // reading thread sends the rest at their times.
        std::lock_guard held(out->lock);
        status = out->pacer.submit(header, impl_->clock.now());
        if (status == MMSYSERR_NOERROR) impl_->serviceOutputHeld();
    }
    impl_->kick();
    return status;
}

MidiStatus AlsaMidi::midiOutShortMsg(MidiOutHandle handle, std::uint32_t message) {
    auto* out = portOf(handle, impl_->out);
    if (out == nullptr) return MMSYSERR_INVALHANDLE;
    const auto unpacked = driver::unpackShortMessage(message);
    if (unpacked.length == 0) return MMSYSERR_INVALPARAM;
    {
        std::lock_guard held(out->lock);
        out->shortMessages.push_back(unpacked);
    }
    impl_->kick();
    return MMSYSERR_NOERROR;
}

MidiStatus AlsaMidi::midiOutClose(MidiOutHandle handle) {
    auto& impl = *impl_;
    auto* out = portOf(handle, impl.out);
    if (out == nullptr) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard held(out->lock);
        if (!out->pacer.idle()) return MIDIERR_STILLPLAYING;
        for (const auto& message : out->shortMessages) impl.sendShort(message);
        out->shortMessages.clear();
        out->open = false;
    }
    snd_seq_delete_simple_port(impl.seq, out->port);
    out->port = -1;
    impl.queue.postMessage(out->window, MM_MOM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

MidiStatus AlsaMidi::midiOutGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    return driver::copyErrorText(status, text, capacity);
}

MidiStatus AlsaMidi::midiInOpen(MidiInHandle& handle, std::uint32_t device, WindowHandle window) {
    auto& impl = *impl_;
    if (impl.seq == nullptr) return MMSYSERR_NODRIVER;
    if (!impl.inListed) midiInGetNumDevs();
    if (device >= impl.inDevices.size()) return MMSYSERR_BADDEVICEID;
    auto& in = impl.in;
    if (in.open) return MMSYSERR_ALLOCATED;
    const int port = snd_seq_create_simple_port(impl.seq, "Pelk In",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, kPortType);
    if (port < 0) return MMSYSERR_NOTENABLED;
    CallerTurn held(in);
    in.port = port;
    in.window = window;
    in.assembler.emplace([&queue = impl.queue, &in](unsigned message, MidiHeader& header) {
        queue.postMessage(in.window, message, 0, lParamFromHeader(&header));
    });
    const auto source = impl.inDevices[device].address;
    if (snd_seq_connect_from(impl.seq, port, source.client, source.port) < 0) {
        in.assembler.reset();
        in.port = -1;
        snd_seq_delete_simple_port(impl.seq, port);
        return MIDIERR_NODEVICE;
    }
    in.open = true;
    handle = reinterpret_cast<MidiInHandle>(&in);
    return MMSYSERR_NOERROR;
}

MidiStatus AlsaMidi::midiInPrepareHeader(MidiInHandle handle, MidiHeader& header) {
    if (portOf(handle, impl_->in) == nullptr) return MMSYSERR_INVALHANDLE;
    return driver::prepareHeader(header);
}

MidiStatus AlsaMidi::midiInUnprepareHeader(MidiInHandle handle, MidiHeader& header) {
    auto* in = portOf(handle, impl_->in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    std::lock_guard held(in->inboxLock);
    return driver::unprepareHeader(header);
}

MidiStatus AlsaMidi::midiInAddBuffer(MidiInHandle handle, MidiHeader& header) {
    auto* in = portOf(handle, impl_->in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard held(in->inboxLock);
        if (const auto status = driver::checkQueueable(header); status != MMSYSERR_NOERROR) return status;
        header.dwBytesRecorded = 0;
        driver::markQueued(header);
        in->inbox.push_back(&header);
        in->inboxFilled = true;
    }
    if (in->waitingForBuffers) impl_->kick();
    return MMSYSERR_NOERROR;
}

MidiStatus AlsaMidi::midiInStart(MidiInHandle handle) {
    auto* in = portOf(handle, impl_->in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    {
        CallerTurn held(*in);
        in->assembler->start();
    }
    impl_->kick();
    return MMSYSERR_NOERROR;
}

MidiStatus AlsaMidi::midiInStop(MidiInHandle handle) {
    auto* in = portOf(handle, impl_->in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    CallerTurn held(*in);
    in->assembler->stop();
    return MMSYSERR_NOERROR;
}

MidiStatus AlsaMidi::midiInReset(MidiInHandle handle) {
    auto* in = portOf(handle, impl_->in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    {
        CallerTurn held(*in);
        in->assembler->reset();
    }
    impl_->kick();
    return MMSYSERR_NOERROR;
}

MidiStatus AlsaMidi::midiInClose(MidiInHandle handle) {
    auto& impl = *impl_;
    auto* in = portOf(handle, impl.in);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    {
        CallerTurn held(*in);
        if (in->assembler->queuedBuffers() > 0) return MIDIERR_STILLPLAYING;
        in->assembler.reset();
        in->open = false;
    }
    snd_seq_delete_simple_port(impl.seq, in->port);
    in->port = -1;
    impl.queue.postMessage(in->window, MM_MIM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

MidiStatus AlsaMidi::midiInGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    return driver::copyErrorText(status, text, capacity);
}

SequencerProbe probeSequencer(const char* device) {
    SequencerProbe probe;
    const int fd = open(device, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
        probe.present = true;
        probe.usable = true;
        return probe;
    }
    const int error = errno;
    if (error == ENOENT || error == ENODEV || error == ENXIO) return probe;
    probe.present = true;
    probe.problem = std::string("the ALSA sequencer ") + device + " cannot be opened: " + std::strerror(error);
    return probe;
}

bool alsaSequencerAvailable() { return probeSequencer().usable; }

}  // namespace pelk::alsa
