// The whole program (the core, the JACK driver, the scripted window system of the tests) over a
// private JACK server that stops while Pelk is idle and starts again: the status bar says the
// ports are gone, then back, and the next request goes out and its answer comes in, with no MIDI
// Setup and no box in between.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "JackHarness.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "platform/jack/JackMidi.h"
#include "support/MemoryRegistry.h"
#include "support/ScriptedWindows.h"
#include "support/WakingQueue.h"

namespace pelk::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The tests hand this number to chooseMenuCommand, and since no dialog has to be answered, the
// request leaves while the window queue is pumped.
constexpr unsigned kMatrix6AllDataRequest = 40020;  // sent without a dialog
const Bytes kMatrix6Request = {0xF0, 0x10, 0x06, 0x04, 0x00, 0x00, 0xF7};

// The process id keeps two runs at the same time on separate servers. Within one run the result is
// constant, so a server can be started again under the name it had before.
std::string serverName() { return "pelk-reconnect-test-" + std::to_string(getpid()); }

// Real-time messages, 0xF8 to 0xFF, may fall between the bytes of another message, so they go
// before any comparison: F0 10 F8 06 becomes F0 10 06. The closing 0xF7 is just below the limit
// and stays.
Bytes withoutRealTime(Bytes bytes) {
    std::erase_if(bytes, [](std::uint8_t byte) { return byte >= 0xF8; });
    return bytes;
}

// Joins the events in order, so a request that came in several pieces compares equal to one that
// came whole.
Bytes receivedBytes(const JackPeer& peer) {
    Bytes bytes;
    for (const auto& event : peer.received()) bytes.insert(bytes.end(), event.bytes.begin(), event.bytes.end());
    return withoutRealTime(bytes);
}

// One running Pelk without a real display or registry. Members are built in the order written and
// destroyed in reverse: the queue needs the windows, the driver needs the queue, and the app needs
// all of them, so the app has to stay last. A test calls start once, then alternates between menu
// commands and pumpUntil, which is what lets Pelk handle what the driver has queued.
struct Pelk {
    sim::ScriptedWindows windows;
    sim::WakingQueue queue{windows};
    jack::JackMidi midi{queue, "PelkReconnect"};
    sim::MemoryRegistry registry;
    sim::SimMemory memory;
    App app{midi, windows, registry, memory, "/tmp"};

    bool start(const std::string& outName, const std::string& inName) {
        const auto out = device(outName, true);
        const auto in = device(inName, false);
        if (!out || !in) return false;
        const std::string key(kSettingsKey);
        registry.put(key, "Default Out", REG_BINARY, littleEndian(*out));
        registry.put(key, "Default In", REG_BINARY, littleEndian(*in));
        winMain(app, 1);
        return windows.mainWindowExists();
    }

    // Pumps and checks before looking at the clock, so the condition is tested at least once, and
    // one met by the last pump still counts.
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

    // Finds the number of the first device whose name matches exactly; outputs and inputs are
    // counted separately. A device whose capabilities cannot be read is skipped, and no match
    // gives nullopt.
    std::optional<std::int16_t> device(const std::string& name, bool output) {
        const unsigned count = output ? midi.midiOutGetNumDevs() : midi.midiInGetNumDevs();
        for (unsigned number = 0; number < count; ++number) {
            char field[midi::kProductNameCapacity] = {};
            if (output) {
                midi::MidiOutCaps caps;
                if (midi.midiOutGetDevCaps(number, caps) != 0) continue;
                std::copy(std::begin(caps.szPname), std::end(caps.szPname), field);
            } else {
                midi::MidiInCaps caps;
                if (midi.midiInGetDevCaps(number, caps) != 0) continue;
                std::copy(std::begin(caps.szPname), std::end(caps.szPname), field);
            }
            if (name == field) return static_cast<std::int16_t>(number);
        }
        return std::nullopt;
    }

