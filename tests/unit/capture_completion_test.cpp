// The end of a dump: when a capture completes, what is saved, and the capture commands.

#include "capture_support.h"

#include "app/MainWindow.h"
#include "capture/DumpCompletion.h"
#include "platform/sim/SimProgram.h"

#include <gtest/gtest.h>

#include <random>

namespace pelk {
namespace {

using capture_test::append;
using capture_test::readFile;
using capture_test::ScratchFolder;
using capture_test::sysEx;
using capture_test::sysExWithoutEnd;
using sim::FileDialogRecord;
using sim::SimProgram;

class CaptureCompletion : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }
    std::size_t saveDialogs() const {
        std::size_t count = 0;
        for (const FileDialogRecord& record : program.windows.fileDialogs()) count += record.save ? 1 : 0;
        return count;
    }
    SimProgram program;
    ScratchFolder scratch;
    AppState& state = program.app.state;
};

TEST_F(CaptureCompletion, NineBytesEndingADumpAreSavedAndTheChainStartsAgain) {
    const auto dump = sysEx(9);
    program.windows.scriptSaveFile(scratch.file("nine.syx"));
    program.receive(dump);
    EXPECT_EQ(saveDialogs(), 1u);
    EXPECT_EQ(readFile(scratch.file("nine.syx")), dump);
    EXPECT_EQ(state.bytesReceived, 0);
    EXPECT_EQ(state.receiveChain.blocks.size(), 1u);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(program.windows.boxes().empty());
}

TEST_F(CaptureCompletion, EightBytesAreDroppedSilently) {
    program.receive(sysEx(8));
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_TRUE(program.windows.boxes().empty());
    EXPECT_EQ(state.bytesReceived, 0);
    EXPECT_EQ(state.receiveChain.blocks.size(), 1u);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
}

TEST_F(CaptureCompletion, ArmedReplySizeWaitsForTheFirstEndAtOrBeyondIt) {
    state.expectedBytes = 5108;
    std::vector<std::uint8_t> sent;
    // Twenty messages of 255 bytes: 5100 bytes, every buffer ending in 0xF7.
    for (int i = 0; i < 20; ++i) {
        const auto message = sysEx(255, static_cast<std::uint8_t>(i));
        program.receive(message);
        append(sent, message);
    }
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_EQ(state.bytesReceived, 5100);
    EXPECT_EQ(state.expectedBytes, 5108);

    const auto last = sysEx(8, 99);
    append(sent, last);
    program.windows.scriptSaveFile(scratch.file("armed.syx"));
    program.receive(last);
    EXPECT_EQ(saveDialogs(), 1u);
    EXPECT_EQ(readFile(scratch.file("armed.syx")), sent);
    EXPECT_EQ(state.expectedBytes, 0);
    EXPECT_EQ(state.bytesReceived, 0);
}

TEST_F(CaptureCompletion, FullBufferNotEndingInF7NeverCompletes) {
    for (std::int32_t armed : {0, 100}) {
        state.expectedBytes = armed;
        program.receive(sysExWithoutEnd(256));
        EXPECT_EQ(saveDialogs(), 0u);
    }
    EXPECT_EQ(state.bytesReceived, 512);
    EXPECT_EQ(state.receiveChain.blocks.size(), 3u);
}

TEST_F(CaptureCompletion, NegativeArmedSizeCompletesNothing) {
    state.expectedBytes = -1;
    program.receive(sysEx(100));
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_EQ(state.bytesReceived, 100);
}

