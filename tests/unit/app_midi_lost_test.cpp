// The MIDI system going away under the open ports: the status bar's second part saying so once,
// a box in the driver's words only when a capture is offered or a transmission ends, the capture
// offered for saving whatever the save mode, a transmission ended without the "fell behind" box,
// requests and Transmit refused with a box naming the port while it is gone, and the ports
// working again when the system returns, or after MIDI Setup.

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
    "The virtual MIDI system went away. Pelk reconnects to its ports when it returns.";
constexpr std::string_view kBothGone =
    "MIDI Out: Pelk Virtual Out and MIDI In: Pelk Virtual In are gone; Pelk reconnects when they return";
constexpr std::string_view kBothBack = "MIDI Out: Pelk Virtual Out and MIDI In: Pelk Virtual In are back";
constexpr std::string_view kOutputGoneBox =
    "The MIDI output \"Pelk Virtual Out\" has gone away. Pelk will reconnect to it when it returns.";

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
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_EQ(program.windows.statusPart(1), kBothGone);

    // The driver says it once; a second report of the same loss changes nothing.
    program.windows.postMessage(program.window(), MM_MIDI_LOST, midi::MIDIERR_LOST, 0);
    program.windows.pump();
    EXPECT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.fileDialogs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(SaveModes, AppMidiLostDuringCapture,
                         ::testing::Values(ModeCase{"AtEndOfDump", false}, ModeCase{"OnMenuCommand", true}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The system goes and comes back again and again while the loss box is up (a sound server
// restarting): that one box stays the only one, the status bar tells the rest, and the capture
// the box promised is offered once, also when the system is back by the time it is answered.
TEST_F(AppMidiLost, LossesWhileTheLossBoxIsUpOpenNoSecondBox) {
    for (const bool backAtTheEnd : {false, true}) {
        SCOPED_TRACE(backAtTheEnd ? "back at the end" : "gone at the end");
        sim::SimProgram program;
        ASSERT_TRUE(program.start());
        const Bytes arrived = sysExWithoutEnd(600);
        program.receive(arrived);
        const std::string file = scratch.file(backAtTheEnd ? "back.syx" : "gone.syx");
        program.windows.scriptMessageBox([&](const sim::BoxRecord&) {
            for (int restart = 1; restart < 10; ++restart) {
                program.midi.restoreMidiSystem();
                program.windows.pump();
                program.midi.loseMidiSystem();
                program.windows.pump();
            }
            if (backAtTheEnd) {
                program.midi.restoreMidiSystem();
                program.windows.pump();
            }
            return IDOK;
        });
        program.windows.scriptSaveFile(file);
        program.midi.loseMidiSystem();
        program.windows.pump();
        EXPECT_EQ(boxesCaptioned(program.windows, "MIDI System Lost"), 1u);
        EXPECT_EQ(program.windows.boxes().size(), 1u);
        ASSERT_EQ(program.windows.fileDialogs().size(), 1u) << "the capture is offered once";
        EXPECT_EQ(capture_test::readFile(file), arrived);
        EXPECT_EQ(program.windows.statusPart(1), backAtTheEnd ? kBothBack : kBothGone);
        EXPECT_EQ(program.windows.unscriptedCalls(), 0);
    }
}

// Cancelling the offer asks before anything is thrown away; Save brings the dialog back.
TEST_F(AppMidiLost, ACancelledOfferAsksBeforeTheCaptureIsDiscarded) {
    const Bytes arrived = sysExWithoutEnd(300);
    program.receive(arrived);
    const std::string file = scratch.file("kept.syx");
    program.windows.scriptSaveFile([](const sim::FileDialogRecord&) { return std::optional<std::string>(); });
    program.windows.scriptSaveFile(file);
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDOK; });
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDYES; });
    program.midi.loseMidiSystem();
    program.windows.pump();
    ASSERT_EQ(program.windows.boxes().size(), 2u);
    EXPECT_EQ(program.windows.boxes()[1].text.rfind("The 300 bytes received are not saved.\n", 0), 0u)
        << program.windows.boxes()[1].text;
    EXPECT_EQ(program.windows.fileDialogs().size(), 2u);
    EXPECT_EQ(capture_test::readFile(file), arrived) << "nothing received is thrown away";
    EXPECT_EQ(program.windows.statusPart(1), kBothGone);
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

// Idle, or with nothing worth saving, only the status bar tells of the loss.
TEST_F(AppMidiLost, WithNothingWorthSavingOnlyTheStatusBarSaysSo) {
    program.receive(sysExWithoutEnd(8));
    program.midi.loseMidiSystem();
    program.windows.pump();
    EXPECT_TRUE(program.windows.boxes().empty());
    EXPECT_TRUE(program.windows.fileDialogs().empty());
    EXPECT_EQ(program.windows.statusPart(1), kBothGone);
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
    EXPECT_EQ(boxesCaptioned(program.windows, "MIDI System Lost"), 0u) << "nothing is left to offer";
    EXPECT_EQ(program.windows.statusPart(1), kBothGone);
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

    EXPECT_EQ(program.windows.statusPart(1), "") << "the ports were opened afresh";

    program.command(kMatrix6AllDataRequest);
    EXPECT_EQ(program.midi.longMessages().size(), 1u) << "sending works again";
    EXPECT_TRUE(program.windows.boxes().empty());

    program.midi.loseMidiSystem();
    program.windows.pump();
    EXPECT_EQ(program.windows.statusPart(1), kBothGone) << "a later loss is told again";
}

