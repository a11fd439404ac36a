// The JACK driver on a private dummy-driver server: a jackd, or with PELK_TEST_SERVER=pipewire and
// under pw-jack a private PipeWire whose quantum is the period.
// Capture: a SysEx stream of 1 MiB and of 16 MiB sent as fast as JACK carries it, taken in
// through the default pool (129 buffers of 256 bytes, each handed back at once), against a client
// that only counts and takes the same stream in the same run.
// Transmission: a 45807-byte file at every speed and at periods of 64, 256 and 1024 frames (a
// private server each), timed by the receiving client from the frame times of the events it gets:
// its whole length against the file's time on a MIDI cable, and the tightest gap between two
// events against the wire time of the first (below 1, a piece came before the cable was free).
// The sender's busy time against the cable's (sender_ratio) is the pacing goal: at most 1.05 at
// speeds 0 (chunks of 8 bytes), 1 (64) and 6 (the whole file), on both servers.

#include "JackHarness.h"
#include "platform/jack/JackMidi.h"

#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace pelk;
using namespace pelk::midi;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr WindowHandle kWindow = 1;
constexpr std::size_t kStreamBytes = 1024 * 1024;
constexpr std::size_t kFileBytes = 45807;
constexpr double kWireSecondsPerByte = 320e-6;

// The private server of the benchmark running now, started afresh when it asks for another period.
class Servers {
public:
    bool ensure(unsigned period) {
        if (server_ && period_ == period) return true;
        server_.reset();
        server_ = testing::PrivateJackServer::start("pelk-bench-" + std::to_string(getpid()), period);
        period_ = period;
        return server_ != nullptr;
    }

private:
    std::unique_ptr<testing::PrivateJackServer> server_;
    unsigned period_ = 0;
};

Servers& servers() {
    static Servers running;
    return running;
}

Bytes sysex(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 11) & 0x7F);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// The least a JACK client can do with the stream: count its bytes, and note when the last one
// came.
class CountingClient {
public:
    CountingClient(const std::string& source, std::size_t expected) : expected_(expected) {
        jack_status_t status{};
        client_ = jack_client_open("Counter", JackNoStartServer, &status);
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &CountingClient::process, this);
        jack_activate(client_);
        jack_connect(client_, source.c_str(), jack_port_name(port_));
    }
    ~CountingClient() {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    // When the whole stream had arrived; nothing while it has not.
    std::optional<Clock::time_point> finished() const {
        const auto at = finishedAt_.load();
        if (at == 0) return std::nullopt;
        return Clock::time_point(Clock::duration(at));
    }
    std::atomic<std::size_t> bytes{0};

private:
    static int process(jack_nframes_t frames, void* self) {
        auto& counter = *static_cast<CountingClient*>(self);
        void* buffer = jack_port_get_buffer(counter.port_, frames);
        std::size_t total = 0;
        const auto count = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, buffer, i) == 0) total += event.size;
        }
        if (total == 0) return 0;
        if ((counter.bytes += total) >= counter.expected_ && counter.finishedAt_.load() == 0)
            counter.finishedAt_ = Clock::now().time_since_epoch().count();
        return 0;
    }
    std::size_t expected_;
    std::atomic<Clock::rep> finishedAt_{0};
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
};

int findDevice(jack::JackMidi& midi, const std::string& name, bool output) {
    const unsigned count = output ? midi.midiOutGetNumDevs() : midi.midiInGetNumDevs();
    for (unsigned device = 0; device < count; ++device) {
        std::string found;
        if (output) {
            MidiOutCaps caps;
            midi.midiOutGetDevCaps(device, caps);
            found = caps.szPname;
        } else {
            MidiInCaps caps;
            midi.midiInGetDevCaps(device, caps);
            found = caps.szPname;
        }
        if (found == name) return static_cast<int>(device);
    }
    return -1;
}

