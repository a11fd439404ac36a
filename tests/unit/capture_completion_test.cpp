// The end of a dump: when a capture completes, what is saved, and the capture commands.

#include "capture_support.h"

#include "app/MainWindow.h"
#include "capture/DumpCompletion.h"
#include "support/SimProgram.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <random>

namespace pelk {
namespace {

using capture_test::append;
using capture_test::folderPath;
using capture_test::readFile;
using capture_test::ScratchFolder;
using capture_test::sysEx;
using capture_test::sysExWithoutEnd;
using capture_test::wholeMessages;
using sim::FileDialogRecord;
using sim::SimProgram;
using std::chrono::milliseconds;

// Feeds simulated MIDI input to the running program and checks when a dump counts as finished,
// what the saved file holds and how the capture commands behave. With no size armed, a dump ends
// when the input stays quiet after an End of Exclusive; with a size armed, it ends at the first
// End of Exclusive at or past that size. Time is virtual, so wait() both advances the clock and
// pumps the queue. Dialogs and boxes are scripted before the call that opens them, and their
// scripts often feed input to play what arrives meanwhile.
class CaptureCompletion : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }
    std::size_t saveDialogs() const {
        std::size_t count = 0;
        for (const FileDialogRecord& record : program.windows.fileDialogs()) count += record.save ? 1 : 0;
        return count;
    }
    // Worked out anew from the current settings at each call, so a test that changes the quiet
    // time or the buffer size gets the matching wait.
    milliseconds period() const { return milliseconds(quietPeriod(state.settings.quietTime, state.settings.inputBufferSize)); }
    // Lets virtual time pass and handles what it brings.
    void wait(milliseconds elapsed) {
        // The order matters: advancing the clock makes timers due, and only the pump then lets the
        // program act on them. Without the pump no dialog would open.
        program.windows.advanceTime(elapsed);
        program.windows.pump();
    }
    void waitQuiet() { wait(period()); }
    std::vector<std::string> questions() const {
        std::vector<std::string> texts;
        for (const sim::BoxRecord& box : program.windows.boxes()) {
            const unsigned buttons = box.type & kMessageBoxButtonMask;
            if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL || buttons == MB_SAVEDISCARDKEEP) texts.push_back(box.text);
        }
        return texts;
    }
    SimProgram program;
    ScratchFolder scratch;
    AppState& state = program.app.state;
};

// Nine bytes is the shortest capture offered for saving; the next test shows eight being dropped.
// After the save one empty block remains in the chain and the timer is gone, so a second wait
// would find nothing to finish.
TEST_F(CaptureCompletion, NineBytesEndingADumpAreSavedOnceTheInputIsQuiet) {
    const auto dump = sysEx(9);
    program.windows.scriptSaveFile(scratch.file("nine.syx"));
    program.receive(dump);
    EXPECT_EQ(saveDialogs(), 0u) << "no size armed: the dump may go on";
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 1u);
    EXPECT_EQ(readFile(scratch.file("nine.syx")), dump);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(state.capture.receiveChain.blocks.size(), 1u);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(program.windows.boxes().empty());
    EXPECT_EQ(program.windows.timerPeriod(program.window(), kQuietTimerId), std::nullopt);
}

// Eight bytes end by quiet time like a longer dump, but are then cleared with no dialog and no
// box, and the count goes back to zero.
TEST_F(CaptureCompletion, EightBytesAreDroppedSilently) {
    program.receive(sysEx(8));
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_TRUE(program.windows.boxes().empty());
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(state.capture.receiveChain.blocks.size(), 1u);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
}

// The extra time for one buffer is needed because a message in progress is seen only when its
// buffer comes back, up to a full buffer's time after it began.
TEST_F(CaptureCompletion, QuietPeriodIsTheQuietTimeAndOneBufferAtCablePace) {
    struct Case {
        std::uint32_t quietTime;
        std::uint32_t bufferSize;
        std::uint32_t period;
    };
    // MIDI sends a byte as ten bits at 31,250 bits a second, so a byte takes 0.32 ms. 256 bytes
    // take 81.92 ms, rounded up to 82, and 1000 more give 1082; 16384 bytes take 5242.88 ms, hence
    // 6243. The last case has nothing to round: 25 bytes take 8 ms, plus 1 gives 9.
    const Case cases[] = {{1000, 256, 1082}, {1000, 16384, 6243}, {250, 1024, 578}, {1, 25, 9}};
    for (const Case& c : cases) {
        Settings settings;
        settings.quietTime = c.quietTime;
        settings.inputBufferSize = c.bufferSize;
        EXPECT_EQ(quietPeriod(settings.quietTime, settings.inputBufferSize), c.period) << c.quietTime << " ms, " << c.bufferSize << " bytes";
    }
}

