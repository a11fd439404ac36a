// The ALSA driver against a real kernel sequencer (run inside the virtual machine, which loads
// snd-seq and snd-virmidi; build it with the release preset):
//   tests/integration/alsa-vm/run-in-vm.sh --precise-timers --timeout 600
//       build/release/bench/bench_alsa_driver [client] [amidi] [transmit]
// (one command line).
// Capture: a 1 MiB SysEx stream sent as fast as the sequencer carries it (each event as soon as
// the readers have room for it), captured by the core
// (the ALSA driver, the default pool of 129 buffers of 256 bytes, a scripted window system),
// against a client that only counts the bytes; once from another sequencer client, once with
// `amidi -s` into the virtual raw MIDI device.
// Transmission: a 45807-byte file sent by the core at every speed into the virtual raw MIDI
// port, against its time on a MIDI cable; and the same file sent with `amidi -s`.

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "platform/alsa/AlsaMidi.h"
#include "platform/alsa/SequencerSender.h"
#include "support/MemoryRegistry.h"
#include "support/ScriptedWindows.h"
#include "transmit/Transmission.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStreamBytes = 1024 * 1024;
constexpr std::size_t kFileBytes = 45807;
constexpr const char* kSenderName = "Bench Sender";
constexpr const char* kVirtualPort = "Virtual Raw MIDI 0-0";  // the client, as amidi and aseqdump name it
constexpr const char* kVirtualDevice = "VirMIDI 0-0";          // its port, as Pelk lists it
constexpr const char* kRawDevice = "hw:0,0";

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

Bytes sysex(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 11) & 0x7F);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// A file of messages of at most 1000 bytes.
Bytes fileOf(std::size_t size) {
    Bytes file;
    while (file.size() < size) {
        const Bytes part = sysex(std::min<std::size_t>(1000, size - file.size()));
        file.insert(file.end(), part.begin(), part.end());
    }
    return file;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program to its end; its exit status, -1 when it could not run.
int runProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A sequencer client with one duplex port that sends as fast as the kernel takes the events.
class Sender {
public:
    Sender() {
        snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, 0);
        snd_seq_set_client_name(seq_, kSenderName);
        port_ = snd_seq_create_simple_port(seq_, kSenderName,
                                           SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                               SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_seq_nonblock(seq_, 1);
    }
    ~Sender() { snd_seq_close(seq_); }

    // SysEx events of 256 bytes sent direct, each as soon as every reader has room for it; a
    // refused one is sent again 1 ms later. Returns how often the sender waited for room.
    std::size_t send(const Bytes& bytes) {
        std::size_t refusals = 0;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t size = std::min<std::size_t>(256, bytes.size() - at);
            if (!pelk::alsa::receiversHaveRoom(seq_, port_, size)) {
                ++refusals;
                std::this_thread::sleep_for(100us);
                continue;
            }
            if (pelk::alsa::sendSysExDirect(seq_, port_, std::span(bytes).subspan(at, size)) < 0) {
                ++refusals;
                std::this_thread::sleep_for(1ms);
                continue;
            }
            at += size;
        }
        return refusals;
    }

private:
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
};

// The least a sequencer client can do with a stream: count its SysEx bytes. It reads with the
// same input pool and buffer as Pelk's driver.
class Counter {
public:
    explicit Counter(const char* source) {
        snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
        snd_seq_set_client_name(seq_, "Bench Counter");
        const int port = snd_seq_create_simple_port(seq_, "Bench Counter",
                                                    SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_APPLICATION);
        snd_seq_set_input_buffer_size(seq_, 64 * 1024);
        snd_seq_set_client_pool_input(seq_, 2000);
        snd_seq_addr_t address{};
        snd_seq_parse_address(seq_, &address, source);
        snd_seq_connect_from(seq_, port, address.client, address.port);
        thread_ = std::thread([this] { run(); });
    }
    ~Counter() {
        stop_ = true;
        thread_.join();
        snd_seq_close(seq_);
    }

