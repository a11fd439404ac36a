// pelk-cli as a user runs it, over a private JACK server: a whole instrument backed up from the
// instrument stand-in and sent back byte-exact, `info` on the files, an instrument that never
// answers, and bad arguments.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "JackHarness.h"
#include "support/Files.h"

// Runs pelk-cli as a child process and judges it from outside, by exit status, captured output,
// saved files and the bytes that cross a JACK connection. The main function brings up a scratch
// folder and a private server that the tests share. A test either runs the tool to its end with
// runCli, or starts it as a Background, waits for its connection, feeds it through a JackPeer and
// then collects the result with wait. With PELK_INSTRUMENT defined, StandIn runs a simulated
// instrument as a second process, whose records are read only after it has ended. Environment
// changes meant for a child must come before its spawn, which passes environ on.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The process id in the name keeps two runs of this program on one machine from meeting on the
// same server.
std::string serverName() { return "pelk-cli-test-" + std::to_string(getpid()); }

// The path is worked out once, at the first call, and then stays. A later change of TMPDIR, as one
// test makes for its child, therefore does not move the folder.
fs::path scratch() {
    static const fs::path folder = fs::temp_directory_path() / ("pelk-cli-jack-" + std::to_string(getpid()));
    return folder;
}

// Binary mode and stream-buffer iterators take every byte as it is, including white space and
// zeros. A file that cannot be opened reads as an empty string, so a missing file shows up in the
// caller's comparison and not as an error here.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

[[maybe_unused]] Bytes readBytes(const fs::path& path) {
    const std::string text = readText(path);
    return Bytes(text.begin(), text.end());
}

// The result of one pelk-cli run. A status of -1 means that it did not exit normally, for instance
// because a signal ended it, and for runCli also that it could not be started.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
    // Filled in by runCli, and by the server death test for its own span. Background::wait leaves
    // it at zero.
    Clock::duration took{};
};

