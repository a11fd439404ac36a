// pelk-cli send --pause and a send stopped by SIGINT or SIGTERM: the exit status, the bytes
// reported, and what the instrument received; a request stopped by SIGINT while its dump arrives
// keeps what came.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "cli_support.h"

namespace pelk::cli {
namespace {

using test::Outcome;
using Bytes = std::vector<std::uint8_t>;

class CliSendStop : public test::CliRun {
protected:
    // The stop comes from the signals' watcher thread, on the steady clock.
    CliSendStop() { clock_ = batch::RunClock::Steady; }

    // --sim runs on a driver that keeps every chunk and raises signal when chunk number raiseAt
    // (from 1) is handed over.
    void raiseAt(int chunk, int signal) {
        // The chunk number and signal are captured by value because the factory runs later, inside
        // run(), when the arguments of raiseAt are gone.
        simMidi_ = [this, chunk, signal](MessageQueue& queue) {
            auto midi = std::make_unique<sim::SimMidi>(queue);
            midi->setOutputDevices({"Test Out"});
            midi->setInputDevices({"Test In"});
            midi->setOutputListener([this, chunk, signal](std::span<const std::uint8_t> bytes) {
                chunks_.emplace_back(bytes.begin(), bytes.end());
                // The chunk is stored first, so the size equals its number and the chunk counts as
                // received. Comparing as int lets -1 mean that no chunk ever matches.
                if (static_cast<int>(chunks_.size()) == chunk) std::raise(signal);
            });
            return std::unique_ptr<midi::MidiInterface>(std::move(midi));
        };
    }

    // The number in "<N> of the" in the report.
    static long reportedBytes(const std::string& err) {
        // For "SIGINT: 40 of the 120", this finds the space after 40, and rfind then finds the
        // space before it, leaving "40". The -1 for absent text fails the caller's lower bound.
        const std::size_t of = err.find(" of the ");
        if (of == std::string::npos) return -1;
        const std::size_t start = err.rfind(' ', of - 1) + 1;
        return std::stol(err.substr(start, of - start));
    }

    std::vector<Bytes> chunks_;
};

TEST_F(CliSendStop, SigintDuringThePauseStopsWithoutAnExtraEndOfExclusiveAndExits130) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows stops a send on the console's Ctrl+C, not on a raised signal";
#endif
    const Bytes dump = test::dumpMessages(3, 40);
    test::writeBytes(path("dump.syx"), dump);
    raiseAt(1, SIGINT);
    const Outcome result = run({"--sim", "send", path("dump.syx"), "--speed", "6", "--pause", "3000"});
    // By shell custom a stop by signal exits with 128 plus its number: SIGINT is 2, giving 130,
    // and SIGTERM is 15, giving 143.
    EXPECT_EQ(result.status, 130) << result.err;
    ASSERT_EQ(chunks_.size(), 1u);
    EXPECT_EQ(chunks_[0], Bytes(dump.begin(), dump.begin() + 40));
    EXPECT_NE(result.err.find("pelk-cli: stopped by SIGINT: 40 of the 120 bytes of "), std::string::npos)
        << result.err;
    // The first 40 bytes are a whole message that already ends in F7, so no closing byte may be
    // reported.
    EXPECT_EQ(result.err.find("0xF7"), std::string::npos);
    EXPECT_EQ(result.out, "");
}

TEST_F(CliSendStop, SigtermInsideAMessageEndsItWithOneEndOfExclusiveAndExits143) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows stops a send on the console's Ctrl+C, not on a raised signal";
#endif
    const Bytes dump = test::dumpMessages(40, 200);
    test::writeBytes(path("dump.syx"), dump);
    raiseAt(2, SIGTERM);
    const Outcome result = run({"--sim", "send", path("dump.syx"), "--speed", "0"});
    EXPECT_EQ(result.status, 143) << result.err;
    const long reported = reportedBytes(result.err);
    ASSERT_GE(reported, 16) << result.err;
    Bytes received;
    for (const Bytes& chunk : chunks_) received.insert(received.end(), chunk.begin(), chunk.end());
    const auto sent = static_cast<std::size_t>(reported);
    ASSERT_LE(sent, dump.size());
    // dumpMessages masks its data to 7 bits, so F7 occurs only at message ends and the last byte
    // sent tells whether the stop fell inside a message. The lower bound above keeps sent - 1 in
    // range.
    const bool inside = sent < dump.size() && dump[sent - 1] != 0xF7;
    ASSERT_EQ(received.size(), sent + (inside ? 1 : 0)) << result.err;
    EXPECT_TRUE(std::equal(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(sent), received.begin()));
    if (inside) {
        // The closing byte has to be a chunk of its own, after the dump bytes.
        EXPECT_EQ(chunks_.back(), Bytes{0xF7});
        EXPECT_NE(result.err.find("then a single 0xF7"), std::string::npos) << result.err;
    }
}