    // Low byte first: 258, which is 0x0102, becomes 02 01. The unsigned cast keeps the sign out of
    // the shift, so -1 would give FF FF.
    static Bytes littleEndian(std::int16_t value) {
        const auto bits = static_cast<std::uint16_t>(value);
        return {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)};
    }

    // The words of the loss, as a box would give them.
    std::string lossText() {
        // Asks the driver directly, so the words can be checked while no box is open. A failed
        // lookup gives an empty string.
        char text[midi::kErrorTextCapacity] = {};
        if (midi.midiOutGetErrorText(midi::MIDIERR_LOST, text, sizeof text) != midi::MMSYSERR_NOERROR) return {};
        return text;
    }

    // Added to failure messages; empty when no box was shown.
    std::string boxes() const {
        std::string text;
        for (const sim::BoxRecord& box : windows.boxes()) text += "; box \"" + box.caption + "\": " + box.text;
        return text;
    }
};

TEST(JackServerReturns, PelkSaysSoReconnectsAndTheNextRequestWorksWithoutMidiSetup) {
    auto server = PrivateJackServer::start(serverName());
    ASSERT_TRUE(server) << PrivateJackServer::startFailure();
    auto peer = std::make_unique<JackPeer>("Stand-in");
    ASSERT_TRUE(peer->ok());
    const std::string outName = peer->inPort();
    const std::string inName = peer->outPort();
    Pelk pelk;
    ASSERT_TRUE(pelk.start(outName, inName));
    const std::string gone =
        "MIDI Out: " + outName + " and MIDI In: " + inName + " are gone; Pelk reconnects when they return";
    const std::string back = "MIDI Out: " + outName + " and MIDI In: " + inName + " are back";

    server->stop();
    server.reset();
    peer.reset();
    ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.windows.statusPart(1) == gone; }, 10s))
        << pelk.windows.statusPart(1) << pelk.boxes();
    EXPECT_TRUE(pelk.windows.boxes().empty()) << "idle, only the status bar tells" << pelk.boxes();
    EXPECT_NE(pelk.lossText().find("JACK server went away"), std::string::npos) << pelk.lossText();

    // A request while the server is away names the port.
    pelk.windows.chooseMenuCommand(kMatrix6AllDataRequest);
    pelk.windows.pump();
    ASSERT_EQ(pelk.windows.boxes().size(), 1u);
    EXPECT_EQ(pelk.windows.boxes().front().text,
              "The MIDI output \"" + outName + "\" has gone away. Pelk will reconnect to it when it returns.");

    // The same server name and the same client name bring back the port names that Pelk is waiting
    // for.
    server = PrivateJackServer::start(serverName());
    ASSERT_TRUE(server) << PrivateJackServer::startFailure();
    peer = std::make_unique<JackPeer>("Stand-in");
    ASSERT_TRUE(peer->ok());
    ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.windows.statusPart(1) == back; }, 10s))
        << pelk.windows.statusPart(1) << pelk.boxes();

    pelk.windows.chooseMenuCommand(kMatrix6AllDataRequest);
    pelk.windows.pump();
    ASSERT_TRUE(pelk.pumpUntil([&] { return receivedBytes(*peer) == kMatrix6Request; }, 5s))
        << "the request did not arrive" << pelk.boxes();
    // A complete message of 300 bytes: F0, 298 data bytes of 0x11, and F7.
    Bytes reply(300, 0x11);
    reply.front() = 0xF0;
    reply.back() = 0xF7;
    peer->send(reply);
    // The count includes F0 and F7. Reaching 300 shows that the input works again too, not just
    // the output.
    ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.app.state.capture.bytesReceived == 300; }, 5s))
        << pelk.app.state.capture.bytesReceived << " bytes received" << pelk.boxes();
    // The one box is from the request made while the server was away; reconnecting added none.
    EXPECT_EQ(pelk.windows.boxes().size(), 1u) << pelk.boxes();
    EXPECT_TRUE(pelk.windows.dialogs().empty()) << "no MIDI Setup";
}