    std::atomic<std::size_t> bytes{0};
    std::atomic<std::size_t> overflows{0};
    std::atomic<Clock::rep> last{0};

private:
    void run() {
        pollfd fd{};
        snd_seq_poll_descriptors(seq_, &fd, 1, POLLIN);
        while (!stop_) {
            if (poll(&fd, 1, 50) <= 0) continue;
            for (;;) {
                snd_seq_event_t* event = nullptr;
                const int result = snd_seq_event_input(seq_, &event);
                if (result == -ENOSPC) {
                    ++overflows;
                    continue;
                }
                if (result < 0 || event == nullptr) break;
                if (event->type != SND_SEQ_EVENT_SYSEX) continue;
                bytes += event->data.ext.len;
                last = Clock::now().time_since_epoch().count();
            }
        }
    }

    snd_seq_t* seq_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Waits until the counter has the whole stream or has stopped growing for a second; the
// seconds from start to its last byte.
double countedSeconds(Counter& counter, std::size_t size, Clock::time_point start) {
    std::size_t seen = 0;
    auto lastChange = Clock::now();
    while (counter.bytes < size && Clock::now() - lastChange < 1s) {
        std::this_thread::sleep_for(1ms);
        if (counter.bytes != seen) {
            seen = counter.bytes;
            lastChange = Clock::now();
        }
    }
    return seconds(Clock::time_point(Clock::duration(counter.last.load())) - start);
}

// The core on the ALSA driver and the scripted window system, both its devices set to one port.
struct Pelk {
    pelk::sim::ScriptedWindows windows;
    pelk::alsa::AlsaMidi midi{windows};
    pelk::sim::MemoryRegistry registry;
    pelk::sim::SimMemory memory;
    pelk::App app{midi, windows, registry, memory, "/tmp"};

    bool start(const std::string& device, std::int16_t speedIndex) {
        std::optional<std::int16_t> out;
        std::optional<std::int16_t> in;
        for (unsigned i = 0; i < midi.midiOutGetNumDevs(); ++i) {
            pelk::midi::MidiOutCaps caps;
            if (midi.midiOutGetDevCaps(i, caps) == 0 && device == caps.szPname) out = static_cast<std::int16_t>(i);
        }
        for (unsigned i = 0; i < midi.midiInGetNumDevs(); ++i) {
            pelk::midi::MidiInCaps caps;
            if (midi.midiInGetDevCaps(i, caps) == 0 && device == caps.szPname) in = static_cast<std::int16_t>(i);
        }
        if (!out || !in) {
            std::printf("  no device named %s among:", device.c_str());
            for (unsigned i = 0; i < midi.midiInGetNumDevs(); ++i) {
                pelk::midi::MidiInCaps caps;
                midi.midiInGetDevCaps(i, caps);
                std::printf(" \"%s\"", caps.szPname);
            }
            std::puts("");
            return false;
        }
        const std::string key(pelk::kSettingsKey);
        registry.put(key, "Default Out", pelk::REG_BINARY, littleEndian(*out));
        registry.put(key, "Default In", pelk::REG_BINARY, littleEndian(*in));
        registry.put(key, "Default Speed", pelk::REG_BINARY, littleEndian(speedIndex));
        pelk::winMain(app, 1);
        return windows.mainWindowExists();
    }

    // Dispatches until done() holds, or until nothing has changed for the idle time.
    template <typename Done, typename Progress>
    void pumpUntil(Done done, Progress progress, Clock::duration idle) {
        auto seen = progress();
        auto lastChange = Clock::now();
        while (!done() && Clock::now() - lastChange < idle) {
            if (windows.pump() == 0) windows.waitForMessage(Clock::now() + 10ms);
            if (progress() != seen) {
                seen = progress();
                lastChange = Clock::now();
            }
        }
    }


    static Bytes littleEndian(std::int16_t value) {
        const auto bits = static_cast<std::uint16_t>(value);
        return {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)};
    }
};

struct CaptureResult {
    double seconds = 0;
    std::size_t bytes = 0;
    bool exact = false;
    std::size_t errorBoxes = 0;
};

