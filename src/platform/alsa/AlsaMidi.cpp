#include "platform/alsa/AlsaMidi.h"
#include "platform/alsa/InputEvents.h"

#include "platform/driver/InputStaging.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelk::alsa {

using namespace midi;
using driver::TransportResult;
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
    std::string clientName;
};

constexpr std::string_view kPortGoneText =
    "The MIDI device went away. Pelk reconnects to it when it returns.";

// A device a port of ours is connected to, by address and by name, for finding it again.
struct Target {
    bool connected = false;  // a port of ours is open on it
    bool lost = false;       // it went away and the port waits for it
    Address address;
    std::string name;
    std::uint64_t opening = 0;  // which opening of the port it belongs to
};

// A loss or a return the loop thread tells the front once the bytes read before it are handed
// over; news of a port closed meanwhile is not told.
struct PortNews {
    bool back = false;
    LParam ports = 0;  // kMidiLostOutput, kMidiLostInput
    std::uint64_t outOpening = 0;
    std::uint64_t inOpening = 0;
};

std::string trimmed(const char* text) {
    std::string name = text == nullptr ? "" : text;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Ports that share a name are told apart by names that stay the same from run to run, as client
// numbers do not: the client's name, the port's name and the port's place among the ports of
// that name, in the sequencer's order ("UM-ONE: UM-ONE MIDI 1 (2)").
std::vector<Device> withDistinctNames(std::vector<Device> devices) {
    std::vector<std::string> names;
    names.reserve(devices.size());
    for (const auto& device : devices) names.push_back(device.name);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto same = std::count(names.begin(), names.end(), names[i]);
        if (same < 2) continue;
        const auto place = std::count(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) + 1;
        devices[i].name = devices[i].clientName + ": " + names[i] + " (" + std::to_string(place) + ")";
    }
    return devices;
}

}  // namespace

namespace {
constexpr unsigned kPortType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

}  // namespace

// The sequencer client and its reading thread.
struct Sequencer {
    explicit Sequencer(const std::string& name);
    ~Sequencer();
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    driver::TransportHost* host = nullptr;
    snd_seq_t* seq = nullptr;
    snd_midi_event_t* encoder = nullptr;  // the caller of the output calls only
    int encoderError = 0;                 // why there is no encoder
    int ownClient = -1;
    std::string openProblem;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::thread loop;
    // The loop thread only. A read stops once this much is held and may then add what the
    // kernel still handed over, at most one input buffer; a burst then finds its room ready.
    driver::InputStaging staging{kStagingBytes + kInputBufferBytes};
    int outPort = -1;
    std::atomic<int> inPort{-1};
    std::vector<Device> outDevices;
    std::vector<Device> inDevices;
    // The devices the open ports are connected to; the loop thread finds them again by name.
    std::mutex targetLock;
    Target outTarget;
    Target inTarget;
    std::uint64_t openings = 0;  // under targetLock: the ports opened so far
    int announcePort = -1;
    // The loop thread only: losses and returns read and not yet told, in the order they came.
    // Reading stops at one until the bytes read before it are handed over.
    std::vector<PortNews> news;

    std::vector<Device> list(bool output) const;
    void listenToAnnouncements();
    void onAnnouncement(const snd_seq_event_t& event);
    void reconnect();
    // Under targetLock.
    void addNews(bool back, LParam ports) { news.push_back({back, ports, outTarget.opening, inTarget.opening}); }
    void tellNews();
    void start();
    void kick() const;
    void run();
    void readEvents();
    void fetchEvents();
};

Sequencer::Sequencer(const std::string& name) {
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
    if (const int error = snd_midi_event_new(16, &encoder); error < 0) {
        encoder = nullptr;
        encoderError = error;
    }
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    listenToAnnouncements();
}

