// Closing the main window: the chain of port notifications that ends the program.

#include <algorithm>

#include "app/App.h"
#include "app_support.h"
#include "app/PortLifecycle.h"
#include "support/Files.h"

namespace pelk {
namespace {

using app_test::boxesWithCaption;
using app_test::drainRecording;
using app_test::littleEndian;
using app_test::openDump;
using app_test::requestClose;
using app_test::startWith;
using app_test::storedBytes;
using sim::MidiCall;
using sim::SimProgram;

// The state shared by the completed closes below: ports closed, handles zeroed, no buffer still
// queued and the loaded file freed. It uses EXPECT throughout, so one run reports each leftover.
// It does not look at the quit code, which callers check themselves.
void expectEverythingReleased(const SimProgram& program) {
    const AppState& state = program.app.state;
    EXPECT_FALSE(program.midi.inputOpen());
    EXPECT_FALSE(program.midi.outputOpen());
    EXPECT_EQ(program.midi.queuedInputBuffers(), 0u);
    EXPECT_EQ(state.ports.midiIn, 0u);
    EXPECT_EQ(state.ports.midiOut, 0u);
    EXPECT_EQ(state.ports.inputBuffersQueued, 0);
    EXPECT_FALSE(state.ports.output.header);
    // An empty pool passes as well as one whose first node has lost its header; the test for empty
    // must come first, since front() on an empty vector is undefined.
    EXPECT_TRUE(state.ports.inputPool.nodes.empty() || !state.ports.inputPool.nodes.front().header);
    EXPECT_TRUE(state.capture.receiveChain.blocks.empty() || !state.capture.receiveChain.blocks.front().data);
    EXPECT_EQ(state.transmit.loadedFile.data, nullptr);
}

// Records the whole message sequence, because the order is the point: the output may close only
// after the input, and the input only after its buffers are back.
TEST(AppCloseChain, IdleCloseReturnsEveryBufferThenClosesInputThenOutputAndQuitsWithZero) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);

    const std::vector<unsigned> seen = drainRecording(program);

    // Guards the front, back and size() - 2 accesses below. A full run has at least 132 messages:
    // the close, 129 buffers and two port closings.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), WM_CLOSE);
    // One notification for each input buffer, matching the 129 stored as "Default Number" in the
    // next test. The buffers come back empty, so bytesReceived stays 0 below.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), MM_MIM_LONGDATA), 129);
    EXPECT_EQ(seen[seen.size() - 2], MM_MIM_CLOSE);
    EXPECT_EQ(seen.back(), MM_MOM_CLOSE);
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    EXPECT_TRUE(program.windows.mainWindowExists())
        << "closing ends the loop, it does not destroy the window";
    EXPECT_EQ(program.app.state.ports.portState, PortState::Quitting);
    EXPECT_EQ(program.app.state.capture.bytesReceived, 0);
    EXPECT_TRUE(program.windows.boxes().empty());
    EXPECT_TRUE(program.windows.fileDialogs().empty());
    EXPECT_TRUE(program.midi.longMessages().empty());
    expectEverythingReleased(program);
}

TEST(AppCloseChain, CloseStoresTheSettings) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    requestClose(program);

    EXPECT_EQ(storedBytes(program, "Default Out"), littleEndian(0, 2));
    EXPECT_EQ(storedBytes(program, "Default In"), littleEndian(0, 2));
    EXPECT_EQ(storedBytes(program, "Default Speed"), littleEndian(2, 2));
    // The second argument is the width in bytes: 256 in four bytes is 00 01 00 00, while the
    // device numbers and the speed take two.
    EXPECT_EQ(storedBytes(program, "Default Size"), littleEndian(256, 4));
    EXPECT_EQ(storedBytes(program, "Default Number"), littleEndian(129, 4));
    const auto path = storedBytes(program, "Read Write Path");
    ASSERT_TRUE(path);
    ASSERT_EQ(path->size(), kPathCapacity);
    // The stored value fills the whole path capacity, and building the string from a pointer stops
    // at the first zero byte, so this compares only the text before the padding.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(path->data())), "/home/pelk/SysEx Files/");
    EXPECT_EQ(storedBytes(program, "Quiet Time"), littleEndian(1000, 4));
}