// Builds the argument array for posix_spawn out of pointers into the caller's strings. The vector
// passed in must stay alive and unchanged until the spawn has been made, which is why it is taken
// by reference and callers insert the program's path first.
std::vector<char*> argvOf(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

// Runs pelk-cli with these arguments to its end.
Finished runCli(std::vector<std::string> arguments) {
    // The path goes in as argv[0], which is also what posix_spawn executes. It does not search
    // PATH.
    arguments.insert(arguments.begin(), PELK_CLI);
    static int runs = 0;
    // The counter goes up here and is only read for the error file, so both files of a run carry
    // the same number: the first run writes out-1 and err-1. Swapping the two statements would
    // pair different numbers.
    const fs::path out = scratch() / ("out-" + std::to_string(++runs));
    const fs::path err = scratch() / ("err-" + std::to_string(runs));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to files and not to pipes, so the child can write as much as it likes while this
    // process sits in waitpid. A pipe that nobody reads would fill up and block the child. It also
    // means that the tool sees no terminal on either stream.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = argvOf(arguments);
    Finished finished;
    const auto started = Clock::now();
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with zero for success, and does not report
    // through errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return finished;
    int status = 0;
    waitpid(pid, &status, 0);
    // The time covers the whole life of the process, its start and its exit included, so limits
    // checked against it need room beyond the tool's own time limit.
    finished.took = Clock::now() - started;
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    finished.out = readText(out);
    finished.err = readText(err);
    return finished;
}

// pelk-cli started in the background, for a capture that another client then feeds.
class Background {
public:
    explicit Background(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), PELK_CLI);
        // The counter goes up for the first name only, so the pair shares one number. The prefix
        // differs from runCli's, whose separate counter may reach the same number.
        err_ = scratch() / ("background-err-" + std::to_string(++runs_));
        out_ = scratch() / ("background-out-" + std::to_string(runs_));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv = argvOf(arguments);
        // The process id is not defined after a failed spawn. Zero marks that there is no child,
        // and the destructor relies on it: kill with a leftover value could hit some other
        // process.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Covers a test that leaves early through a failed ASSERT: the child is ended and reaped, so
    // it cannot hold its JACK ports or write files into later tests. After wait there is nothing
    // left to do.
    ~Background() {
        if (pid_ == 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Finished wait() {
        Finished finished;
        int status = 0;
        if (pid_ != 0) waitpid(pid_, &status, 0);
        // The child has been reaped and the system may give its number to a new process, so the
        // destructor must not signal it any more.
        pid_ = 0;
        finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        finished.out = readText(out_);
        finished.err = readText(err_);
        return finished;
    }

private:
    // Shared by all Background objects, so several in one test or in successive tests never write
    // over each other's output.
    static inline int runs_ = 0;
    pid_t pid_ = 0;
    fs::path out_;
    fs::path err_;
};

// Waits until some client has connected to the port (pelk-cli has opened that device).
bool waitForConnection(const std::string& portName, std::chrono::milliseconds limit) {
    // Opens a client of its own just to look at the port. JackNoStartServer makes this fail when
    // no server runs, where JACK might otherwise start one of its own.
    jack_client_t* probe = jack_client_open("probe", JackNoStartServer, nullptr);
    if (probe == nullptr) return false;
    // The port is looked up once, not in the loop, so it has to exist already. Callers pass a port
    // of a JackPeer that they have opened before.
    jack_port_t* port = jack_port_by_name(probe, portName.c_str());
    bool connected = false;
    const auto deadline = Clock::now() + limit;
    // The connection is tested before the deadline, so even a limit of zero looks once, and a
    // connection found in the last round still counts.
    while (port != nullptr && !(connected = jack_port_connected(port) > 0) && Clock::now() < deadline) {
        usleep(10000);
    }
    jack_client_close(probe);
    return connected;
}

// Joins the events in order of arrival. Comparing the joined bytes keeps a test independent of how
// a long SysEx message was cut into JACK events.
Bytes receivedBytes(const pelk::testing::JackPeer& peer) {
    Bytes bytes;
    for (const auto& event : peer.received())
        bytes.insert(bytes.end(), event.bytes.begin(), event.bytes.end());
    return bytes;
}

// Three messages of a dump, as an instrument sends them.
Bytes threeMessages() {
    Bytes bytes;
    for (std::size_t message = 0; message < 3; ++message) {
        // Each message is 298 bytes: 7 here, 290 of data and the closing F7, so the three make
        // 894. The last byte of the seven is the message's index, which makes a lost, repeated or
        // swapped message visible in a comparison.
        bytes.insert(bytes.end(), {0xF0, 0x43, 0x75, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(message)});
        for (std::size_t i = 0; i < 290; ++i)
            bytes.push_back(static_cast<std::uint8_t>((i * 7 + message) & 0x7F));
        // The data bytes are masked to 7 bits (for i = 19 in the first message, 133 becomes 5), so
        // F0 and F7 stand only at the ends of a message. Tests that split the dump at F7 depend on
        // that.
        bytes.push_back(0xF7);
    }
    return bytes;
}

void writeBytes(const fs::path& path, const Bytes& bytes) { pelk::test_support::writeFile(path, bytes); }

// Sends one file of 894 bytes at each speed from 0 to 6 through the same sink, and compares both
// what the tool says and what arrived.
TEST(CliJack, SendsAFileByteExactAtEverySpeed) {
    pelk::testing::JackPeer sink("sink");
    ASSERT_TRUE(sink.ok());
    const Bytes dump = threeMessages();
    const fs::path file = scratch() / "three.syx";
    writeBytes(file, dump);
    for (int speed = 0; speed <= 6; ++speed) {
        // The sink lives through all seven rounds. Without this, bytes of the round before would
        // be counted and compared as part of this one.
        sink.clearReceived();
        const Finished finished = runCli({"send", file.string(), "--speed", std::to_string(speed),
                                          "--out-device", sink.inPort(), "--in-device", sink.outPort()});
        ASSERT_EQ(finished.status, 0) << "speed " << speed << ": " << finished.err;
        EXPECT_EQ(finished.out, "Sent " + std::to_string(dump.size()) + " bytes from " + file.string() +
                                    " at speed " + std::to_string(speed) + "\n");
        // Not a terminal: no progress bar drawn.
        EXPECT_EQ(finished.err, "");
        ASSERT_TRUE(sink.waitForBytes(dump.size(), 5000ms)) << "speed " << speed;
        EXPECT_EQ(receivedBytes(sink), dump) << "speed " << speed;
    }
}

// The server runs late (the receiving client blocks a cycle) while the file is on its way out:
// pieces may have been lost or repeated, so the send is not reported as done.
TEST(CliJack, ASendDuringWhichTheServerRanLateSaysSoAndFails) {
    pelk::testing::JackPeer sink("stalling");
    ASSERT_TRUE(sink.ok());
    Bytes dump;
    for (int message = 0; message < 20; ++message) {
        const Bytes three = threeMessages();
        // Takes the first 298 bytes, one whole message, in each of 20 rounds, which gives 5960
        // bytes. The file has to be long enough for the stall to fall in the middle of the send.
        dump.insert(dump.end(), three.begin(), three.begin() + 298);
    }
    const fs::path file = scratch() / "late.syx";
    writeBytes(file, dump);
    // The count is taken before the send starts, so that an xrun from earlier on is not mistaken
    // for the one made below.
    const int before = sink.xruns();
    Background send({"send", file.string(), "--speed", "6", "--out-device", sink.inPort(), "--in-device",
                     sink.outPort()});
    ASSERT_TRUE(waitForConnection(sink.inPort(), 10000ms));
    ASSERT_TRUE(sink.waitForBytes(256, 10000ms)) << "the file is on its way";
    // 40 ms is longer than the server's period of about 21 ms, so the cycle cannot be finished in
    // time. It comes only once 256 of the 5960 bytes have arrived, which puts it inside the send.
    sink.stallOnce(40ms);
    // Makes sure the server really counted an xrun. Otherwise the exit status checked below would
    // say nothing about how the tool deals with one.
    ASSERT_TRUE(sink.waitForXrunsAbove(before, 2000ms)) << "the stalled cycle made no xrun";
    const Finished finished = send.wait();
    EXPECT_EQ(finished.status, 1) << finished.err;
    EXPECT_NE(finished.err.find("may not have reached the instrument"), std::string::npos) << finished.err;
}

// One way for a capture to end. The name becomes part of both the file name and the test name, so
// it must be unique and hold only letters, digits or underscores, as GoogleTest requires.
struct CaptureEnd {
    const char* what;
    std::vector<std::string> options;
    // How many of the three 298-byte messages the file must hold, counted from the first.
    std::size_t messagesSaved;
};

class CliJackReceive : public ::testing::TestWithParam<CaptureEnd> {};

TEST_P(CliJackReceive, SavesTheCaptureAtItsEnd) {
    pelk::testing::JackPeer source("source");
    ASSERT_TRUE(source.ok());
    const fs::path file = scratch() / (std::string("received-") + GetParam().what + ".syx");
    std::vector<std::string> arguments = {"receive",       "--out",          file.string(),
                                          "--in-device",   source.outPort(), "--out-device",
                                          source.inPort(), "--timeout",      "20"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    Background capture(arguments);
    // JACK delivers nothing to a port that is not connected yet, so the dump must wait until the
    // tool has joined its input to the source. Bytes sent earlier would be lost.
    ASSERT_TRUE(waitForConnection(source.outPort(), 10000ms));
    const Bytes dump = threeMessages();
    source.send(dump);
    const Finished finished = capture.wait();
    ASSERT_EQ(finished.status, 0) << finished.err;
    // The expected file is cut at a message boundary: for 2 messages it is the first 596 of the
    // 894 bytes.
    const Bytes expected(dump.begin(),
                         dump.begin() + static_cast<std::ptrdiff_t>(GetParam().messagesSaved * 298));
    EXPECT_EQ(readBytes(file), expected);
    const bool dumped = std::find(GetParam().options.begin(), GetParam().options.end(), "--dump") !=
                        GetParam().options.end();
    if (!dumped) return;
    // Each message in hex on a line of its own, before the line that says where it was saved.
    std::string lines;
    // Rebuilds the text that the tool should print. F7 occurs only as the last byte of a message,
    // so ending the line there gives three lines, with single spaces between the other bytes.
    for (std::size_t at = 0; at < dump.size(); ++at) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", dump[at]);
        lines += pair;
        lines += dump[at] == 0xF7 ? "\n" : " ";
    }
    EXPECT_EQ(finished.out, lines + "Saved 894 bytes to " + file.string() + "\n");
}

// The midway case asks for 400 bytes, which falls inside the second message (bytes 299 to 596).
// The capture must finish that message and save 596 bytes, and neither cut at 400 nor go on to the
// third. A size of 894 is met exactly at the end of the dump.
INSTANTIATE_TEST_SUITE_P(Ends, CliJackReceive,
                         ::testing::Values(CaptureEnd{"DefaultQuietTime", {}, 3},
                                           CaptureEnd{"ExpectedSize", {"--size", "894"}, 3},
                                           CaptureEnd{"ExpectedSizeMidway", {"--size", "400"}, 2},
                                           CaptureEnd{"Silence", {"--silence", "0.5"}, 3},
                                           CaptureEnd{"Dump", {"--dump"}, 3}),
                         [](const ::testing::TestParamInfo<CaptureEnd>& info) {
                             return std::string(info.param.what);
                         });

// A known size that is never reached: the pause that --silence allows ends the capture as one
// that stopped short, and --keep-partial keeps what came.
TEST(CliJack, AReceiveThatFallsSilentShortOfItsSizeFailsWithTheCount) {
    // 894 of 2000 bytes come and then nothing more. The run must fail and leave no file under the
    // --out name, so that a short dump cannot pass for a complete one.
    pelk::testing::JackPeer source("short-source");
    ASSERT_TRUE(source.ok());
    const fs::path file = scratch() / "short-received.syx";
    const fs::path part = scratch() / "short-received-part.syx";
    Background capture({"receive", "--out", file.string(), "--in-device", source.outPort(), "--out-device",
                        source.inPort(), "--size", "2000", "--silence", "0.3", "--timeout", "20",
                        "--keep-partial", part.string()});
    ASSERT_TRUE(waitForConnection(source.outPort(), 10000ms));
    const Bytes dump = threeMessages();
    source.send(dump);
    const Finished finished = capture.wait();
    EXPECT_EQ(finished.status, 1) << finished.err;
    EXPECT_NE(finished.err.find("the dump stopped short: 894 bytes arrived of the 2000 expected"),
              std::string::npos)
        << finished.err;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(readBytes(part), dump);
}

// The folder of --out goes away while the capture waits: the whole capture is kept in a folder of
// the tool's own under the temporary folder, said on standard error, and never asked about.
TEST(CliJack, AFolderRemovedMidCaptureLeavesTheCaptureInAFolderOfTheToolsOwn) {
    pelk::testing::JackPeer source("homeless");
    ASSERT_TRUE(source.ok());
    const fs::path folder = scratch() / "gone";
    const fs::path temporary = scratch() / "tmp";
    fs::create_directories(folder);
    fs::create_directories(temporary);
    // The child gets its environment when it is spawned, so TMPDIR is set just before and taken
    // away right after. This process and the children started later do not see the test's folder.
    setenv("TMPDIR", temporary.c_str(), 1);
    Background capture({"receive", "--out", (folder / "dump.syx").string(), "--in-device", source.outPort(),
                        "--out-device", source.inPort(), "--size", "894", "--timeout", "20"});
    unsetenv("TMPDIR");
    ASSERT_TRUE(waitForConnection(source.outPort(), 10000ms));
    // The folder goes only after the tool has opened its input. Had it been missing from the
    // start, the test would be about a bad --out path and not about a loss during the capture.
    fs::remove_all(folder);
    const Bytes dump = threeMessages();
    source.send(dump);
    const Finished finished = capture.wait();
    EXPECT_EQ(finished.status, 1) << finished.err;
    EXPECT_EQ(finished.err.find("Discard"), std::string::npos) << finished.err;
    std::vector<fs::path> kept;
    // The name of the subfolder that the tool makes is not known here, so the whole tree is
    // searched for regular files. Exactly one may be found, which also shows that nothing else was
    // left behind.
    for (const auto& entry : fs::recursive_directory_iterator(temporary))
        if (entry.is_regular_file()) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << finished.err;
    EXPECT_EQ(kept.front().filename(), "dump.syx.partial");
    EXPECT_EQ(readBytes(kept.front()), dump);
    EXPECT_NE(finished.err.find("Saved 894 bytes to " + kept.front().string() + " instead of " +
                                (folder / "dump.syx").string() + "\n"),
              std::string::npos)
        << finished.err;
}

// The source connects but never sends. The tool must end by its own limit with status 1 and must
// not leave an empty file behind.
TEST(CliJack, AReceiveThatGetsNothingEndsWithinItsTimeLimit) {
    pelk::testing::JackPeer quiet("quiet");
    ASSERT_TRUE(quiet.ok());
    const Finished finished = runCli({"receive", "--out", (scratch() / "nothing.syx").string(), "--in-device",
                                      quiet.outPort(), "--out-device", quiet.inPort(), "--timeout", "0.5"});
    EXPECT_EQ(finished.status, 1);
    EXPECT_NE(finished.err.find("nothing arrived within 0.5 seconds"), std::string::npos) << finished.err;
    EXPECT_FALSE(fs::exists(scratch() / "nothing.syx"));
}

#ifdef PELK_INSTRUMENT
// pelk-instrument as a JACK client of its own, answering requests until it is told to stop: as
// fast as jackd carries, and at a cable's pace on PipeWire's JACK, which drops without a word
// whatever a cycle carries beyond its MIDI buffer (a 39 KB dump sent fast arrives as 7 KB).
class StandIn {
public:
    explicit StandIn(std::vector<std::string> arguments) {
        // As fast as jackd carries, unless the arguments give a pace.
        if (std::find(arguments.begin(), arguments.end(), "--pace") == arguments.end()) {
            const bool pipewire = pelk::testing::serverKind() == pelk::testing::ServerKind::PipeWire;
            // Put in before the program's path is inserted below, so the final order is the path,
            // --jack, --quiet, --pace with its value, and then the caller's arguments.
            arguments.insert(arguments.begin(), {"--pace", pipewire ? "wire" : "fast"});
        }
        arguments.insert(arguments.begin(), {PELK_INSTRUMENT, "--jack", "--quiet"});
        int ready[2];
        // Without a pipe nothing is started: ready() stays false and stop() returns -1.
        if (pipe(ready) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
        // The child needs only the writing end, as its standard output. The reading end belongs to
        // this process.
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        std::vector<char*> argv = argvOf(arguments);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // This process must give up its own copy of the writing end. As long as it is open, a
        // child that dies early would not show as end of file, and the loop below would sit out
        // its whole poll limit.
        close(ready[1]);
        // It says "ready <in port> <out port>" once its ports exist.
        std::string line;
        pollfd fd{ready[0], POLLIN, 0};
        // The line may come in several pieces, so reading goes on until a newline is seen. The 10
        // seconds apply to each poll, not to the whole wait. A failed spawn skips the loop.
        while (pid_ != 0 && line.find('\n') == std::string::npos && poll(&fd, 1, 10000) > 0) {
            char buffer[256];
            const ssize_t got = read(ready[0], buffer, sizeof buffer);
            // Zero is the end of the pipe, meaning the child has closed its output or ended, and a
            // negative value is a read error. Either way no more of the line will come.
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        close(ready[0]);
        ready_ = line.rfind("ready ", 0) == 0;
    }
    ~StandIn() { stop(); }

    bool ready() const { return ready_; }
    // Stops it (it writes its records on the way out) and returns its status.
    int stop() {
        if (pid_ == 0) return status_;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        // A status of 0 needs the program to catch SIGTERM and exit by itself. If the signal
        // killed it, WIFEXITED is false and the result is -1.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    // Waits for it to end by itself.
    int wait() {
        if (pid_ == 0) return status_;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    pid_t pid_ = 0;
    bool ready_ = false;
    int status_ = -1;
};

// One request together with the file it fills, the exact size of the reply and the speed for the
// way back.
struct Backup {
    std::vector<std::string> request;  // pelk-cli request arguments after the request's name
    const char* file;
    std::size_t size;
    int speed;  // the speed it is sent back at
};

TEST(CliJack, BacksUpEveryProphecyRequestAndSendsThemBackByteExact) {
    const fs::path sent = scratch() / "stand-in-sent.syx";
    const std::vector<Backup> backups = {
        {{"Korg/Prophecy/Current Voice", "--channel", "2"}, "current-voice.syx", 619, 0},
        {{"Korg/Prophecy/Single Voice", "--bank", "B", "--number", "17"}, "single-voice.syx", 621, 1},
        {{"Korg/Prophecy/Voice Bank", "--bank", "A"}, "voice-bank.syx", 39141, 5},
        {{"Korg/Prophecy/Arpeggio Pattern", "--number", "3"}, "arpeggio.syx", 155, 2},
        {{"Korg/Prophecy/Arpeggio Pattern", "--all-patterns"}, "arpeggios.syx", 1471, 3},
        {{"Korg/Prophecy/Global Data"}, "global.syx", 663, 4},
        {{"Korg/Prophecy/All Data", "--channel", "16"}, "all-data.syx", 80390, 6},
    };
    Bytes expected;
    {
        StandIn standIn({"--name", "prophecy", "--record-sent", sent.string()});
        ASSERT_TRUE(standIn.ready());
        for (const Backup& backup : backups) {
            std::vector<std::string> arguments = {"request"};
            arguments.insert(arguments.end(), backup.request.begin(), backup.request.end());
            const fs::path file = scratch() / backup.file;
            arguments.insert(arguments.end(), {"--out", file.string(), "--out-device", "prophecy:in",
                                               "--in-device", "prophecy:out", "--timeout", "20"});
            const Finished finished = runCli(arguments);
            ASSERT_EQ(finished.status, 0) << backup.file << ": " << finished.err;
            EXPECT_NE(finished.out.find("Saved " + std::to_string(backup.size) + " bytes"), std::string::npos)
                << finished.out;
            EXPECT_EQ(fs::file_size(file), backup.size) << backup.file;
            const Bytes saved = readBytes(file);
            // Collected in the order of the requests. The same order is used to send the files
            // back, so this one buffer serves as the expected content of both records.
            expected.insert(expected.end(), saved.begin(), saved.end());
        }
        ASSERT_EQ(standIn.stop(), 0);
    }
    // What the stand-in sent, in order, is what the files hold.
    EXPECT_EQ(readBytes(sent), expected);

    for (const Backup& backup : backups) {
        const Finished info = runCli({"info", (scratch() / backup.file).string()});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("Korg Prophecy"), std::string::npos) << info.out;
        EXPECT_EQ(info.out.find("no F7"), std::string::npos) << info.out;
    }

    const fs::path received = scratch() / "stand-in-received.syx";
    StandIn standIn({"--name", "target", "--record", received.string(), "--until-received",
                     std::to_string(expected.size())});
    ASSERT_TRUE(standIn.ready());
    for (const Backup& backup : backups) {
        const Finished finished =
            runCli({"send", (scratch() / backup.file).string(), "--speed", std::to_string(backup.speed),
                    "--out-device", "target:in", "--in-device", "target:out", "--timeout", "20"});
        ASSERT_EQ(finished.status, 0) << backup.file << ": " << finished.err;
        EXPECT_NE(finished.out.find("Sent " + std::to_string(backup.size) + " bytes"), std::string::npos);
    }
    EXPECT_EQ(standIn.wait(), 0);
    EXPECT_EQ(readBytes(received), expected);
}
#endif

#ifdef PELK_INSTRUMENT
// Like Backup, but with the number of messages, because the tool does not know the size of these
// replies in advance and could stop after the first message.
struct WholeReply {
    std::vector<std::string> request;
    const char* file;
    std::size_t size;
    std::size_t messages;
};

// Replies of unknown size in several messages: saved whole once the input falls quiet, every
// message with its F7.
TEST(CliJack, RepliesOfUnknownSizeAreSavedWhole) {
    // The second reply is 8 messages of 1070 bytes, 8560 in all. With several messages each, a
    // capture that ended at the first F7 would miss the size, the message count and the check for
    // F7.
    const std::vector<WholeReply> replies = {
        {{"Korg/S3 Rhythm Workstation/All Data", "--channel", "3"}, "s3-all.syx", 2972, 6},
        {{"Kawai/K5000S/All Singles"}, "k5000s-singles.syx", 8 * 1070, 8},
    };
    StandIn standIn({"--name", "unknown"});
    ASSERT_TRUE(standIn.ready());
    for (const WholeReply& reply : replies) {
        std::vector<std::string> arguments = {"request"};
        arguments.insert(arguments.end(), reply.request.begin(), reply.request.end());
        const fs::path file = scratch() / reply.file;
        arguments.insert(arguments.end(), {"--out", file.string(), "--out-device", "unknown:in",
                                           "--in-device", "unknown:out", "--silence", "0.5"});
        const Finished finished = runCli(arguments);
        ASSERT_EQ(finished.status, 0) << reply.file << ": " << finished.err;
        EXPECT_EQ(finished.out, "Saved " + std::to_string(reply.size) + " bytes to " + file.string() + "\n");
        EXPECT_NE(finished.err.find("size unknown"), std::string::npos) << finished.err;
        EXPECT_EQ(fs::file_size(file), reply.size) << reply.file;
        const Finished info = runCli({"info", file.string()});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(std::to_string(reply.size) + " bytes, " + std::to_string(reply.messages) +
                                " messages"),
                  std::string::npos)
            << info.out;
        EXPECT_EQ(info.out.find("no F7"), std::string::npos) << info.out;
    }
}

// An instrument that runs its clock while it dumps (0xF8 every 20 ms and 0xFE every 300 ms, at
// wire pace, so inside its SysEx too): the saved file is the dump alone, for a known size and for
// an unknown one, whose quiet time the clock does not hold open.
TEST(CliJack, AClockRunningThroughADumpIsLeftOutOfTheSavedFile) {
    // A second JACK client that hears the same output port as pelk-cli. It proves at the end that
    // the clock really ran within the dumps.
    pelk::testing::JackPeer listener("clock-listener");
    ASSERT_TRUE(listener.ok());
    const fs::path sent = scratch() / "clocked-sent.syx";
    // One reply of known size and one that ends on silence. The second would not end if the steady
    // clock bytes counted as input, since they come far closer together than 0.5 seconds.
    const std::vector<WholeReply> replies = {
        {{"Korg/Prophecy/Global Data", "--timeout", "20"}, "clocked-known.syx", 663, 1},
        {{"Korg/S3 Rhythm Workstation/All Data", "--silence", "0.5"}, "clocked-unknown.syx", 2972, 6},
    };
    Bytes saved;
    {
        StandIn standIn({"--name", "clocked", "--clock", "--pace", "wire", "--record-sent", sent.string(),
                         "--connect", listener.inPort()});
        ASSERT_TRUE(standIn.ready());
        for (const WholeReply& reply : replies) {
            std::vector<std::string> arguments = {"request"};
            arguments.insert(arguments.end(), reply.request.begin(), reply.request.end());
            const fs::path file = scratch() / reply.file;
            arguments.insert(arguments.end(),
                             {"--out", file.string(), "--out-device", "clocked:in", "--in-device", "clocked:out"});
            const Finished finished = runCli(arguments);
            ASSERT_EQ(finished.status, 0) << reply.file << ": " << finished.err;
            EXPECT_EQ(finished.out, "Saved " + std::to_string(reply.size) + " bytes to " + file.string() + "\n");
            const Bytes bytes = readBytes(file);
            saved.insert(saved.end(), bytes.begin(), bytes.end());
        }
        // Saved as a Standard MIDI File: one SysEx event, and no event for the clock.
        const fs::path midiFile = scratch() / "clocked.mid";
        const Finished finished = runCli({"request", "Korg/Prophecy/Global Data", "--timeout", "20", "--out",
                                          midiFile.string(), "--out-device", "clocked:in", "--in-device",
                                          "clocked:out"});
        ASSERT_EQ(finished.status, 0) << finished.err;
        const Finished info = runCli({"info", midiFile.string()});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("663 bytes, 1 message"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("1 SysEx event, 0 other events ignored"), std::string::npos) << info.out;
        ASSERT_EQ(standIn.stop(), 0);
    }
    // The .syx files hold what the stand-in dumped, in order, and nothing else (its last dump
    // went to the Standard MIDI File).
    const Bytes dumped = readBytes(sent);
    // The two .syx files hold 663 + 2972 = 3635 bytes and the dump for the MIDI file adds another
    // 663, so the record must have 4298. Checking the size first also keeps the range in the next
    // comparison within bounds.
    ASSERT_EQ(dumped.size(), saved.size() + 663);
    EXPECT_EQ(Bytes(dumped.begin(), dumped.begin() + static_cast<std::ptrdiff_t>(saved.size())), saved);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), 0xF8), 0);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), 0xFE), 0);

    // The clock did run inside the dumps, as the listener on the same port saw it.
    std::size_t clocksInside = 0;
    std::size_t sensingInside = 0;
    // Carried over from one event to the next, because a SysEx message can be spread over several
    // events with clock bytes between them.
    bool inside = false;
    for (const auto& event : listener.received()) {
        // A clock or sensing byte counts when it is an event of its own that comes after an F0 and
        // before its F7. The state is updated only after these two checks, so an event is judged
        // by what came before it.
        if (event.bytes == Bytes{0xF8}) clocksInside += inside ? 1 : 0;
        if (event.bytes == Bytes{0xFE}) sensingInside += inside ? 1 : 0;
        for (const std::uint8_t byte : event.bytes) {
            if (byte == 0xF0) inside = true;
            if (byte == 0xF7) inside = false;
        }
    }
    EXPECT_GT(clocksInside, 0u);
    EXPECT_GT(sensingInside, 0u);
}

