// The main window procedure's routing: what it handles, what it drops, what it passes on.

#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "requests/Menu.h"
#include "support/SimProgram.h"

namespace pelk::sim {
namespace {

// Everything a command could change that a user or an instrument would notice.
struct Observed {
    // Lists are held as their sizes: a command that opens a box or sends a message adds an entry,
    // so a count differs without the records being copied.
    std::size_t boxes, dialogs, fileDialogs, longMessages, shortMessages, queued, defaults, midiCalls;
    // Two entries for each command, checked and then grayed. With 40006 first, command 40025 has
    // entries 38 and 39 of 166.
    std::vector<bool> menu;
    std::int32_t selectedNumber, selectedChannel, expectedBytes, remapOnSend;
    SaveMode saveMode;
    PortState portState;
    std::string statusPart;
    // The defaulted comparison covers each member, so a field added here is compared without
    // further code, provided observe() fills it.
    bool operator==(const Observed&) const = default;
};

Observed observe(SimProgram& program) {
    const ScriptedWindows& w = program.windows;
    const AppState& s = program.app.state;
    std::vector<bool> menu;
    for (unsigned command = 40006; command <= 40088; ++command) {
        menu.push_back(w.menuChecked(command));
        menu.push_back(w.menuGrayed(command));
    }
    // The values are matched to the fields by position. Many share a type, so two swapped lines
    // would still compile; keep this order the same as the declaration.
    return Observed{w.boxes().size(),
                    w.dialogs().size(),
                    w.fileDialogs().size(),
                    program.midi.longMessages().size(),
                    program.midi.shortMessages().size(),
                    w.queuedMessages(),
                    w.defaultProcessed().size(),
                    program.midi.callLog().size(),
                    menu,
                    s.selection.number,
                    s.selection.channel,
                    s.capture.expectedBytes,
                    s.transmit.remapOnSend,
                    s.capture.saveMode,
                    s.ports.portState,
                    w.statusPart(0)};
}

// The numbers inside 40006-40088 that no menu item carries.
constexpr unsigned kUnusedCommands[] = {40007, 40012, 40018, 40023, 40028, 40032, 40033, 40034, 40035, 40036,
                                        40037, 40038, 40039, 40040, 40041, 40056, 40069, 40070, 40079};

// GoogleTest builds a new fixture for each test, so no menu state, record or queued message passes
// from one test to the next.
class AppDispatch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }
    // Calls the procedure directly instead of posting, so its return value can be checked.
    // Whatever the procedure posts in turn waits in the queue until a test pumps.
    LResult send(unsigned message, WParam wParam, LParam lParam) {
        return mainWindowProc(program.app, program.window(), message, wParam, lParam);
    }
    SimProgram program;
};

TEST_F(AppDispatch, ControlNotificationsChangeNothing) {
    const Observed before = observe(program);
    for (unsigned command = 40006; command <= 40088; ++command) {
        // A nonzero lParam in WM_COMMAND is a control's handle. These three differ in size, but
        // each has a nonzero low word, unlike the 0x00010000 that a later test expects to be taken
        // as a command.
        for (LParam control : {LParam{0x0001}, LParam{0xBEEF}, LParam{0x1FFFF}}) {
            EXPECT_EQ(send(WM_COMMAND, makeWParam(command, BN_CLICKED), control), 0) << command;
        }
    }
    // Delivers anything the calls posted, so a delayed effect would also show in the second
    // snapshot.
    program.windows.pump();
    EXPECT_EQ(observe(program), before);
}

TEST_F(AppDispatch, NumbersNoMenuItemCarriesDoNothing) {
    std::vector<unsigned> numbers(std::begin(kUnusedCommands), std::end(kUnusedCommands));
    // Adds numbers outside the menu's range: 40005 and 40089 lie directly beside it, 1 and 2 are
    // IDOK and IDCANCEL, and 65535 is the largest value a low word holds.
    numbers.insert(numbers.end(), {0u, 1u, 2u, 40000u, 40005u, 40089u, 40100u, 65535u});
    const Observed before = observe(program);
    for (unsigned command : numbers) {
        EXPECT_EQ(send(WM_COMMAND, makeWParam(command, 0), 0), 0) << command;
        // In WM_COMMAND a high word of 1 marks an accelerator and 0 a menu choice, so both origins
        // are tried.
        EXPECT_EQ(send(WM_COMMAND, makeWParam(command, 1), 0), 0) << command << " as an accelerator";
    }
    program.windows.pump();
    EXPECT_EQ(observe(program), before);
}

