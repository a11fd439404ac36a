// Pelk and pelk-instrument as two clients of a real kernel ALSA sequencer (run inside the virtual
// machine by run-in-vm.sh): the core with the ALSA driver and a scripted window system asks for
// dumps and saves them, and sends files at every speed; the instrument answers and records.

#include <gtest/gtest.h>
#include <alsa/asoundlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "instrument/VirtualInstrument.h"
#include "platform/alsa/AlsaMidi.h"
#include "platform/alsa/SequencerSender.h"
#include "support/MemoryRegistry.h"
#include "support/Files.h"
#include "support/ScriptedWindows.h"
#include "support/WakingQueue.h"
#include "transmit/Transmission.h"

extern char** environ;
// refuse_sends.cpp: the sequencer refuses SysEx events after PELK_REFUSE_SYSEX_AFTER of them.
extern "C" void pelkRefuseSendsRestart();

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kInstrumentName = "Pelk Instrument";

using pelk::test_support::readFile;
using pelk::test_support::writeFile;

// Without the real-time bytes (Pelk's MIDI Reset at start-up among them).
Bytes withoutRealTime(Bytes bytes) {
    std::erase_if(bytes, [](std::uint8_t byte) { return byte >= 0xF8; });
    return bytes;
}

// What the instrument answers to request, computed here from the same library.
Bytes expectedDump(const Bytes& request) {
    const std::optional<pelk::instrument::Request> parsed = pelk::instrument::parseRequest(request);
    Bytes dump;
    if (!parsed) return dump;
    for (const Bytes& message : pelk::instrument::dumpFor(*parsed, request)) {
        dump.insert(dump.end(), message.begin(), message.end());
    }
    return dump;
}

// pelk-instrument as a child process with its recordings in a folder of its own.
class InstrumentProcess {
public:
    explicit InstrumentProcess(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
    }
    ~InstrumentProcess() { stop(); }

    // Starts it with the extra arguments and waits for its ready line.
    bool start(std::vector<std::string> extra) {
        int out[2];
        if (::pipe(out) != 0) return false;
        std::vector<std::string> args = {
            PELK_INSTRUMENT_PATH,        "--record",        (folder_ / "received").string(), "--record-sent",
            (folder_ / "sent").string(), "--record-pieces", (folder_ / "pieces").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int status = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (status != 0) {
            ::close(out[0]);
            pid_ = -1;
            return false;
        }
        std::string line;
        pollfd fd{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&fd, 1, 10000) > 0) {
            char buffer[256];
            const ssize_t size = ::read(out[0], buffer, sizeof buffer);
            if (size <= 0) break;
            line.append(buffer, static_cast<std::size_t>(size));
        }
        ::close(out[0]);
        return line.rfind("ready ", 0) == 0;
    }

    // True once it has ended by itself.
    bool exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

    // Asks it to write its recordings and end.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }

    int exitStatus() const { return exitStatus_; }
    Bytes received() const { return readFile(folder_ / "received"); }
    Bytes sent() const { return readFile(folder_ / "sent"); }
    std::vector<std::size_t> pieces() const {
        std::ifstream file(folder_ / "pieces");
        std::vector<std::size_t> sizes;
        for (std::size_t size = 0; file >> size;) sizes.push_back(size);
        return sizes;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
    int exitStatus_ = -1;
};

// The core on the ALSA driver and the scripted window system, its devices pointed at the instrument.
struct Pelk {
    pelk::sim::ScriptedWindows windows;
    pelk::sim::WakingQueue queue{windows};
    pelk::alsa::AlsaMidi midi{queue};
    pelk::sim::MemoryRegistry registry;
    pelk::sim::SimMemory memory;
    pelk::App app{midi, windows, registry, memory, "/tmp"};