// Standard output takes the dump for a pipe; the tool's own words go to standard error.
TEST(CliJack, ADumpGoesToStandardOutput) {
    StandIn standIn({"--name", "piped"});
    ASSERT_TRUE(standIn.ready());
    const Finished finished = runCli({"request", "Korg/Prophecy/Global Data", "--out", "-", "--out-device",
                                      "piped:in", "--in-device", "piped:out", "--timeout", "20"});
    ASSERT_EQ(finished.status, 0) << finished.err;
    // The exact size shows that no text of the tool was mixed into the dump.
    EXPECT_EQ(finished.out.size(), 663u);
    // Plain char may be signed, and 0xF0 would then read as -16 and never equal 240, hence the
    // cast.
    EXPECT_EQ(static_cast<std::uint8_t>(finished.out.front()), 0xF0);
    EXPECT_EQ(static_cast<std::uint8_t>(finished.out.back()), 0xF7);
    EXPECT_NE(finished.err.find("Saved 663 bytes to standard output"), std::string::npos) << finished.err;
}

// `ports` says which system each entry is on, and a device is named either way: with its
// system's label as `ports` lists it, or by its JACK name alone.
TEST(CliJack, PortsNameEachEntrysSystemAndADeviceIsFoundWithOrWithoutIt) {
    StandIn standIn({"--name", "labelled"});
    ASSERT_TRUE(standIn.ready());
    const Finished ports = runCli({"ports"});
    ASSERT_EQ(ports.status, 0) << ports.err;
    const std::size_t inputs = ports.out.find("Input devices:");
    ASSERT_NE(inputs, std::string::npos) << ports.out;
    EXPECT_NE(ports.out.substr(0, inputs).find("  JACK: labelled:in"), std::string::npos) << ports.out;
    EXPECT_NE(ports.out.find("  JACK: labelled:out", inputs), std::string::npos) << ports.out;
    for (const std::vector<std::string>& devices :
         {std::vector<std::string>{"JACK: labelled:in", "JACK: labelled:out"},
          std::vector<std::string>{"labelled:in", "labelled:out"}}) {
        const Finished finished = runCli({"request", "Korg/Prophecy/Global Data", "--out", "/dev/null",
                                          "--out-device", devices[0], "--in-device", devices[1], "--timeout", "20"});
        EXPECT_EQ(finished.status, 0) << devices[0] << ": " << finished.err;
    }
}
#endif