// While the ports are gone a request says so in a box that names the output, and sends nothing;
// when the system returns the status bar says so and the same request goes out, with no MIDI
// Setup in between.
TEST_F(AppMidiLost, ARequestWhileGoneNamesThePortAndWorksOnceItIsBack) {
    program.midi.loseMidiSystem();
    program.windows.pump();
    program.command(kMatrix6AllDataRequest);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes().front().caption, "MIDI Output Error");
    EXPECT_EQ(program.windows.boxes().front().text, kOutputGoneBox);
    EXPECT_TRUE(program.midi.longMessages().empty());

    program.midi.restoreMidiSystem();
    program.windows.pump();
    EXPECT_EQ(program.windows.statusPart(1), kBothBack);
    EXPECT_EQ(program.app.state.ports.midiLost, 0u);
    program.command(kMatrix6AllDataRequest);
    EXPECT_EQ(program.midi.longMessages().size(), 1u);
    EXPECT_EQ(program.windows.boxes().size(), 1u) << "no box once the port is back";

    // The reply flows into the capture again.
    program.receive(sysEx(40));
    EXPECT_EQ(program.app.state.capture.bytesReceived, 40);
    EXPECT_EQ(program.windows.dialogs().size(), 0u);
}

// The status bar tells once of each change, whichever port the driver names.
struct NewsCase {
    const char* name;
    LParam ports;
    std::string_view gone;
    std::string_view back;
};

class AppPortNews : public AppMidiLost, public ::testing::WithParamInterface<NewsCase> {};

TEST_P(AppPortNews, GoneOnceThenBack) {
    const NewsCase& c = GetParam();
    program.windows.postMessage(program.window(), MM_MIDI_LOST, midi::MIDIERR_LOST, c.ports);
    program.windows.pump();
    EXPECT_EQ(program.windows.statusPart(1), c.gone);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0") << "the count keeps its part";
    program.windows.setStatusPartText(program.app.state.statusBar, 1, "");
    program.windows.postMessage(program.window(), MM_MIDI_LOST, midi::MIDIERR_LOST, c.ports);
    program.windows.pump();
    EXPECT_EQ(program.windows.statusPart(1), "") << "a second report of the same loss says nothing";

    program.windows.postMessage(program.window(), MM_MIDI_BACK, 0, c.ports);
    program.windows.pump();
    EXPECT_EQ(program.windows.statusPart(1), c.back);
    program.windows.setStatusPartText(program.app.state.statusBar, 1, "");
    program.windows.postMessage(program.window(), MM_MIDI_BACK, 0, c.ports);
    program.windows.pump();
    EXPECT_EQ(program.windows.statusPart(1), "") << "nothing was gone";
    EXPECT_TRUE(program.windows.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ports, AppPortNews,
    ::testing::Values(
        NewsCase{"Output", kMidiLostOutput, "MIDI Out: Pelk Virtual Out is gone; Pelk reconnects when it returns",
                 "MIDI Out: Pelk Virtual Out is back"},
        NewsCase{"Input", kMidiLostInput, "MIDI In: Pelk Virtual In is gone; Pelk reconnects when it returns",
                 "MIDI In: Pelk Virtual In is back"},
        NewsCase{"Both", kMidiLostOutput | kMidiLostInput, kBothGone, kBothBack},
        NewsCase{"Unsaid", 0, kBothGone, kBothBack}),
    [](const ::testing::TestParamInfo<NewsCase>& info) { return std::string(info.param.name); });

// The ports go one after the other and come back one after the other: each report adds its
// port, the capture is offered only once its input is gone, and the news of the return names
// every port back since the loss began; the loss is over when the last is back.
TEST_F(AppMidiLost, PortsGoAndComeBackOneAtATime) {
    const Bytes arrived = sysExWithoutEnd(600);
    program.receive(arrived);
    ASSERT_EQ(program.app.state.capture.bytesReceived, 512) << "the third buffer is still in the port";
    const auto post = [&](unsigned message, LParam ports) {
        program.windows.postMessage(program.window(), message, message == MM_MIDI_LOST ? midi::MIDIERR_LOST : 0, ports);
        program.windows.pump();
    };

    post(MM_MIDI_LOST, kMidiLostOutput);
    EXPECT_EQ(program.windows.statusPart(1), "MIDI Out: Pelk Virtual Out is gone; Pelk reconnects when it returns");
    EXPECT_TRUE(program.windows.boxes().empty()) << "the capture goes on while its input is there";
    EXPECT_EQ(program.app.state.capture.bytesReceived, 512);

    const std::string file = scratch.file("kept.syx");
    program.windows.scriptSaveFile(file);
    post(MM_MIDI_LOST, kMidiLostInput);
    EXPECT_EQ(program.windows.statusPart(1), kBothGone);
    EXPECT_EQ(boxesCaptioned(program.windows, "MIDI System Lost"), 1u) << "the capture is offered once its input went";
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
    EXPECT_EQ(capture_test::readFile(file), Bytes(arrived.begin(), arrived.begin() + 512)) << "what was taken in";

    post(MM_MIDI_BACK, kMidiLostInput);
    EXPECT_EQ(program.windows.statusPart(1), "MIDI In: Pelk Virtual In is back");
    EXPECT_NE(program.app.state.ports.midiLost, 0u) << "the output is still gone";
    post(MM_MIDI_LOST, kMidiLostInput);
    EXPECT_EQ(program.windows.statusPart(1), kBothGone) << "the input went again";
    post(MM_MIDI_BACK, kMidiLostInput);
    post(MM_MIDI_BACK, kMidiLostOutput);
    EXPECT_EQ(program.windows.statusPart(1), kBothBack);
    EXPECT_EQ(program.app.state.ports.midiLost, 0u);
    EXPECT_EQ(program.app.state.ports.lostPorts, 0);
}

// Only the input is gone: a request, whose answer could not arrive, names the input; Transmit
// still works.
TEST_F(AppMidiLost, WithOnlyTheInputGoneARequestNamesTheInput) {
    program.windows.postMessage(program.window(), MM_MIDI_LOST, midi::MIDIERR_LOST, kMidiLostInput);
    program.windows.pump();
    program.command(kMatrix6AllDataRequest);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes().front().caption, "MIDI Input Error");
    EXPECT_EQ(program.windows.boxes().front().text,
              "The MIDI input \"Pelk Virtual In\" has gone away. Pelk will reconnect to it when it returns.");
    EXPECT_TRUE(program.midi.longMessages().empty());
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
    EXPECT_EQ(windows().boxes().front().text,
              std::string(kSimLossText) + "\n\nThe transmission stopped after 128 of 640 bytes were handed over.");
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_FALSE(state().ports.output.inFlight);
    EXPECT_FALSE(windows().progressBarExists());
    EXPECT_TRUE(windows().fileDialogs().size() == 1u) << "only the open dialog of Transmit";
}

