// Closing the window or choosing MIDI Setup while an output message is in flight: the chain waits
// for that message's done notification before it touches the output port or its header.

#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/App.h"
#include "app/MainWindow.h"
#include "app_support.h"
#include "app/PortLifecycle.h"

namespace pelk {
namespace {

using app_test::requestClose;
using app_test::startWith;
using sim::DialogSession;
using sim::MidiCall;
using sim::SimProgram;

// Keeps an output message in flight by switching off automatic completion, starts the closing
// chain, and completes the message by hand. Until then the input is closed but the output stays
// open with its header; the done notification lets the output close, once. Close then ends the
// loop with 0, while MIDI Setup runs its dialog and opens the ports again. Tests that hold for
// both triggers run once for each; sending a file has a test for each trigger, since Close asks
// first and sends a closing F7.
constexpr unsigned kMatrix6AllDataRequest = 40020;  // sent without a dialog

// What starts the chain. Both ways share the path to the closed output and differ in what follows
// it.
enum class Trigger { Close, MidiSetup };

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's namespace;
// without it a failure would show the parameter less readably.
void PrintTo(Trigger trigger, std::ostream* out) {
    *out << (trigger == Trigger::Close ? "Close" : "MidiSetup");
}

void pull(SimProgram& program, Trigger trigger) {
    if (trigger == Trigger::Close) {
        requestClose(program);
        return;
    }
    program.command(kCommandMidiSetup);
}

std::string writeSyxFile(const std::string& name, std::size_t length,
                         std::vector<std::uint8_t> header = {0xF0}) {
    std::vector<std::uint8_t> bytes(length);
    // The values run from 0 to 0x6F and start again, so byte 112 is 0. All stay below 0x80, so no
    // F0 or F7 turns up in the middle of the message.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i % 0x70);
    // The header overwrites the first bytes, so length must be at least the header's size, with
    // one byte more for the F7.
    std::copy(header.begin(), header.end(), bytes.begin());
    bytes.back() = 0xF7;
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed when it goes out of scope here, so the file is complete by the time the
    // caller uses the path.
    return path.string();
}

// While waiting: the input side is done, the output port and everything the port holds stay.
void expectWaitingForOutput(const SimProgram& program) {
    EXPECT_FALSE(program.midi.inputOpen());
    EXPECT_TRUE(program.midi.outputOpen());
    EXPECT_TRUE(program.midi.outputInFlight());
    EXPECT_TRUE(program.app.state.ports.output.header);
    EXPECT_EQ(program.midi.callCount(MidiCall::OutClose), 0);
    EXPECT_FALSE(program.windows.quitCode());
    EXPECT_TRUE(program.windows.dialogs().empty());
}

void expectChainFinished(const SimProgram& program, Trigger trigger) {
    // Exactly one OutClose, however often the trigger was pulled: a second chain would show here.
    EXPECT_EQ(program.midi.callCount(MidiCall::OutClose), 1);
    if (trigger == Trigger::Close) {
        EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
        EXPECT_FALSE(program.midi.outputOpen());
        return;
    }
    EXPECT_FALSE(program.windows.quitCode());
    EXPECT_EQ(program.windows.dialogs().size(), 1u);
    // After Setup the chain has come full circle: the dialog ran once, the ports are open again
    // and the input has been started.
    EXPECT_EQ(program.app.state.ports.portState, PortState::Running);
    EXPECT_TRUE(program.midi.outputOpen());
    EXPECT_TRUE(program.midi.inputStarted());
    EXPECT_FALSE(program.app.state.ports.output.inFlight);
}

class AppCloseInFlight : public testing::TestWithParam<Trigger> {};

// Closing asks first and stops the way Stop does (see transmit_pause_stop_test.cpp); MIDI Setup cuts the
// file off after the chunk in flight.
TEST(AppCloseInFlightWhileSending, TransmissionStopsWithItsClosingByteAndTheChainThenEndsTheProgram) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    // From here a message stays in flight until completeOutput is called, which lets the test stop
    // between two steps.
    program.midi.setAutoCompleteOutput(false);
    program.windows.scriptOpenFile(writeSyxFile("lifecycle_transmit_close.syx", 1000));
    program.command(kCommandTransmit);
    ASSERT_EQ(program.midi.longMessages().size(), 1u);

    requestClose(program);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes().back().text, "A file is being sent. Stop sending and quit?");
    EXPECT_TRUE(program.midi.inputOpen()) << "nothing closes before the stop is over";
    requestClose(program);  // chosen again while stopping: no second question
    EXPECT_EQ(program.windows.boxes().size(), 1u);