// An instrument that stops in the middle of its dump: the run fails with the count, and what came
// is kept in --keep-partial, or beside --out.
TEST(CliJack, AShortReplyFailsWithTheCountAndCanBeKept) {
    // The first round leaves out --keep-partial and expects the bytes beside --out with .partial
    // added. The second names a file and expects them there. Each round has its own client name
    // and output file.
    for (const bool keep : {false, true}) {
        pelk::testing::JackPeer instrument(keep ? "short-kept" : "short");
        ASSERT_TRUE(instrument.ok());
        const fs::path file = scratch() / (keep ? "short-kept.syx" : "short.syx");
        const fs::path part = scratch() / "short-part.syx";
        std::vector<std::string> arguments = {"request",      "Korg/Prophecy/All Data",
                                              "--out",        file.string(),
                                              "--out-device", instrument.inPort(),
                                              "--in-device",  instrument.outPort(),
                                              "--timeout",    "1"};
        if (keep) arguments.insert(arguments.end(), {"--keep-partial", part.string()});
        Background request(arguments);
        // The reply may only follow the request, as with a real instrument. Bytes sent before the
        // tool listens for its answer would not test a dump that breaks off.
        ASSERT_TRUE(instrument.waitForBytes(7, 10000ms)) << "the request did not arrive";
        const Bytes partial = threeMessages();
        instrument.send(partial);
        const Finished finished = request.wait();
        EXPECT_EQ(finished.status, 1) << finished.err;
        EXPECT_NE(finished.err.find("the dump stopped short: 894 bytes arrived of the 80390 expected"),
                  std::string::npos)
            << finished.err;
        EXPECT_FALSE(fs::exists(file));
        const fs::path kept = keep ? part : fs::path(file.string() + ".partial");
        EXPECT_EQ(readBytes(kept), partial);
        EXPECT_NE(finished.err.find("Saved 894 bytes to " + kept.string() + "\n"), std::string::npos)
            << finished.err;
    }
}

