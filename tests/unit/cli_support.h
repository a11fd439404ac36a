#pragma once
// pelk-cli run whole in the test process: its arguments, a settings store in memory, a scratch
// folder of its own, and a simulated driver (the instrument stand-in, or an instrument that
// answers the first message it gets with bytes the test chooses).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>

#include "Commands.h"
#include "platform/demo/SimRack.h"
#include "support/MemoryRegistry.h"
#include "platform/sim/SimMidi.h"
#include "support/Files.h"

namespace pelk::cli::test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::vector<std::uint8_t> readBytes(const fs::path& path) { return test_support::readFile(path); }

inline void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    test_support::writeFile(path, bytes);
}

// Messages of a dump as an instrument sends them: count messages of length bytes each.
inline std::vector<std::uint8_t> dumpMessages(std::size_t count, std::size_t length) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t message = 0; message < count; ++message) {
        bytes.insert(bytes.end(), {0xF0, 0x43, 0x75, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(message)});
        for (std::size_t i = 7; i + 1 < length; ++i)
            bytes.push_back(static_cast<std::uint8_t>((i * 7 + message) & 0x7F));
        bytes.push_back(0xF7);
    }
    return bytes;
}

// The variable that names the temporary folder, and a way to set it or (nothing) clear it.
#ifdef _WIN32
inline constexpr const char* kTemporaryVariable = "TMP";
inline void setVariable(const char* name, const std::optional<std::string>& value) {
    ::_putenv_s(name, value ? value->c_str() : "");
}
#else
inline constexpr const char* kTemporaryVariable = "TMPDIR";
inline void setVariable(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
        return;
    }
    ::unsetenv(name);
}
#endif

class CliRun : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        // Its own name, so that runs of these tests side by side never share a folder.
        folder_ = fs::temp_directory_path() / ("pelk-cli-" + name + "-" + std::to_string(std::random_device{}()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs pelk-cli; --sim gets the instrument stand-in at the fast pace pelk-cli --sim uses,
    // unless the test put another driver in. Without MIDI, midiProblem is why the real system
    // cannot be used (empty: there is none).
    Outcome run(std::vector<std::string> arguments, bool withMidi = true, std::string midiProblem = {}) {
        arguments.insert(arguments.begin(), "pelk-cli");
        Platform platform;
        const auto rack = [](MessageQueue& queue) { return demo::makeSimRack(queue, demo::Pace::Fast); };
        platform.simMidi = simMidi_ ? simMidi_ : MidiFactory(rack);
        platform.realMidi = [withMidi, rack](MessageQueue& queue) {
            return withMidi ? rack(queue) : std::unique_ptr<midi::MidiInterface>();
        };
        platform.midiProblem = [midiProblem] { return midiProblem; };
        platform.store = &store_;
        platform.home = folder_.string();
        platform.clock = clock_;
        platform.instrumentPlaces = instrumentPlaces_;
        std::ostringstream out;
        std::ostringstream err;
        Outcome result;
        // The tool's folders under the temporary folder (a rescued capture among them) go to the
        // test's own.
        const fs::path temporary = folder_ / "tmp";
        fs::create_directories(temporary);
        const char* before = std::getenv(kTemporaryVariable);
        const std::optional<std::string> kept =
            before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        setVariable(kTemporaryVariable, temporary.string());
        std::istringstream in(input_);
        result.status = runCli(arguments, Console{out, err, false, &in}, platform);
        setVariable(kTemporaryVariable, kept);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // From now on --sim runs on a driver that answers the first message sent with reply, after
    // calling before (if any).
    void instrumentAnswers(std::vector<std::uint8_t> reply, std::function<void()> before = {},
                           std::vector<std::string> inputs = {"Test In"}) {
        simMidi_ = [this, reply, before, inputs](MessageQueue& queue) {
            auto midi = std::make_unique<sim::SimMidi>(queue);
            midi->setOutputDevices({"Test Out"});
            midi->setInputDevices(inputs);
            sim::SimMidi* raw = midi.get();
            sent_ = 0;
            midi->setOutputListener([this, raw, reply, before](std::span<const std::uint8_t> message) {
                if (sent_++ > 0) return;
                firstMessage_.assign(message.begin(), message.end());
                callsBeforeFirstMessage_ = raw->callLog();
                openInputAtFirstMessage_.clear();
                midi::MidiInCaps caps;
                if (raw->inputOpen() && raw->midiInGetDevCaps(raw->openedInputDevice(), caps) == 0) {
                    openInputAtFirstMessage_ = caps.szPname;
                }
                if (before) before();
                raw->receive(reply);
                if (afterReply_ == AfterReply::Nothing) return;
                raw->loseMidiSystem();
                if (afterReply_ == AfterReply::LoseAndReturn) raw->restoreMidiSystem();
            });
            return std::unique_ptr<midi::MidiInterface>(std::move(midi));
        };
    }
    // Messages the driver of instrumentAnswers was given.
    int messagesSent() const { return sent_; }
    // What becomes of the MIDI system of instrumentAnswers once its reply is on its way.
    enum class AfterReply { Nothing, Lose, LoseAndReturn };
    void afterReply(AfterReply after) { afterReply_ = after; }
    // The files rescued into the tool's folders under the temporary folder.
    std::vector<fs::path> rescued() const {
        std::vector<fs::path> files;
        if (!fs::exists(folder_ / "tmp")) return files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_ / "tmp"))
            if (entry.is_regular_file()) files.push_back(entry.path());
        return files;
    }

    std::string path(const char* name) const { return (folder_ / name).string(); }

    sim::MemoryRegistry store_;
    fs::path folder_;
    std::string input_;  // what the tool finds on standard input
    // The simulated drivers post from the run's own thread, so the run's time moves only when it
    // waits: a quiet time or a time limit passes at once. A test whose run is told things from
    // another thread (a signal's watcher) runs on the steady clock.
    batch::RunClock clock_ = batch::RunClock::Stepped;
    std::vector<std::string> instrumentPlaces_;  // where the tool reads a user's descriptions
    MidiFactory simMidi_;
    int sent_ = 0;
    std::vector<std::uint8_t> firstMessage_;  // the first message the driver was given
    AfterReply afterReply_ = AfterReply::Nothing;
    // The calls the driver had been given when the first message went out.
    std::vector<sim::MidiCall> callsBeforeFirstMessage_;
    // The name of the input device open when the first message went out; empty for none.
    std::string openInputAtFirstMessage_;
};

}  // namespace pelk::cli::test