    program.midi.completeOutput();
    program.windows.pump();
    ASSERT_EQ(program.midi.longMessages().size(), 2u);
    // The first chunk began a message with F0 and did not reach its end, so a lone F7 closes it;
    // the rest of the 1000 bytes is never sent.
    EXPECT_EQ(program.midi.longMessages().back(), std::vector<std::uint8_t>{0xF7});
    EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
    EXPECT_FALSE(program.windows.progressBarExists());
    EXPECT_FALSE(program.windows.quitCode()) << "the closing byte is still on its way";

    // The F7 is an output message like the others, so the output can close only after its own done
    // notification.
    program.midi.completeOutput();
    program.windows.pump();
    EXPECT_EQ(program.midi.longMessages().size(), 2u);
    expectChainFinished(program, Trigger::Close);
}

TEST(AppCloseInFlightForSetup, TransmissionStopsAfterTheChunkInFlightAndTheChainThenGoesOn) {
    const Trigger trigger = Trigger::MidiSetup;
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.midi.setAutoCompleteOutput(false);
    program.windows.scriptOpenFile(writeSyxFile("lifecycle_transmit.syx", 1000));
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    program.command(kCommandTransmit);
    ASSERT_EQ(program.midi.longMessages().size(), 1u);
    ASSERT_EQ(program.midi.longMessages().front().size(), 128u);
    ASSERT_TRUE(program.windows.progressBarExists());

    // Setup asks nothing: the input closes at once and only the chunk in flight holds up the
    // chain.
    pull(program, trigger);
    expectWaitingForOutput(program);
    EXPECT_NE(program.app.state.transmit.loadedFile.data, nullptr) << "the port still reads the file";

    pull(program, trigger);  // chosen again while waiting
    expectWaitingForOutput(program);

    program.midi.completeOutput();
    program.windows.pump();

    // Setup adds no closing F7 either, so the count stays at one.
    EXPECT_EQ(program.midi.longMessages().size(), 1u) << "no chunk after the one in flight";
    EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
    EXPECT_FALSE(program.windows.progressBarExists());
    expectChainFinished(program, trigger);
}

TEST_P(AppCloseInFlight, DumpRequestInFlightIsAwaited) {
    const Trigger trigger = GetParam();
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.midi.setAutoCompleteOutput(false);
    // The answer is for the MIDI Setup dialog. The request itself opens none, and in the Close run
    // the script is left over.
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    program.command(kMatrix6AllDataRequest);
    ASSERT_EQ(program.midi.longMessages().size(), 1u);
    ASSERT_TRUE(program.midi.outputInFlight());

    pull(program, trigger);
    expectWaitingForOutput(program);

    program.midi.completeOutput();
    program.windows.pump();

    EXPECT_EQ(program.midi.longMessages().size(), 1u);
    expectChainFinished(program, trigger);
}

TEST_P(AppCloseInFlight, MessageDoneBeforeTheInputClosesLetsTheChainRunStraightOn) {
    const Trigger trigger = GetParam();
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.midi.setAutoCompleteOutput(false);
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    program.command(kMatrix6AllDataRequest);
    ASSERT_TRUE(program.midi.outputInFlight());

    // Posted, not handled yet: the trigger is first in the queue, the done notification second,
    // and the buffers that the reset returns come after both. When the input has closed, nothing
    // is in flight any more and the output can close without a wait.
    program.windows.postMessage(program.window(), trigger == Trigger::Close ? WM_CLOSE : WM_COMMAND,
                                trigger == Trigger::Close ? 0 : makeWParam(kCommandMidiSetup, 0), 0);
    program.midi.completeOutput();  // its done notification is queued before the returned buffers
    program.windows.pump();

    expectChainFinished(program, trigger);
}

TEST(AppCloseWhileLoaded, CloseInsideTheRemapDialogReleasesTheFileAndNothingIsSent) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.command(kCommandRemapOn);
    // With these first bytes the file is taken for a dump that remap asks about, so its dialog
    // opens in the middle of the Transmit command.
    program.windows.scriptOpenFile(writeSyxFile("lifecycle_remap.syx", 300, {0xF0, 0x10, 0x06, 0x01, 0x05}));
    bool remapDialogRan = false;
    program.windows.scriptDialog([&](DialogSession& dialog) {
        remapDialogRan = true;
        ASSERT_NE(program.app.state.transmit.loadedFile.data, nullptr);
        program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
        // The dialog's own loop runs the whole chain while Transmit is still waiting for the
        // dialog to return.
        dialog.pump();
        EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr) << "the closed output released the file";
        // Transmit goes on from here with its file already gone and must notice that before it
        // sends.
        dialog.ok();
    });

    program.command(kCommandTransmit);

    // The checks inside the dialog count only if it ran; without this flag a dialog that never
    // opened would go unnoticed.
    EXPECT_TRUE(remapDialogRan);
    EXPECT_TRUE(program.midi.longMessages().empty());
    EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
    EXPECT_FALSE(program.windows.progressBarExists());
    expectChainFinished(program, Trigger::Close);
}

