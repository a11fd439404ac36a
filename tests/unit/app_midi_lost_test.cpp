// The MIDI system going away under the open ports: one box in the driver's words and the status
// bar saying so, the capture offered for saving whatever the save mode, a transmission ended
// without the "fell behind" box, and everything working again after MIDI Setup.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/App.h"
#include "capture/DumpCompletion.h"
#include "capture_support.h"
#include "support/SimProgram.h"
#include "transmit_fixture.h"

namespace pelk {
namespace {

using capture_test::ScratchFolder;
using capture_test::sysEx;
using capture_test::sysExWithoutEnd;
using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kSaveOnMenuCommand = 40052;
constexpr unsigned kMidiSetup = 40024;
constexpr unsigned kMatrix6AllDataRequest = 40020;  // sent without a dialog
constexpr std::string_view kSimLossText =
    "The virtual MIDI system went away. Choose MIDI Setup to reopen the ports.";
constexpr std::string_view kSimLossSummary = "The virtual MIDI system went away";

std::size_t boxesCaptioned(const sim::ScriptedWindows& windows, std::string_view caption) {
    std::size_t count = 0;
    for (const sim::BoxRecord& box : windows.boxes()) count += box.caption == caption ? 1 : 0;
    return count;
}

class AppMidiLost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }

    sim::SimProgram program;
    ScratchFolder scratch;
};

struct ModeCase {
    const char* name;
    bool onMenuCommand;
};

class AppMidiLostDuringCapture : public AppMidiLost, public ::testing::WithParamInterface<ModeCase> {};

// A dump arriving (two full buffers and part of a third) when the system goes away.
TEST_P(AppMidiLostDuringCapture, OneBoxTheStatusBarAndTheWholeCaptureOfferedForSaving) {
    if (GetParam().onMenuCommand) program.command(kSaveOnMenuCommand);
    const Bytes arrived = sysExWithoutEnd(600);
    program.receive(arrived);
    ASSERT_EQ(program.app.state.capture.bytesReceived, 512) << "the third buffer is still in the port";
    const std::string file = scratch.file("kept.syx");
    program.windows.scriptSaveFile(file);

    program.midi.loseMidiSystem();
    program.windows.pump();

    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes().front();
    EXPECT_EQ(box.caption, "MIDI System Lost");
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    EXPECT_EQ(box.text.rfind(kSimLossText, 0), 0u) << box.text;
    EXPECT_NE(box.text.find("600 bytes received so far"), std::string::npos) << box.text;
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u) << "the capture is offered for saving";
    EXPECT_EQ(capture_test::readFile(file), arrived);
    EXPECT_EQ(program.app.state.capture.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0), kSimLossSummary);

    // The driver says it once; a second report of the same loss changes nothing.
    program.windows.postMessage(program.window(), MM_MIDI_LOST, midi::MIDIERR_LOST, 0);
    program.windows.pump();
    EXPECT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.fileDialogs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(SaveModes, AppMidiLostDuringCapture,
                         ::testing::Values(ModeCase{"AtEndOfDump", false}, ModeCase{"OnMenuCommand", true}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Cancelling the offer asks before anything is thrown away; No brings the dialog back.
TEST_F(AppMidiLost, ACancelledOfferAsksBeforeTheCaptureIsDiscarded) {
    const Bytes arrived = sysExWithoutEnd(300);
    program.receive(arrived);
    const std::string file = scratch.file("kept.syx");
    program.windows.scriptSaveFile([](const sim::FileDialogRecord&) { return std::optional<std::string>(); });
    program.windows.scriptSaveFile(file);
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDOK; });
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDNO; });
    program.midi.loseMidiSystem();
    program.windows.pump();
    ASSERT_EQ(program.windows.boxes().size(), 2u);
    EXPECT_EQ(program.windows.boxes()[1].text, "Discard the 300 bytes received?");
    EXPECT_EQ(program.windows.fileDialogs().size(), 2u);
    EXPECT_EQ(capture_test::readFile(file), arrived) << "nothing received is thrown away";
    EXPECT_EQ(program.windows.statusPart(0), kSimLossSummary);
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