    // Points the settings at the named devices and starts the program; false when a device is missing.
    bool start(std::int16_t speedIndex, const std::string& outName = kInstrumentName,
               const std::string& inName = kInstrumentName) {
        const std::optional<std::int16_t> out = outputDevice(outName);
        const std::optional<std::int16_t> in = inputDevice(inName);
        if (!out || !in) return false;
        const std::string key(pelk::kSettingsKey);
        registry.put(key, "Default Out", pelk::REG_BINARY, littleEndian(*out));
        registry.put(key, "Default In", pelk::REG_BINARY, littleEndian(*in));
        registry.put(key, "Default Speed", pelk::REG_BINARY, littleEndian(speedIndex));
        pelk::winMain(app, 1);
        return windows.mainWindowExists();
    }

    // Dispatches notifications until done() holds or the timeout passes.
    template <typename Done>
    bool pumpUntil(Done done, std::chrono::milliseconds timeout) {
        const Clock::time_point deadline = Clock::now() + timeout;
        for (;;) {
            windows.pump();
            if (done()) return true;
            if (Clock::now() >= deadline) return false;
            queue.waitUntil(std::min(deadline, Clock::now() + 100ms));
        }
    }

    std::optional<std::int16_t> outputDevice(const std::string& name) {
        for (unsigned device = 0; device < midi.midiOutGetNumDevs(); ++device) {
            pelk::midi::MidiOutCaps caps;
            if (midi.midiOutGetDevCaps(device, caps) == 0 && name == caps.szPname) return device;
        }
        return std::nullopt;
    }

    std::optional<std::int16_t> inputDevice(const std::string& name) {
        for (unsigned device = 0; device < midi.midiInGetNumDevs(); ++device) {
            pelk::midi::MidiInCaps caps;
            if (midi.midiInGetDevCaps(device, caps) == 0 && name == caps.szPname) return device;
        }
        return std::nullopt;
    }

    static std::vector<std::uint8_t> littleEndian(std::int16_t value) {
        const auto bits = static_cast<std::uint16_t>(value);
        return {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)};
    }
};

// The message boxes Pelk showed, for a failure's explanation.
std::string boxesShown(Pelk& pelk) {
    std::string text;
    for (const pelk::sim::BoxRecord& box : pelk.windows.boxes())
        text += "; box \"" + box.caption + "\": " + box.text;
    return text;
}

class AlsaEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }

    fs::path folder_;
};

struct DumpCase {
    std::string name;
    unsigned command;
    std::optional<std::string> channel;  // typed into the channel dialog; nothing: the row has no dialog
    Bytes request;
    std::size_t replySize;
    std::string pace;
};

void PrintTo(const DumpCase& c, std::ostream* out) { *out << c.name << " at " << c.pace << " pace"; }

class AlsaDumps : public AlsaEndToEnd, public ::testing::WithParamInterface<DumpCase> {};

