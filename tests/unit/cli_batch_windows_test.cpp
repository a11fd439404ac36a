// The batch window system: its blocking queue, boxes and progress on standard error, dialogs
// answered from the command line through the core's dialog procedures, and the settings store
// it never writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Session.h"
#include "app/AppState.h"
#include "app/MidiLoss.h"
#include "app/MainWindow.h"
#include "platform/batch/BatchWindows.h"
#include "platform/batch/OverlayRegistry.h"
#include "platform/registry/FileRegistry.h"
#include "support/MemoryRegistry.h"
#include "platform/sim/SimMidi.h"
#include "requests_test_support.h"

namespace pelk::cli {
namespace {

using namespace std::chrono_literals;
using batch::BatchWindows;
using batch::WaitResult;

// Exercises the window system used without a screen, first alone and then under a whole session.
// On its own, BatchWindows gets messages, timers, boxes and status texts, and the tests read what
// it returns or writes to a string stream. Under a session, answers or file names are set first,
// then the session is started and given a command, and the bytes that reach the simulated MIDI
// driver or a file are compared. The last tests put command line settings over a stored set and
// check that nothing is written back.
TEST(CliBatchWindows, WaitWakesForAMessagePostedFromAnotherThread) {
    std::ostringstream err;
    BatchWindows windows(err, false);
    std::thread driver([&windows] { windows.postMessage(0x100, MM_MOM_DONE, 1, 2); });
    Message message;
    const WaitResult result = windows.waitMessage(message, BatchWindows::Clock::now() + 10s);
    driver.join();
    EXPECT_EQ(result, WaitResult::Message);
    EXPECT_EQ(message.message, MM_MOM_DONE);
    EXPECT_EQ(message.wParam, 1u);
    EXPECT_EQ(message.lParam, 2);
}

// The queue keeps its order up to the end: the message posted before the quit is delivered first,
// and only the next wait reports Quit, with the exit code in wParam.
TEST(CliBatchWindows, WaitEndsAtItsDeadlineWhenNothingComesAndAtQuit) {
    std::ostringstream err;
    BatchWindows windows(err, false);
    Message message;
    EXPECT_EQ(windows.waitMessage(message, BatchWindows::Clock::now() + 5ms), WaitResult::TimedOut);
    windows.postMessage(0x100, WM_COMMAND, 7, 0);
    windows.postQuitMessage(3);
    EXPECT_EQ(windows.waitMessage(message, BatchWindows::Clock::now() + 10s), WaitResult::Message);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(windows.waitMessage(message, BatchWindows::Clock::now() + 10s), WaitResult::Quit);
    EXPECT_EQ(message.wParam, 3u);
}

TEST(CliBatchWindows, TimersWakeTheWaitOnTheRealClock) {
    std::ostringstream err;
    BatchWindows windows(err, false);
    const auto start = BatchWindows::Clock::now();
    windows.setTimer(0x100, 4, 30);
    Message message;
    // The deadline of 10 ms lies before the timer's 30 ms, so the wait has to end by itself and
    // leave the timer running for the next one.
    EXPECT_EQ(windows.waitMessage(message, start + 10ms), WaitResult::TimedOut) << "not due before its time";
    ASSERT_EQ(windows.waitMessage(message, start + 10s), WaitResult::Message);
    EXPECT_GE(BatchWindows::Clock::now() - start, 30ms);
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.wParam, 4u);
    EXPECT_EQ(message.window, 0x100u);
    // It repeats until killed.
    ASSERT_EQ(windows.waitMessage(message, start + 10s), WaitResult::Message);
    EXPECT_EQ(message.message, WM_TIMER);
    windows.killTimer(0x100, 4);
    // 80 ms covers more than two periods of 30 ms, so a timer that was still alive would show up.
    EXPECT_EQ(windows.waitMessage(message, BatchWindows::Clock::now() + 80ms), WaitResult::TimedOut);
}

// No save chooser is set, so each question gets the answer that gives up the bytes. Which button
// that is depends on the set: Yes for a plain yes or no, IDNO for the other two, which is written
// as Discard. Of a text with several lines just the first is written.
TEST(CliBatchWindows, QuestionsAreAnsweredSoTheRunGoesOnAndWrittenDown) {
    std::ostringstream err;
    BatchWindows windows(err, false);
    EXPECT_EQ(windows.messageBox(0, "Discard the 92 bytes received?", "Pelk", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(windows.messageBox(0, "Save the 92 bytes received before closing?", "Pelk",
                                 MB_YESNOCANCEL | MB_ICONQUESTION),
              IDNO);
    EXPECT_EQ(windows.messageBox(0, "The 92 bytes received are not saved.\nSave chooses a file again.", "Pelk",
                                 MB_SAVEDISCARDKEEP | MB_ICONQUESTION),
              IDNO);
    EXPECT_EQ(err.str(),
              "Pelk: Discard the 92 bytes received? Yes\n"
              "Pelk: Save the 92 bytes received before closing? Discard\n"
              "Pelk: The 92 bytes received are not saved. Discard\n");
}

// While save dialogs are answered, the question whether to save the capture before closing is
// answered Save; once the save dialog it led to was cancelled, Discard, so that it is not asked
// for ever.
TEST(CliBatchWindows, TheQuestionBeforeClosingIsAnsweredSaveWhileSaveDialogsAre) {
    std::ostringstream err;
    BatchWindows windows(err, false);
    bool give = true;
    // The chooser holds give by reference, so changing the variable later turns the next save
    // dialog into a cancelled one.
    windows.setSaveChooser([&give]() -> std::optional<std::string> {
        if (!give) return std::nullopt;
        return std::string("/tmp/x.syx");
    }, false);
    const std::string question = "Save the 92 bytes received before closing?";
    EXPECT_EQ(windows.messageBox(0, question, "Pelk", MB_YESNOCANCEL | MB_ICONQUESTION), IDYES);
    OpenFileName record;
    std::array<char, 260> name{};
    // The dialog returns its choice in a buffer of the caller's, so the record needs one with its
    // capacity even though this call is to be cancelled.
    record.file = name.data();
    record.fileCapacity = name.size();
    give = false;
    // This cancel is what changes the answer: the same question, with the chooser still set, is
    // now answered IDNO.
    EXPECT_FALSE(windows.getSaveFileName(record));
    EXPECT_EQ(windows.messageBox(0, question, "Pelk", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(err.str(), "Pelk: " + question + " Save\nPelk: " + question + " Discard\n");
}

TEST(CliBatchWindows, MessageBoxesGoToStandardErrorWithTheirCaption) {
    std::ostringstream err;
    BatchWindows windows(err, false);
    EXPECT_EQ(
        windows.messageBox(0, "Not a Raw System Exclusive File", "File Type Error", MB_OK | MB_ICONERROR),
        IDOK);
    windows.messageBox(0, "Version 4.16", "Pelk", MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(err.str(), "File Type Error: Not a Raw System Exclusive File\nPelk: Version 4.16\n");
    // Both boxes are written, but the information box does not count as an error.
    EXPECT_EQ(windows.errorBoxes(), 1u);
}

// The status bar's part for the ports' news, as the core sets it when a port goes, is shown again
// and comes back: each change written once, on a line of its own.
TEST(CliBatchWindows, ThePortsNewsIsWrittenOnceForEachChange) {
    std::ostringstream err;
    BatchWindows windows(err, false);
    // The class has to be registered before a window is created that names it; the handler just
    // returns 0, as no message matters here.
    windows.registerClass(
        {"Pelk", [](WindowHandle, unsigned, WParam, LParam) { return LResult{0}; }, {}, {}});
    const WindowHandle main = windows.createMainWindow({"Pelk", "Pelk"});
    const WindowHandle status = windows.createStatusWindow(0, "Bytes Received 0", main, 1);
    // Two parts: the first ends at 200, and -1 stretches the last one to the right edge.
    const int edges[] = {200, -1};
    windows.setStatusParts(status, edges);
    const std::string gone = "MIDI In: Synth is gone; Pelk reconnects when it returns";
    // Five updates give three lines. The repeated text and the empty one write nothing, but the
    // empty one does count as a change, so the same news after it is written again.
    for (const std::string& text : {gone, gone, std::string("MIDI In: Synth is back"), std::string(),
                                    gone}) {
        windows.setStatusPartText(status, kPortNewsPart, text);
    }
    // The byte count belongs to another part and leaves no trace in the output, which is not a
    // terminal here.
    windows.setStatusPartText(status, 0, "Bytes Received 12");
    EXPECT_EQ(err.str(), gone + "\nMIDI In: Synth is back\n" + gone + "\n");
}

// Drives a status bar and a progress bar as the core does during a transmission, the clock
// standing still unless step moves it between updates.
std::string progressOutput(bool terminal, std::chrono::milliseconds step = 200ms) {
    std::ostringstream err;
    // The clock handed to the window system reads this variable, so time passes only where the
    // function adds step.
    BatchWindows::Clock::time_point now{};
    BatchWindows windows(err, terminal, [&now] { return now; });
    windows.registerClass(
        {"Pelk", [](WindowHandle, unsigned, WParam, LParam) { return LResult{0}; }, {}, {}});
    const WindowHandle main = windows.createMainWindow({"Pelk", "Pelk"});
    const WindowHandle status = windows.createStatusWindow(0, "Bytes Received 0", main, 1);
    windows.setWindowText(status, "Bytes Received 300");
    // The default step of 200 ms is longer than the 100 ms between redraws, so each update is
    // drawn and none is held back.
    now += step;
    const WindowHandle bar = windows.createProgressBar(status, {}, 0, 2);
    now += step;
    windows.setProgressPos(bar, 50);
    now += step;
    windows.setProgressPos(bar, 100);
    // Taking the bar away ends the line, which is where the final newline comes from.
    windows.destroyWindow(bar);
    return err.str();
}

TEST(CliBatchWindows, ProgressIsDrawnOnlyOnATerminal) {
    // With the same calls and no terminal, not even the newline is written.
    EXPECT_EQ(progressOutput(false), "");
    const std::string drawn = progressOutput(true);
    EXPECT_NE(drawn.find("Bytes Received 300"), std::string::npos);
    EXPECT_NE(drawn.find(" 50%"), std::string::npos);
    EXPECT_NE(drawn.find("100%"), std::string::npos);
    EXPECT_EQ(drawn.back(), '\n');
}

// Updates at the given times (milliseconds) of a count that grows by one each time.
struct Redraws {
    const char* what;
    std::vector<int> times;
    // Shorter than times when updates were held back, because a held count is replaced by the next
    // and not queued.
    std::vector<int> drawn;  // the counts drawn, in order
};

class CliProgressRedraws : public ::testing::TestWithParam<Redraws> {};

// At most ten redraws a second: an update sooner than 100 ms after the last one drawn waits for
// the next update after that, or for the end of the line, which draws the newest one.
TEST_P(CliProgressRedraws, ComeAtMostTenTimesASecond) {
    std::ostringstream err;
    BatchWindows::Clock::time_point now{};
    BatchWindows windows(err, true, [&now] { return now; });
    windows.registerClass(
        {"Pelk", [](WindowHandle, unsigned, WParam, LParam) { return LResult{0}; }, {}, {}});
    const WindowHandle main = windows.createMainWindow({"Pelk", "Pelk"});
    const WindowHandle status = windows.createStatusWindow(0, "Bytes Received 0", main, 1);
    int count = 0;
    for (const int time : GetParam().times) {
        // Set to an exact time instead of slept for, so the limit of 100 ms can be tested on the
        // millisecond.
        now = BatchWindows::Clock::time_point{} + std::chrono::milliseconds(time);
        windows.setWindowText(status, "Bytes Received " + std::to_string(++count));
    }
    // Draws an update that is still held back, then ends the line.
    windows.finishProgressLine();
    std::vector<int> drawn;
    const std::string text = err.str();
    for (std::size_t at = text.find("Bytes Received "); at != std::string::npos;
         at = text.find("Bytes Received ", at + 1)) {
        // "Bytes Received " is 15 characters long, so the number starts there. stoi stops at the
        // first character that is no digit, whatever the redraw puts after it.
        drawn.push_back(std::stoi(text.substr(at + 15)));
    }
    EXPECT_EQ(drawn, GetParam().drawn) << text;
    EXPECT_EQ(text.back(), '\n');
}

// In Spaced the update exactly 100 ms after the first is drawn, so the limit includes its edge. In
// the long case count 1 comes at 0 ms and count 101 at 100 ms, up to 901 at 900 ms; the end of the
// line adds 1000. In BurstThenQuiet 2 and 3 are lost and 4 comes with the end. In
// HeldBackThenLater the update at 50 ms waits, and the one at 160 ms is drawn in its place.
INSTANTIATE_TEST_SUITE_P(Cases, CliProgressRedraws,
                         ::testing::Values(Redraws{"Spaced", {0, 100, 250, 400}, {1, 2, 3, 4}},
                                           Redraws{"AThousandInASecond",
                                                   [] {
                                                       std::vector<int> times;
                                                       for (int i = 0; i < 1000; ++i) times.push_back(i);
                                                       return times;
                                                   }(),
                                                   {1, 101, 201, 301, 401, 501, 601, 701, 801, 901, 1000}},
                                           Redraws{"BurstThenQuiet", {0, 10, 20, 30}, {1, 4}},
                                           Redraws{"HeldBackThenLater", {0, 50, 160}, {1, 3}}),
                         [](const ::testing::TestParamInfo<Redraws>& info) {
                             return std::string(info.param.what);
                         });

// A whole core on the batch window system and the simulated driver.
struct BatchCore {
    // The store and the streams come before the session that refers to them, so they are built
    // earlier and destroyed later.
    sim::MemoryRegistry store;
    std::ostringstream out;
    std::ostringstream err;
    // Points to the driver without owning it; the session does. Declared before session, whose
    // factory fills it in, so that its own initializer can't overwrite the pointer.
    sim::SimMidi* midi = nullptr;
    Session session{[this](MessageQueue& queue) {
                        auto made = std::make_unique<sim::SimMidi>(queue);
                        made->setOutputDevices({"Out A", "Out B"});
                        made->setInputDevices({"In A"});
                        // Taken before the return, which hands the driver over and leaves made
                        // empty.
                        midi = made.get();
                        return made;
                    },
                    store, Console{out, err, false}, "/home/pelk"};
};

struct AnsweredRequest {
    const char* what;
    unsigned command;
    // Filled by position in the tables: {} means that nothing was given for that answer, and the
    // dialog keeps its default.
    batch::DialogAnswers answers;
    const char* sent;
    // How many bytes the capture expects in reply once the request has been sent; 0 where no size
    // is set.
    std::int32_t armed;
};

class CliDialogAnswers : public ::testing::TestWithParam<AnsweredRequest> {};

TEST_P(CliDialogAnswers, AreTypedAndClickedThroughTheDialogThenOk) {
    BatchCore core;
    // Has to come before the command, because the dialog is opened and answered while the command
    // runs.
    core.session.windows().setAnswers(GetParam().answers);
    ASSERT_TRUE(core.session.start()) << core.err.str();
    ASSERT_TRUE(core.session.command(GetParam().command));
    ASSERT_FALSE(core.midi->longMessages().empty());
    // The request is the last message sent, so earlier output would not disturb the comparison.
    EXPECT_EQ(core.midi->longMessages().back(), test::hex(GetParam().sent));
    EXPECT_EQ(core.session.app().state.capture.expectedBytes, GetParam().armed);
    EXPECT_EQ(core.session.windows().scripted().strayControlCalls(), 0);
    EXPECT_EQ(core.session.windows().scripted().unscriptedCalls(), 0);
    // Nothing was written at all, so no box came up on the way.
    EXPECT_EQ(core.err.str(), "");
}

using batch::Dp2Unit;
// The first number is a channel counted from 1 and sent counted from 0: 2 gives the 0x31 of the
// first Prophecy request, 3 gives the 0x22 of the TX81Z. The second is sent as it is or one lower,
// depending on the request: 5 becomes 05 for the Prophecy, 3 becomes 02 for the FB-01. Bank 'B'
// becomes 01. In the arpeggio pair the last answer alone turns 05 into 15 and raises the expected
// reply from 155 to 1471 bytes.
INSTANTIATE_TEST_SUITE_P(
    Requests, CliDialogAnswers,
    ::testing::Values(
        AnsweredRequest{
            "ProphecySingleVoiceBankB", 40014, {2, 5, 'B', {}, {}, {}}, "F0 42 31 41 1C 01 05 00 F7", 621},
        AnsweredRequest{
            "ProphecyArpeggioAll", 40016, {1, 5, {}, {}, {}, true}, "F0 42 30 41 34 15 00 F7", 1471},
        AnsweredRequest{"ProphecyArpeggioOne", 40016, {1, 5, {}, {}, {}, {}}, "F0 42 30 41 34 05 00 F7", 155},
        AnsweredRequest{"Dp2SingleBank2TwoUnit",
                        40045,
                        {1, 5, {}, 2, Dp2Unit::TwoUnit, {}},
                        "F0 0F 40 02 00 10 41 05 F7",
                        183},
        AnsweredRequest{
            "Dp2BankConfig", 40046, {3, {}, {}, 1, Dp2Unit::Config, {}}, "F0 0F 40 02 02 11 02 F7", 9108},
        AnsweredRequest{"Fb01VoiceBank", 40021, {2, 3, {}, {}, {}, {}}, "F0 43 75 01 20 00 02 F7", 6363},
        AnsweredRequest{
            "ProteusSingleVoice", 40027, {1, 100, {}, {}, {}, {}}, "F0 18 04 00 00 64 00 F7", 265},
        AnsweredRequest{"S3Song", 40081, {4, 7, {}, {}, {}, {}}, "F0 42 33 29 0A 07 F7", 0},
        AnsweredRequest{"TX81ZPerformancesOnChannel3",
                        40062,
                        {3, {}, {}, {}, {}, {}},
                        "F0 43 22 7E 4C 4D 20 20 38 39 37 36 50 4D F7",
                        2450},
        AnsweredRequest{"Matrix6AllDataHasNoDialog", 40020, {}, "F0 10 06 04 00 00 F7", 30404},
        AnsweredRequest{"DefaultsWhenNothingIsGiven", 40017, {}, "F0 42 30 41 0F 00 F7", 80390}),
    [](const ::testing::TestParamInfo<AnsweredRequest>& info) { return std::string(info.param.what); });

struct Remapped {
    const char* what;
    const char* file;
    // An answer left out keeps the value the file already has.
    batch::DialogAnswers answers;
    const char* sent;
};

class CliRemapAnswers : public ::testing::TestWithParam<Remapped> {};

TEST_P(CliRemapAnswers, RetargetTheFileBeforeItIsSent) {
    BatchCore core;
    // The case's name is part of the path, so cases running side by side do not write the same
    // file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (std::string("pelk-cli-remap-") + GetParam().what + ".syx");
    const std::vector<std::uint8_t> bytes = test::hex(GetParam().file);
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the session opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    core.session.windows().setOpenFile(path.string());
    core.session.windows().setAnswers(GetParam().answers);
    ASSERT_TRUE(core.session.start());
    // Remapping has to be on before the transmit command, which loads the file and asks for the
    // new values.
    ASSERT_TRUE(core.session.command(kCommandRemapOn));
    ASSERT_TRUE(core.session.command(kCommandTransmit));
    // The loaded file is let go when the transmission is over, so its null data is the sign to
    // stop. The activity count is constant, which makes the 1 s of allowed idleness a limit for
    // the whole run.
    core.session.runUntil([&] { return core.session.app().state.transmit.loadedFile.data == nullptr; }, 1s,
                          [] { return 0LL; });
    ASSERT_FALSE(core.midi->longMessages().empty());
    EXPECT_EQ(core.midi->longMessages().front(), test::hex(GetParam().sent));
    EXPECT_EQ(core.session.windows().scripted().strayControlCalls(), 0);
    std::filesystem::remove(path);
}

// In the FB-01 case channel 2 turns 00 into 01, and number 5 turns 02 into 04. In the Proteus case
// the number takes two 7-bit bytes, the low one first: 05 01 is 5 + 128 = 133, and 100 becomes 64
// 00, so both bytes have to change. The last two cases stay as they are for opposite reasons: one
// has a rule but no answers, the other has answers but no rule.
INSTANTIATE_TEST_SUITE_P(
    Rules, CliRemapAnswers,
    ::testing::Values(
        Remapped{"Fb01VoiceBank",
                 "F0 43 75 00 00 00 02 11 F7",
                 {2, 5, {}, {}, {}, {}},
                 "F0 43 75 01 00 00 04 11 F7"},
        Remapped{"ProteusPreset",
                 "F0 18 04 00 01 05 01 22 F7",
                 {{}, 100, {}, {}, {}, {}},
                 "F0 18 04 00 01 64 00 22 F7"},
        Remapped{"ProphecyChannel", "F0 42 32 41 51 00 F7", {5, {}, {}, {}, {}, {}}, "F0 42 34 41 51 00 F7"},
        Remapped{"KeepsTheFilesValuesWithoutAnswers", "F0 10 06 01 2A 33 F7", {}, "F0 10 06 01 2A 33 F7"},
        Remapped{"NoRuleNoDialog", "F0 41 10 16 12 F7", {3, 4, {}, {}, {}, {}}, "F0 41 10 16 12 F7"}),
    [](const ::testing::TestParamInfo<Remapped>& info) { return std::string(info.param.what); });

// Two messages arrive together; the first completes a dump of its armed size and opens the save
// dialog. The second begins the next capture, whether it is handled while the dialog is open or
// after it.
std::vector<std::uint8_t> savedWith(bool dispatchPending, std::int32_t& seen, std::int32_t& next) {
    BatchCore core;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pelk-cli-save-test";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "dump.syx").string();
    // A file left by an earlier run could otherwise pass for the one this run saves.
    std::filesystem::remove(path);
    App& app = core.session.app();
    // The callback runs while the save dialog is open and notes how many bytes are being saved at
    // that time. dispatchPending chooses whether the waiting messages are handled then or after
    // the dialog.
    core.session.windows().setSaveFile(
        path, [&] { seen = app.state.capture.savingBytes; }, dispatchPending);
    if (!core.session.start()) return {};
    // The length of the first message, so its F7 completes the dump and opens the dialog.
    app.state.capture.expectedBytes = 11;
    core.midi->receive(test::hex("F0 43 75 00 00 00 01 10 20 30 F7 F0 43 75 00 00 00 02 40 50 60 F7"));
    // The first message has moved on to be saved, so the 11 bytes waited for are those of the
    // second. Their number is also the sign of activity: as long as it changes, the idle limit
    // starts again.
    const RunEnd end = core.session.runUntil([&] { return app.state.capture.bytesReceived == 11; }, 1s,
                                             [&] { return app.state.capture.bytesReceived; });
    EXPECT_EQ(end, RunEnd::Done);
    EXPECT_EQ(core.session.windows().saveDialogs(), 1);
    next = app.state.capture.bytesReceived;
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    return written;
}

TEST(CliBatchWindows, SaveDialogWritesTheDumpThatEndedAndNothingThatCameAfter) {
    for (const bool dispatchPending : {false, true}) {
        // No capture can have -1 bytes, so a value that was not filled in stands out, as when the
        // session failed to start.
        std::int32_t seen = -1;
        std::int32_t next = -1;
        EXPECT_EQ(savedWith(dispatchPending, seen, next), test::hex("F0 43 75 00 00 00 01 10 20 30 F7"))
            << dispatchPending;
        EXPECT_EQ(seen, 11) << dispatchPending;
        EXPECT_EQ(next, 11) << "the second message is the next capture";
    }
}

// receive --dump: each message in hex on a line as soon as its F7 is in, as the capture holds it
// (a clock byte inside it is not part of it), and what is left of a message when the session
// shuts down.
TEST(CliBatchWindows, DumpedInputIsALineForEachMessageAsItArrives) {
    BatchCore core;
    std::ostringstream dumped;
    core.session.dumpInput(dumped);
    ASSERT_TRUE(core.session.start());
    core.midi->receive(test::hex("F0 43 75 00 F8 01 F7 F0 42 30 41 F7"));
    // Twelve bytes are sent, 7 and 5, but the clock byte F8 is not counted, which leaves 11.
    // Waiting for 12 would run into the idle limit.
    core.session.runUntil([&] { return core.session.inputBytes() == 11; }, 1s,
                          [&] { return core.session.inputBytes(); });
    EXPECT_EQ(dumped.str(), "F0 43 75 00 01 F7\nF0 42 30 41 F7\n");
    core.midi->receive(test::hex("F0 41 10"));
    // The condition can't come true, so this just lets the session run for 50 ms, time enough for
    // the unfinished message to be taken in.
    core.session.runUntil([] { return false; }, 50ms, [] { return 0LL; });
    EXPECT_EQ(dumped.str(), "F0 43 75 00 01 F7\nF0 42 30 41 F7\n") << "a message under way waits for its end";
    // Shutting down is what writes the unfinished message, on a line of its own without an F7.
    core.session.shutDown(1s);
    EXPECT_EQ(dumped.str(), "F0 43 75 00 01 F7\nF0 42 30 41 F7\nF0 41 10\n");
}

TEST(CliBatchWindows, RunUntilGivesUpAfterTheIdleLimitWithoutActivity) {
    BatchCore core;
    ASSERT_TRUE(core.session.start());
    const auto started = BatchWindows::Clock::now();
    // An activity count that stays at 0 keeps the idle time running from the start, so 30 ms is
    // both the limit and the least the call can take.
    const RunEnd end = core.session.runUntil([] { return false; }, 30ms, [] { return 0LL; });
    EXPECT_EQ(end, RunEnd::Idle);
    EXPECT_GE(BatchWindows::Clock::now() - started, 30ms);
}

TEST(CliBatchWindows, NoDevicesEndStartUpWithTheCoresBoxOnStandardError) {
    sim::MemoryRegistry store;
    std::ostringstream out;
    std::ostringstream err;
    // Built by hand because the factory of BatchCore gives its driver devices, and this test needs
    // empty lists.
    Session session(
        [](MessageQueue& queue) {
            auto midi = std::make_unique<sim::SimMidi>(queue);
            midi->setOutputDevices({});
            midi->setInputDevices({});
            return midi;
        },
        store, Console{out, err, false}, "/home/pelk");
    EXPECT_FALSE(session.start());
    EXPECT_NE(err.str().find("Not Installed?: "), std::string::npos) << err.str();
}

TEST(CliOverlayRegistry, CommandLineValuesWinAndWritesAreDropped) {
    sim::MemoryRegistry store;
    // Two bytes each, the low one first: {1, 0} is 1 and {4, 0} is 4. Just the second name gets a
    // value from the command line, so the first shows that other names are still read from the
    // store.
    store.put(std::string(kSettingsKey), "Default Out", REG_BINARY, {1, 0});
    store.put(std::string(kSettingsKey), "Default Speed", REG_BINARY, {4, 0});
    batch::OverlayRegistry settings(store);
    settings.overlayInt16("Default Speed", 0);

    RegistryKey key = 0;
    ASSERT_EQ(settings.openKey(kSettingsKey, key), ERROR_SUCCESS);
    std::array<std::uint8_t, 2> value{};
    std::uint32_t size = 2;
    ASSERT_EQ(settings.queryValue(key, "Default Out", nullptr, value.data(), size), ERROR_SUCCESS);
    EXPECT_EQ(value[0], 1);
    // The size goes in as the room in the buffer and may come back changed, so it is set anew
    // before each query.
    size = 2;
    ASSERT_EQ(settings.queryValue(key, "Default Speed", nullptr, value.data(), size), ERROR_SUCCESS);
    EXPECT_EQ(value[0], 0);
    size = 1;
    // A value from the command line keeps the rules of a stored one: two bytes do not fit into
    // room for one.
    EXPECT_EQ(settings.queryValue(key, "Default Speed", nullptr, value.data(), size), ERROR_MORE_DATA);
    EXPECT_EQ(settings.closeKey(key), ERROR_SUCCESS);

    ASSERT_EQ(settings.createKey(kSettingsKey, key), ERROR_SUCCESS);
    const std::uint8_t two[] = {2, 0};
    // Reports success although nothing is stored, so a caller saving its settings carries on as
    // usual. The dropped write is merely counted.
    EXPECT_EQ(settings.setValue(key, "Default Out", REG_BINARY, two, 2), ERROR_SUCCESS);
    EXPECT_EQ(settings.closeKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(store.writes().empty());
    EXPECT_EQ(settings.discardedWrites(), 1);
    // Keys opened through the overlay must be closed in the store beneath it as well.
    EXPECT_EQ(store.openKeys(), 0u);
}

// Read in binary, so the comparison covers each byte. A file that can't be opened gives an empty
// string.
std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(CliOverlayRegistry, AWholeRunLeavesTheWindowsSettingsFileAsItWas) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pelk-cli-settings-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    registry::FileRegistry store(folder);
    // The round without a file has to come first, because the second one creates it in the same
    // folder. The first shows that a run makes no file, the second that it does not change one.
    for (const bool existing : {false, true}) {
        if (existing) {
            // The window's own run writes the file, as closing it does.
            RegistryKey key = 0;
            ASSERT_EQ(store.createKey(kSettingsKey, key), ERROR_SUCCESS);
            const std::uint8_t speed[] = {5, 0};
            ASSERT_EQ(store.setValue(key, "Default Speed", REG_BINARY, speed, 2), ERROR_SUCCESS);
            ASSERT_EQ(store.closeKey(key), ERROR_SUCCESS);
        }
        const std::string before = existing ? readText(store.file()) : std::string();
        {
            // The block ends the session before the file is looked at, so anything written while
            // it is being destroyed would be noticed too.
            std::ostringstream out;
            std::ostringstream err;
            Session session(
                [](MessageQueue& queue) {
                    auto midi = std::make_unique<sim::SimMidi>(queue);
                    midi->setOutputDevices({"Out"});
                    midi->setInputDevices({"In"});
                    return midi;
                },
                store, Console{out, err, false}, "/home/pelk");
            // Differs from the 5 stored in the second round, so the speed checked below can only
            // come from the command line.
            session.settings().overlayInt16("Default Speed", 1);
            ASSERT_TRUE(session.start()) << err.str();
            EXPECT_EQ(session.app().state.settings.speedIndex, 1);
            session.shutDown(1s);
            // Shows that the core did try to store its settings. Without such attempts an
            // unchanged file would prove nothing.
            EXPECT_GT(session.settings().discardedWrites(), 0);
        }
        EXPECT_EQ(std::filesystem::exists(store.file()), existing);
        if (existing) {
            EXPECT_EQ(readText(store.file()), before);
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pelk::cli