TEST_F(CaptureCompletion, TheQuietTimeCountsFromTheLastEndOfExclusive) {
    program.windows.scriptSaveFile(scratch.file("quiet.syx"));
    std::vector<std::uint8_t> sent;
    const auto first = sysEx(100, 1);
    program.receive(first);
    append(sent, first);
    // Stops 1 ms before the limit, so a wait that is too short shows up here and one that is too
    // long at the end of the test.
    wait(period() - milliseconds(1));
    EXPECT_EQ(saveDialogs(), 0u) << "1 ms short of the quiet period";

    // A full buffer that does not end a message: the dump goes on, nothing ends it by time.
    const auto part = sysExWithoutEnd(256, 2);
    // These 256 bytes fill a buffer exactly and carry no End of Exclusive. Their return calls off
    // the wait begun by the first message, even for three periods, since a message is now open.
    program.receive(part);
    append(sent, part);
    wait(period() * 3);
    EXPECT_EQ(saveDialogs(), 0u);

    // Its end restarts the wait.
    std::vector<std::uint8_t> end(40, 0x33);
    end.back() = 0xF7;
    program.receive(end);
    append(sent, end);
    wait(period() - milliseconds(1));
    EXPECT_EQ(saveDialogs(), 0u);
    wait(milliseconds(1));
    EXPECT_EQ(saveDialogs(), 1u);
    EXPECT_EQ(readFile(scratch.file("quiet.syx")), sent);
}

TEST_F(CaptureCompletion, TheQuietTimeIsTheSetting) {
    // Changed after the start, so the program has to use the setting as it stands when the wait
    // begins. The dialog is due at 3000 + 82 = 3082 ms, the 82 being one 256-byte buffer at cable
    // pace.
    state.settings.quietTime = 3000;
    program.windows.scriptSaveFile(scratch.file("slow.syx"));
    program.receive(sysEx(50));
    wait(milliseconds(3000));
    EXPECT_EQ(saveDialogs(), 0u);
    wait(milliseconds(82));
    EXPECT_EQ(saveDialogs(), 1u);
}

TEST_F(CaptureCompletion, ArmedReplySizeWaitsForTheFirstEndAtOrBeyondIt) {
    // Twenty messages bring 20 x 255 = 5100 bytes, 8 short of the armed 5108, so each of their
    // ends is passed over. The last 8-byte message reaches 5108 exactly and completes the dump.
    state.capture.expectedBytes = 5108;
    std::vector<std::uint8_t> sent;
    // Twenty messages of 255 bytes: 5100 bytes, every buffer ending in 0xF7.
    for (int i = 0; i < 20; ++i) {
        const auto message = sysEx(255, static_cast<std::uint8_t>(i));
        program.receive(message);
        append(sent, message);
    }
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 0u) << "an armed size is not ended by time";
    EXPECT_EQ(state.capture.bytesReceived, 5100);
    EXPECT_EQ(state.capture.expectedBytes, 5108);

    const auto last = sysEx(8, 99);
    append(sent, last);
    program.windows.scriptSaveFile(scratch.file("armed.syx"));
    program.receive(last);
    EXPECT_EQ(saveDialogs(), 1u) << "at once, with no quiet time";
    EXPECT_EQ(readFile(scratch.file("armed.syx")), sent);
    EXPECT_EQ(state.capture.expectedBytes, 0);
    EXPECT_EQ(state.capture.bytesReceived, 0);
}

TEST_F(CaptureCompletion, FullBufferNotEndingInF7NeverCompletes) {
    // The rounds share one capture: 256 bytes with nothing armed, then 512 with 100 armed. Even
    // well past the armed size nothing completes, because the last byte received is not an End of
    // Exclusive. Two full blocks and the empty one behind them make three.
    for (std::int32_t armed : {0, 100}) {
        state.capture.expectedBytes = armed;
        program.receive(sysExWithoutEnd(256));
        waitQuiet();
        EXPECT_EQ(saveDialogs(), 0u);
    }
    EXPECT_EQ(state.capture.bytesReceived, 512);
    EXPECT_EQ(state.capture.receiveChain.blocks.size(), 3u);
}

TEST_F(CaptureCompletion, NegativeArmedSizeCompletesNothing) {
    // 100 received bytes are more than -1, so a plain comparison of sizes would complete at once.
    // A negative size also must not fall back to the quiet time, which applies when nothing is
    // armed.
    state.capture.expectedBytes = -1;
    program.receive(sysEx(100));
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_EQ(state.capture.bytesReceived, 100);
}