// The stand-in's client leaves while the server runs, as a bridged USB interface does when it is
// unplugged, and joins again under the same name.
TEST(JackPortReturns, APortThatLeavesAndComesBackIsReconnected) {
    auto server = PrivateJackServer::start(serverName() + "-ports");
    ASSERT_TRUE(server) << PrivateJackServer::startFailure();
    auto peer = std::make_unique<JackPeer>("Unplugged");
    ASSERT_TRUE(peer->ok());
    const std::string outName = peer->inPort();
    const std::string inName = peer->outPort();
    Pelk pelk;
    ASSERT_TRUE(pelk.start(outName, inName));
    // Only the client goes; the server keeps running, so Pelk loses the ports but not its
    // connection to JACK.
    peer.reset();
    ASSERT_TRUE(pelk.pumpUntil(
        [&] { return pelk.windows.statusPart(1).find(" are gone; Pelk reconnects when they return") != std::string::npos; },
        10s))
        << pelk.windows.statusPart(1);
    EXPECT_EQ(pelk.lossText(), "MIDI Out: " + outName + " and MIDI In: " + inName +
                                   " are gone. Pelk reconnects when they return.")
        << "the server still runs: the ports that went are named";
    peer = std::make_unique<JackPeer>("Unplugged");
    ASSERT_TRUE(peer->ok());
    ASSERT_TRUE(pelk.pumpUntil(
        [&] { return pelk.windows.statusPart(1) == "MIDI Out: " + outName + " and MIDI In: " + inName + " are back"; },
        10s))
        << pelk.windows.statusPart(1);
    pelk.windows.chooseMenuCommand(kMatrix6AllDataRequest);
    ASSERT_TRUE(pelk.pumpUntil([&] { return receivedBytes(*peer) == kMatrix6Request; }, 5s)) << pelk.boxes();
    EXPECT_TRUE(pelk.windows.boxes().empty()) << pelk.boxes();
}

// The stand-in's client leaves first, then the server stops and starts again, then the stand-in
// joins again: ten times over, Pelk says the ports are back each time and the request reaches the
// stand-in.
TEST(JackPortAndServerReturn, AStandInThatLeftBeforeTheServerRestartedIsReconnectedEveryTime) {
    const std::string name = serverName() + "-both";
    auto server = PrivateJackServer::start(name);
    ASSERT_TRUE(server);
    auto peer = std::make_unique<JackPeer>("Left");
    ASSERT_TRUE(peer->ok());
    const std::string outName = peer->inPort();
    const std::string inName = peer->outPort();
    Pelk pelk;
    ASSERT_TRUE(pelk.start(outName, inName));
    const std::string gone =
        "MIDI Out: " + outName + " and MIDI In: " + inName + " are gone; Pelk reconnects when they return";
    const std::string back = "MIDI Out: " + outName + " and MIDI In: " + inName + " are back";
    // One Pelk lives through all ten rounds, so anything left over from one reconnection is
    // carried into the next.
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        peer.reset();
        // Pelk must have noticed the lost ports before the server stops, or the round would test a
        // plain server loss.
        ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.windows.statusPart(1) == gone; }, 10s))
            << pelk.windows.statusPart(1);
        server->stop();
        // This process opens clients of its own below, and libjack frees a client of a server
        // that went away at the next attempt to open one: Pelk lets go of its client first.
        ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.midi.clientName().empty(); }, 10s));
        // The old server object lives until this assignment, after the new one has started, so
        // stop has to come first to free the name.
        server = PrivateJackServer::start(name);
        ASSERT_TRUE(server);
        peer = std::make_unique<JackPeer>("Left");
        ASSERT_TRUE(peer->ok());
        ASSERT_TRUE(pelk.pumpUntil([&] { return pelk.windows.statusPart(1) == back; }, 10s))
            << pelk.windows.statusPart(1) << pelk.boxes();
        pelk.windows.chooseMenuCommand(kMatrix6AllDataRequest);
        ASSERT_TRUE(pelk.pumpUntil([&] { return receivedBytes(*peer) == kMatrix6Request; }, 5s)) << pelk.boxes();
    }
    EXPECT_TRUE(pelk.windows.boxes().empty()) << pelk.boxes();
}

}  // namespace
}  // namespace pelk::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Tries a server under a name of its own first. If none can start, serverDidNotStart decides
    // the exit code and no test runs.
    if (!pelk::testing::PrivateJackServer::start(pelk::testing::serverName() + "-probe")) {
        return pelk::testing::serverDidNotStart("JACK reconnection tests");
    }
    return RUN_ALL_TESTS();
}