// The saved capture is byte for byte what the instrument sent, and the instrument got the exact request.
TEST_P(AlsaDumps, TheSavedCaptureIsWhatTheInstrumentSent) {
    const DumpCase& c = GetParam();
    InstrumentProcess instrument(folder_ / "instrument");
    ASSERT_TRUE(instrument.start({"--pace", c.pace, "--quiet"}));
    Pelk pelk;
    ASSERT_TRUE(pelk.start(2));

    const fs::path capture = folder_ / "capture.syx";
    if (c.channel) {
        pelk.windows.scriptDialog([&](pelk::sim::DialogSession& dialog) {
            dialog.type(1017, *c.channel);
            dialog.ok();
        });
    }
    pelk.windows.scriptSaveFile(capture.string());
    const Clock::time_point start = Clock::now();
    pelk.windows.chooseMenuCommand(c.command);
    const auto wire =
        std::chrono::duration_cast<std::chrono::milliseconds>(pelk::instrument::wireTime(c.replySize));
    const std::chrono::milliseconds timeout = c.pace == "wire" ? wire * 3 / 2 + 10s : 15s;
    ASSERT_TRUE(pelk.pumpUntil([&] { return !pelk.windows.fileDialogs().empty(); }, timeout))
        << "no save dialog; " << pelk.app.state.capture.bytesReceived << " bytes received" << boxesShown(pelk);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << c.name << ": " << c.replySize << " bytes at " << c.pace << " pace in " << seconds << " s\n";

    instrument.stop();
    EXPECT_EQ(instrument.exitStatus(), 0);
    EXPECT_EQ(withoutRealTime(instrument.received()), c.request);
    const Bytes saved = readFile(capture);
    EXPECT_EQ(saved.size(), c.replySize);
    EXPECT_TRUE(saved == instrument.sent()) << "the capture differs from what the instrument sent";
    EXPECT_TRUE(saved == expectedDump(c.request)) << "the capture differs from the instrument's dump";
    EXPECT_TRUE(pelk.windows.boxes().empty()) << boxesShown(pelk);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AlsaDumps,
    ::testing::Values(
        DumpCase{"ProphecyAllData", 40017, "3", {0xF0, 0x42, 0x32, 0x41, 0x0F, 0x00, 0xF7}, 80390, "wire"},
        DumpCase{
            "ProphecyAllDataFast", 40017, "3", {0xF0, 0x42, 0x32, 0x41, 0x0F, 0x00, 0xF7}, 80390, "fast"},
        DumpCase{"Dp2AllData", 40049, "2", {0xF0, 0x0F, 0x40, 0x02, 0x01, 0x14, 0xF7}, 46895, "fast"},
        DumpCase{
            "Matrix6AllData", 40020, std::nullopt, {0xF0, 0x10, 0x06, 0x04, 0x00, 0x00, 0xF7}, 30404, "wire"},
        DumpCase{"WavestationSystemSetup", 40060, "16", {0xF0, 0x42, 0x3F, 0x28, 0x0E, 0xF7}, 75, "wire"}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

// The instrument's port goes away while Pelk is idle (its client ends, as a USB interface
// unplugged does) and comes again: the status bar says so each time, a request in between gets a
// box naming the port, and the next request is answered and saved with no MIDI Setup.
TEST_F(AlsaEndToEnd, APortThatGoesAndComesBackIsReconnected) {
    const std::string gone = std::string("MIDI Out: ") + kInstrumentName + " and MIDI In: " + kInstrumentName +
                             " are gone; Pelk reconnects when they return";
    const std::string back =
        std::string("MIDI Out: ") + kInstrumentName + " and MIDI In: " + kInstrumentName + " are back";
    const Bytes request = {0xF0, 0x10, 0x06, 0x04, 0x00, 0x00, 0xF7};
    auto first = std::make_unique<InstrumentProcess>(folder_ / "first");
    ASSERT_TRUE(first->start({"--quiet"}));
    Pelk pelk;
    ASSERT_TRUE(pelk.start(2));

    first->stop();
    ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.windows.statusPart(1) == gone; }, 10s))
        << pelk.windows.statusPart(1) << boxesShown(pelk);
    EXPECT_TRUE(pelk.windows.boxes().empty()) << boxesShown(pelk);
    pelk.windows.chooseMenuCommand(40020);
    pelk.windows.pump();
    ASSERT_EQ(pelk.windows.boxes().size(), 1u);
    EXPECT_EQ(pelk.windows.boxes().front().text, std::string("The MIDI output \"") + kInstrumentName +
                                                     "\" has gone away. Pelk will reconnect to it when it returns.");

    InstrumentProcess second(folder_ / "second");
    ASSERT_TRUE(second.start({"--quiet"}));
    ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.windows.statusPart(1) == back; }, 10s))
        << pelk.windows.statusPart(1) << boxesShown(pelk);

    const fs::path capture = folder_ / "capture.syx";
    pelk.windows.scriptSaveFile(capture.string());
    pelk.windows.chooseMenuCommand(40020);
    ASSERT_TRUE(pelk.pumpUntil([&] { return !pelk.windows.fileDialogs().empty(); }, 30s))
        << "no save dialog; " << pelk.app.state.capture.bytesReceived << " bytes received" << boxesShown(pelk);
    second.stop();
    EXPECT_EQ(withoutRealTime(second.received()), request);
    EXPECT_TRUE(readFile(capture) == expectedDump(request)) << "the capture differs from the instrument's dump";
    EXPECT_EQ(pelk.windows.boxes().size(), 1u) << boxesShown(pelk);
    EXPECT_TRUE(pelk.windows.dialogs().empty()) << "no MIDI Setup";
}