TEST_F(AppMidiLost, WithNothingWorthSavingOnlyTheBoxIsShown) {
    program.receive(sysExWithoutEnd(8));
    program.midi.loseMidiSystem();
    program.windows.pump();
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes().front().text, kSimLossText);
    EXPECT_TRUE(program.windows.fileDialogs().empty());
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

// The automatic save dialog is open when the system goes away: that dialog saves the capture.
TEST_F(AppMidiLost, ASaveDialogAlreadyOpenIsNotJoinedByASecond) {
    const std::string file = scratch.file("dump.syx");
    program.windows.scriptSaveFile([&](const sim::FileDialogRecord&) {
        program.midi.loseMidiSystem();
        program.windows.pump();
        return std::optional<std::string>(file);
    });
    const Bytes dump = sysEx(100);
    program.receive(dump);
    program.windows.advanceTime(std::chrono::milliseconds(quietPeriod(program.app.state.settings.quietTime, program.app.state.settings.inputBufferSize)));
    program.windows.pump();
    EXPECT_EQ(program.windows.fileDialogs().size(), 1u);
    EXPECT_EQ(capture_test::readFile(file), dump);
    EXPECT_EQ(boxesCaptioned(program.windows, "MIDI System Lost"), 1u);
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

TEST_F(AppMidiLost, MidiSetupReopensThePortsAndALaterLossIsToldAgain) {
    program.midi.loseMidiSystem();
    program.windows.pump();
    program.windows.scriptDialog([](sim::DialogSession& dialog) { dialog.ok(); });
    program.command(kMidiSetup);
    ASSERT_TRUE(program.midi.outputOpen());
    ASSERT_FALSE(program.midi.midiSystemLost());
    EXPECT_EQ(program.app.state.ports.midiLost, 0u);

    program.command(kMatrix6AllDataRequest);
    EXPECT_EQ(program.midi.longMessages().size(), 1u) << "sending works again";
    EXPECT_EQ(program.windows.boxes().size(), 1u);

    program.midi.loseMidiSystem();
    program.windows.pump();
    EXPECT_EQ(boxesCaptioned(program.windows, "MIDI System Lost"), 2u);
}

class AppMidiLostDuringSend : public transmit_test::TransmitFixture {};

// The message in flight comes back marked damaged after the loss: the loss box says it all, and
// no later chunk is tried (its failure would be a second box).
TEST_F(AppMidiLostDuringSend, OnlyTheLossBoxIsShownAndTheTransmissionEnds) {
    state().settings.speedIndex = 1;  // 64-byte chunks
    midi().setAutoCompleteOutput(false);
    transmit(transmit_test::patternFile(640));
    midi().completeOutput();
    program.windows.pump();
    ASSERT_EQ(sent().size(), 2u);

    midi().loseMidiSystem();
    program.windows.pump();

    ASSERT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().boxes().front().caption, "MIDI System Lost");
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_FALSE(state().ports.output.inFlight);
    EXPECT_FALSE(windows().progressBarExists());
    EXPECT_TRUE(windows().fileDialogs().size() == 1u) << "only the open dialog of Transmit";
}

// A send chosen after the loss is refused with the driver's words for it.
TEST_F(AppMidiLostDuringSend, ASendChosenAfterTheLossSaysWhy) {
    midi().loseMidiSystem();
    program.windows.pump();
    program.command(kMatrix6AllDataRequest);
    ASSERT_EQ(windows().boxes().size(), 2u);
    EXPECT_EQ(windows().boxes().back().caption, "MIDI Output Error");
    EXPECT_EQ(windows().boxes().back().text, kSimLossText);
}

}  // namespace
}  // namespace pelk