TEST_F(CaptureCompletion, OnMenuCommandTheChainGrowsUntilTheSave) {
    program.command(kCommandSaveOnMenuCommand);
    std::vector<std::uint8_t> sent;
    for (int i = 0; i < 10; ++i) {
        const auto message = sysEx(50, static_cast<std::uint8_t>(i));
        program.receive(message);
        append(sent, message);
    }
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_EQ(state.capture.bytesReceived, 500);
    // One block for each returned buffer, however little it holds, plus an empty one at the end:
    // 10 + 1.
    EXPECT_EQ(state.capture.receiveChain.blocks.size(), 11u);

    program.windows.scriptSaveFile(scratch.file("manual.syx"));
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(readFile(scratch.file("manual.syx")), sent);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(program.midi.inputStarted());
}

TEST_F(CaptureCompletion, SaveDialogHasItsSettings) {
    const std::string home = scratch.folder();
    // The fixed date makes the proposed file name predictable, and the default folder lies inside
    // the scratch directory, so the test can check that the program makes it.
    program.app.places = {folderPath(home + "SysEx Files/"), home, [] { return files::LocalDate{2026, 12, 22}; }};
    program.app.state.settings.readWritePath = program.app.places.defaultFolder;
    program.windows.scriptSaveFile(scratch.file("settings.syx"));
    program.receive(sysEx(20));
    waitQuiet();
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
    const FileDialogRecord& record = program.windows.fileDialogs()[0];
    EXPECT_TRUE(record.save);
    EXPECT_EQ(record.owner, program.window());
    // Standard MIDI File is offered beside All Files; the custom filter (index 0), SysEx Files,
    // is still the one shown first.
    const char filters[] = "All Files\0*.*\0Standard MIDI File (*.mid)\0*.mid\0";
    // sizeof counts the closing zero that the compiler adds, so the expected string ends in the
    // two zeros that close a Windows filter list.
    EXPECT_EQ(record.filter, std::string(filters, sizeof filters));
    // The length is spelt out because construction from a plain literal would stop at the first
    // zero: 11 + 1 + 5 + 1 + 1 = 19.
    EXPECT_EQ(record.customFilter, std::string("SysEx Files\0*.syx\0\0", 19));
    EXPECT_EQ(record.customFilterCapacity, 40u);
    EXPECT_EQ(record.filterIndex, 0u);
    EXPECT_EQ(record.initialFile, "Capture 2026-12-22.syx");
    EXPECT_EQ(record.fileCapacity, 512u);
    EXPECT_EQ(record.initialDir, home + "SysEx Files/");
    EXPECT_TRUE(std::filesystem::is_directory(home + "SysEx Files")) << "the default folder is made on first use";
    EXPECT_EQ(record.title, "Save Dump");
    EXPECT_EQ(record.defaultExtension, "syx");
    EXPECT_EQ(record.flags, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT);
}

TEST_F(CaptureCompletion, CountIsShownBeforeTheDialogOpensUntilTheNextCaptureGrows) {
    std::vector<std::string> shown;
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        shown.push_back(program.windows.statusPart(0));
        // Exactly one full buffer, so it comes back and is counted even though its message is
        // still open.
        program.midi.receive(sysExWithoutEnd(256, 3));
        program.windows.pump();
        shown.push_back(program.windows.statusPart(0));
        return std::optional<std::string>(scratch.file("count.syx"));
    });
    program.receive(sysEx(300));
    waitQuiet();
    // The first text still shows the finished dump of 300; the second counts from zero for the
    // next capture, so it reads 256 and not 556.
    EXPECT_EQ(shown, (std::vector<std::string>{"Bytes Received 300", "Bytes Received 256"}));
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 256");
}

TEST_F(CaptureCompletion, BytesArrivingWhileTheDialogIsOpenBeginTheNextCapture) {
    // An armed size lets the dump complete while it is being received, with no wait, so the
    // dialog's script has run before the checks begin.
    state.capture.expectedBytes = 30;
    const auto first = sysEx(30, 1);
    const auto during = sysExWithoutEnd(256, 2);
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        program.midi.receive(during);
        program.windows.pump();
        return std::optional<std::string>(scratch.file("during.syx"));
    });
    program.receive(first);
    EXPECT_EQ(readFile(scratch.file("during.syx")), first) << "the file ends at the 0xF7 that ended the dump";
    EXPECT_EQ(state.capture.bytesReceived, 256);
    ASSERT_EQ(state.capture.receiveChain.blocks.size(), 2u);
    const ReceiveBlock& kept = state.capture.receiveChain.blocks[0];
    EXPECT_EQ(std::vector<std::uint8_t>(kept.data.get(), kept.data.get() + kept.used), during);
    EXPECT_EQ(state.capture.expectedBytes, 0) << "the next capture has no size armed";
}