TEST_F(AppDispatch, ACommandIsTheLowWordEvenWithAHighLParamWord) {
    EXPECT_EQ(send(WM_COMMAND, makeWParam(40025, 0), 0x00010000), 0);
    // 0xFF is the MIDI System Reset status byte. Exactly one such message shows that the command
    // ran, and ran once.
    EXPECT_EQ(program.midi.shortMessages(), (std::vector<std::uint32_t>{0xFF}));
}

TEST_F(AppDispatch, MenuSelectShowsHelpAndReturnsZero) {
    program.windows.clearRecords();
    EXPECT_EQ(send(WM_MENUSELECT, makeWParam(40025, 0), 0x200), 0);
    EXPECT_EQ(program.windows.menuHelpShown(), std::optional<std::string>(resources::commandHelpText(40025)));
    // With MF_POPUP the low word is the position of a submenu, not a command, so 3 must not be
    // looked up. The help is then an empty text, which differs from no help at all.
    EXPECT_EQ(send(WM_MENUSELECT, makeWParam(3, MF_POPUP), 0x200), 0);
    EXPECT_EQ(program.windows.menuHelpShown(), std::optional<std::string>(""));
    // Closing the menu ends the help display, and the status bar's first part reads as the byte
    // count again.
    EXPECT_EQ(send(WM_MENUSELECT, makeWParam(0, kMenuClosed), 0), 0);
    EXPECT_FALSE(program.windows.menuHelpShown().has_value());
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_TRUE(program.windows.defaultProcessed().empty());
}

TEST_F(AppDispatch, UnusedPortNotificationsGoToTheDefaultProcedure) {
    // MM_MIM_DATA packs its bytes from the low end: 0x403C90 is status 90, note 3C, velocity 40.
    const std::vector<Message> passed = {
        {program.window(), MM_MIM_DATA, 0x5101, 0x403C90}, {program.window(), MM_MIM_ERROR, 0x5101, 0x7F},
        {program.window(), MM_MIM_OPEN, 0x5101, 0},        {program.window(), MM_MOM_OPEN, 0x5102, 0},
        {program.window(), WM_KEYDOWN, 'O', kKeyControl},  {program.window(), 0x0400, 12, 34},
    };
    program.windows.clearRecords();
    for (const Message& message : passed) send(message.message, message.wParam, message.lParam);
    const std::vector<Message>& seen = program.windows.defaultProcessed();
    // The loop below indexes both lists together, so a differing length has to stop the test here.
    ASSERT_EQ(seen.size(), passed.size());
    for (std::size_t i = 0; i < passed.size(); ++i) {
        EXPECT_EQ(seen[i].message, passed[i].message);
        EXPECT_EQ(seen[i].wParam, passed[i].wParam);
        EXPECT_EQ(seen[i].lParam, passed[i].lParam);
    }
    EXPECT_TRUE(program.windows.fileDialogs().empty()) << "a key reaching the procedure is no accelerator";
}

TEST_F(AppDispatch, IncomingShortMessagesAreNotCaptured) {
    const std::size_t queued = program.midi.queuedInputBuffers();
    program.midi.receiveShortMessage(0x403C90);
    // 0xF8 is the MIDI timing clock, a single-byte message that can arrive at any moment, even
    // during a dump.
    program.midi.receiveShortMessage(0xF8);
    EXPECT_EQ(program.windows.pump(), 2u);
    EXPECT_EQ(program.app.state.capture.bytesReceived, 0);
    // Short messages use up no input buffer, so the number queued in the port stays the same.
    EXPECT_EQ(program.midi.queuedInputBuffers(), queued);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_EQ(program.windows.defaultProcessed().back().message, MM_MIM_DATA);
}

TEST_F(AppDispatch, CloseLeavesTheWindowInPlace) {
    program.windows.clearRecords();
    EXPECT_EQ(send(WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(program.windows.mainWindowExists());
    // The standard default procedure destroys a window on WM_CLOSE, so passing the message on
    // would remove the window too early.
    for (const Message& message : program.windows.defaultProcessed()) EXPECT_NE(message.message, WM_CLOSE);
}

}  // namespace
}  // namespace pelk::sim