// A port of our own, hidden from other programs' lists, takes the sequencer's news of ports
// and clients coming and going.
void Sequencer::listenToAnnouncements() {
    const int port = snd_seq_create_simple_port(seq, "Pelk Announcements",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return;
    if (snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
        snd_seq_delete_simple_port(seq, port);
        return;
    }
    announcePort = port;
}

// The loop thread: a device a port is connected to went away, or a device came (each lost port
// is connected again when its device is there). The news waits until what was read before it
// is handed over.
void Sequencer::onAnnouncement(const snd_seq_event_t& event) {
    bool came = false;
    {
        std::lock_guard held(targetLock);
        LParam gone = 0;
        const auto matches = [&](const Target& target) {
            if (!target.connected || target.lost) return false;
            if (event.type == SND_SEQ_EVENT_CLIENT_EXIT) return event.data.addr.client == target.address.client;
            return event.data.addr.client == target.address.client && event.data.addr.port == target.address.port;
        };
        switch (event.type) {
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_CLIENT_EXIT:
            for (auto [target, port] : {std::pair{&outTarget, kMidiLostOutput}, std::pair{&inTarget, kMidiLostInput}}) {
                if (!matches(*target)) continue;
                target->lost = true;
                gone |= port;
            }
            break;
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_PORT_CHANGE:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
            came = outTarget.lost || inTarget.lost;
            break;
        default: break;
        }
        if (gone != 0) addNews(false, gone);
    }
    if (came) reconnect();
}

// Finds each lost target by name and connects its port to it; the ports connected are news.
void Sequencer::reconnect() {
    std::lock_guard held(targetLock);
    LParam back = 0;
    for (const bool output : {true, false}) {
        Target& target = output ? outTarget : inTarget;
        if (!target.connected || !target.lost) continue;
        for (const auto& device : list(output)) {
            if (device.name != target.name) continue;
            const int connected = output ? snd_seq_connect_to(seq, outPort, device.address.client, device.address.port)
                                         : snd_seq_connect_from(seq, inPort, device.address.client, device.address.port);
            if (connected < 0) break;
            target.address = device.address;
            target.lost = false;
            back |= output ? kMidiLostOutput : kMidiLostInput;
            break;
        }
    }
    if (back != 0) addNews(true, back);
}

void Sequencer::tellNews() {
    for (const PortNews& each : news) {
        LParam ports = each.ports;
        {
            std::lock_guard held(targetLock);
            if (outTarget.opening != each.outOpening) ports &= ~kMidiLostOutput;
            if (inTarget.opening != each.inOpening) ports &= ~kMidiLostInput;
        }
        if (ports == 0) continue;
        if (each.back) {
            host->portsBack(ports);
        } else {
            host->portsLost(ports);
        }
    }
    news.clear();
}

void Sequencer::start() {
    if (seq == nullptr || loop.joinable()) return;
    loop = std::thread([this] { run(); });
}

Sequencer::~Sequencer() {
    if (loop.joinable()) {
        stopping = true;
        kick();
        loop.join();
    }
    if (encoder != nullptr) snd_midi_event_free(encoder);
    if (wakeFd >= 0) close(wakeFd);
    if (seq != nullptr) snd_seq_close(seq);
}

void Sequencer::kick() const {
    if (wakeFd < 0) return;
    const std::uint64_t one = 1;
    (void)!write(wakeFd, &one, sizeof one);
}

std::vector<Device> Sequencer::list(bool output) const {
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
        devices.push_back({{id, snd_seq_port_info_get_port(port)}, trimmed(snd_seq_port_info_get_name(port)),
                           trimmed(snd_seq_client_info_get_name(client))});
        }
    }
    return withDistinctNames(std::move(devices));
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

