// The pause after each message, Stop Transmission (menu, Escape, closing the window), and what
// the instrument receives in each case.

#include <algorithm>
#include <chrono>
#include <ostream>

#include "core/Commands.h"
#include "transmit/Transmission.h"
#include "transmit_fixture.h"

namespace pelk::transmit_test {
namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kPause = 150;
constexpr unsigned kRequestWithoutDialog = 40020;

// Messages of the given sizes, back to back, each 0xF0 ... 0xF7.
Bytes messages(std::initializer_list<std::size_t> sizes) {
    Bytes bytes;
    for (std::size_t size : sizes) {
        // A size must be at least 2 for a message to have both its 0xF0 and its 0xF7.
        const Bytes one = patternFile(size);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// The messages the instrument stand-in received, each with the virtual time it was handed over.
struct Arrival {
    Bytes bytes;
    milliseconds at;
};

// The listener notes each message as the port takes it, together with the virtual time. Tests
// therefore measure pauses without real waiting, by moving the clock themselves.
class TransmitPauseStop : public TransmitFixture {
protected:
    void SetUp() override {
        // The base class has to start the program first. The listener is set after that, so
        // arrivals holds nothing from the start itself.
        TransmitFixture::SetUp();
        midi().setOutputListener([this](std::span<const std::uint8_t> bytes) {
            arrivals.push_back({Bytes(bytes.begin(), bytes.end()), windows().now()});
        });
    }

    // Moves the clock on in small steps, pumping, until the file is released (or a limit).
    void runToEnd() {
        // A null data pointer marks the end of a transmission, whether finished or stopped. The
        // limit of 10000 steps of 5 ms, 50 seconds of virtual time, keeps a stuck transmission
        // from hanging the test.
        for (int step = 0; step < 10000 && state().transmit.loadedFile.data != nullptr; ++step) {
            windows().advanceTime(milliseconds(5));
            windows().pump();
        }
    }

    Bytes received() const {
        Bytes all;
        for (const Arrival& arrival : arrivals) all.insert(all.end(), arrival.bytes.begin(), arrival.bytes.end());
        return all;
    }

    bool stopGrayed() { return windows().menuGrayed(kCommandStopTransmission); }

    std::vector<Arrival> arrivals;
};

struct PauseCase {
    const char* name;
    std::int16_t speedIndex;
    std::size_t largestChunk;  // 0: a whole message
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

class TransmitPause : public TransmitPauseStop, public ::testing::WithParamInterface<PauseCase> {};

// With a pause set, chunks are cut at each 0xF7 as well as at the chunk size. At 128 bytes the
// file goes as 20, then 128, 128 and 44, then 5, and the tail of one message is not filled up with
// the start of the next.
TEST_P(TransmitPause, NoChunkCrossesAnEndOfMessageAndEachGapIsAtLeastThePause) {
    const PauseCase& c = GetParam();
    state().settings.speedIndex = c.speedIndex;
    state().settings.messagePause = kPause;
    const Bytes file = messages({20, 300, 5});

    transmit(file);
    runToEnd();

    ASSERT_EQ(state().transmit.loadedFile.data, nullptr) << "the file was sent to its end";
    EXPECT_EQ(received(), file) << "every byte arrives, in order, once";
    int pauses = 0;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "chunk " << i);
        const Bytes& chunk = arrivals[i].bytes;
        ASSERT_FALSE(chunk.empty());
        // The data bytes of patternFile stay below 0x7F, so an 0xF7 can come from nothing but the
        // end of a message. Two messages joined in one chunk would give a count of 2.
        EXPECT_EQ(std::count(chunk.begin(), chunk.end(), 0xF7), chunk.back() == 0xF7 ? 1 : 0)
            << "an 0xF7 only at the end of a chunk";
        if (c.largestChunk != 0) {
            EXPECT_LE(chunk.size(), c.largestChunk);
        }
        if (i == 0) continue;
        const milliseconds gap = arrivals[i].at - arrivals[i - 1].at;
        if (arrivals[i - 1].bytes.back() == 0xF7) {
            EXPECT_GE(gap, milliseconds(kPause));
            ++pauses;
        } else {
            // The virtual clock moves in runToEnd() alone, so chunks sent from one done
            // notification to the next share the same time.
            EXPECT_EQ(gap, milliseconds(0)) << "inside a message the chunks follow at once";
        }
    }
    // Three messages have two gaps, and after the last one there is nothing left to wait for.
    EXPECT_EQ(pauses, 2) << "a pause after each message but the last";
    EXPECT_FALSE(windows().progressBarExists());
    ASSERT_FALSE(windows().progressPositions().empty()) << "the bar counts the chunks";
    EXPECT_EQ(windows().progressPositions().back(), 100);
    EXPECT_TRUE(std::is_sorted(windows().progressPositions().begin(), windows().progressPositions().end()));
    // An empty period means the timer is gone. Left running, it would keep firing after the file
    // had ended.
    EXPECT_FALSE(windows().timerPeriod(program.window(), kMessagePauseTimerId));
}

INSTANTIATE_TEST_SUITE_P(Speeds, TransmitPause,
                         ::testing::Values(PauseCase{"EightByteChunks", 0, 8}, PauseCase{"OneHundredTwentyEight", 2, 128},
                                           PauseCase{"WholeMessages", 6, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// messagePause keeps its default here, and then the 0xF7 bytes do not split the file: its 325
// bytes go out as one.
TEST_F(TransmitPauseStop, WithoutAPauseTheWholeFileIsStillOneMessageAtTheFastestSpeed) {
    state().settings.speedIndex = 6;
    const Bytes file = messages({20, 300, 5});
    transmit(file);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].bytes, file);
}

// Two completions put the third 8-byte chunk in flight, 24 bytes into a message of 100. Stopping
// there would leave the instrument inside an open message, which is why a single 0xF7 has to
// follow.
TEST_F(TransmitPauseStop, StopInsideAMessageSendsTheChunkInFlightThenOneEndOfExclusiveThenNothing) {
    state().settings.speedIndex = 0;
    midi().setAutoCompleteOutput(false);
    const Bytes file = messages({100, 50});
    EXPECT_TRUE(stopGrayed()) << "gray while nothing is sent";
    transmit(file);
    midi().completeOutput();
    windows().pump();
    midi().completeOutput();
    windows().pump();
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_FALSE(stopGrayed());

    program.command(kCommandStopTransmission);
    EXPECT_EQ(arrivals.size(), 3u) << "the chunk in flight is not cut";
    EXPECT_NE(state().transmit.loadedFile.data, nullptr) << "the port still reads the file";

    midi().completeOutput();
    windows().pump();
    ASSERT_EQ(arrivals.size(), 4u);
    EXPECT_EQ(arrivals[3].bytes, Bytes{0xF7});
    // The file is released although the 0xF7 is still out, so that byte must not be read from the
    // file's buffer.
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_FALSE(windows().progressBarExists());
    EXPECT_TRUE(stopGrayed());
    EXPECT_EQ(windows().statusPart(0), "Stopped after 24 of 150 bytes, then 0xF7");

    midi().completeOutput();
    windows().pump();
    // A full second of virtual time would bring out a timer or chunk left over from the stopped
    // file.
    windows().advanceTime(milliseconds(1000));
    windows().pump();
    EXPECT_EQ(arrivals.size(), 4u) << "nothing after the 0xF7";
    EXPECT_FALSE(midi().outputInFlight());
    EXPECT_EQ(midi().preparedOutputHeaders(), 0u);
    const StopReport& report = state().transmit.lastStop;
    EXPECT_TRUE(report.stopped);
    // The closing 0xF7 is not counted, as it is no part of the file.
    EXPECT_EQ(report.bytesSent, 24);
    EXPECT_TRUE(report.messageClosed);

    // Clears the recorded boxes so that the check below sees just those of the second Transmit.
    // arrivals is kept, and with completion still by hand one more chunk makes 5.
    windows().clearRecords();
    transmit(file);
    EXPECT_EQ(arrivals.size(), 5u) << "the next Transmit goes out as usual";
    EXPECT_TRUE(windows().boxes().empty());
}

// The second 8-byte chunk ends the first 16-byte message, so the instrument is already between
// messages when the stop takes effect.
TEST_F(TransmitPauseStop, StopAfterAChunkThatEndsAMessageSendsNoExtraEndOfExclusive) {
    state().settings.speedIndex = 0;
    midi().setAutoCompleteOutput(false);
    transmit(messages({16, 16}));
    midi().completeOutput();
    windows().pump();
    ASSERT_EQ(arrivals.size(), 2u);
    ASSERT_EQ(arrivals[1].bytes.back(), 0xF7);

    program.command(kCommandStopTransmission);
    midi().completeOutput();
    windows().pump();
    EXPECT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_EQ(windows().statusPart(0), "Stopped after 16 of 32 bytes");
    EXPECT_FALSE(state().transmit.lastStop.messageClosed);
}

// During the pause no chunk is in flight, so the stop has no done notification to wait for and
// releases the file within the command itself.
TEST_F(TransmitPauseStop, StopDuringThePauseEndsAtOnceWithoutAnExtraEndOfExclusive) {
    state().settings.messagePause = kPause;
    transmit(messages({20, 20, 20}));
    ASSERT_EQ(arrivals.size(), 1u);
    ASSERT_TRUE(windows().timerPeriod(program.window(), kMessagePauseTimerId));

    program.command(kCommandStopTransmission);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_FALSE(windows().timerPeriod(program.window(), kMessagePauseTimerId));
    // Three pauses is long enough for both remaining messages to appear if the stop had not ended
    // the transmission.
    windows().advanceTime(milliseconds(kPause * 3));
    windows().pump();
    EXPECT_EQ(arrivals.size(), 1u);
    EXPECT_TRUE(stopGrayed());
}

TEST_F(TransmitPauseStop, EscapeAloneStopsAndCtrlEscapeDoesNot) {
    state().settings.messagePause = kPause;
    transmit(messages({20, 20, 20}));
    ASSERT_EQ(arrivals.size(), 1u);

    // 0x1B is the virtual key code of Escape. The accelerator must match the modifiers exactly, so
    // the file is still loaded after Ctrl+Escape.
    windows().pressKey(0x1B, kKeyControl);
    program.runMessageLoop();
    EXPECT_NE(state().transmit.loadedFile.data, nullptr);

    windows().pressKey(0x1B, 0);
    program.runMessageLoop();
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    windows().advanceTime(milliseconds(kPause * 3));
    windows().pump();
    EXPECT_EQ(arrivals.size(), 1u);
}

TEST_F(TransmitPauseStop, StopIsGrayWhenTheFileIsDoneAndDoesNothingThen) {
    state().settings.speedIndex = 0;
    transmit(patternFile(40));
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_TRUE(stopGrayed());
    EXPECT_FALSE(windows().chooseMenuCommand(kCommandStopTransmission));
    // The gray menu item blocks the command, so the function is called directly to show that it
    // also does nothing when no file is loaded.
    stopTransmission(program.app.transmit(), program.window(), false);
    windows().pump();
    EXPECT_EQ(received(), patternFile(40));
    EXPECT_FALSE(state().transmit.lastStop.stopped);
}

TEST_F(TransmitPauseStop, TransmitDuringThePauseIsRefusedAndTheFileGoesOn) {
    state().settings.messagePause = kPause;
    const Bytes file = messages({20, 20});
    transmit(file);
    ASSERT_EQ(arrivals.size(), 1u);
    // A usable file is scripted on purpose: if the command did get as far as the dialog, its bytes
    // would turn up in received().
    windows().scriptOpenFile(writeFile(patternFile(10)));
    program.command(kTransmitCommand);
    ASSERT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().boxes()[0].caption, "MIDI Output Busy");
    runToEnd();
    EXPECT_EQ(received(), file);
}

TEST_F(TransmitPauseStop, ARequestDuringThePauseIsSentAndTheNextChunkWaitsForItsDone) {
    state().settings.messagePause = kPause;
    midi().setAutoCompleteOutput(false);
    const Bytes file = messages({20, 20});
    transmit(file);
    midi().completeOutput();
    windows().pump();
    ASSERT_EQ(arrivals.size(), 1u);

    program.command(kRequestWithoutDialog);
    ASSERT_EQ(arrivals.size(), 2u) << "the request goes out between the messages";
    // The pause runs out while the request is in flight. The timer alone must not send the next
    // chunk, because the port is still busy.
    windows().advanceTime(milliseconds(kPause));
    windows().pump();
    EXPECT_EQ(arrivals.size(), 2u) << "the request is still on its way";
    // The done notification of the request now releases the second message, since the pause is
    // already over.
    midi().completeOutput();
    windows().pump();
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_EQ(arrivals[2].bytes, Bytes(file.begin() + 20, file.end()));
    midi().completeOutput();
    windows().pump();
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_TRUE(windows().boxes().empty());
}

TEST_F(TransmitPauseStop, ClosingWhileSendingAsksAndNoKeepsSending) {
    state().settings.speedIndex = 0;
    midi().setAutoCompleteOutput(false);
    const Bytes file = messages({30});
    transmit(file);
    windows().scriptMessageBox([](const sim::BoxRecord&) { return IDNO; });
    windows().postMessage(program.window(), WM_CLOSE, 0, 0);
    windows().pump();
    ASSERT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().boxes()[0].text, "A file is being sent. Stop sending and quit?");
    EXPECT_EQ(windows().boxes()[0].caption, "Pelk");
    // The mask drops the icon bits, so just the set of buttons is compared.
    EXPECT_EQ(windows().boxes()[0].type & kMessageBoxButtonMask, MB_YESNO);
    // 30 bytes need four chunks, 8, 8, 8 and 6. The limit of 8 rounds ends the loop even if chunks
    // kept coming.
    for (int i = 0; i < 8 && midi().outputInFlight(); ++i) {
        midi().completeOutput();
        windows().pump();
    }
    EXPECT_EQ(received(), file);
    EXPECT_TRUE(windows().mainWindowExists());
    EXPECT_FALSE(windows().quitCode());
}

TEST_F(TransmitPauseStop, ClosingDuringThePauseWithYesQuitsWithoutAnExtraEndOfExclusive) {
    state().settings.messagePause = kPause;
    transmit(messages({20, 20}));
    windows().postMessage(program.window(), WM_CLOSE, 0, 0);
    windows().pump();
    EXPECT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().quitCode(), std::optional<int>(0));
    EXPECT_EQ(arrivals.size(), 1u);
}

// The file has already been released when the close arrives, so the program quits without a
// question.
TEST_F(TransmitPauseStop, ClosingWithNothingBeingSentAsksNothing) {
    transmit(patternFile(40));
    windows().postMessage(program.window(), WM_CLOSE, 0, 0);
    windows().pump();
    EXPECT_TRUE(windows().boxes().empty());
    EXPECT_EQ(windows().quitCode(), std::optional<int>(0));
}

}  // namespace
}  // namespace pelk::transmit_test