// A file of several dumps, one of them a single message of more than 16 kB.
Bytes transmitFile(std::size_t bigMessage) {
    Bytes file;
    for (const Bytes& request :
         {Bytes{0xF0, 0x43, 0x20, 0x7E, 0x4C, 0x4D, 0x20, 0x20, 0x38, 0x39, 0x37, 0x36, 0x50, 0x4D, 0xF7},
          Bytes{0xF0, 0x10, 0x06, 0x04, 0x02, 0x05, 0xF7}}) {
        const Bytes dump = expectedDump(request);
        file.insert(file.end(), dump.begin(), dump.end());
    }
    if (bigMessage > 0) {
        Bytes big(bigMessage);
        big.front() = 0xF0;
        big[1] = 0x7D;
        for (std::size_t i = 2; i + 1 < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 37) & 0x7F);
        big.back() = 0xF7;
        file.insert(file.end(), big.begin(), big.end());
    }
    return file;
}

// The pieces a chunk of size bytes goes out in: SysEx events of at most 256 bytes.
std::vector<std::size_t> expectedPieces(std::size_t fileSize, std::size_t chunk) {
    std::vector<std::size_t> pieces;
    if (chunk == 0) chunk = fileSize;
    for (std::size_t at = 0; at < fileSize; at += chunk) {
        std::size_t left = std::min(chunk, fileSize - at);
        for (; left > 256; left -= 256) pieces.push_back(256);
        pieces.push_back(left);
    }
    return pieces;
}

class AlsaTransmission : public AlsaEndToEnd, public ::testing::WithParamInterface<int> {};

// At every speed the file arrives byte for byte, in the pieces its chunk size implies.
TEST_P(AlsaTransmission, AFileArrivesByteExact) {
    const int speed = GetParam();
    const std::size_t chunk = static_cast<std::size_t>(pelk::SpeedTable[static_cast<std::size_t>(speed)]);
    // The whole-file speed also carries a single message of more than 16 kB.
    const Bytes file = transmitFile(chunk == 0 ? 20000 : 0);
    const fs::path path = folder_ / "file.syx";
    writeFile(path, file);

    InstrumentProcess instrument(folder_ / "instrument");
    ASSERT_TRUE(instrument.start({"--quiet", "--until-received", std::to_string(file.size())}));
    Pelk pelk;
    ASSERT_TRUE(pelk.start(static_cast<std::int16_t>(speed)));
    pelk.windows.scriptOpenFile(path.string());
    const Clock::time_point start = Clock::now();
    pelk.windows.chooseMenuCommand(pelk::kCommandTransmit);
    const auto timeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(pelk::instrument::wireTime(file.size()) * 2) +
        20s;
    ASSERT_TRUE(pelk.pumpUntil([&] { return instrument.exited(); }, timeout))
        << "the instrument did not receive the whole file";
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double ideal = std::chrono::duration<double>(pelk::instrument::wireTime(file.size())).count();
    std::cout << "speed " << speed << " (chunk " << chunk << "): " << file.size() << " bytes in " << seconds
              << " s, " << seconds / ideal << " times the wire time\n";
    pelk.pumpUntil([&] { return !pelk.app.state.ports.output.inFlight; }, 5s);

    EXPECT_EQ(instrument.exitStatus(), 0);
    const Bytes received = withoutRealTime(instrument.received());
    EXPECT_EQ(received.size(), file.size());
    EXPECT_TRUE(received == file) << "the file arrived changed";
    EXPECT_EQ(instrument.pieces(), expectedPieces(file.size(), chunk));
    EXPECT_TRUE(pelk.windows.boxes().empty()) << boxesShown(pelk);
}

INSTANTIATE_TEST_SUITE_P(EverySpeed, AlsaTransmission, ::testing::Range(0, 7));