TEST_F(CliSendStop, PauseKeepsEveryMessageWholeInItsOwnChunks) {
    const Bytes dump = test::dumpMessages(3, 45);
    test::writeBytes(path("dump.syx"), dump);
    // Used only to install the recording driver; no signal is raised.
    raiseAt(-1, 0);
    const Outcome result = run({"--sim", "send", path("dump.syx"), "--speed", "6", "--pause", "20"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The 135 bytes must split at 45 and 90, one chunk per message.
    ASSERT_EQ(chunks_.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(chunks_[i], Bytes(dump.begin() + static_cast<std::ptrdiff_t>(45 * i),
                                    dump.begin() + static_cast<std::ptrdiff_t>(45 * (i + 1))));
}

TEST_F(CliSendStop, APauseOutOfRangeIsAUsageError) {
    test::writeBytes(path("dump.syx"), test::dumpMessages(1, 10));
    for (const char* pause : {"-1", "5001", "soon"}) {
        const Outcome result = run({"--sim", "send", path("dump.syx"), "--pause", pause});
        EXPECT_EQ(result.status, kExitUsage) << pause;
        EXPECT_TRUE(chunks_.empty());
    }
}

// The instrument answers a request with the first messages of its dump, then Ctrl+C comes: the
// tool ends with 130 and --keep-partial holds what arrived, as a dump that stopped short; with
// nothing kept it says so.
TEST_F(CliSendStop, SigintWhileARequestedDumpArrivesKeepsWhatCameAndExits130) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows stops on the console's Ctrl+C, not on a raised signal (wine-tests.sh sends it)";
#endif
    const Bytes part = test::dumpMessages(2, 50);
    for (const bool keep : {true, false}) {
        simMidi_ = [part](MessageQueue& queue) {
            auto midi = std::make_unique<sim::SimMidi>(queue);
            midi->setOutputDevices({"Test Out"});
            midi->setInputDevices({"Test In"});
            sim::SimMidi* raw = midi.get();
            midi->setOutputListener([raw, part](std::span<const std::uint8_t>) {
                raw->receive(part);
                std::raise(SIGINT);
            });
            return std::unique_ptr<midi::MidiInterface>(std::move(midi));
        };
        std::vector<std::string> arguments = {"--sim", "request", "Oberheim/Matrix 6/All Data", "--out", path("all.syx")};
        if (keep) arguments.insert(arguments.end(), {"--keep-partial", path("part.syx")});
        const Outcome result = run(arguments);
        EXPECT_EQ(result.status, 130) << result.err;
        EXPECT_NE(result.err.find("pelk-cli: stopped by SIGINT after 100 bytes had arrived"), std::string::npos)
            << result.err;
        EXPECT_FALSE(test::fs::exists(path("all.syx")));
        if (keep) {
            EXPECT_EQ(test::readBytes(path("part.syx")), part) << result.err;
        } else {
            // Beside --out, as any dump that stopped short.
            EXPECT_EQ(test::readBytes(path("all.syx") + std::string(".partial")), part) << result.err;
        }
    }
}

}  // namespace
}  // namespace pelk::cli