TEST_F(CaptureCompletion, SecondDumpEndingWhileTheDialogIsOpenWaitsWholeForItsOwnDialog) {
    const auto first = sysEx(40, 1);
    const auto second = sysEx(70, 2);
    bool firstOpen = false;
    bool secondOpenedOverFirst = false;
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        firstOpen = true;
        program.midi.receive(second);
        program.windows.pump();
        // Twice the quiet period lets the second dump finish while the first dialog is open. It
        // must then be held whole and offered only after the first script has returned.
        wait(period() * 2);
        firstOpen = false;
        return std::optional<std::string>(scratch.file("first.syx"));
    });
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        // True if this dialog was opened from inside the first one; the first script clears the
        // flag just before it returns.
        secondOpenedOverFirst = firstOpen;
        return std::optional<std::string>(scratch.file("second.syx"));
    });
    program.receive(first);
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 2u);
    EXPECT_FALSE(secondOpenedOverFirst);
    EXPECT_EQ(readFile(scratch.file("first.syx")), first);
    EXPECT_EQ(readFile(scratch.file("second.syx")), second);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_TRUE(state.capture.waiting.empty());
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
}

// A loss told while a save dialog is open waits until the dialog is answered, so that it never
// covers the dialog or takes the name typed into it; then it is shown once, before anything else.
TEST_F(CaptureCompletion, ALossToldWhileTheSaveDialogIsOpenWaitsUntilItIsAnswered) {
    const auto first = sysEx(100, 1);
    // 99 cannot be a real count here, so the later check for 0 also fails if the script never ran.
    std::size_t boxesWhileOpen = 99;
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        program.midi.receive(sysExWithoutEnd(40, 2));
        program.midi.returnBufferWithError();
        program.windows.pump();
        boxesWhileOpen = program.windows.boxes().size();
        return std::optional<std::string>(scratch.file("first.syx"));
    });
    program.receive(first);
    waitQuiet();
    EXPECT_EQ(boxesWhileOpen, 0u) << "the box came over the open dialog";
    EXPECT_EQ(readFile(scratch.file("first.syx")), first);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].caption, "MIDI Input Error");
    EXPECT_EQ(program.windows.boxes()[0].owner, program.window());
}

// The MIDI system going away while a save dialog is open: its box waits for the dialog, then
// the capture that was running is offered in a dialog of its own.
TEST_F(CaptureCompletion, TheMidiSystemGoingAwayWhileTheSaveDialogIsOpenIsToldAfterIt) {
    const auto first = sysEx(100, 1);
    // 256 of these bytes come back in a full buffer and 44 are still in the port when the MIDI
    // system goes. The box counts 300, so the 44 are recovered as well.
    const auto running = sysExWithoutEnd(300, 2);
    std::size_t boxesWhileOpen = 99;
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        program.midi.receive(running);
        program.windows.pump();
        program.midi.loseMidiSystem();
        program.windows.pump();
        boxesWhileOpen = program.windows.boxes().size();
        return std::optional<std::string>(scratch.file("first.syx"));
    });
    std::size_t boxesBeforeSecondDialog = 0;
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        boxesBeforeSecondDialog = program.windows.boxes().size();
        return std::optional<std::string>(scratch.file("running.syx"));
    });
    program.receive(first);
    waitQuiet();
    EXPECT_EQ(boxesWhileOpen, 0u) << "the box came over the open dialog";
    EXPECT_EQ(boxesBeforeSecondDialog, 1u);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_NE(program.windows.boxes()[0].text.find("The 300 bytes received so far are kept"), std::string::npos)
        << program.windows.boxes()[0].text;
    EXPECT_EQ(readFile(scratch.file("first.syx")), first);
    EXPECT_EQ(readFile(scratch.file("running.syx")), running);
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

// The loss box says how to get the dump again: from the panel, or by the request that asked.
TEST_F(CaptureCompletion, TheLossBoxFitsWhereTheDumpCameFrom) {
    constexpr unsigned kMatrix6AllData = 40020;  // no dialog
    const std::string start = "Some System Exclusive data arriving at the MIDI input was lost or damaged, so the "
                              "capture is incomplete. Clear the receive buffer and ";
    struct Case {
        const char* what;
        bool requested;
        std::string text;
    };
    const Case cases[] = {
        {"from the panel", false, start + "send the dump from the instrument again."},
        {"requested", true, start + "request the dump again."},
    };
    for (const Case& entry : cases) {
        // Empties the capture left by the round before, and clearRecords() drops its box, so each
        // round sees exactly one box of its own.
        program.command(kCommandClearReceiveBuffer);
        program.windows.clearRecords();
        if (entry.requested) program.command(kMatrix6AllData);
        program.receive(sysExWithoutEnd(40));
        program.midi.returnBufferWithError();
        program.windows.pump();
        ASSERT_EQ(program.windows.boxes().size(), 1u) << entry.what;
        EXPECT_EQ(program.windows.boxes()[0].text, entry.text) << entry.what;
    }
}

