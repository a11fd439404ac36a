// The status bar's first part says what happened last (saved, sent, stopped, no answer), until
// the next outcome or until bytes arrive; the count of a dump of known size says how much is
// still to come, beside its progress bar.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/MidiSetup.h"
#include "app/ReplyWatch.h"
#include "app/StatusBar.h"
#include "capture_support.h"
#include "core/Commands.h"
#include "requests_test_support.h"
#include "support/SimProgram.h"

namespace pelk {
namespace {

using capture_test::ScratchFolder;
using capture_test::sysEx;
using capture_test::sysExWithoutEnd;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr unsigned kProphecyGlobalData = 40031;  // answered with 663 bytes

// Covers both sides of the first separator, 999 and 1 000, and the largest 32-bit signed value.
// The sign is no digit, so -1234567 is grouped from the right as "-1 234 567".
TEST(StatusNumbers, ThousandsAreSetApartBySpaces) {
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {0, "0"},           {7, "7"},
        {999, "999"},       {1000, "1 000"},
        {8560, "8 560"},    {45807, "45 807"},
        {100000, "100 000"}, {2147483647, "2 147 483 647"},
        {-1, "-1"},         {-1234567, "-1 234 567"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(groupedNumber(value), text) << value;
}

// The folder is cut off at either kind of slash, and a bare name is kept whole. The last argument
// of stoppedText tells whether the end byte 0xF7 was sent after the stop, which the text then
// adds.
TEST(StatusNumbers, OutcomeTextsNameTheFileWithoutItsFolder) {
    EXPECT_EQ(savedText(45807, "/home/pelk/SysEx Files/Korg Prophecy All Data 2027-01-04.syx"),
              "Saved 45 807 bytes to Korg Prophecy All Data 2027-01-04.syx");
    EXPECT_EQ(sentText(8560, "/tmp/K5000S.syx"), "Sent 8 560 bytes of K5000S.syx");
    EXPECT_EQ(sentText(12, "C:\\Dumps\\K5000S.syx"), "Sent 12 bytes of K5000S.syx");
    EXPECT_EQ(sentText(12, "bare.syx"), "Sent 12 bytes of bare.syx");
    EXPECT_EQ(stoppedText(2652, 8560, false), "Stopped after 2 652 of 8 560 bytes");
    EXPECT_EQ(stoppedText(24, 150, true), "Stopped after 24 of 150 bytes, then 0xF7");
    EXPECT_EQ(noAnswerText(10), "No answer from the instrument in 10 s");
}

class StatusOutcome : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can rely
    // on a started program.
    void SetUp() override { ASSERT_TRUE(program.start()); }

    std::string firstPart() const { return program.windows.statusPart(0); }
    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = scratch.file(name);
        // The qualification is needed: an unqualified writeFile would find this member and not the
        // helper.
        capture_test::writeFile(path, bytes);
        return path;
    }
    // The answer to the open dialog has to be scripted first, because the command asks for the
    // file while it runs.
    void transmit(const std::string& path) {
        program.windows.scriptOpenFile(path);
        program.command(kCommandTransmit);
    }
    void request() {
        test::answerDialog(program.windows, {});
        program.command(kProphecyGlobalData);
    }

    // Members are destroyed in reverse order, so the folder outlives the program that reads and
    // writes files in it. The reference to the state must stay below the program it refers to.
    ScratchFolder scratch;
    sim::SimProgram program;
    AppState& state = program.app.state;
};

TEST_F(StatusOutcome, ASaveSaysWhatWasSavedWhereUntilBytesArriveAgain) {
    const std::string path = scratch.file("Korg Prophecy All Data 2027-01-04.syx");
    program.windows.scriptSaveFile(path);
    // Sets the expected size by hand, as no request was made. The dump below has exactly this
    // size, so it is whole after one receive and goes straight to the save dialog.
    state.capture.expectedBytes = 45807;
    std::vector<std::uint8_t> dump = sysEx(45807);
    program.receive(dump);
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
    EXPECT_EQ(capture_test::readFile(path), dump);
    EXPECT_EQ(firstPart(), "Saved 45 807 bytes to Korg Prophecy All Data 2027-01-04.syx");
    // The count's own text is kept apart from what the bar shows: it is back at 0 while the first
    // part still reports the save.
    EXPECT_STREQ(state.statusText.data(), "Bytes Received 0") << "the count itself starts again";

    program.command(kCommandClearReceiveBuffer);
    EXPECT_EQ(firstPart(), "Saved 45 807 bytes to Korg Prophecy All Data 2027-01-04.syx")
        << "clearing an empty buffer is no news";
    // Without its end the message is not complete, so this shows arriving bytes taking over the
    // first part without another save.
    program.receive(sysExWithoutEnd(512));
    EXPECT_EQ(firstPart(), "Bytes Received 512") << "bytes arriving are newer than the save";
}

// However the question after the cancel is answered, nothing is said to be saved.
TEST_F(StatusOutcome, ACancelledSaveIsNeverSaidToBeSaved) {
    // An empty optional stands for Cancel in the save dialog.
    program.windows.scriptSaveFile([](const sim::FileDialogRecord&) { return std::optional<std::string>(); });
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDNO; });
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDYES; });
    state.capture.expectedBytes = 100;
    program.receive(sysEx(100));
    ASSERT_GE(program.windows.fileDialogs().size(), 1u);
    EXPECT_EQ(firstPart().find("Saved"), std::string::npos) << firstPart();
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the number of bytes open.
    EXPECT_EQ(firstPart().rfind("Bytes Received ", 0), 0u) << firstPart();
}