// Dispatches queued messages until one with this number has been handled.
void dispatchThrough(SimProgram& program, unsigned wanted) {
    Message message;
    while (program.windows.getMessage(message)) {
        program.windows.dispatchMessage(message);
        // Checked after the dispatch, so the wanted message has taken effect and whatever it
        // posted is still queued.
        if (message.message == wanted) return;
    }
    ADD_FAILURE() << "message " << wanted << " never came";
}

TEST_P(AppCloseInFlight, ChoosingAgainWhileTheOutputClosesStartsNothing) {
    const Trigger trigger = GetParam();
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    // A second answer for a dialog that must not open: if it did, it would be answered and then
    // counted as a second dialog.
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    program.windows.postMessage(program.window(), trigger == Trigger::Close ? WM_CLOSE : WM_COMMAND,
                                trigger == Trigger::Close ? 0 : makeWParam(kCommandMidiSetup, 0), 0);
    // Stops where the output's close has been called but its MM_MOM_CLOSE has not been handled.
    dispatchThrough(program, MM_MIM_CLOSE);
    ASSERT_EQ(program.midi.callCount(MidiCall::OutClose), 1);

    if (trigger == Trigger::Close) {
        // Dispatched directly, ahead of what is queued; a posted message would be handled only
        // after the output had finished closing.
        program.windows.dispatchMessage(Message{program.window(), WM_CLOSE, 0, 0});
    } else {
        program.windows.chooseMenuCommand(kCommandMidiSetup);
    }
    program.windows.pump();

    EXPECT_TRUE(program.windows.boxes().empty());
    expectChainFinished(program, trigger);
    if (trigger == Trigger::MidiSetup) {
        EXPECT_TRUE(program.app.state.ports.output.header) << "the new port keeps its header";
    }
}

// Once the ports are closing nothing new may be handed to the output, whether or not a message
// is still in flight: a request or Transmit is refused before it clears, loads or sends anything.
TEST_P(AppCloseInFlight, SendingWhileThePortsCloseIsRefused) {
    const Trigger trigger = GetParam();
    for (const bool messageInFlight : {true, false}) {
        SCOPED_TRACE(messageInFlight ? "message in flight" : "nothing in flight");
        SimProgram program;
        startWith(program, {"In A"}, {"Out A"});
        // With automatic completion the request is already done when the command returns, which
        // gives the case with nothing in flight.
        program.midi.setAutoCompleteOutput(!messageInFlight);
        program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
        program.command(kMatrix6AllDataRequest);
        // The first request set the number of bytes to expect. A refused one must leave it alone,
        // or the capture would wait for a dump nobody asked for.
        const std::int32_t armed = program.app.state.capture.expectedBytes;
        program.windows.postMessage(program.window(), trigger == Trigger::Close ? WM_CLOSE : WM_COMMAND,
                                    trigger == Trigger::Close ? 0 : makeWParam(kCommandMidiSetup, 0), 0);
        // Only the trigger is handled, so the ports are closing but the chain has not run out.
        dispatchThrough(program, trigger == Trigger::Close ? WM_CLOSE : WM_COMMAND);
        // Leaves just the boxes of the two attempts below to be counted. The MIDI side keeps its
        // record, so the first request still counts as one message.
        program.windows.clearRecords();

        program.windows.dispatchMessage(
            Message{program.window(), WM_COMMAND, makeWParam(kMatrix6AllDataRequest, 0), 0});
        program.windows.dispatchMessage(
            Message{program.window(), WM_COMMAND, makeWParam(kCommandTransmit, 0), 0});

        ASSERT_EQ(program.windows.boxes().size(), 2u);
        for (const sim::BoxRecord& box : program.windows.boxes()) {
            EXPECT_EQ(box.caption, "MIDI Output Busy");
            EXPECT_EQ(box.text,
                      "The MIDI ports are closing.\nNothing more can be sent until they are open again.");
        }
        EXPECT_TRUE(program.windows.fileDialogs().empty()) << "no file was asked for";
        EXPECT_EQ(program.midi.longMessages().size(), 1u);
        EXPECT_EQ(program.app.state.capture.expectedBytes, armed);
    }
}

// The lambda ends each test's name in Close or MidiSetup instead of an index. GoogleTest allows
// only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Triggers, AppCloseInFlight, testing::Values(Trigger::Close, Trigger::MidiSetup),
                         [](const auto& info) {
                             return std::string(info.param == Trigger::Close ? "Close" : "MidiSetup");
                         });

}  // namespace
}  // namespace pelk