// A cancelled dialog asks what becomes of the bytes: Discard throws them away, Save brings the
// dialog back as often as the user says so. The question's buttons are Save, Discard and Keep.
TEST_F(CaptureCompletion, CancelledDialogAsksSaveDiscardOrKeep) {
    const auto dump = sysEx(100);
    const auto none = [](const FileDialogRecord&) { return std::optional<std::string>(); };
    program.windows.scriptSaveFile(none);
    // The box returns the usual Yes, No and Cancel codes for its Save, Discard and Keep buttons,
    // so IDNO here is Discard.
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDNO; });
    program.receive(dump);
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 1u);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.text, "The 100 bytes received are not saved.\nSave chooses a file again; Keep leaves them in the "
                        "receive buffer for Save Receive Buffer... (the buffer is then saved on the menu command); "
                        "Discard throws them away.");
    EXPECT_EQ(box.caption, "Pelk");
    EXPECT_EQ(box.type, MB_SAVEDISCARDKEEP | MB_ICONQUESTION) << "Save is the default button, not Discard";
    EXPECT_EQ(box.owner, program.window());
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(scratch.entries().empty());

    // Save offers the dialog again, as often as the user asks for it.
    program.windows.clearRecords();
    program.windows.scriptSaveFile(none);
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDYES; });
    program.windows.scriptSaveFile(none);
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDYES; });
    program.windows.scriptSaveFile(scratch.file("kept.syx"));
    program.receive(dump);
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 3u);
    EXPECT_EQ(questions().size(), 2u);
    EXPECT_EQ(readFile(scratch.file("kept.syx")), dump);
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

// Keep ends the questions: the capture goes back into the receive buffer, ahead of what came
// since, and Save Receive Buffer... saves it later; the buffer is saved on the menu command.
TEST_F(CaptureCompletion, KeepLeavesTheCaptureInTheReceiveBufferForALaterSave) {
    const auto first = sysEx(100, 1);
    const auto second = sysEx(70, 2);
    const auto later = sysEx(30, 3);
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        program.midi.receive(second);
        program.windows.pump();
        // The second dump finishes in this time and has to wait for the first dialog and its
        // question, so it gets its own dialog later, which is cancelled and kept as well.
        wait(period() * 2);
        return std::optional<std::string>();
    });
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDCANCEL; });
    program.windows.scriptSaveFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDCANCEL; });
    program.receive(first);
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 2u) << "each capture was offered once";
    EXPECT_EQ(questions().size(), 2u);
    // Keep also switches the mode, as the check mark and the enabled menu command show; both
    // captures then form one of 100 + 70 = 170 bytes.
    EXPECT_EQ(state.capture.saveMode, SaveMode::OnMenuCommand);
    EXPECT_TRUE(program.windows.menuChecked(kCommandSaveOnMenuCommand));
    EXPECT_FALSE(program.windows.menuGrayed(kCommandSaveReceiveBuffer));
    EXPECT_EQ(state.capture.bytesReceived, 170);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 170");

    program.receive(later);
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 2u) << "nothing ends by itself now";
    program.windows.scriptSaveFile(scratch.file("all.syx"));
    program.command(kCommandSaveReceiveBuffer);
    auto expected = first;
    append(expected, second);
    append(expected, later);
    EXPECT_EQ(readFile(scratch.file("all.syx")), expected) << "in the order they came";
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

TEST_F(CaptureCompletion, BytesArrivingWhileTheDiscardQuestionIsOpenAreNotPartOfIt) {
    state.capture.expectedBytes = 100;
    const auto dump = sysEx(100, 1);
    const auto next = sysEx(60, 2);
    program.windows.scriptSaveFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    program.windows.scriptMessageBox([&](const sim::BoxRecord&) {
        // The 60 bytes come after the dump was set apart for its dialog, so Discard must throw
        // away 100 bytes and leave these. They end in an End of Exclusive and, with no size armed
        // any more, are saved after the quiet time.
        program.midi.receive(next);
        program.windows.pump();
        return IDNO;
    });
    program.windows.scriptSaveFile(scratch.file("next.syx"));
    program.receive(dump);
    EXPECT_EQ(state.capture.bytesReceived, 60) << "the next capture keeps what came while the question was open";
    waitQuiet();
    EXPECT_EQ(readFile(scratch.file("next.syx")), next);
}

