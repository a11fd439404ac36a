// A whole program on the simulated platform starts, paints and takes commands.

#include <gtest/gtest.h>

#include "support/SimProgram.h"

namespace pelk::sim {
namespace {

TEST(SimProgramTest, StartsShownWithBothPortsOpenAndNothingQueued) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.windows.mainWindowShown());
    EXPECT_EQ(program.windows.windowTitle(), "Pelk");
    EXPECT_TRUE(program.midi.outputOpen());
    EXPECT_TRUE(program.midi.inputOpen());
    EXPECT_TRUE(program.midi.inputStarted());
    // An empty queue here means start() has itself handled the messages it caused, so a test that
    // pumps afterwards sees just the effects of its own input.
    EXPECT_EQ(program.windows.queuedMessages(), 0u);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_NE(program.windows.paintedText().find("Out Device = Pelk Virtual Out"), std::string::npos);
    EXPECT_TRUE(program.windows.boxes().empty());
}

// The two key presses and the posted command are queued before the loop runs, so a single run
// handles the three together and the box count covers them all.
TEST(SimProgramTest, MessageLoopTranslatesAcceleratorsOnly) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    program.windows.pressKey('M', kKeyControl | kKeyShift);
    program.windows.pressKey('Z', kKeyControl);
    // A high word of 0 in wParam is how Windows marks a command that comes from a menu.
    program.windows.postMessage(program.window(), WM_COMMAND, makeWParam(40026, 0), 0);
    EXPECT_EQ(program.runMessageLoop(), 0);
    ASSERT_EQ(program.windows.boxes().size(), 1u) << "only the About command did something";
    EXPECT_EQ(program.windows.boxes()[0].caption, "Pelk    SysEx Librarian");
}

}  // namespace
}  // namespace pelk::sim
