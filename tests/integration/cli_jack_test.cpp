// pelk-cli as a user runs it, over a private JACK server: a whole instrument backed up from the
// instrument stand-in and sent back byte-exact, `info` on the files, an instrument that never
// answers, and bad arguments.

#include "JackHarness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

fs::path scratch() {
    static const fs::path folder = fs::temp_directory_path() / ("pelk-cli-jack-" + std::to_string(getpid()));
    return folder;
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

[[maybe_unused]] Bytes readBytes(const fs::path& path) {
    const std::string text = readText(path);
    return Bytes(text.begin(), text.end());
}

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
    Clock::duration took{};
};

std::vector<char*> argvOf(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs pelk-cli with these arguments to its end.
Finished runCli(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), PELK_CLI);
    static int runs = 0;
    const fs::path out = scratch() / ("out-" + std::to_string(++runs));
    const fs::path err = scratch() / ("err-" + std::to_string(runs));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = argvOf(arguments);
    Finished finished;
    const auto started = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return finished;
    int status = 0;
    waitpid(pid, &status, 0);
    finished.took = Clock::now() - started;
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    finished.out = readText(out);
    finished.err = readText(err);
    return finished;
}

#ifdef PELK_INSTRUMENT
// pelk-instrument as a JACK client of its own, answering requests until it is told to stop.
class StandIn {
public:
    explicit StandIn(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {PELK_INSTRUMENT, "--jack", "--quiet", "--pace", "fast"});
        int ready[2];
        if (pipe(ready) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        std::vector<char*> argv = argvOf(arguments);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        // It says "ready <in port> <out port>" once its ports exist.
        std::string line;
        pollfd fd{ready[0], POLLIN, 0};
        while (pid_ != 0 && line.find('\n') == std::string::npos && poll(&fd, 1, 10000) > 0) {
            char buffer[256];
            const ssize_t got = read(ready[0], buffer, sizeof buffer);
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

struct Backup {
    std::vector<std::string> request;  // pelk-cli request arguments after the request's name
    const char* file;
    std::size_t size;
    int speed;                         // the speed it is sent back at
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
            arguments.insert(arguments.end(), {"--out", file.string(), "--out-device", "prophecy:in", "--in-device",
                                               "prophecy:out", "--timeout", "20"});
            const Finished finished = runCli(arguments);
            ASSERT_EQ(finished.status, 0) << backup.file << ": " << finished.err;
            EXPECT_NE(finished.out.find("Saved " + std::to_string(backup.size) + " bytes"), std::string::npos)
                << finished.out;
            EXPECT_EQ(fs::file_size(file), backup.size) << backup.file;
            const Bytes saved = readBytes(file);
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
        const Finished finished = runCli({"send", (scratch() / backup.file).string(), "--speed",
                                          std::to_string(backup.speed), "--out-device", "target:in", "--in-device",
                                          "target:out", "--timeout", "20"});
        ASSERT_EQ(finished.status, 0) << backup.file << ": " << finished.err;
        EXPECT_NE(finished.out.find("Sent " + std::to_string(backup.size) + " bytes"), std::string::npos);
    }
    EXPECT_EQ(standIn.wait(), 0);
    EXPECT_EQ(readBytes(received), expected);
}
#endif

TEST(CliJack, AnInstrumentThatNeverAnswersEndsWithinTheTimeLimit) {
    pelk::testing::JackPeer silent("silent");
    ASSERT_TRUE(silent.ok());
    const fs::path file = scratch() / "never.syx";
    const Finished finished = runCli({"request", "Korg/Prophecy/All Data", "--out", file.string(), "--out-device",
                                      silent.inPort(), "--in-device", silent.outPort(), "--timeout", "1"});
    EXPECT_EQ(finished.status, 1);
    EXPECT_NE(finished.err.find("no answer from the instrument within 1 second"), std::string::npos) << finished.err;
    EXPECT_LT(finished.took, 6s);
    EXPECT_GE(finished.took, 1s);
    EXPECT_FALSE(fs::exists(file));
    // The request did reach the instrument.
    EXPECT_TRUE(silent.waitForBytes(7, 2000ms));
}

TEST(CliJack, ADeviceThatIsNotThereIsABadArgument) {
    const Finished finished = runCli({"request", "40017", "--out", (scratch() / "x.syx").string(), "--out-device",
                                      "nobody:in"});
    EXPECT_EQ(finished.status, 2);
    EXPECT_NE(finished.err.find("no MIDI output device \"nobody:in\""), std::string::npos) << finished.err;
}

TEST(CliJack, BadArgumentsGetAClearMessageAndStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    for (const Case& c : {Case{{"request", "40017"}, "--out is required"},
                          Case{{"request", "Korg/Prophecy/All Data", "-o", "x.syx", "--number", "3"},
                               "does not ask for --number"},
                          Case{{"request", "Korg/Prophecy/Everything", "-o", "x.syx"}, "has no request"},
                          Case{{"send", "/dev/null", "--speed", "9"}, "--speed"},
                          Case{{"frobnicate"}, "pelk-cli: "}}) {
        const Finished finished = runCli(c.arguments);
        EXPECT_EQ(finished.status, 2) << c.arguments.front();
        EXPECT_NE(finished.err.find(c.message), std::string::npos) << finished.err;
    }
}

TEST(CliJack, TheWindowsSettingsAreReadAndNeverWritten) {
    const fs::path settings = scratch() / "config" / "pelk" / "settings.reg";
    ASSERT_FALSE(fs::exists(settings));
    const Finished ports = runCli({"ports"});
    EXPECT_EQ(ports.status, 0) << ports.err;
    EXPECT_NE(ports.out.find("Output devices:"), std::string::npos);
    EXPECT_FALSE(fs::exists(settings));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    fs::create_directories(scratch());
    setenv("XDG_CONFIG_HOME", (scratch() / "config").c_str(), 1);
    auto server = pelk::testing::PrivateJackServer::start("pelk-cli-test-" + std::to_string(getpid()));
    if (!server) {
        std::puts("jackd could not be started: skipping the pelk-cli JACK tests");
        return 77;
    }
    const int status = RUN_ALL_TESTS();
    server.reset();
    if (status == 0) fs::remove_all(scratch());
    return status;
}