TEST_F(CaptureCompletion, OnMenuCommandTheChainGrowsUntilTheSave) {
    program.command(kCommandSaveOnMenuCommand);
    std::vector<std::uint8_t> sent;
    for (int i = 0; i < 10; ++i) {
        const auto message = sysEx(50, static_cast<std::uint8_t>(i));
        program.receive(message);
        append(sent, message);
    }
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_EQ(state.bytesReceived, 500);
    EXPECT_EQ(state.receiveChain.blocks.size(), 11u);

    program.windows.scriptSaveFile(scratch.file("manual.syx"));
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(readFile(scratch.file("manual.syx")), sent);
    EXPECT_EQ(state.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(program.midi.inputStarted());
}

TEST_F(CaptureCompletion, SaveDialogHasItsSettings) {
    program.windows.scriptSaveFile(scratch.file("settings.syx"));
    program.receive(sysEx(20));
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
    const FileDialogRecord& record = program.windows.fileDialogs()[0];
    EXPECT_TRUE(record.save);
    EXPECT_EQ(record.owner, program.window());
    EXPECT_EQ(record.filter, std::string("All Files\0*.*\0\0", 15));
    EXPECT_EQ(record.customFilter, std::string("SysEx Files\0*.syx\0\0", 19));
    EXPECT_EQ(record.customFilterCapacity, 40u);
    EXPECT_EQ(record.filterIndex, 2u);
    EXPECT_EQ(record.initialFile, "");
    EXPECT_EQ(record.fileCapacity, 512u);
    EXPECT_EQ(record.initialDir, "/home/pelk/SysEx Files/");
    EXPECT_FALSE(record.hasTitle);
    EXPECT_EQ(record.defaultExtension, "SYX");
    EXPECT_EQ(record.flags, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST);
}

TEST_F(CaptureCompletion, CountIsShownBeforeTheDialogOpens) {
    std::string shown;
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        shown = program.windows.statusPart(0);
        return std::optional<std::string>(scratch.file("count.syx"));
    });
    program.receive(sysEx(300));
    EXPECT_EQ(shown, "Bytes Received 300");
}

TEST_F(CaptureCompletion, BytesArrivingWhileTheDialogIsOpenAreSavedWithTheCapture) {
    const auto first = sysEx(30, 1);
    const auto during = sysExWithoutEnd(256, 2);
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        program.midi.receive(during);
        program.windows.pump();
        return std::optional<std::string>(scratch.file("during.syx"));
    });
    program.receive(first);
    auto expected = first;
    append(expected, during);
    EXPECT_EQ(readFile(scratch.file("during.syx")), expected);
    EXPECT_EQ(state.bytesReceived, 0);
}

TEST_F(CaptureCompletion, SecondDumpEndingWhileTheDialogIsOpenOpensNoSecondDialog) {
    const auto first = sysEx(40, 1);
    const auto second = sysEx(70, 2);
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        program.midi.receive(second);
        program.windows.pump();
        return std::optional<std::string>(scratch.file("both.syx"));
    });
    program.windows.scriptSaveFile(scratch.file("never.syx"));
    program.receive(first);
    EXPECT_EQ(saveDialogs(), 1u);
    auto expected = first;
    append(expected, second);
    EXPECT_EQ(readFile(scratch.file("both.syx")), expected);
    EXPECT_FALSE(std::filesystem::exists(scratch.file("never.syx")));
    EXPECT_EQ(state.bytesReceived, 0);
    EXPECT_EQ(state.receiveChain.blocks.size(), 1u);
    // The next dump completes as usual.
    program.receive(first);
    EXPECT_EQ(saveDialogs(), 2u);
    EXPECT_EQ(readFile(scratch.file("never.syx")), first);
}

TEST_F(CaptureCompletion, CancelledDialogDiscardsTheCapture) {
    program.windows.scriptSaveFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    program.receive(sysEx(100));
    EXPECT_EQ(saveDialogs(), 1u);
    EXPECT_EQ(state.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(scratch.entries().empty());
}

// Many dumps of real size, split into buffers at random places (their messages' ends and the
// buffers' size): the file holds exactly the bytes received, nothing before or after.
TEST(CaptureCompletionFile, FileEqualsTheBytesReceivedForRandomSplits) {
    std::mt19937 random(20240531);
    ScratchFolder scratch;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        SimProgram program;
        const std::uint32_t sizes[] = {256, 512, 1024};
        program.app.state.settings.inputBufferSize = sizes[random() % 3];
        ASSERT_TRUE(program.start());

        std::vector<std::uint8_t> dump;
        const std::size_t target = 2000 + random() % 20000;
        while (dump.size() < target)
            append(dump, sysEx(2 + random() % 700, static_cast<std::uint8_t>(random())));
        program.app.state.expectedBytes = static_cast<std::int32_t>(dump.size());

        const std::string path = scratch.file("trial" + std::to_string(trial) + ".syx");
        program.windows.scriptSaveFile(path);
        for (std::size_t at = 0; at < dump.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + random() % 3000, dump.size() - at);
            program.receive(
                std::vector<std::uint8_t>(dump.begin() + static_cast<std::ptrdiff_t>(at),
                                          dump.begin() + static_cast<std::ptrdiff_t>(at + piece)));
            at += piece;
        }
        ASSERT_EQ(program.midi.droppedInputBytes(), 0u);
        ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
        EXPECT_EQ(readFile(path), dump);
        EXPECT_EQ(program.app.state.bytesReceived, 0);
    }
}

