// The input port: opening, the buffer pool, and what becomes of each returned buffer.

#include "capture_support.h"

#include "midi/InputPort.h"
#include "support/SimProgram.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace pelk {
namespace {

using capture_test::sysExWithoutEnd;
using midi::MMSYSERR_ALLOCATED;
using midi::MMSYSERR_NOMEM;
using sim::MidiCall;
using sim::SimProgram;

// The vector's size, the program's own count and the simulated port's count must all come to 129,
// so a node that was built but not queued would show as a difference between them.
TEST(CaptureInputPool, DefaultPoolQueuesEveryBufferWithItsOwnBytes) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    const AppState& state = program.app.state;
    ASSERT_EQ(state.ports.inputPool.nodes.size(), 129u);
    EXPECT_EQ(state.ports.inputBuffersQueued, 129);
    EXPECT_EQ(program.midi.queuedInputBuffers(), 129u);
    // ASSERT_TRUE comes first because the next two lines dereference the header. Each header must
    // point at the data of its own node, or two buffers would be filled in the same memory.
    for (const InputBufferNode& node : state.ports.inputPool.nodes) {
        ASSERT_TRUE(node.header && node.data);
        EXPECT_EQ(node.header->lpData, node.data.get());
        EXPECT_EQ(node.header->dwBufferLength, 256u);
    }
    EXPECT_NE(state.ports.midiIn, 0u);
    EXPECT_TRUE(program.midi.inputStarted());
    EXPECT_TRUE(program.windows.boxes().empty());
}

TEST(CaptureInputPool, OneBufferPoolIsFreedToNothing) {
    SimProgram program;
    program.app.state.settings.inputBufferCount = 1;
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.app.state.ports.inputPool.nodes.size(), 1u);
    EXPECT_EQ(program.app.state.ports.inputBuffersQueued, 1);
    // Quitting has to be set before the reset: the handling of a returned buffer looks at
    // portState when its message is dispatched. While Running, the buffer would be queued again
    // and the count would stay at 1 instead of falling to 0.
    program.app.state.ports.portState = PortState::Quitting;
    program.app.midi.midiInReset(program.app.state.ports.midiIn);
    program.windows.pump();
    EXPECT_EQ(program.app.state.ports.inputBuffersQueued, 0);
    // The pool is freed after the pump has brought the count to 0, when the port holds none of its
    // buffers any more.
    freeInputBufferPool(program.app.ports());
    EXPECT_FALSE(program.app.state.ports.inputPool.built());
}

// Goes through close, free and reopen within one run, without a second start.
TEST(CaptureInputPool, NewPoolHasTheSettingsOfItsOpeningAndNothingOfTheOldOne) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    AppState& state = program.app.state;
    state.ports.portState = PortState::Quitting;
    program.app.midi.midiInReset(state.ports.midiIn);
    program.windows.pump();
    // The handle becomes 0 when the last of the 129 returned buffers has been handled, which
    // closes the port. Reopening makes sense only from there, so the test stops here otherwise.
    ASSERT_EQ(state.ports.midiIn, 0u);
    freeInputBufferPool(program.app.ports());

    state.ports.portState = PortState::Running;
    // Both values differ from the 129 buffers of 256 bytes of the first opening, so a node or a
    // length left over from the old pool would fail the checks below.
    state.settings.inputBufferCount = 1;
    state.settings.inputBufferSize = 1024;
    ASSERT_EQ(openInputPort(program.app, program.window()), 0);
    ASSERT_EQ(state.ports.inputPool.nodes.size(), 1u);
    EXPECT_EQ(state.ports.inputPool.nodes[0].header->dwBufferLength, 1024u);
    EXPECT_EQ(state.ports.inputBuffersQueued, 1);
}

TEST(CaptureInputPool, FailedHandOverLeavesTheBufferUncounted) {
    SimProgram program;
    // The third hand-over fails, and just that one. The node stays in the pool, which gives 129
    // nodes but a count of 128, and the start still succeeds without a box.
    program.midi.injectFault(MidiCall::InAddBuffer, MMSYSERR_NOMEM, 3, 1);
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.app.state.ports.inputPool.nodes.size(), 129u);
    EXPECT_EQ(program.app.state.ports.inputBuffersQueued, 128);
    EXPECT_TRUE(program.windows.boxes().empty());

    // The close waits only for the counted buffers.
    program.app.state.ports.portState = PortState::Quitting;
    // The reset brings back the 128 buffers the port holds. Had the third one been counted too,
    // the count would stop at 1 and the port would stay open.
    program.app.midi.midiInReset(program.app.state.ports.midiIn);
    program.windows.pump();
    EXPECT_EQ(program.app.state.ports.inputBuffersQueued, 0);
    EXPECT_FALSE(program.midi.inputOpen());
}