TEST_F(CaptureCompletion, ClearAndTheMenuCommandModeStopTheQuietWait) {
    program.receive(sysEx(100));
    // Clear has to end the wait as well as drop the bytes; a timer left running could finish a
    // later capture too early.
    program.command(kCommandClearReceiveBuffer);
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_EQ(program.windows.timerPeriod(program.window(), kQuietTimerId), std::nullopt);

    program.receive(sysEx(100));
    program.command(kCommandSaveOnMenuCommand);
    waitQuiet();
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_EQ(state.capture.bytesReceived, 100);
}

// The panel case: an instrument sends 8 messages of 3000 bytes by itself, at the pace of a MIDI
// cable with a short gap after each; nothing is armed. While the save dialog is open the panel
// sends its 8 messages again. Each dump is one file of 24 000 bytes holding 8 whole messages,
// however long the dialog stays open.
class CapturePanelDump : public CaptureCompletion, public ::testing::WithParamInterface<int> {
protected:
    // What the cable brings: pieces of at most 250 bytes, each followed by the time it took.
    struct Step {
        std::vector<std::uint8_t> bytes;
        // 250 bytes at 0.32 ms each take 80 ms; the last piece of a message gets 50 ms more for
        // the gap.
        milliseconds after;
    };

    // Cuts each message into 12 pieces of 250 bytes, 96 steps for a dump, and adds the whole
    // messages to sent for the comparison. The seed changes with dump and message, so bytes put
    // into the wrong file or order would show.
    void queueDump(std::uint8_t seed, std::vector<std::uint8_t>& sent) {
        for (int m = 0; m < 8; ++m) {
            const auto message = sysEx(3000, static_cast<std::uint8_t>(seed + m));
            append(sent, message);
            for (std::size_t at = 0; at < message.size(); at += 250) {
                const std::size_t size = std::min<std::size_t>(250, message.size() - at);
                const auto begin = message.begin() + static_cast<std::ptrdiff_t>(at);
                steps.push_back({{begin, begin + static_cast<std::ptrdiff_t>(size)}, milliseconds(80)});
            }
            steps.back().after += milliseconds(50);
        }
    }

    // Plays the cable for a while (all of it when limit is nothing).
    void play(std::optional<milliseconds> limit = std::nullopt) {
        milliseconds played{0};
        // The limit is tested before a step, so the last step may run past it. 300 ms plays four
        // pieces, 320 ms and 1000 bytes into a message; 1010 ms is exactly one message with its
        // gap, 11 x 80 + 130; 4000 ms ends after four messages, at 4040.
        while (!steps.empty() && (!limit || played < *limit)) {
            // Copied and removed before it is played, because play() can be entered again:
            // handling a step may open a save dialog whose script queues more steps and plays
            // them. Left in the queue, this step would be played twice.
            const Step step = steps.front();
            steps.pop_front();
            program.midi.receive(step.bytes);
            program.windows.pump();
            wait(step.after);
            played += step.after;
        }
    }

    std::deque<Step> steps;
};

TEST_P(CapturePanelDump, EachDumpIsOneFileOfWholeMessages) {
    const milliseconds dialogOpen(GetParam());
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    queueDump(0, first);
    bool firstOpen = false;
    bool nested = false;
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        firstOpen = true;
        queueDump(40, second);
        play(dialogOpen);
        firstOpen = false;
        return std::optional<std::string>(scratch.file("first.syx"));
    });
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        nested = firstOpen;
        return std::optional<std::string>(scratch.file("second.syx"));
    });

    play();
    // The pauses between pieces are shorter than the quiet period, so the first dialog opens only
    // in this wait. Its script queues the second dump and plays the part of it that the parameter
    // allows.
    wait(period());
    ASSERT_EQ(saveDialogs(), 1u);
    play();
    wait(period());

    EXPECT_EQ(saveDialogs(), 2u);
    EXPECT_FALSE(nested) << "no dialog over another";
    EXPECT_EQ(program.midi.droppedInputBytes(), 0u);
    const auto firstFile = readFile(scratch.file("first.syx"));
    const auto secondFile = readFile(scratch.file("second.syx"));
    EXPECT_EQ(firstFile.size(), 24000u);
    EXPECT_EQ(wholeMessages(firstFile), 8u);
    EXPECT_EQ(firstFile, first);
    EXPECT_EQ(secondFile.size(), 24000u);
    EXPECT_EQ(wholeMessages(secondFile), 8u);
    EXPECT_EQ(secondFile, second);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_TRUE(program.windows.boxes().empty());
}

