// File > Quit closes the window as its close box does; MIDI Reset asks first, since every
// instrument on the cable resets, and says on the status bar when it has gone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MidiLoss.h"
#include "app_support.h"
#include "capture_support.h"
#include "core/Commands.h"
#include "resources/Resources.h"
#include "support/SimProgram.h"

namespace pelk {
namespace {

using sim::BoxRecord;

// Checks the Quit and MIDI Reset commands from their menu and key tables through to the boxes,
// status bar and MIDI output of a simulated program. The table tests read the resources directly
// and use this search, which returns null when no command item matches. The others script the
// answer to a question first and then run the command, because the box is answered while the
// command runs. Each test, and each pass of the quit loop, starts its own program, so no records
// carry over.
const resources::MenuItem* findItem(std::span<const resources::MenuItem> items, unsigned command) {
    for (const resources::MenuItem& item : items) {
        if (item.kind == resources::MenuItemKind::Command && item.command == command) return &item;
    }
    return nullptr;
}

TEST(AppQuit, TheFileMenuEndsWithQuitUnderCtrlQ) {
    const std::span<const resources::MenuItem> items = resources::transmitMenuItems();
    // The checks below read the last item and the one before it, so a shorter list has to stop the
    // test here.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items.back().command, kCommandQuit);
    EXPECT_EQ(items.back().text, "&Quit\tCtrl+Q");
    EXPECT_EQ(items[items.size() - 2].kind, resources::MenuItemKind::Separator);
    EXPECT_NE(findItem(items, kCommandClearReceiveBuffer), nullptr);
    bool accelerated = false;
    // Key, Ctrl and command must all match in one entry; a Q entry for another command does not
    // count.
    for (const resources::Accelerator& accelerator : resources::pelkAccelerators())
        accelerated = accelerated || (accelerator.virtualKey == 'Q' && accelerator.control &&
                                      accelerator.command == kCommandQuit);
    EXPECT_TRUE(accelerated);
    EXPECT_FALSE(resources::ownCommandHelpText(kCommandQuit).empty());
}

// Quit from the menu and from Ctrl+Q ends the program as the close box does, the question about
// bytes not yet saved included.
TEST(AppQuit, QuitAsksAboutUnsavedBytesAndEndsTheProgram) {
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Ctrl+Q" : "menu");
        // A program that has quit cannot serve the second pass, so each gets a new one.
        sim::SimProgram program;
        ASSERT_TRUE(program.start());
        program.receive(app_test::openDump(512));
        program.windows.scriptMessageBox([](const BoxRecord&) { return IDNO; });  // discard
        if (byKey) {
            // The key goes through the message loop, which has to turn it into the command; the
            // other branch gives the command directly.
            program.windows.pressKey('Q', kKeyControl);
            program.runMessageLoop();
        } else {
            program.command(kCommandQuit);
        }
        ASSERT_EQ(program.windows.boxes().size(), 1u);
        EXPECT_EQ(program.windows.boxes()[0].text, "Save the 512 bytes received before closing?");
        // An empty value would mean the program never quit, so this checks both that it ended and
        // that its exit code is 0.
        EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    }
}

class AppMidiReset : public ::testing::Test {
protected:
    // A failed start is fatal here, so the test body does not run against a program that is not
    // up.
    void SetUp() override { ASSERT_TRUE(program.start()); }
    sim::SimProgram program;
};

TEST_F(AppMidiReset, AsksFirstAndANoSendsNothing) {
    program.windows.scriptMessageBox([](const BoxRecord&) { return IDNO; });
    program.command(kCommandMidiReset);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.caption, "MIDI Reset");
    // The type also carries bits for the icon and default button; the mask leaves only the choice
    // of buttons.
    EXPECT_EQ(box.type & kMessageBoxButtonMask, MB_YESNO);
    EXPECT_NE(box.text.find("\"" + std::string(sim::kSimOutputName) + "\""), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("Every instrument on that cable"), std::string::npos) << box.text;
    EXPECT_TRUE(program.midi.shortMessages().empty());
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
}

TEST_F(AppMidiReset, YesSendsSystemResetAndTheStatusBarSaysItWent) {
    program.windows.scriptMessageBox([](const BoxRecord&) { return IDYES; });
    program.command(kCommandMidiReset);
    // System Reset is the single byte FF, so the packed message has no data bytes above it.
    EXPECT_EQ(program.midi.shortMessages(), (std::vector<std::uint32_t>{0xFF}));
    EXPECT_EQ(program.windows.statusPart(0), "Sent MIDI Reset to " + std::string(sim::kSimOutputName));
}

TEST_F(AppMidiReset, ARefusedResetIsToldAndNotSaidToHaveGone) {
    // The fault is set before the command, so the question is still asked and answered, and only
    // the send fails.
    program.midi.injectFault(sim::MidiCall::OutShortMsg, midi::MMSYSERR_ERROR);
    program.windows.scriptMessageBox([](const BoxRecord&) { return IDYES; });
    program.command(kCommandMidiReset);
    ASSERT_EQ(program.windows.boxes().size(), 2u);
    // Box 0 is the question and box 1 the error that follows the answer.
    EXPECT_EQ(program.windows.boxes()[1].caption, "MIDI Output Error");
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
}

TEST_F(AppMidiReset, WhileTheOutputIsGoneItIsRefusedWithoutAQuestion) {
    program.windows.postMessage(program.window(), MM_MIDI_LOST, midi::MIDIERR_LOST, kMidiLostOutput);
    program.windows.pump();
    // Drops whatever the loss itself recorded, so the count below covers the command alone.
    program.windows.clearRecords();
    program.command(kCommandMidiReset);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    // This caption belongs to the question, so the one box shown has to be a refusal.
    EXPECT_NE(program.windows.boxes()[0].caption, "MIDI Reset");
    EXPECT_EQ(program.midi.callCount(sim::MidiCall::OutShortMsg), 0);
}

}  // namespace
}  // namespace pelk