TEST(CaptureInputPool, UnpreparableHeaderEndsTheStartWithOneInputErrorBox) {
    SimProgram program;
    // The fifth header fails, so four buffers are already prepared when the start gives up. Unlike
    // a failed hand-over, this ends the start, and the user gets one box, not one for each buffer.
    program.midi.injectFault(MidiCall::InPrepareHeader, MMSYSERR_NOMEM, 5, 1);
    EXPECT_FALSE(program.start());
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].caption, "MIDI Input Error");
}

TEST(CaptureInputPool, RefusedMemoryEndsTheStartWithoutAMessage) {
    // Output header is request 1; three buffers take requests 2 to 9 (header, data, next node...).
    for (int refused = 2; refused <= 9; ++refused) {
        // Three headers, three data blocks and the two nodes after the first make eight requests,
        // so the loop stops the building of the pool at each of its steps. The trace names the
        // step that failed.
        SCOPED_TRACE("refused request " + std::to_string(refused));
        SimProgram program;
        program.app.state.settings.inputBufferCount = 3;
        program.memory.failFrom(refused);
        EXPECT_FALSE(program.start());
        EXPECT_TRUE(program.windows.boxes().empty());
    }
    // The same settings without a refusal must start. This shows that the failures in the loop
    // come from the refused memory and not from a pool of three.
    SimProgram program;
    program.app.state.settings.inputBufferCount = 3;
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.app.state.ports.inputBuffersQueued, 3);
}

TEST(CaptureInputPort, DeviceThatDoesNotOpenIsReportedAndTakesNoMemory) {
    SimProgram program;
    program.midi.injectFault(MidiCall::InOpen, MMSYSERR_ALLOCATED);
    EXPECT_FALSE(program.start());
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].caption, "MIDI Input Error");
    // An empty pool shows that the device is opened before any buffer is built, so a refused
    // device leaves nothing to free, and the handle stays 0.
    EXPECT_TRUE(program.app.state.ports.inputPool.nodes.empty());
    EXPECT_EQ(program.app.state.ports.midiIn, 0u);
}

TEST(CaptureInputPort, DeviceNameIsShownWholePaddedToSixteenCharacters) {
    struct Case {
        std::string name;
        std::string line;
    };
    // "Short In" has 8 characters and gets 8 spaces, the second name has 16 and gets none, and the
    // third has 31 and is not cut. Sixteen is thus a least width, not a limit.
    const Case cases[] = {
        {"Short In", " In Device = Short In        "},
        {"Exactly Sixteen!", " In Device = Exactly Sixteen!"},
        {"A Rather Long Input Device Name", " In Device = A Rather Long Input Device Name"},
    };
    for (const Case& c : cases) {
        SimProgram program;
        program.midi.setInputDevices({c.name});
        ASSERT_TRUE(program.start());
        EXPECT_EQ(program.app.state.clientText.inputName(), c.name);
        const std::string& text = program.app.state.clientText.text();
        // The line is searched for with a line break on both sides, so missing or surplus padding
        // at its end fails as well.
        EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << text;
        EXPECT_EQ(program.app.state.settings.inDeviceName, c.name) << "the opened device's name is stored";
    }
}

TEST(CaptureInputPort, CloseThatFailsIsReportedAndKeepsThePort) {
    SimProgram program;
    program.app.state.settings.inputBufferCount = 1;
    ASSERT_TRUE(program.start());
    // Counting from the calls made so far makes the next close the failing one, however many the
    // start has made.
    program.midi.injectFault(MidiCall::InClose, MMSYSERR_NOMEM,
                             program.midi.callCount(MidiCall::InClose) + 1);
    program.app.state.ports.portState = PortState::Quitting;
    program.app.midi.midiInReset(program.app.state.ports.midiIn);
    program.windows.pump();
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].caption, "MIDI Input Error");
    // The port is still open after the failed close, so the handle must be kept: it is what a
    // later close would need.
    EXPECT_NE(program.app.state.ports.midiIn, 0u);
    EXPECT_TRUE(program.midi.inputOpen());
}