void Sequencer::run() {
    preferReadingThread();
    const int seqFds = snd_seq_poll_descriptors_count(seq, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(std::max(seqFds, 0)) + 1);
    snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(seqFds), POLLIN);
    fds.back() = pollfd{wakeFd, POLLIN, 0};
    while (!stopping) {
        const bool roomToRead = staging.size() < kStagingBytes && news.empty();
        for (int i = 0; i < seqFds; ++i) fds[static_cast<std::size_t>(i)].events = roomToRead ? POLLIN : 0;
        for (auto& fd : fds) fd.revents = 0;
        if (ppoll(fds.data(), fds.size(), nullptr, nullptr) < 0 && errno != EINTR) break;
        if ((fds.back().revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!read(wakeFd, &count, sizeof count);
        }
        readEvents();
    }
}

void Sequencer::readEvents() {
    for (;;) {
        if (news.empty()) fetchEvents();
        std::size_t fed = 0;
        // With every buffer full the rest waits here, and once this store is full, in the
        // kernel: a sender that watches its readers' room then waits as well.
        const bool listening = host->deliver([this, &fed](driver::InputAssembler& assembler) {
        fed = staging.feed(assembler, kFillBatchBytes, driver::ByteOrigin::SysExEvent);
        return !staging.empty();
        });
        if (!listening) staging.clear();
        // Every byte read before a loss is in the assembler when the loss is told.
        if (staging.empty() && !news.empty()) {
            tellNews();
            continue;
        }
        if (!listening || staging.empty() || fed == 0) return;
    }
}

void Sequencer::fetchEvents() {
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
        if (announcePort >= 0 && event->dest.port == announcePort) {
            onAnnouncement(*event);
            if (!news.empty()) return;
            continue;
        }
        staging.append(sysExBytesFor(*event, inPort));
        }
    }
}

namespace {

std::vector<std::string> namesOf(const std::vector<Device>& devices) {
    std::vector<std::string> names;
    names.reserve(devices.size());
    for (const auto& device : devices) names.push_back(device.name);
    return names;
}

// The sequencer's own words for the error: the front adds them to the status's text.
TransportResult refused(MidiStatus status, int error) { return TransportResult::failure(status, snd_strerror(error)); }

}  // namespace

// The sequencer as a transport: a port made for each connection, SysEx pieces sent direct.
class AlsaTransport final : public driver::Transport {
public:
    explicit AlsaTransport(const std::string& clientName) : impl(clientName) {}

    bool available() const { return impl.seq != nullptr; }
    const std::string& openProblem() const { return impl.openProblem; }
    int clientId() const { return impl.ownClient; }

    void attach(driver::TransportHost& host) override {
        impl.host = &host;
        impl.start();
    }

    driver::TransportTraits traits() const override {
        driver::TransportTraits traits;
        traits.output = driver::OutputStyle::Pushed;
        traits.maxPiece = driver::kSysExPieceSize;
        traits.retryAfter = kRetryAfterFullPool;
        return traits;
    }

    std::vector<std::string> outputNames() override {
        impl.outDevices = impl.list(true);
        return namesOf(impl.outDevices);
    }

    std::vector<std::string> inputNames() override {
        impl.inDevices = impl.list(false);
        return namesOf(impl.inDevices);
    }

    TransportResult openOutput(std::size_t device) override {
        if (impl.seq == nullptr) return TransportResult::failure(MMSYSERR_NODRIVER, impl.openProblem);
        if (device >= impl.outDevices.size()) return TransportResult::failure(MMSYSERR_BADDEVICEID);
        const int port = snd_seq_create_simple_port(impl.seq, "Pelk Out",
                                                SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, kPortType);
        if (port < 0) return refused(MMSYSERR_NOTENABLED, port);
        const auto target = impl.outDevices[device].address;
        if (const int error = snd_seq_connect_to(impl.seq, port, target.client, target.port); error < 0) {
        snd_seq_delete_simple_port(impl.seq, port);
        return refused(MIDIERR_NODEVICE, error);
        }
        std::lock_guard held(impl.targetLock);
        impl.outPort = port;
        impl.outTarget = {true, false, target, impl.outDevices[device].name, ++impl.openings};
        return TransportResult::success();
    }