// Pelk and the counting client take the same stream from the sender in one run; each one's time
// runs from the hand-over of the stream to its last byte taken in (Pelk: handed back in a buffer).
void BM_JackCapture(benchmark::State& state) {
    if (!servers().ensure(256)) {
        state.SkipWithError(testing::PrivateJackServer::startFailure().c_str());
        return;
    }
    const auto size = static_cast<std::size_t>(state.range(0));
    testing::JackPeer sender("Sender");
    const auto stream = sysex(size);
    for (auto _ : state) {
        const int xrunsBefore = sender.xruns();
        testing::TestQueue queue;
        jack::JackMidi midi(queue);
        MidiInHandle in = 0;
        midi.midiInOpen(in, static_cast<std::uint32_t>(findDevice(midi, sender.outPort(), false)), kWindow);
        std::vector<Bytes> storage(129, Bytes(256));
        std::vector<MidiHeader> headers(129);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            headers[i].lpData = storage[i].data();
            headers[i].dwBufferLength = 256;
            midi.midiInPrepareHeader(in, headers[i]);
            midi.midiInAddBuffer(in, headers[i]);
        }
        midi.midiInStart(in);
        CountingClient counter(sender.outPort(), stream.size());
        std::this_thread::sleep_for(50ms);
        std::size_t captured = 0;
        std::size_t errors = 0;
        bool exact = true;
        const auto start = Clock::now();
        sender.send(stream);
        while (captured < stream.size()) {
            const auto message = queue.next(2s);
            if (!message) break;
            if (message->message == MM_MIM_LONGERROR) ++errors;
            auto& header = *headerFromLParam(message->lParam);
            exact = exact && std::equal(header.lpData, header.lpData + header.dwBytesRecorded,
                                        stream.begin() + static_cast<long>(captured));
            captured += header.dwBytesRecorded;
            midi.midiInUnprepareHeader(in, header);
            header.dwBytesRecorded = 0;
            header.dwFlags = 0;
            midi.midiInPrepareHeader(in, header);
            midi.midiInAddBuffer(in, header);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (int i = 0; i < 200 && !counter.finished(); ++i) std::this_thread::sleep_for(10ms);
        const double counting =
            counter.finished() ? std::chrono::duration<double>(*counter.finished() - start).count() : 0;
        state.SetIterationTime(seconds);
        state.counters["lost_bytes"] = static_cast<double>(stream.size() - captured);
        state.counters["overflow_reports"] = static_cast<double>(errors);
        state.counters["byte_exact"] = exact ? 1 : 0;
        state.counters["MB_per_s"] = static_cast<double>(captured) / seconds / 1e6;
        state.counters["counting_MB_per_s"] = counting > 0 ? static_cast<double>(stream.size()) / counting / 1e6 : 0;
        state.counters["ratio_to_counting"] = counting / seconds;
        state.counters["lag_ms"] = (seconds - counting) * 1e3;
        state.counters["server_xruns"] = sender.xruns() - xrunsBefore;
        midi.midiInReset(in);
        while (queue.next(200ms)) {
        }
    }
}
BENCHMARK(BM_JackCapture)
    ->ArgName("bytes")
    ->Arg(kStreamBytes)
    ->Arg(16 * kStreamBytes)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The receiver's view of what arrived: from the first event to the end of the last one's wire
// time, and the tightest spacing between two events against the first one's wire time.
struct Arrival {
    double seconds = 0;
    double tightestGap = std::numeric_limits<double>::infinity();
};

Arrival arrival(const std::vector<testing::JackPeer::Event>& events) {
    Arrival seen;
    if (events.empty()) return seen;
    for (std::size_t i = 1; i < events.size(); ++i) {
        // The receiver's times are whole microseconds, each rounded down: one may read 1 us early.
        const double gap = static_cast<double>(events[i].time - events[i - 1].time + 1) * 1e-6;
        const double wire = static_cast<double>(events[i - 1].bytes.size()) * kWireSecondsPerByte;
        seen.tightestGap = std::min(seen.tightestGap, gap / wire);
    }
    const double span = static_cast<double>(events.back().time - events.front().time) * 1e-6;
    seen.seconds = span + static_cast<double>(events.back().bytes.size()) * kWireSecondsPerByte;
    return seen;
}

void BM_JackTransmitFile(benchmark::State& state) {
    const auto chunk = static_cast<std::size_t>(state.range(0));
    const auto period = static_cast<unsigned>(state.range(1));
    if (!servers().ensure(period)) {
        state.SkipWithError(testing::PrivateJackServer::startFailure().c_str());
        return;
    }
    testing::JackPeer receiver("Receiver");
    testing::TestQueue queue;
    jack::JackMidi midi(queue);
    MidiOutHandle out = 0;
    midi.midiOutOpen(out, static_cast<std::uint32_t>(findDevice(midi, receiver.inPort(), true)), kWindow);
    Bytes file;
    while (file.size() < kFileBytes) {
        const auto part = sysex(std::min<std::size_t>(1000, kFileBytes - file.size()));
        file.insert(file.end(), part.begin(), part.end());
    }
    const double wireSeconds = static_cast<double>(file.size()) * kWireSecondsPerByte;
    for (auto _ : state) {
        receiver.clearReceived();
        const int xrunsBefore = receiver.xruns();
        MidiHeader header;
        std::size_t sent = 0;
        const auto start = Clock::now();
        while (sent < file.size()) {
            const auto length = chunk == 0 ? file.size() : std::min(chunk, file.size() - sent);
            header.lpData = file.data() + sent;
            header.dwBufferLength = static_cast<std::uint32_t>(length);
            header.dwFlags = 0;
            midi.midiOutPrepareHeader(out, header);
            midi.midiOutLongMsg(out, header);
            if (!queue.next(60s)) break;
            midi.midiOutUnprepareHeader(out, header);
            sent += length;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        const bool arrived = receiver.waitForBytes(file.size(), 5s);
        const auto events = receiver.received();
        Bytes got;
        for (const auto& event : events) got.insert(got.end(), event.bytes.begin(), event.bytes.end());
        const auto seen = arrival(events);
        state.counters["received_ratio"] = seen.seconds / wireSeconds;
        state.counters["tightest_gap"] = seen.tightestGap;
        state.counters["sender_ratio"] = seconds / wireSeconds;
        state.counters["byte_exact"] = arrived && got == file ? 1 : 0;
        state.counters["bytes_arrived"] = static_cast<double>(got.size());
        state.counters["server_xruns"] = receiver.xruns() - xrunsBefore;
    }
    midi.midiOutClose(out);
}
BENCHMARK(BM_JackTransmitFile)
    ->ArgNames({"chunk", "period"})
    ->ArgsProduct({{8, 64, 128, 256, 384, 512, 0}, {64, 256, 1024}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!servers().ensure(256)) {
        std::printf("%s could not be started: no JACK benchmarks\n%s\n", testing::serverKindName(),
                    testing::PrivateJackServer::startFailure().c_str());
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