TEST(CliJack, AnInstrumentThatNeverAnswersEndsWithinTheTimeLimit) {
    pelk::testing::JackPeer silent("silent");
    ASSERT_TRUE(silent.ok());
    const fs::path file = scratch() / "never.syx";
    const Finished finished =
        runCli({"request", "Korg/Prophecy/All Data", "--out", file.string(), "--out-device", silent.inPort(),
                "--in-device", silent.outPort(), "--timeout", "1"});
    EXPECT_EQ(finished.status, 1);
    EXPECT_NE(finished.err.find("no answer from the instrument within 1 second"), std::string::npos)
        << finished.err;
    // The limit given is 1 second. The upper bound leaves room for starting the process and for
    // its clean-up, and the lower one shows that the tool did wait and did not give up early.
    EXPECT_LT(finished.took, 6s);
    EXPECT_GE(finished.took, 1s);
    EXPECT_FALSE(fs::exists(file));
    // The request did reach the instrument.
    EXPECT_TRUE(silent.waitForBytes(7, 2000ms));
}

// One job that is under way when its server stops. The name is used in file names and as the test
// name, so it must be unique and made of letters and digits.
struct ServerDeath {
    const char* what;
    std::vector<std::string> arguments;  // before the devices
    std::size_t bytesBeforeDeath;        // sent by the instrument, no message ending among them
    bool keepPartial = false;            // --keep-partial given
};