// How a buffer comes back to the program.
enum class Return { Full, Reset, Error };

// One row of the table: the state and contents before the return, the way the buffer comes back,
// and what must follow from them.
struct ReturnCase {
    // It becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    PortState portState;
    std::size_t bytesWaiting;  // already in the buffer before it returns
    Return how;
    std::int32_t stored;  // bytes the capture gains
    // True means queued again with the port left open. False means counted down, and as it is the
    // only buffer, the port is then closed.
    bool handedBack;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ReturnCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const ReturnCase& c, std::ostream* out) { *out << c.name; }

class CaptureReturnedBuffer : public ::testing::TestWithParam<ReturnCase> {};

// Handles exactly the next queued message, which must be the one expected.
void dispatchNext(sim::ScriptedWindows& windows, unsigned expected) {
    // Takes one message where pump() would run on through those that follow, and checks its kind
    // before dispatching it, so that an unexpected message is not handled.
    Message message;
    ASSERT_TRUE(windows.getMessage(message));
    ASSERT_EQ(message.message, expected);
    windows.dispatchMessage(message);
}

// One buffer in the pool, so each case moves exactly that one. Only its own notification is
// handled: what the close chain does next is not this handling's business.
TEST_P(CaptureReturnedBuffer, IsCountedStoredAndHandedBackAsItsStateSays) {
    const ReturnCase& c = GetParam();
    SimProgram program;
    program.app.state.settings.inputBufferCount = 1;
    ASSERT_TRUE(program.start());
    AppState& state = program.app.state;
    // A count that was never shown: any showing of the count would put it on the bar.
    constexpr std::int32_t kUnshown = 7;
    state.capture.bytesReceived = kUnshown;
    // The message has no end, so its bytes stay in the queued buffer instead of sending it back.
    // The two assertions below confirm that nothing has been returned yet.
    if (c.bytesWaiting > 0) program.receive(sysExWithoutEnd(c.bytesWaiting));
    ASSERT_EQ(program.midi.queuedInputBuffers(), 1u);
    ASSERT_EQ(program.windows.queuedMessages(), 0u);
    // Set after the waiting bytes are in place and before the return, because the handling goes by
    // the state it finds at dispatch.
    state.ports.portState = c.portState;
    // The start has already made calls of its own, so the checks below compare differences and not
    // totals.
    const int addsBefore = program.midi.callCount(MidiCall::InAddBuffer);
    const int closesBefore = program.midi.callCount(MidiCall::InClose);

    switch (c.how) {
    // 256 bytes are exactly one buffer of the default size, which comes back full.
    case Return::Full: program.midi.receive(sysExWithoutEnd(256)); break;
    case Return::Reset: program.midi.midiInReset(state.ports.midiIn); break;
    case Return::Error: program.midi.returnBufferWithError(); break;
    }
    // A reset returns its buffer as ordinary data, even when it is empty. Only the error return
    // arrives as MM_MIM_LONGERROR.
    dispatchNext(program.windows, c.how == Return::Error ? MM_MIM_LONGERROR : MM_MIM_LONGDATA);

    EXPECT_EQ(state.capture.bytesReceived, kUnshown + c.stored);
    EXPECT_EQ(program.midi.callCount(MidiCall::InAddBuffer) - addsBefore, c.handedBack ? 1 : 0);
    EXPECT_EQ(state.ports.inputBuffersQueued, c.handedBack ? 1 : 0);
    EXPECT_EQ(program.midi.queuedInputBuffers(), c.handedBack ? 1u : 0u);
    // While closing, the last buffer back closes the port.
    EXPECT_EQ(program.midi.callCount(MidiCall::InClose) - closesBefore, c.handedBack ? 0 : 1);
    EXPECT_EQ(program.midi.inputOpen(), c.handedBack);
    // The bar is redrawn only when bytes were stored: 256 new bytes show 7 + 256 = 263, while a
    // return that stores nothing leaves the earlier 0 standing, although the count is 7.
    EXPECT_EQ(program.windows.statusPart(0),
              c.stored > 0 ? "Bytes Received " + std::to_string(kUnshown + c.stored) : "Bytes Received 0");
    // The chain starts with one block and gains one for a stored buffer, so it holds one block
    // more than has been filled.
    EXPECT_EQ(state.capture.receiveChain.blocks.size(), c.stored > 0 ? 2u : 1u);
    // A broken message while capturing is never silent.
    const bool lossTold = c.how == Return::Error && c.portState == PortState::Running;
    ASSERT_EQ(program.windows.boxes().size(), lossTold ? 1u : 0u);
    if (lossTold) {
        EXPECT_EQ(program.windows.boxes()[0].caption, "MIDI Input Error");
        EXPECT_EQ(program.windows.boxes()[0].icon(), MB_ICONWARNING);
    }
}