TEST_F(StatusOutcome, AWholeFileSentSaysSoAndANewSendClearsAnOldStop) {
    state.settings.speedIndex = 3;  // 256-byte chunks
    // With automatic completion off, a chunk stays with the driver until completeOutput(), which
    // lets the test stop the transmission at a known byte.
    program.midi.setAutoCompleteOutput(false);
    const std::string path = writeFile("K5000S.syx", sysEx(8560));
    transmit(path);
    // The command itself sends the first chunk and each completion sends the next, so ten rounds
    // make 11 * 256 = 2816 bytes. The pump lets the program handle one completion before the next
    // is made.
    for (int chunk = 0; chunk < 10; ++chunk) {
        program.midi.completeOutput();
        program.windows.pump();
    }
    ASSERT_EQ(state.transmit.bytesSent, 11 * 256);
    program.command(kCommandStopTransmission);
    // The stop is reported once the chunk that was under way is done. It counts the 2816 bytes of
    // the file and names the added 0xF7 separately.
    program.midi.completeOutput();
    program.windows.pump();
    EXPECT_EQ(firstPart(), "Stopped after 2 816 of 8 560 bytes, then 0xF7");
    program.midi.completeOutput();
    program.windows.pump();

    program.receive(sysExWithoutEnd(256));
    EXPECT_EQ(firstPart(), "Bytes Received 256");
    // Empties the buffer so that the count is back at 0 for the check after the next send.
    program.command(kCommandClearReceiveBuffer);

    transmit(path);
    EXPECT_EQ(firstPart(), "Bytes Received 0") << "the new send clears the old stop";
    // Switched on while the first chunk is still pending. Completing that one lets the rest run
    // through: 8560 bytes are 33 chunks of 256 and a last one of 112.
    program.midi.setAutoCompleteOutput(true);
    program.midi.completeOutput();
    program.windows.pump();
    // The loaded file is let go once it has been sent.
    EXPECT_EQ(state.transmit.loadedFile.data, nullptr);
    EXPECT_EQ(firstPart(), "Sent 8 560 bytes of K5000S.syx");
    EXPECT_TRUE(program.windows.boxes().empty());
}

TEST_F(StatusOutcome, AFileThatCouldNotBeHandedOverIsNotSaidToBeSent) {
    const std::string path = writeFile("refused.syx", sysEx(100));
    // The file is read without trouble and the driver refuses it. The error box tells of that, and
    // the first part stays at the plain count.
    program.midi.injectFault(sim::MidiCall::OutLongMsg, midi::MMSYSERR_ERROR);
    transmit(path);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].caption, "MIDI Output Error");
    EXPECT_EQ(firstPart(), "Bytes Received 0");
}

// The default wait is 10 s. At 9999 ms the count still stands, and one more millisecond brings the
// message. The timer is gone after that, so the message is not repeated.
TEST_F(StatusOutcome, ARequestWithoutAnAnswerSaysSoAfterTheTimeoutAndNotBefore) {
    request();
    ASSERT_EQ(program.midi.longMessages().size(), 1u);
    program.windows.advanceTime(milliseconds(9999));
    program.windows.pump();
    EXPECT_EQ(firstPart(), "Bytes Received 0");
    program.windows.advanceTime(milliseconds(1));
    program.windows.pump();
    EXPECT_EQ(firstPart(), "No answer from the instrument in 10 s");
    EXPECT_FALSE(program.windows.timerPeriod(program.window(), kReplyTimerId)) << "it says so once";

    request();
    EXPECT_EQ(firstPart(), "Bytes Received 0") << "a new request clears the old news";
}

TEST_F(StatusOutcome, TheTimeoutIsTheStoredOneAndAnAnswerEndsTheWait) {
    // Changed after the start, so the request has to take the setting at the time it is made: 3 s
    // becomes a timer of 3000 ms.
    state.settings.replyTimeout = 3;
    request();
    EXPECT_EQ(program.windows.timerPeriod(program.window(), kReplyTimerId), milliseconds(3000));
    program.windows.advanceTime(milliseconds(2000));
    program.windows.pump();
    // Arrives after 2 of the 3 seconds. Even an incomplete answer removes the timer, so the 60 s
    // that follow bring no message. The 663 in the count is the size known for this request.
    program.receive(sysExWithoutEnd(256));
    EXPECT_FALSE(program.windows.timerPeriod(program.window(), kReplyTimerId));
    program.windows.advanceTime(seconds(60));
    program.windows.pump();
    EXPECT_EQ(firstPart(), "Bytes Received 256 of 663");
}