// A sequencer client that sends SysEx as fast as the kernel takes its events: either waiting for
// its readers' room before each one, or never looking, as a device behind a kernel client does
// (what outruns a reader is then lost in the kernel).
class Flooder {
public:
    static constexpr const char* kName = "Pelk Flooder";
    Flooder() {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, kName);
        port_ = snd_seq_create_simple_port(seq_, kName, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    ~Flooder() { leave(); }
    bool ready() const { return seq_ != nullptr && port_ >= 0; }
    // Its client ends, as a device unplugged: the sequencer tells its readers after the events sent.
    void leave() {
        if (seq_ != nullptr) snd_seq_close(seq_);
        seq_ = nullptr;
    }
    // Returns how often it waited for room.
    std::size_t send(const Bytes& bytes, bool waitForRoom) {
        std::size_t waits = 0;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t size = std::min<std::size_t>(256, bytes.size() - at);
            if (waitForRoom && !pelk::alsa::receiversHaveRoom(seq_, port_, size)) {
                ++waits;
                std::this_thread::sleep_for(1ms);
                continue;
            }
            pelk::alsa::sendSysExDirect(seq_, port_, std::span(bytes).subspan(at, size));
            at += size;
        }
        return waits;
    }

private:
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
};

// Keeps the driver's notifications for the test to look at.
class RecordingQueue final : public pelk::MessageQueue {
public:
    void postMessage(pelk::WindowHandle, unsigned message, pelk::WParam, pelk::LParam lParam) override {
        std::lock_guard lock(mutex_);
        posted_.emplace_back(message, pelk::midi::headerFromLParam(lParam));
    }
    std::vector<std::pair<unsigned, pelk::midi::MidiHeader*>> posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<unsigned, pelk::midi::MidiHeader*>> posted_;
};

// The ALSA driver's input port on the flooder, with buffers that come only when the test says.
class AlsaHeldInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(flooder.ready());
        std::optional<std::uint32_t> device;
        for (unsigned i = 0; i < midi.midiInGetNumDevs(); ++i) {
            pelk::midi::MidiInCaps caps;
            if (midi.midiInGetDevCaps(i, caps) == 0 && std::string(caps.szPname) == Flooder::kName) device = i;
        }
        ASSERT_TRUE(device);
        ASSERT_EQ(midi.midiInOpen(in, *device, 1), pelk::midi::MMSYSERR_NOERROR);
        opened = true;
        for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i % 0x7F);
        stream.front() = 0xF0;
        stream.back() = 0xF7;
    }
    void TearDown() override {
        if (!opened) return;
        midi.midiInReset(in);
        for (auto& header : headers) midi.midiInUnprepareHeader(in, header);
        EXPECT_EQ(midi.midiInClose(in), pelk::midi::MMSYSERR_NOERROR);
    }

    // Queues buffers for the whole stream, starts, and waits until none has come back for 500 ms.
    void takeEverything() {
        blocks.assign(stream.size() / 256 + 64, Bytes(256));
        headers.resize(blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            headers[i].lpData = blocks[i].data();
            headers[i].dwBufferLength = 256;
            ASSERT_EQ(midi.midiInPrepareHeader(in, headers[i]), pelk::midi::MMSYSERR_NOERROR);
            ASSERT_EQ(midi.midiInAddBuffer(in, headers[i]), pelk::midi::MMSYSERR_NOERROR);
        }
        ASSERT_EQ(midi.midiInStart(in), pelk::midi::MMSYSERR_NOERROR);
        std::size_t seen = 0;
        for (auto last = Clock::now(); Clock::now() - last < 500ms; std::this_thread::sleep_for(10ms)) {
            if (queue.posted().size() != seen) {
                seen = queue.posted().size();
                last = Clock::now();
            }
        }
    }

    // The bytes of the returned buffers up to and including the first that reports a loss.
    Bytes bytesBeforeALoss(bool& lost) {
        Bytes bytes;
        lost = false;
        for (const auto& [message, header] : queue.posted()) {
            if (message != pelk::MM_MIM_LONGDATA && message != pelk::MM_MIM_LONGERROR) continue;
            bytes.insert(bytes.end(), header->lpData, header->lpData + header->dwBytesRecorded);
            if (message == pelk::MM_MIM_LONGERROR) {
                lost = true;
                break;
            }
        }
        return bytes;
    }

    Flooder flooder;
    RecordingQueue queue;
    pelk::alsa::AlsaMidi midi{queue};
    pelk::midi::MidiInHandle in{};
    bool opened = false;
    Bytes stream = Bytes(512 * 1024);  // far more than the driver and the kernel hold together
    std::deque<Bytes> blocks;
    std::deque<pelk::midi::MidiHeader> headers;
};