// The loss comes while the last chunk is on its way, and the chunk comes back whole: the file
// went out, so no box says otherwise.
TEST_F(AppMidiLostDuringSend, ALastChunkThatCameThroughWholeIsNoCutTransmission) {
    state().settings.speedIndex = 1;  // 64-byte chunks
    midi().setAutoCompleteOutput(false);
    transmit(transmit_test::patternFile(128));
    midi().completeOutput();
    program.windows.pump();
    ASSERT_EQ(sent().size(), 2u);
    program.windows.postMessage(program.window(), MM_MIDI_LOST, midi::MIDIERR_LOST, kMidiLostOutput);
    program.windows.pump();
    midi().completeOutput();
    program.windows.pump();
    EXPECT_TRUE(windows().boxes().empty());
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_EQ(windows().statusPart(1), "MIDI Out: Pelk Virtual Out is gone; Pelk reconnects when it returns");
}

// Only the input's device goes while a file is sent: the output is still there, so the file
// goes out to its end and no box says otherwise.
TEST_F(AppMidiLostDuringSend, AnInputLostAloneLetsTheTransmissionGoOn) {
    state().settings.speedIndex = 1;  // 64-byte chunks
    midi().setAutoCompleteOutput(false);
    const Bytes file = transmit_test::patternFile(640);
    transmit(file);
    midi().completeOutput();
    program.windows.pump();
    program.windows.postMessage(program.window(), MM_MIDI_LOST, midi::MIDIERR_LOST, kMidiLostInput);
    program.windows.pump();
    for (int i = 0; i < 20 && state().transmit.loadedFile.data != nullptr; ++i) {
        midi().completeOutput();
        program.windows.pump();
    }
    Bytes sentBytes;
    for (const Bytes& chunk : sent()) sentBytes.insert(sentBytes.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(sentBytes, file);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_TRUE(windows().boxes().empty());
    EXPECT_EQ(windows().statusPart(1), "MIDI In: Pelk Virtual In is gone; Pelk reconnects when it returns");
}

// Transmit chosen while the output is gone says so before any file is asked for.
TEST_F(AppMidiLostDuringSend, TransmitWhileGoneNamesThePortBeforeTheFileDialog) {
    midi().loseMidiSystem();
    program.windows.pump();
    program.command(transmit_test::kTransmitCommand);
    ASSERT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().boxes().back().caption, "MIDI Output Error");
    EXPECT_EQ(windows().boxes().back().text, kOutputGoneBox);
    EXPECT_TRUE(windows().fileDialogs().empty());

    midi().restoreMidiSystem();
    program.windows.pump();
    transmit(transmit_test::patternFile(100));
    ASSERT_EQ(sent().size(), 1u) << "Transmit works again once the port is back";
    EXPECT_EQ(windows().boxes().size(), 1u);
}

}  // namespace
}  // namespace pelk