TEST_F(StatusOutcome, ADumpOfKnownSizeShowsHowMuchOfItCameWithAProgressBar) {
    program.windows.scriptSaveFile(scratch.file("big.syx"));
    state.capture.expectedBytes = 45807;
    program.receive(sysExWithoutEnd(23040));
    EXPECT_EQ(firstPart(), "Bytes Received 23 040 of 45 807");
    ASSERT_TRUE(program.windows.progressBarExists());
    // 23040 of 45807 bytes is 50.3 percent, shown as 50.
    EXPECT_EQ(program.windows.progressPositions().back(), 50);
    EXPECT_GE(program.windows.progressBarPlacement().left, kStatusFirstPartEnd) << "in the second part";

    std::vector<std::uint8_t> rest = sysEx(45807 - 23040);
    // The rest is built as a message of its own, so its first byte is replaced by a data byte,
    // below 0x80. It then continues the dump already begun instead of starting a new one, and the
    // two parts add up to 45807.
    rest.front() = 0x22;
    program.receive(rest);
    EXPECT_FALSE(program.windows.progressBarExists()) << "the bar goes once the dump is whole";
    EXPECT_EQ(firstPart(), "Saved 45 807 bytes to big.syx");
}

// No expected size is set, so there is nothing to measure against: the text has no "of" and no bar
// is made.
TEST_F(StatusOutcome, ADumpOfUnknownSizeShowsTheCountAlone) {
    program.receive(sysExWithoutEnd(1536));
    EXPECT_EQ(firstPart(), "Bytes Received 1 536");
    EXPECT_FALSE(program.windows.progressBarExists());
}

TEST_F(StatusOutcome, ATransmissionTakesTheProgressBarOfADumpArriving) {
    state.capture.expectedBytes = 5000;
    program.receive(sysExWithoutEnd(1024));
    ASSERT_TRUE(program.windows.progressBarExists());
    const int barsBefore = program.windows.progressBarsCreated();
    state.settings.speedIndex = 0;
    // Keeps the transmission under way, so that its progress bar is still there when more of the
    // dump arrives.
    program.midi.setAutoCompleteOutput(false);
    transmit(writeFile("out.syx", sysEx(100)));
    EXPECT_EQ(program.windows.progressBarsCreated(), barsBefore + 1);
    program.receive(sysExWithoutEnd(256, 3));
    EXPECT_EQ(program.windows.progressBarsCreated(), barsBefore + 1) << "no second bar over the first";
    // The dump goes on being counted in the first part, 1024 + 256 = 1280, although the bar now
    // belongs to the transmission.
    EXPECT_EQ(firstPart(), "Bytes Received 1 280 of 5 000");
}

// The wait for an answer in MIDI Setup: the field shows the setting, OK stores it, and a value
// outside 1 to 3600 s keeps the dialog open with a box that names the field and its range.
TEST(StatusReplyTimeoutSetting, TheFieldShowsTheSettingAndOkStoresWhatFits) {
    struct Case {
        const char* typed;
        bool taken;
    };
    // Both limits are tried from either side: 1 and 3600 are taken, 0 and 3601 refused. Words, an
    // empty field and a negative number are refused with the same box.
    const Case cases[] = {{"25", true}, {"1", true}, {"3600", true}, {"0", false},
                          {"3601", false}, {"ten", false}, {"", false}, {"-5", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        sim::SimProgram program;
        ASSERT_TRUE(program.start());
        // Stays false if the dialog does not open, so the check after the command catches that as
        // well.
        bool shown = false;
        program.windows.scriptDialog([&](sim::DialogSession& dialog) {
            shown = dialog.text(kSetupReplyTimeout) == "10";
            dialog.type(kSetupReplyTimeout, c.typed);
            dialog.ok();
            // A refused OK leaves the dialog open, and it has to be cancelled for the command to
            // return. After an accepted OK it is already closed.
            if (!c.taken) dialog.cancel();
        });
        program.command(kCommandMidiSetup);
        EXPECT_TRUE(shown) << "the field shows the default, 10 s";
        const std::size_t refusals = c.taken ? 0u : 1u;
        ASSERT_EQ(program.windows.boxes().size(), refusals);
        if (!c.taken) {
            EXPECT_EQ(program.windows.boxes()[0].text,
                      "The wait for an answer must be a whole number of seconds from 1 to 3600.");
            EXPECT_EQ(program.app.state.settings.replyTimeout, 10u) << "Cancel keeps the old one";
            // Keeps refused rows away from std::stoul below, which throws for "ten" and for an
            // empty string.
            continue;
        }
        EXPECT_EQ(program.app.state.settings.replyTimeout, static_cast<std::uint32_t>(std::stoul(c.typed)));
    }
}

}  // namespace
}  // namespace pelk