// Milliseconds the first dialog stays open: at once, in the middle of a message, across one
// message end, for half of the second dump, and beyond its end and quiet time.
INSTANTIATE_TEST_SUITE_P(DialogOpenFor, CapturePanelDump, ::testing::Values(0, 300, 1010, 4000, 20000));

TEST_F(CaptureCompletion, AKnownSizeEndsTheFileAtItsEndAndTheNextCaptureStartsAtAnF0) {
    // The size equals the whole dump, 8 x 3000. The seven earlier message ends fall short of it,
    // so only the eighth completes the capture, and it does so at once.
    state.capture.expectedBytes = 24000;
    std::vector<std::uint8_t> dump;
    for (int m = 0; m < 8; ++m) append(dump, sysEx(3000, static_cast<std::uint8_t>(m)));
    // One whole message and 1000 bytes of an open one arrive during the dialog. The first takes 11
    // full buffers and a short one of 184 bytes; the second fills three and leaves 232 in the
    // port.
    auto next = sysEx(3000, 77);
    append(next, sysExWithoutEnd(1000, 78));
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        program.midi.receive(next);
        program.windows.pump();
        return std::optional<std::string>(scratch.file("known.syx"));
    });
    for (std::size_t at = 0; at < dump.size(); at += 1000)
        program.receive(std::vector<std::uint8_t>(dump.begin() + static_cast<std::ptrdiff_t>(at),
                                                  dump.begin() + static_cast<std::ptrdiff_t>(at + 1000)));
    EXPECT_EQ(saveDialogs(), 1u) << "at the last 0xF7, with no quiet time";
    const auto file = readFile(scratch.file("known.syx"));
    EXPECT_EQ(file, dump);
    EXPECT_EQ(wholeMessages(file), 8u);

    // 3000 + 768 bytes came back in full buffers; the rest waits in the port's buffer.
    EXPECT_EQ(state.capture.bytesReceived, 3768);
    const ReceiveBlock& first = state.capture.receiveChain.blocks.front();
    ASSERT_GT(first.used, 0u);
    EXPECT_EQ(first.data[0], 0xF0);
}

// Many dumps of real size, split into buffers at random places (their messages' ends and the
// buffers' size): the file holds exactly the bytes received, nothing before or after.
TEST(CaptureCompletionFile, FileEqualsTheBytesReceivedForRandomSplits) {
    // A fixed seed, so a failing trial comes back when the same program is run again.
    std::mt19937 random(20240531);
    ScratchFolder scratch;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        SimProgram program;
        const std::uint32_t sizes[] = {256, 512, 1024};
        // Set before start() opens the ports. The sizes vary so that messages of 2 to 701 bytes
        // sometimes fit one buffer and sometimes need several.
        program.app.state.settings.inputBufferSize = sizes[random() % 3];
        ASSERT_TRUE(program.start());

        std::vector<std::uint8_t> dump;
        const std::size_t target = 2000 + random() % 20000;
        // Adds whole messages until the target is reached, so the dump ends in an End of Exclusive
        // and may run past the target by up to 700 bytes.
        while (dump.size() < target)
            append(dump, sysEx(2 + random() % 700, static_cast<std::uint8_t>(random())));
        // Arming the exact length means that only the end of the last message completes the
        // capture, with no waiting. Had an earlier end completed it, the file would be shorter
        // than the dump.
        program.app.state.capture.expectedBytes = static_cast<std::int32_t>(dump.size());

        const std::string path = scratch.file("trial" + std::to_string(trial) + ".syx");
        program.windows.scriptSaveFile(path);
        for (std::size_t at = 0; at < dump.size();) {
            // From 1 to 3000 bytes, cut to what is left, so a piece may end inside a message or
            // hold several of them. It is never 0, so the loop moves on.
            const std::size_t piece = std::min<std::size_t>(1 + random() % 3000, dump.size() - at);
            program.receive(
                std::vector<std::uint8_t>(dump.begin() + static_cast<std::ptrdiff_t>(at),
                                          dump.begin() + static_cast<std::ptrdiff_t>(at + piece)));
            at += piece;
        }
        ASSERT_EQ(program.midi.droppedInputBytes(), 0u);
        ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
        EXPECT_EQ(readFile(path), dump);
        EXPECT_EQ(program.app.state.capture.bytesReceived, 0);
    }
}

class CaptureCommands : public CaptureCompletion {};