class CaptureCommands : public CaptureCompletion {};

TEST_F(CaptureCommands, ModeCommandsMoveTheCheckAndTheGrayState) {
    EXPECT_TRUE(program.windows.menuChecked(kCommandSaveAtEndOfDump));
    EXPECT_FALSE(program.windows.menuChecked(kCommandSaveOnMenuCommand));
    EXPECT_TRUE(program.windows.menuGrayed(kCommandSaveReceiveBuffer));

    program.command(kCommandSaveOnMenuCommand);
    EXPECT_EQ(state.saveMode, SaveMode::OnMenuCommand);
    EXPECT_FALSE(program.windows.menuChecked(kCommandSaveAtEndOfDump));
    EXPECT_TRUE(program.windows.menuChecked(kCommandSaveOnMenuCommand));
    EXPECT_FALSE(program.windows.menuGrayed(kCommandSaveReceiveBuffer));

    program.command(kCommandSaveAtEndOfDump);
    EXPECT_EQ(state.saveMode, SaveMode::AtEndOfDump);
    EXPECT_TRUE(program.windows.menuChecked(kCommandSaveAtEndOfDump));
    EXPECT_FALSE(program.windows.menuChecked(kCommandSaveOnMenuCommand));
    EXPECT_TRUE(program.windows.menuGrayed(kCommandSaveReceiveBuffer));
}

TEST_F(CaptureCommands, SavingAnEmptyCaptureSaysSoAndRestartsInput) {
    program.command(kCommandSaveOnMenuCommand);
    program.command(kCommandSaveReceiveBuffer);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.text, "The Input Buffer is Empty");
    EXPECT_EQ(box.caption, "Aborting Save");
    EXPECT_EQ(box.owner, 0u);
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    EXPECT_EQ(saveDialogs(), 0u);
    EXPECT_EQ(state.receiveChain.blocks.size(), 1u);
    EXPECT_TRUE(program.midi.inputStarted());
}

TEST_F(CaptureCommands, ManualSaveCancelledLosesTheCapture) {
    program.command(kCommandSaveOnMenuCommand);
    program.receive(sysEx(100));
    program.windows.scriptSaveFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(state.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(program.midi.inputStarted());
}

TEST_F(CaptureCommands, ManualSaveKeepsTheMessageThatWasArriving) {
    // The stop hands back the part of a message that was arriving; it joins the capture saved.
    program.command(kCommandSaveOnMenuCommand);
    const auto whole = sysEx(100);
    const auto part = sysExWithoutEnd(20, 5);
    program.receive(whole);
    program.receive(part);
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        program.windows.pump();
        return std::optional<std::string>(scratch.file("stopped.syx"));
    });
    program.command(kCommandSaveReceiveBuffer);
    auto expected = whole;
    append(expected, part);
    EXPECT_EQ(readFile(scratch.file("stopped.syx")), expected);
    EXPECT_EQ(state.bytesReceived, 0);
}

TEST_F(CaptureCommands, ClearThrowsTheCaptureAwayAndDisarms) {
    program.receive(sysExWithoutEnd(256));
    state.expectedBytes = 5108;
    program.command(kCommandClearReceiveBuffer);
    EXPECT_EQ(state.bytesReceived, 0);
    EXPECT_EQ(state.expectedBytes, 0);
    EXPECT_EQ(state.receiveChain.blocks.size(), 1u);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(program.midi.inputStarted());
    EXPECT_EQ(saveDialogs(), 0u);
}

}  // namespace
}  // namespace pelk