TEST(AppCloseChain, WindowStaysUntilTheChainHasRun) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
    // Takes and dispatches a single message by hand instead of pumping, to see the state after
    // WM_CLOSE is handled but before the returned buffers are.
    Message message;
    ASSERT_TRUE(program.windows.getMessage(message));
    ASSERT_EQ(message.message, WM_CLOSE);
    program.windows.dispatchMessage(message);

    EXPECT_TRUE(program.windows.mainWindowExists());
    EXPECT_FALSE(program.windows.quitCode());
    EXPECT_TRUE(program.midi.inputOpen()) << "the buffers come back first";
    EXPECT_TRUE(program.midi.outputOpen());
    EXPECT_EQ(program.app.state.ports.portState, PortState::Quitting);
    // The reset has already been asked for, yet the ports are still open: the chain goes on only
    // as the queued notifications are dispatched.
    EXPECT_EQ(program.midi.callCount(MidiCall::InReset), 1);

    program.windows.pump();
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
}

TEST(AppCloseChain, CloseWhileADumpArrivesDiscardsTheCaptureWhenToldAndStillEnds) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.receive(openDump(300));  // one full buffer captured, 44 bytes waiting in the next
    ASSERT_EQ(program.app.state.capture.bytesReceived, 256);
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDNO; });

    program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
    // Goes to the device directly, as program.receive would pump and so run the close first. The
    // waiting buffer now holds 44 + 100 = 144 bytes, still short of 256.
    program.midi.receive(openDump(100));  // still arriving when the close is handled
    const std::vector<unsigned> seen = drainRecording(program);

    // Still 129, although one buffer was filled earlier: it was handed back to the port after its
    // bytes were captured, so the full number is out when the close begins.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), MM_MIM_LONGDATA), 129);
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    EXPECT_TRUE(program.windows.fileDialogs().empty()) << "Discard offers no save dialog";
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    // Only the completed buffer counts. The 144 bytes in the unfinished one are not in the capture
    // when the question is asked.
    EXPECT_EQ(program.windows.boxes()[0].text, "Save the 256 bytes received before closing?");
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
    expectEverythingReleased(program);
}

TEST(AppCloseChain, BytesEndingADumpDuringTheCloseDoNotStopIt) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.receive(openDump(300));
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDNO; });
    program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
    // F7 ends the dump, so the buffer finishes early with 44 + 3 = 47 bytes. Its notification
    // queues behind WM_CLOSE and is therefore handled when the program is already quitting.
    program.midi.receive(std::vector<std::uint8_t>{0x22, 0x33, 0xF7});
    program.windows.pump();

    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    expectEverythingReleased(program);
}

TEST(AppCloseChain, InputHoldingNoCountedBufferIsClosedAtOnce) {
    SimProgram program;
    // Refuses every buffer from the first on (-1 sets no end). It must be injected before
    // startWith, because start-up is when the buffers are handed over. With none queued, no
    // returning buffer can trigger the closing of the input, so the close has to do it itself.
    program.midi.injectFault(MidiCall::InAddBuffer, midi::MMSYSERR_NOMEM, 1, -1);
    startWith(program, {"In A"}, {"Out A"});
    ASSERT_EQ(program.app.state.ports.inputBuffersQueued, 0);

    requestClose(program);

    EXPECT_EQ(program.midi.callCount(MidiCall::InClose), 1);
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    expectEverythingReleased(program);
}

TEST(AppCloseChain, ClosingTwiceSavesTwiceAndRunsOneChain) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
    // Queued before anything is pumped, so it is handled ahead of the buffers that the first close
    // sends back, while the chain is still under way. The settings are written again, but each
    // port is closed once.
    program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
    program.windows.pump();

    const auto& writes = program.registry.writes();
    EXPECT_EQ(
        std::count_if(writes.begin(), writes.end(), [](const auto& w) { return w.name == "Default Out"; }),
        2);
    EXPECT_EQ(program.midi.callCount(MidiCall::InClose), 1);
    EXPECT_EQ(program.midi.callCount(MidiCall::OutClose), 1);
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    expectEverythingReleased(program);
}