// What the buffers cannot take is held back, not dropped: a sender that waits for room loses
// nothing while no buffer is queued, and all of it arrives once buffers come.
TEST_F(AlsaHeldInput, NothingIsLostWhileTheBuffersComeLate) {
    std::size_t waits = 0;
    std::thread sender([&] { waits = flooder.send(stream, true); });
    std::this_thread::sleep_for(500ms);
    takeEverything();
    sender.join();
    std::this_thread::sleep_for(200ms);

    EXPECT_GT(waits, 0u) << "the sender never had to wait, so nothing was held back";
    bool lost = false;
    const Bytes arrived = bytesBeforeALoss(lost);
    EXPECT_FALSE(lost);
    EXPECT_TRUE(arrived == stream) << arrived.size() << " of " << stream.size() << " bytes arrived";
}

// The sender sends a dump and leaves while no buffer is queued: the news of its leaving is read
// while bytes read before it wait for room. Every one of them comes back before the loss is told.
TEST_F(AlsaHeldInput, EveryByteSentBeforeTheSenderLeftComesBackBeforeTheLoss) {
    Bytes dump(100 * 1024);  // more than the port holds while no buffer is queued
    for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<std::uint8_t>((i * 7) % 0x7F);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    flooder.send(dump, true);
    flooder.leave();
    std::this_thread::sleep_for(300ms);
    takeEverything();

    Bytes before;
    std::size_t returned = 0;
    bool told = false;
    for (const auto& [message, header] : queue.posted()) {
        if (message == pelk::MM_MIDI_LOST) told = true;
        if (message != pelk::MM_MIM_LONGDATA && message != pelk::MM_MIM_LONGERROR) continue;
        returned += header->dwBytesRecorded;
        if (!told) before.insert(before.end(), header->lpData, header->lpData + header->dwBytesRecorded);
    }
    EXPECT_TRUE(told) << "the sender's leaving was not told";
    EXPECT_EQ(returned, dump.size()) << "bytes were dropped";
    EXPECT_TRUE(before == dump) << before.size() << " of " << dump.size() << " bytes came back before the loss";
}

// Once the kernel's pool behind the driver overflows, the buffer at the loss says so, and what
// came before it is the stream's beginning, byte for byte.
TEST_F(AlsaHeldInput, AnOverflowInTheKernelComesBackAtItsPlace) {
    flooder.send(stream, false);
    std::this_thread::sleep_for(300ms);
    takeEverything();

    bool lost = false;
    const Bytes before = bytesBeforeALoss(lost);
    EXPECT_TRUE(lost) << "the kernel's overflow was not reported";
    ASSERT_LE(before.size(), stream.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), stream.begin())) << "what arrived before the loss differs";
}