class CliJackServerDeath : public ::testing::TestWithParam<ServerDeath> {};

// The server stops while the job waits for (more of) a dump: pelk-cli ends at once, exit 1,
// saying the server went away and how far the dump had come, and keeps what came in
// --keep-partial or beside --out, saying where; never in --out, and never asking whether to
// discard it.
TEST_P(CliJackServerDeath, EndsAtOnceSayingTheServerWentAway) {
    const ServerDeath& death = GetParam();
    // A second server just for this test, since stopping the one made in main would take it away
    // from the tests that follow.
    auto server = pelk::testing::PrivateJackServer::start(serverName() + "-dies");
    ASSERT_TRUE(server) << pelk::testing::PrivateJackServer::startFailure();
    const fs::path file = scratch() / (std::string("death-") + death.what + ".syx");
    const fs::path part = scratch() / (std::string("death-") + death.what + "-part.syx");
    // F0 followed by filler and no F7, so the dump is still in the middle of a message when the
    // server stops. The fill value is below 0x80, as SysEx data must be.
    Bytes partial(death.bytesBeforeDeath, 0x11);
    if (!partial.empty()) partial.front() = 0xF0;
    Finished finished;
    {
        pelk::testing::JackPeer instrument("doomed");
        ASSERT_TRUE(instrument.ok());
        std::vector<std::string> arguments = death.arguments;
        arguments.insert(arguments.end(), {"--out", file.string(), "--out-device", instrument.inPort(),
                                           "--in-device", instrument.outPort(), "--timeout", "30"});
        if (death.keepPartial) arguments.insert(arguments.end(), {"--keep-partial", part.string()});
        Background job(arguments);
        ASSERT_TRUE(waitForConnection(instrument.outPort(), 10000ms));
        if (death.arguments.front() == "request") {
            ASSERT_TRUE(instrument.waitForBytes(7, 10000ms)) << "the request reached the instrument";
        }
        if (death.bytesBeforeDeath > 0) {
            instrument.send(partial);
            // Waits up to 1 second (200 times 5 ms) for the peer to hand over its bytes, then 300
            // ms more for the tool to take them in. Stopping the server earlier would make the
            // count in the message smaller than the one expected.
            for (int i = 0; i < 200 && instrument.sending(); ++i) usleep(5000);
            usleep(300000);
        }
        const auto stopped = Clock::now();
        server->stop();
        finished = job.wait();
        // wait leaves this field at zero, so the test sets its own span here, from just before the
        // server is stopped until the tool has ended.
        finished.took = Clock::now() - stopped;
    }
    // JACK clients that name no server take it from this variable. It is pointed at the server
    // from main again so that later tests do not look for the one that was just stopped.
    setenv("JACK_DEFAULT_SERVER", serverName().c_str(), 1);
    EXPECT_EQ(finished.status, 1) << finished.err;
    // The job was given a time limit of 30 seconds, so an end within 10 must come from noticing
    // the loss.
    EXPECT_LT(finished.took, 10s) << "it ends on the loss, not on its time limit";
    const std::string said = death.bytesBeforeDeath > 0
                                 ? "pelk-cli: The JACK server went away after " +
                                       std::to_string(death.bytesBeforeDeath) + " bytes had arrived\n"
                                 : "pelk-cli: The JACK server went away; nothing was saved\n";
    EXPECT_NE(finished.err.find(said), std::string::npos) << finished.err;
    EXPECT_EQ(finished.err.find("Discard"), std::string::npos) << finished.err;
    if (death.bytesBeforeDeath > 0) {
        const fs::path kept = death.keepPartial ? part : fs::path(file.string() + ".partial");
        EXPECT_EQ(readBytes(kept), partial);
        EXPECT_NE(finished.err.find("Saved " + std::to_string(death.bytesBeforeDeath) + " bytes to " +
                                    kept.string() + "\n"),
                  std::string::npos)
            << finished.err;
    }
    // The box comes only with bytes worth offering; it is never told twice.
    const std::string box = "MIDI System Lost: The JACK server went away.";
    const auto first = finished.err.find(box);
    // The cases use 0, 300, 1000 and 12032 bytes, so the box is expected in all of them except the
    // one where nothing had arrived.
    EXPECT_EQ(first != std::string::npos, death.bytesBeforeDeath > 8) << finished.err;
    if (first != std::string::npos) {
        EXPECT_EQ(finished.err.find(box, first + 1), std::string::npos) << "told once: " << finished.err;
    }
    // The end of the server must be reported as just that, and not as the tool having been too
    // slow.
    EXPECT_EQ(finished.err.find("fell behind"), std::string::npos) << finished.err;
    EXPECT_FALSE(fs::exists(file));
}