TEST(AppCloseChain, InputThatWillNotCloseStopsTheChainUntilTheNextClose) {
    SimProgram program;
    // Only the first attempt to close the input fails, so the second request below can get
    // through.
    program.midi.injectFault(MidiCall::InClose, midi::MMSYSERR_ERROR, 1, 1);
    startWith(program, {"In A"}, {"Out A"});

    requestClose(program);
    EXPECT_EQ(boxesWithCaption(program, "MIDI Input Error"), 1u);
    EXPECT_FALSE(program.windows.quitCode());
    EXPECT_TRUE(program.midi.outputOpen()) << "nothing goes on after the input failed to close";

    requestClose(program);
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    expectEverythingReleased(program);
}

TEST(AppCloseChain, OutputThatRefusesToCloseIsReportedAndTheProgramStillEnds) {
    SimProgram program;
    program.midi.injectFault(MidiCall::OutClose, midi::MMSYSERR_ERROR, 1, 1);
    startWith(program, {"In A"}, {"Out A"});

    requestClose(program);

    EXPECT_EQ(boxesWithCaption(program, "MIDI Output Error"), 1u);
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    // Checks the header alone, since expectEverythingReleased demands a closed output and this one
    // refused. The header must be released even so.
    EXPECT_FALSE(program.app.state.ports.output.header);
}

TEST(AppCloseChain, FailedRequeueClosesBothPortsAndEnds) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    // Counts the buffers handed over at start-up, so that handedOver + 1 names the very next call:
    // the one that gives the filled buffer back.
    const int handedOver = program.midi.callCount(MidiCall::InAddBuffer);
    program.midi.injectFault(MidiCall::InAddBuffer, midi::MMSYSERR_NOMEM, handedOver + 1, 1);

    // Exactly one buffer's worth, so one notification leads to the refused call. No WM_CLOSE is
    // posted in this test; the failure alone must end the program.
    program.receive(openDump(256));

    EXPECT_EQ(boxesWithCaption(program, "MIDI Input Error"), 1u);
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    expectEverythingReleased(program);
}

// The port does not take a buffer back while a dump arrives: everything captured is offered for
// saving before the ports close and the program ends.
TEST(AppCloseChain, FailedRequeueOffersTheCaptureBeforeTheEnd) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    const std::vector<std::uint8_t> dump = openDump(1024);
    // The first half fills two buffers of 256, and both are handed back normally. The fault is set
    // only afterwards, so it hits the third.
    program.receive(std::vector<std::uint8_t>(dump.begin(), dump.begin() + 512));
    ASSERT_EQ(program.app.state.capture.bytesReceived, 512);
    const int handedOver = program.midi.callCount(MidiCall::InAddBuffer);
    program.midi.injectFault(MidiCall::InAddBuffer, midi::MMSYSERR_NOMEM, handedOver + 1, 1);
    const test_support::ScratchFolder scratch;
    const std::string file = (scratch.path() / "kept.syx").string();
    program.windows.scriptSaveFile(file);

    // Brings two more buffers' worth. The third buffer is captured before its return is refused,
    // giving 3 x 256 = 768 bytes; the last 256 are not part of the saved file.
    program.receive(std::vector<std::uint8_t>(dump.begin() + 512, dump.end()));

    ASSERT_EQ(program.windows.fileDialogs().size(), 1u) << "the capture is offered";
    EXPECT_EQ(test_support::readFile(file), std::vector<std::uint8_t>(dump.begin(), dump.begin() + 768))
        << "everything taken in before the refusal";
    EXPECT_EQ(boxesWithCaption(program, "MIDI Input Error"), 1u);
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    expectEverythingReleased(program);
}

}  // namespace
}  // namespace pelk