// Pelk's output goes to the instrument and its input comes from another client. The instrument
// leaves and returns: meanwhile only the output is gone and a dump from the other client is
// taken in all the same; once it returns the output is back and carries a file.
TEST_F(AlsaEndToEnd, OnePortGoesAndComesBackWhileTheOtherStays) {
    Flooder source;
    ASSERT_TRUE(source.ready());
    auto first = std::make_unique<InstrumentProcess>(folder_ / "first");
    ASSERT_TRUE(first->start({"--quiet"}));
    Pelk pelk;
    ASSERT_TRUE(pelk.start(2, kInstrumentName, Flooder::kName));

    first->stop();
    const std::string gone = std::string("MIDI Out: ") + kInstrumentName + " is gone; Pelk reconnects when it returns";
    ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.windows.statusPart(1) == gone; }, 10s))
        << pelk.windows.statusPart(1) << boxesShown(pelk);
    const Bytes dump = expectedDump({0xF0, 0x10, 0x06, 0x04, 0x03, 0x00, 0xF7});
    ASSERT_FALSE(dump.empty());
    source.send(dump, true);
    EXPECT_TRUE(pelk.pumpUntil(
        [&] { return pelk.app.state.capture.bytesReceived == static_cast<std::int32_t>(dump.size()); }, 10s))
        << "the input took " << pelk.app.state.capture.bytesReceived << " of " << dump.size() << " bytes";

    const Bytes file = transmitFile(0);
    const fs::path path = folder_ / "file.syx";
    writeFile(path, file);
    InstrumentProcess second(folder_ / "second");
    ASSERT_TRUE(second.start({"--quiet", "--until-received", std::to_string(file.size())}));
    const std::string back = std::string("MIDI Out: ") + kInstrumentName + " is back";
    ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.windows.statusPart(1) == back; }, 10s))
        << pelk.windows.statusPart(1) << boxesShown(pelk);
    pelk.windows.scriptOpenFile(path.string());
    pelk.windows.chooseMenuCommand(pelk::kCommandTransmit);
    ASSERT_TRUE(pelk.pumpUntil([&] { return second.exited(); }, 30s)) << "the file did not arrive" << boxesShown(pelk);
    EXPECT_TRUE(withoutRealTime(second.received()) == file) << "the file arrived changed";
    EXPECT_TRUE(pelk.windows.boxes().empty()) << boxesShown(pelk);
}

// Two instruments of one name: Pelk's ports are on the second, which leaves and returns as a
// client with a new number. Its name is the same, so it is found again and answers a request.
TEST_F(AlsaEndToEnd, APortWhoseNameOthersShareIsFoundAgainWhenItReturns) {
    const std::string name = std::string(kInstrumentName) + ": " + kInstrumentName + " (2)";
    InstrumentProcess one(folder_ / "one");
    ASSERT_TRUE(one.start({"--quiet"}));
    auto two = std::make_unique<InstrumentProcess>(folder_ / "two");
    ASSERT_TRUE(two->start({"--quiet"}));
    Pelk pelk;
    ASSERT_TRUE(pelk.start(2, name, name)) << "no device is named " << name;

    two->stop();
    const std::string gone = "MIDI Out: " + name + " and MIDI In: " + name + " are gone; Pelk reconnects when they return";
    ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.windows.statusPart(1) == gone; }, 10s))
        << pelk.windows.statusPart(1) << boxesShown(pelk);
    InstrumentProcess three(folder_ / "three");
    ASSERT_TRUE(three.start({"--quiet"}));
    const std::string back = "MIDI Out: " + name + " and MIDI In: " + name + " are back";
    ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.windows.statusPart(1) == back; }, 10s))
        << pelk.windows.statusPart(1) << boxesShown(pelk);

    const Bytes request = {0xF0, 0x10, 0x06, 0x04, 0x00, 0x00, 0xF7};
    const fs::path capture = folder_ / "capture.syx";
    pelk.windows.scriptSaveFile(capture.string());
    pelk.windows.chooseMenuCommand(40020);
    ASSERT_TRUE(pelk.pumpUntil([&] { return !pelk.windows.fileDialogs().empty(); }, 30s))
        << "no save dialog; " << pelk.app.state.capture.bytesReceived << " bytes received" << boxesShown(pelk);
    three.stop();
    one.stop();
    EXPECT_EQ(withoutRealTime(three.received()), request);
    EXPECT_TRUE(withoutRealTime(one.received()).empty()) << "the request went to the other instrument";
    EXPECT_TRUE(readFile(capture) == expectedDump(request)) << "the capture differs from the instrument's dump";
    EXPECT_TRUE(pelk.windows.boxes().empty()) << boxesShown(pelk);
}