// Both jobs are stopped in the middle of a dump with and without --keep-partial, and receive also
// before its first byte.
INSTANTIATE_TEST_SUITE_P(
    Jobs, CliJackServerDeath,
    ::testing::Values(ServerDeath{"ReceiveWaiting", {"receive"}, 0},
                      ServerDeath{"ReceiveMidDump", {"receive"}, 300},
                      ServerDeath{"RequestMidDump", {"request", "Korg/Prophecy/All Data"}, 1000},
                      ServerDeath{"RequestMidDumpKept", {"request", "Korg/Prophecy/All Data"}, 12032, true},
                      ServerDeath{"ReceiveMidDumpKept", {"receive"}, 300, true}),
    [](const ::testing::TestParamInfo<ServerDeath>& info) { return std::string(info.param.what); });

TEST(CliJack, ADeviceThatIsNotThereIsABadArgument) {
    const Finished finished =
        runCli({"request", "40017", "--out", (scratch() / "x.syx").string(), "--out-device", "nobody:in"});
    // Status 2 stands for a call that cannot work as given, unlike the 1 that the tests above
    // expect when a transfer fails.
    EXPECT_EQ(finished.status, 2);
    EXPECT_NE(finished.err.find("no MIDI output device \"nobody:in\""), std::string::npos) << finished.err;
}

