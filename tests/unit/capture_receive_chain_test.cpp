// The receive chain: one block per returned buffer, in arrival order, and its resets.

#include "capture_support.h"

#include "app/MainWindow.h"
#include "capture/ReceiveChain.h"
#include "support/SimProgram.h"

#include <gtest/gtest.h>

namespace pelk {
namespace {

using capture_test::append;
using capture_test::sysEx;
using capture_test::sysExWithoutEnd;
using sim::SimProgram;

// Joins the used bytes of the blocks in chain order. It copies only up to used, not capacity, so
// the empty block at the end adds nothing and the result can be compared directly with the bytes
// that were sent.
std::vector<std::uint8_t> chainBytes(const ReceiveChain& chain) {
    std::vector<std::uint8_t> bytes;
    for (const ReceiveBlock& block : chain.blocks)
        bytes.insert(bytes.end(), block.data.get(), block.data.get() + block.used);
    return bytes;
}

TEST(CaptureReceiveChain, AfterStartItHoldsOneEmptyBlock) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    const AppState& state = program.app.state;
    ASSERT_EQ(state.capture.receiveChain.blocks.size(), 1u);
    EXPECT_EQ(state.capture.receiveChain.current, 0u);
    EXPECT_EQ(state.capture.receiveChain.blocks[0].used, 0);
    EXPECT_EQ(state.capture.receiveChain.blocks[0].capacity, 256);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(state.capture.expectedBytes, 0);
    EXPECT_STREQ(state.statusText.data(), "Bytes Received 0");
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
}

TEST(CaptureReceiveChain, EachBufferTakesABlockOfItsOwnInArrivalOrder) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    program.command(kCommandSaveOnMenuCommand);  // nothing completes
    std::vector<std::uint8_t> sent;
    // The sizes test both ends of a 256-byte block: 256 fills one exactly, while 10 and 3 leave
    // room over. The 3 bytes still go into a block of their own, not into the 246 bytes left free
    // in the first.
    for (const auto& message : {sysEx(10, 1), sysExWithoutEnd(256, 2), sysEx(3, 3)}) {
        program.receive(message);
        append(sent, message);
    }
    const AppState& state = program.app.state;
    const ReceiveChain& chain = state.capture.receiveChain;
    // Three blocks hold data and the fourth waits empty for the next buffer. That is why current
    // is 3 and the byte count is 10 + 256 + 3 = 269.
    ASSERT_EQ(chain.blocks.size(), 4u);
    EXPECT_EQ(chain.blocks[0].used, 10);
    EXPECT_EQ(chain.blocks[1].used, 256);
    EXPECT_EQ(chain.blocks[2].used, 3);
    EXPECT_EQ(chain.blocks[3].used, 0);
    EXPECT_EQ(chain.current, 3u);
    EXPECT_EQ(state.capture.bytesReceived, 269);
    EXPECT_EQ(chainBytes(chain), sent);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 269");
}

TEST(CaptureReceiveChain, FreeThenResetLeavesOneEmptyBlockAndDisarms) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    program.command(kCommandSaveOnMenuCommand);
    // Five messages of 40 bytes give a count of 200 and six blocks, the last one empty. The status
    // line still shows this 200 at the end of the test.
    for (int i = 0; i < 5; ++i) program.receive(sysEx(40));
    AppState& state = program.app.state;
    // Set by hand to a value other than zero, so that the zero checked below must come from the
    // reset and not from a field that was never touched.
    state.capture.expectedBytes = 5108;
    ASSERT_EQ(state.capture.receiveChain.blocks.size(), 6u);

    // The two calls are checked apart: freeing leaves no block at all, and the reset then supplies
    // the one empty block that receiving starts with.
    freeReceiveChain(program.app.capture());
    EXPECT_TRUE(state.capture.receiveChain.blocks.empty());
    resetReceiveChain(program.app.capture());
    ASSERT_EQ(state.capture.receiveChain.blocks.size(), 1u);
    EXPECT_EQ(state.capture.receiveChain.blocks[0].used, 0);
    EXPECT_EQ(state.capture.receiveChain.current, 0u);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(state.capture.expectedBytes, 0);
    EXPECT_STREQ(state.statusText.data(), "Bytes Received 0");
    // The reset does not show the count: its callers do.
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 200");
}

TEST(CaptureReceiveChain, ChangedBufferSizeGivesEveryNewBlockThatSize) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    program.command(kCommandSaveOnMenuCommand);
    AppState& state = program.app.state;
    state.settings.inputBufferSize = 1024;
    // The block made at start still has the old 256 bytes. Freeing and resetting after the change
    // replaces it, so the loop at the end can demand 1024 of the first block too.
    freeReceiveChain(program.app.capture());
    resetReceiveChain(program.app.capture());
    program.receive(sysEx(10));
    program.receive(sysEx(20));
    ASSERT_EQ(state.capture.receiveChain.blocks.size(), 3u);
    for (const ReceiveBlock& block : state.capture.receiveChain.blocks) EXPECT_EQ(block.capacity, 1024);
}

TEST(CaptureReceiveChain, RefusedMemoryKeepsTheCaptureSaysSoOnceAndRecoversAfterClear) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    program.command(kCommandSaveOnMenuCommand);
    const auto first = sysEx(100, 1);
    program.receive(first);
    // Every request from here on is refused until the clear.
    program.memory.failFrom(program.memory.requests() + 1, -1);
    // These 50 bytes still fit, because the empty block they go into was obtained while the first
    // message was handled. Only the request for a block after it is refused, so the 60 bytes that
    // follow have nowhere to go and the count stops at 100 + 50 = 150.
    program.receive(sysEx(50, 2));
    program.receive(sysEx(60, 3));
    const AppState& state = program.app.state;
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].caption, "Memory Error");
    EXPECT_EQ(state.capture.bytesReceived, 150);
    auto kept = first;
    append(kept, sysEx(50, 2));
    EXPECT_EQ(chainBytes(state.capture.receiveChain), kept);
    EXPECT_EQ(state.ports.inputBuffersQueued, 129);

    // Requests succeed again before the clear is commanded, so the chain can grow once more. The
    // count of 30 afterwards shows that none of the 150 earlier bytes remain, and the box count
    // stays at one.
    program.memory.failFrom(0, 0);
    program.command(kCommandClearReceiveBuffer);
    program.receive(sysEx(30));
    EXPECT_EQ(state.capture.bytesReceived, 30);
    EXPECT_EQ(state.capture.receiveChain.blocks.size(), 2u);
    EXPECT_EQ(program.windows.boxes().size(), 1u);
}

}  // namespace
}  // namespace pelk