// Sets an environment variable for as long as it lives (the refusals of refuse_sends.cpp).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedVariable() { ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

// The sequencer refuses the fourth piece of a file on its way out: the transmission ends there
// with one box in the system's words, and the instrument got the three pieces before it alone.
TEST_F(AlsaEndToEnd, APieceTheSequencerRefusesEndsTheTransmissionWithItsReason) {
    const Bytes file = transmitFile(0);
    const fs::path path = folder_ / "file.syx";
    writeFile(path, file);
    InstrumentProcess instrument(folder_ / "instrument");
    ASSERT_TRUE(instrument.start({"--quiet"}));
    pelkRefuseSendsRestart();
    const ScopedVariable refuse("PELK_REFUSE_SYSEX_AFTER", "3");
    Pelk pelk;
    ASSERT_TRUE(pelk.start(1));  // chunks of 64 bytes, one piece each
    pelk.windows.scriptOpenFile(path.string());
    pelk.windows.chooseMenuCommand(pelk::kCommandTransmit);
    ASSERT_TRUE(pelk.pumpUntil([&] { return !pelk.windows.boxes().empty(); }, 20s))
        << "the refusal was never told; " << pelk.app.state.transmit.bytesSent << " bytes handed over";
    pelk.pumpUntil([&] { return pelk.app.state.transmit.loadedFile.data == nullptr; }, 5s);

    ASSERT_EQ(pelk.windows.boxes().size(), 1u) << boxesShown(pelk);
    EXPECT_EQ(pelk.windows.boxes().front().caption, "MIDI Output Error");
    EXPECT_EQ(pelk.windows.boxes().front().text, "The MIDI system reported an unexpected error: Operation not permitted");
    EXPECT_EQ(pelk.app.state.transmit.loadedFile.data, nullptr) << "the transmission ended";
    instrument.stop();
    EXPECT_TRUE(withoutRealTime(instrument.received()) == Bytes(file.begin(), file.begin() + 3 * 64))
        << withoutRealTime(instrument.received()).size() << " bytes arrived";
}

// Without an event encoder a short message is not sent, and the driver says so in the system's
// words instead of answering success.
TEST_F(AlsaEndToEnd, AShortMessageWithoutAnEncoderFailsWithTheReason) {
    InstrumentProcess instrument(folder_ / "instrument");
    ASSERT_TRUE(instrument.start({"--quiet"}));
    const ScopedVariable refuse("PELK_REFUSE_ENCODER", "1");
    pelk::sim::ScriptedWindows windows;
    pelk::sim::WakingQueue queue{windows};
    pelk::alsa::AlsaMidi midi{queue};
    ASSERT_TRUE(midi.available());
    std::optional<std::uint32_t> device;
    for (unsigned i = 0; i < midi.midiOutGetNumDevs(); ++i) {
        pelk::midi::MidiOutCaps caps;
        if (midi.midiOutGetDevCaps(i, caps) == 0 && std::string(caps.szPname) == kInstrumentName) device = i;
    }
    ASSERT_TRUE(device);
    pelk::midi::MidiOutHandle out = 0;
    ASSERT_EQ(midi.midiOutOpen(out, *device, 1), pelk::midi::MMSYSERR_NOERROR);
    const pelk::midi::MidiStatus status = midi.midiOutShortMsg(out, 0x007F3C90);
    EXPECT_EQ(status, pelk::midi::MMSYSERR_NOMEM);
    char text[pelk::midi::kErrorTextCapacity] = {};
    midi.midiOutGetErrorText(status, text, sizeof text);
    EXPECT_STREQ(text, "There is not enough memory for the MIDI operation: Cannot allocate memory");
    EXPECT_EQ(midi.midiOutClose(out), pelk::midi::MMSYSERR_NOERROR);
    instrument.stop();
    EXPECT_TRUE(instrument.received().empty()) << "nothing was sent";
}

}  // namespace