TEST(CliJack, BadArgumentsGetAClearMessageAndStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // One call each for a missing option, an option that the request does not take, an unknown
    // request, a speed above the 0 to 6 used elsewhere, and an unknown command. For the last one
    // only the tool's prefix is checked, not the wording.
    for (const Case& c :
         {Case{{"request", "40017"}, "--out is required"},
          Case{{"request", "Korg/Prophecy/All Data", "-o", "x.syx", "--number", "3"},
               "does not ask for --number"},
          Case{{"request", "Korg/Prophecy/Everything", "-o", "x.syx"}, "has no request"},
          Case{{"send", "/dev/null", "--speed", "9"}, "--speed"}, Case{{"frobnicate"}, "pelk-cli: "}}) {
        const Finished finished = runCli(c.arguments);
        EXPECT_EQ(finished.status, 2) << c.arguments.front();
        EXPECT_NE(finished.err.find(c.message), std::string::npos) << finished.err;
    }
}

TEST(CliJack, TheWindowsSettingsAreReadAndNeverWritten) {
    const fs::path settings = scratch() / "config" / "pelk" / "settings.reg";
    // The configuration folder is shared by every run of this program, so this also checks that no
    // pelk-cli run in an earlier test has written the file.
    ASSERT_FALSE(fs::exists(settings));
    const Finished ports = runCli({"ports"});
    EXPECT_EQ(ports.status, 0) << ports.err;
    EXPECT_NE(ports.out.find("Output devices:"), std::string::npos);
    EXPECT_FALSE(fs::exists(settings));
}

}  // namespace

// Prepares the environment before the server and any pelk-cli start, as children get a copy of it.
// The scratch folder must exist first, because the output of each run is redirected into files
// there.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    fs::create_directories(scratch());
    setenv("XDG_CONFIG_HOME", (scratch() / "config").c_str(), 1);
    // The instrument descriptions too are the test's own: none.
    setenv("XDG_DATA_HOME", (scratch() / "data").c_str(), 1);
    // Without this variable the XDG rules fall back to the system's shared data folders, and
    // descriptions installed on the machine could change the results.
    setenv("XDG_DATA_DIRS", (scratch() / "data-dirs").c_str(), 1);
    // A server without real-time scheduling on a shared machine sometimes wakes a client a few
    // milliseconds late. A period of 1024 frames (21 ms) leaves room for that, so the long sends
    // meet no xrun of the machine's making; a cycle stalled on purpose still makes one.
    auto server = pelk::testing::PrivateJackServer::start(serverName(), 1024);
    if (!server) return pelk::testing::serverDidNotStart("pelk-cli JACK tests");
    const int status = RUN_ALL_TESTS();
    // The server is stopped before the folder is cleared and the process ends.
    server.reset();
    // After a failure the folder stays, so that the saved dumps and the output of each run can be
    // looked at.
    if (status == 0) fs::remove_all(scratch());
    return status;
}