    void closeOutput() override {
        if (impl.outPort < 0) return;
        std::lock_guard held(impl.targetLock);
        snd_seq_delete_simple_port(impl.seq, impl.outPort);
        impl.outPort = -1;
        impl.outTarget = {};
    }

    TransportResult openInput(std::size_t device) override {
        if (impl.seq == nullptr) return TransportResult::failure(MMSYSERR_NODRIVER, impl.openProblem);
        if (device >= impl.inDevices.size()) return TransportResult::failure(MMSYSERR_BADDEVICEID);
        const int port = snd_seq_create_simple_port(impl.seq, "Pelk In",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, kPortType);
        if (port < 0) return refused(MMSYSERR_NOTENABLED, port);
        impl.inPort = port;
        const auto source = impl.inDevices[device].address;
        if (const int error = snd_seq_connect_from(impl.seq, port, source.client, source.port); error < 0) {
        impl.inPort = -1;
        snd_seq_delete_simple_port(impl.seq, port);
        return refused(MIDIERR_NODEVICE, error);
        }
        std::lock_guard held(impl.targetLock);
        impl.inTarget = {true, false, source, impl.inDevices[device].name, ++impl.openings};
        return TransportResult::success();
    }

    void closeInput() override {
        std::lock_guard held(impl.targetLock);
        const int port = impl.inPort.exchange(-1);
        if (port >= 0) snd_seq_delete_simple_port(impl.seq, port);
        impl.inTarget = {};
    }

    driver::PieceOutcome sendPiece(std::span<const std::uint8_t> piece) override {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, impl.outPort);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        snd_seq_ev_set_sysex(&event, piece.size(), const_cast<std::uint8_t*>(piece.data()));
        // A direct event is delivered within the call.
        const int result = snd_seq_event_output_direct(impl.seq, &event);
        if (result >= 0) return driver::PieceOutcome::Sent;
        if (result == -EAGAIN || result == -ENOMEM) return driver::PieceOutcome::Busy;
        refusal_ = snd_strerror(result);
        return driver::PieceOutcome::Failed;
    }

    std::string refusalReason() const override { return refusal_; }

    TransportResult sendShort(const driver::ShortMessageBytes& message) override {
        if (impl.encoder == nullptr) return refused(MMSYSERR_NOMEM, impl.encoderError);
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_midi_event_reset_encode(impl.encoder);
        const long encoded =
            snd_midi_event_encode(impl.encoder, message.bytes.data(), static_cast<long>(message.length), &event);
        if (encoded < 0) return refused(MMSYSERR_INVALPARAM, static_cast<int>(encoded));
        if (encoded == 0 || event.type == SND_SEQ_EVENT_NONE) return TransportResult::failure(MMSYSERR_INVALPARAM);
        snd_seq_ev_set_source(&event, impl.outPort);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        if (const int error = snd_seq_event_output_direct(impl.seq, &event); error < 0) {
        return refused(MIDIERR_NOTREADY, error);
        }
        return TransportResult::success();
    }

    void wake() override { impl.kick(); }
    std::string_view label() const override { return "ALSA"; }
    std::string_view ownText(MidiStatus status) const override {
        return status == MIDIERR_LOST ? kPortGoneText : std::string_view{};
    }

    Sequencer impl;

private:
    std::string refusal_;  // the output lock's: why the last piece was refused
};

AlsaOpening openAlsaTransport(std::string clientName) {
    auto transport = std::make_unique<AlsaTransport>(clientName);
    AlsaOpening opening;
    opening.available = transport->available();
    opening.problem = transport->openProblem();
    opening.clientId = transport->clientId();
    opening.transport = std::move(transport);
    return opening;
}

AlsaMidi::AlsaMidi(MessageQueue& queue, std::string clientName) : MidiFront(queue) {
    AlsaOpening opening = openAlsaTransport(std::move(clientName));
    available_ = opening.available;
    problem_ = std::move(opening.problem);
    clientId_ = opening.clientId;
    addTransport(std::move(opening.transport));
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