TEST_F(CaptureCommands, ModeCommandsMoveTheCheckAndTheGrayState) {
    EXPECT_TRUE(program.windows.menuChecked(kCommandSaveAtEndOfDump));
    EXPECT_FALSE(program.windows.menuChecked(kCommandSaveOnMenuCommand));
    EXPECT_TRUE(program.windows.menuGrayed(kCommandSaveReceiveBuffer));

    program.command(kCommandSaveOnMenuCommand);
    EXPECT_EQ(state.capture.saveMode, SaveMode::OnMenuCommand);
    EXPECT_FALSE(program.windows.menuChecked(kCommandSaveAtEndOfDump));
    EXPECT_TRUE(program.windows.menuChecked(kCommandSaveOnMenuCommand));
    EXPECT_FALSE(program.windows.menuGrayed(kCommandSaveReceiveBuffer));

    program.command(kCommandSaveAtEndOfDump);
    EXPECT_EQ(state.capture.saveMode, SaveMode::AtEndOfDump);
    EXPECT_TRUE(program.windows.menuChecked(kCommandSaveAtEndOfDump));
    EXPECT_FALSE(program.windows.menuChecked(kCommandSaveOnMenuCommand));
    EXPECT_TRUE(program.windows.menuGrayed(kCommandSaveReceiveBuffer));
}

TEST_F(CaptureCommands, SavingAnEmptyCaptureSaysSoAndRestartsInput) {
    program.command(kCommandSaveOnMenuCommand);
    // With nothing received, the command shows an error box that has no owner window and opens no
    // dialog. Input must be running afterwards, or the next dump would be missed.
    program.command(kCommandSaveReceiveBuffer);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.text, "The Input Buffer is Empty");
    EXPECT_EQ(box.caption, "Aborting Save");
    EXPECT_EQ(box.owner, 0u);
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_EQ(state.capture.receiveChain.blocks.size(), 1u);
    EXPECT_TRUE(program.midi.inputStarted());
}

TEST_F(CaptureCommands, ManualSaveCancelledAndDiscardedLosesTheCapture) {
    program.command(kCommandSaveOnMenuCommand);
    program.receive(sysEx(100));
    program.windows.scriptSaveFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDNO; });
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(program.midi.inputStarted());
}

// Keep leaves the bytes where they are, with input going on, for a later Save Receive Buffer...
TEST_F(CaptureCommands, ManualSaveCancelledAndKeptKeepsTheCapture) {
    program.command(kCommandSaveOnMenuCommand);
    const auto first = sysEx(100, 1);
    const auto second = sysEx(40, 2);
    program.receive(first);
    program.windows.scriptSaveFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    program.windows.scriptMessageBox([](const sim::BoxRecord& box) {
        EXPECT_EQ(box.text.find("(the buffer"), std::string::npos) << "it is saved on the menu command already";
        return IDCANCEL;
    });
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(state.capture.bytesReceived, 100);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 100");
    EXPECT_TRUE(program.midi.inputStarted());
    program.receive(second);
    program.windows.scriptSaveFile(scratch.file("both.syx"));
    program.command(kCommandSaveReceiveBuffer);
    auto expected = first;
    append(expected, second);
    EXPECT_EQ(readFile(scratch.file("both.syx")), expected);
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

TEST_F(CaptureCommands, ManualSaveKeepsTheMessageThatWasArriving) {
    // The stop hands back the part of a message that was arriving; it joins the capture saved.
    program.command(kCommandSaveOnMenuCommand);
    const auto whole = sysEx(100);
    const auto part = sysExWithoutEnd(20, 5);
    program.receive(whole);
    // No End of Exclusive and too short to fill a buffer, so these 20 bytes are still in the port
    // when the save begins; the file must hold 100 + 20 = 120 bytes.
    program.receive(part);
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        // Handles what is still queued after the stop while the dialog is open, so a returned
        // buffer that was counted twice or put into the next capture would show in the checks
        // below.
        program.windows.pump();
        return std::optional<std::string>(scratch.file("stopped.syx"));
    });
    program.command(kCommandSaveReceiveBuffer);
    auto expected = whole;
    append(expected, part);
    EXPECT_EQ(readFile(scratch.file("stopped.syx")), expected);
    EXPECT_EQ(state.capture.bytesReceived, 0);
}

TEST_F(CaptureCommands, ClearThrowsTheCaptureAwayAndDisarms) {
    program.receive(sysExWithoutEnd(256));
    // Armed by hand after the 256 bytes, so Clear has two things to undo: the bytes and the
    // awaited size. A size left armed would keep the next dump from ending by quiet time.
    state.capture.expectedBytes = 5108;
    program.command(kCommandClearReceiveBuffer);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(state.capture.expectedBytes, 0);
    EXPECT_EQ(state.capture.receiveChain.blocks.size(), 1u);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(program.midi.inputStarted());
    EXPECT_EQ(saveDialogs(), 0u);
}

}  // namespace
}  // namespace pelk