// While Running, the buffer goes back to the port in each row, whatever it held. In the two
// closing states nothing is stored, even from a full buffer. The prefix Table/ keeps this suite's
// name apart from the plain TEST of the same name below.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureReturnedBuffer,
    ::testing::Values(
        ReturnCase{"FullWhileRunning", PortState::Running, 0, Return::Full, 256, true},
        ReturnCase{"PartWhileRunning", PortState::Running, 10, Return::Reset, 10, true},
        ReturnCase{"EmptyWhileRunning", PortState::Running, 0, Return::Reset, 0, true},
        ReturnCase{"EmptyWhileQuitting", PortState::Quitting, 0, Return::Reset, 0, false},
        ReturnCase{"EmptyWhileReconfiguring", PortState::Reconfiguring, 0, Return::Reset, 0, false},
        ReturnCase{"BytesWhileQuitting", PortState::Quitting, 10, Return::Reset, 0, false},
        ReturnCase{"BytesWhileReconfiguring", PortState::Reconfiguring, 10, Return::Reset, 0, false},
        ReturnCase{"FullWhileQuitting", PortState::Quitting, 0, Return::Full, 0, false},
        ReturnCase{"LongErrorWhileRunning", PortState::Running, 10, Return::Error, 0, true},
        ReturnCase{"EmptyLongErrorWhileRunning", PortState::Running, 0, Return::Error, 0, true},
        ReturnCase{"LongErrorWhileQuitting", PortState::Quitting, 10, Return::Error, 0, false},
        ReturnCase{"EmptyLongErrorWhileQuitting", PortState::Quitting, 0, Return::Error, 0, false}),
    [](const ::testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.name); });

TEST(CaptureReturnedBuffer, StoredBytesAreCopiedBeforeTheBufferGoesBack) {
    SimProgram program;
    program.app.state.settings.inputBufferCount = 2;
    ASSERT_TRUE(program.start());
    const auto bytes = sysExWithoutEnd(256, 3);
    // Two full buffers: the first is refilled by the port only after its copy was taken.
    auto twice = bytes;
    capture_test::append(twice, sysExWithoutEnd(256, 9));
    program.receive(twice);
    const ReceiveChain& chain = program.app.state.capture.receiveChain;
    // 512 bytes fill two buffers of 256, which gives two filled blocks and the empty one that
    // follows them.
    ASSERT_EQ(chain.blocks.size(), 3u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), chain.blocks[0].data.get()));
    EXPECT_EQ(program.app.state.ports.inputBuffersQueued, 2);
}

TEST(CaptureFailedRequeue, OneBoxThenEveryBufferIsCountedDownAndThePortCloses) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    // The start has used up the first hand-overs, so this fault meets the first attempt to queue a
    // returned buffer again.
    program.midi.injectFault(MidiCall::InAddBuffer, MMSYSERR_NOMEM,
                             program.midi.callCount(MidiCall::InAddBuffer) + 1);
    const capture_test::ScratchFolder scratch;
    // The answer must be scripted before the bytes arrive, because receive() handles the messages
    // too: the failure, the save dialog and the whole close run inside that one call.
    program.windows.scriptSaveFile(scratch.file("kept.syx"));
    program.receive(sysExWithoutEnd(256));
    const AppState& state = program.app.state;
    EXPECT_EQ(state.ports.portState, PortState::Quitting);
    EXPECT_EQ(capture_test::readFile(scratch.file("kept.syx")), sysExWithoutEnd(256)) << "the capture is offered first";
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].caption, "MIDI Input Error");
    // An error icon, where a lost message gets a warning: here the program goes on to quit.
    EXPECT_EQ(program.windows.boxes()[0].icon(), MB_ICONERROR);
    // One buffer came back full and 128 are still in the port. The reset fetches them, and
    // counting them down to 0 lets the port close.
    EXPECT_GE(program.midi.callCount(MidiCall::InReset), 1);
    EXPECT_EQ(state.ports.inputBuffersQueued, 0);
    EXPECT_EQ(program.midi.queuedInputBuffers(), 0u);
    EXPECT_FALSE(program.midi.inputOpen());
}