// Starts the core on the device, runs send(), and pumps until the core offers to save the
// capture or the input stalls. The core clears its capture once the save dialog has been
// answered, so what it captured is read back from the file it saved.
template <typename Send>
CaptureResult captureWithPelk(const std::string& device, const Bytes& stream, Send send) {
    Pelk pelk;
    const auto saved = std::filesystem::temp_directory_path() / "pelk-bench-capture.syx";
    std::filesystem::remove(saved);
    pelk.windows.scriptSaveFile(saved.string());
    CaptureResult result;
    if (!pelk.start(device, 2)) {
        std::puts("  Pelk could not open the device");
        return result;
    }
    std::this_thread::sleep_for(100ms);
    pelk.windows.pump();
    auto& state = pelk.app.state;
    // Armed as a request arms it, the stream's last 0xF7 ends the capture at once.
    state.capture.expectedBytes = static_cast<std::int32_t>(stream.size());
    const auto start = Clock::now();
    std::thread sender(send);
    pelk.pumpUntil([&] { return !pelk.windows.fileDialogs().empty(); }, [&] { return state.capture.bytesReceived; }, 2s);
    result.seconds = seconds(Clock::now() - start);
    sender.join();
    pelk.windows.pump();
    std::ifstream file(saved, std::ios::binary);
    const Bytes captured{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    result.bytes = pelk.windows.fileDialogs().empty() ? static_cast<std::size_t>(state.capture.bytesReceived) : captured.size();
    result.exact = captured == stream;
    for (const auto& box : pelk.windows.boxes()) result.errorBoxes += box.caption == "MIDI Input Error" ? 1 : 0;
    return result;
}

void report(const char* what, const CaptureResult& pelk, double counted, std::size_t countedBytes,
            std::size_t size) {
    std::printf("%s\n", what);
    std::printf("  counting client: %zu of %zu bytes in %.3f s (%.2f MB/s)\n", countedBytes, size, counted,
                static_cast<double>(countedBytes) / counted / 1e6);
    std::printf("  Pelk:            %zu of %zu bytes in %.3f s (%.2f MB/s), %zu lost, byte-exact %s, "
                "\"MIDI Input Error\" boxes %zu\n",
                pelk.bytes, size, pelk.seconds, static_cast<double>(pelk.bytes) / pelk.seconds / 1e6,
                size - pelk.bytes, pelk.exact ? "yes" : "no", pelk.errorBoxes);
    std::printf("  throughput ratio Pelk / counting client: %.2f\n", counted / pelk.seconds);
}

void captureFromClient() {
    const Bytes stream = sysex(kStreamBytes);
    Sender sender;
    std::size_t refusals = 0;
    double counted = 0;
    std::size_t countedBytes = 0;
    {
        Counter counter(kSenderName);
        std::this_thread::sleep_for(100ms);
        const auto start = Clock::now();
        refusals = sender.send(stream);
        counted = countedSeconds(counter, stream.size(), start);
        countedBytes = counter.bytes;
    }
    std::printf("(the counting client's sender waited for room %zu times)\n", refusals);
    const CaptureResult pelk =
        captureWithPelk(kSenderName, stream, [&] { refusals = sender.send(stream); });
    report("Capture of 1 MiB from a sequencer client sending as fast as the sequencer takes it:", pelk, counted,
           countedBytes, stream.size());
    std::printf("  (Pelk's sender waited for room %zu times)\n", refusals);
}

void captureFromAmidi(const std::filesystem::path& folder) {
    const Bytes stream = sysex(kStreamBytes);
    const auto path = folder / "stream.syx";
    writeFile(path, stream);
    double counted = 0;
    std::size_t countedBytes = 0;
    {
        Counter counter(kVirtualPort);
        std::this_thread::sleep_for(100ms);
        const auto start = Clock::now();
        runProgram({"amidi", "-p", kRawDevice, "-s", path.string()});
        counted = countedSeconds(counter, stream.size(), start);
        countedBytes = counter.bytes;
    }
    const CaptureResult pelk = captureWithPelk(
        kVirtualDevice, stream, [&] { runProgram({"amidi", "-p", kRawDevice, "-s", path.string()}); });
    report("Capture of 1 MiB written with amidi -s into the virtual raw MIDI device:", pelk, counted,
           countedBytes, stream.size());
}

// Reads the virtual raw MIDI device: what the sequencer port passes on comes out here.
class RawReader {
public:
    RawReader() {
        snd_rawmidi_open(&in_, nullptr, kRawDevice, SND_RAWMIDI_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~RawReader() {
        stop_ = true;
        thread_.join();
        if (in_ != nullptr) snd_rawmidi_close(in_);
    }
    bool waitFor(std::size_t size, Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        while (count_ < size && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return count_ >= size;
    }
    Bytes bytes() {
        std::lock_guard held(lock_);
        return bytes_;
    }

private:
    void run() {
        if (in_ == nullptr) return;
        std::vector<pollfd> fds(static_cast<std::size_t>(snd_rawmidi_poll_descriptors_count(in_)));
        snd_rawmidi_poll_descriptors(in_, fds.data(), static_cast<unsigned>(fds.size()));
        std::uint8_t buffer[4096];
        while (!stop_) {
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (;;) {
                const ssize_t size = snd_rawmidi_read(in_, buffer, sizeof buffer);
                if (size <= 0) break;
                std::lock_guard held(lock_);
                for (ssize_t i = 0; i < size; ++i)
                    if (buffer[i] < 0xF8) bytes_.push_back(buffer[i]);
                count_ = bytes_.size();
            }
        }
    }

    snd_rawmidi_t* in_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    Bytes bytes_;
    std::atomic<std::size_t> count_{0};
};

void transmission(const std::filesystem::path& folder) {
    const Bytes file = fileOf(kFileBytes);
    const auto path = folder / "file.syx";
    writeFile(path, file);
    const double wire = static_cast<double>(file.size()) * 320e-6;
    std::printf("Transmission of a %zu-byte file (cable time %.2f s) into %s:\n", file.size(), wire, kVirtualPort);
    for (std::size_t speed = 0; speed < pelk::SpeedTable.size(); ++speed) {
        RawReader reader;
        Pelk pelk;
        if (!pelk.start(kVirtualDevice, static_cast<std::int16_t>(speed))) {
            std::puts("  Pelk could not open the virtual port");
            return;
        }
        pelk.windows.scriptOpenFile(path.string());
        const auto start = Clock::now();
        pelk.windows.chooseMenuCommand(pelk::kCommandTransmit);
        auto& state = pelk.app.state;
        pelk.pumpUntil([&] { return !state.ports.output.inFlight && state.transmit.bytesSent >= static_cast<std::int32_t>(file.size()); },
                       [&] { return state.transmit.bytesSent; }, 30s);  // the whole file is one chunk at the last speed
        const double taken = seconds(Clock::now() - start);
        const bool arrived = reader.waitFor(file.size(), 5s);
        const Bytes got = reader.bytes();
        std::printf("  speed %zu (chunk %d): %.3f s, %.4f times the cable time, %zu of %zu bytes arrived%s\n",
                    speed, pelk::SpeedTable[speed], taken, taken / wire, got.size(), file.size(),
                    arrived && got == file ? ", byte-exact" : ", NOT byte-exact");
    }
    Counter counter(kVirtualPort);
    std::this_thread::sleep_for(100ms);
    const auto start = Clock::now();
    const int status = runProgram({"amidi", "-p", kRawDevice, "-s", path.string()});
    const double sent = seconds(Clock::now() - start);
    const double counted = countedSeconds(counter, file.size(), start);
    std::printf("  amidi -s (status %d): written in %.3f s, %.4f times the cable time; the counting client had "
                "%zu of %zu bytes after %.3f s%s\n",
                status, sent, sent / wire, counter.bytes.load(), file.size(), counted,
                counter.bytes == file.size() ? " (all)" : " (NOT all)");
}

}  // namespace

// With no argument runs every part; otherwise the parts named: client, amidi, transmit.
int main(int argc, char** argv) {
    const std::vector<std::string> parts(argv + 1, argv + argc);
    const auto wanted = [&](const std::string& part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    if (!pelk::alsa::alsaSequencerAvailable()) {
        std::puts("no ALSA sequencer: run this inside tests/integration/alsa-vm/run-in-vm.sh");
        return 0;
    }
    const auto folder = std::filesystem::temp_directory_path() / "pelk-bench-alsa";
    std::filesystem::create_directories(folder);
    if (wanted("client")) captureFromClient();
    if (wanted("amidi")) captureFromAmidi(folder);
    if (wanted("transmit")) transmission(folder);
    std::filesystem::remove_all(folder);
    return 0;
}