TEST(CaptureFailedRequeue, LastBufferOfThePortStillClosesIt) {
    // Nothing is left in the port to come back from the reset, so the close starts at once.
    SimProgram program;
    program.app.state.settings.inputBufferCount = 1;
    ASSERT_TRUE(program.start());
    // The fault hits the preparing of the header this time, not the hand-over: both belong to
    // queuing a buffer again, and a failure of either ends in the same close.
    program.midi.injectFault(MidiCall::InPrepareHeader, MMSYSERR_NOMEM,
                             program.midi.callCount(MidiCall::InPrepareHeader) + 1);
    const capture_test::ScratchFolder scratch;
    program.windows.scriptSaveFile(scratch.file("kept.syx"));
    program.receive(sysExWithoutEnd(256));
    EXPECT_EQ(program.app.state.ports.portState, PortState::Quitting);
    EXPECT_EQ(capture_test::readFile(scratch.file("kept.syx")), sysExWithoutEnd(256)) << "the capture is offered first";
    EXPECT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.app.state.ports.inputBuffersQueued, 0);
    EXPECT_FALSE(program.midi.inputOpen());
}

// Bytes that arrive while every buffer is on its way back to the program wait in the port, as
// a real driver holds them, and reach the capture in order once the buffers are queued again.
TEST(CaptureInputPort, BytesArrivingBeforeABufferIsQueuedAreKept) {
    SimProgram program;
    program.app.state.settings.inputBufferCount = 2;
    program.app.state.settings.inputBufferSize = 16;
    ASSERT_TRUE(program.start());
    const std::vector<std::uint8_t> bytes = sysExWithoutEnd(96, 3);  // six buffers full
    // This puts the bytes into the port without handling any message, unlike program.receive().
    // Two buffers of 16 take 32 bytes at once and the other 64 wait.
    program.midi.receive(bytes);
    EXPECT_EQ(program.midi.queuedInputBuffers(), 0u) << "both buffers came back full";
    EXPECT_EQ(program.app.state.capture.bytesReceived, 0) << "nothing handled yet";

    // Each buffer that is handled and queued again takes the next 16 waiting bytes, so the two
    // buffers go round until all 96 are stored.
    program.windows.pump();
    EXPECT_EQ(program.app.state.capture.bytesReceived, 96);
    EXPECT_EQ(program.midi.droppedInputBytes(), 0u);
    std::vector<std::uint8_t> captured;
    for (const ReceiveBlock& block : program.app.state.capture.receiveChain.blocks) {
        // Only the used part of a block is taken, so the empty block at the end adds nothing.
        captured.insert(captured.end(), block.data.get(), block.data.get() + block.used);
    }
    EXPECT_EQ(captured, bytes);
    EXPECT_EQ(program.app.state.ports.inputBuffersQueued, 2);
    EXPECT_TRUE(program.windows.boxes().empty());
}

TEST(CaptureInputLoss, IsToldOncePerCaptureAndAgainAfterAClear) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    program.receive(sysExWithoutEnd(10));
    program.midi.returnBufferWithError();
    program.windows.pump();
    program.midi.returnBufferWithError();
    program.windows.pump();
    // Two broken returns give one box. Both buffers must still be queued again, which the count
    // below shows: silence about the second loss must not cost a buffer.
    EXPECT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.app.state.ports.inputBuffersQueued, program.app.state.settings.inputBufferCount);

    program.command(40050);
    program.midi.returnBufferWithError();
    program.windows.pump();
    // A second box for the third broken return shows that the mark for "already told" is dropped
    // with the old capture and does not last for the whole run.
    ASSERT_EQ(program.windows.boxes().size(), 2u);
    EXPECT_EQ(program.windows.boxes()[1].caption, "MIDI Input Error");
}

}  // namespace
}  // namespace pelk
