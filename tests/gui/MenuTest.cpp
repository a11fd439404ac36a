// The menu as the Qt shell builds it, against the menu resource and the texts it must carry.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <set>

#include "GuiSupport.h"
#include "app/MainWindow.h"
#include "core/Commands.h"
#include "requests/Catalogue.h"
#include "requests/Menu.h"
#include "resources/Resources.h"

namespace pelk::guitest {
namespace {

using resources::MenuItem;
using resources::MenuItemKind;

// One menu item cut down to what the resource and the Qt menu can both supply, so that two trees
// can be compared as flat lists. Menu bar entries have depth 0, and each popup level below adds
// one.
struct Row {
    int depth = 0;
    MenuItemKind kind = MenuItemKind::Command;
    // Stays 0 for separators and popups read from Qt, so the resource must hold 0 there too for
    // the rows to compare equal.
    unsigned command = 0;
    std::string text;
    bool checked = false;
    bool grayed = false;

    // Compares all six fields, which lets whole vectors of rows go into one EXPECT_EQ.
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator by the argument's namespace and uses it to print the rows of a
// failed comparison. The kind is an enum class, so it needs the cast to print as a number.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{depth " << row.depth << ", kind " << static_cast<int>(row.kind) << ", " << row.command
               << " \"" << row.text << "\" checked " << row.checked << " grayed " << row.grayed << "}";
}

// Walks the resource tree in pre-order: an item is appended before its children. Together with the
// depth this order fixes the shape of the tree, so equal lists mean equal trees. Rows are appended
// to what the vector already holds.
void flatten(std::span<const MenuItem> items, int depth, std::vector<Row>& rows) {
    for (const MenuItem& item : items) {
        rows.push_back({depth, item.kind, item.command, std::string(item.text), item.checked, item.grayed});
        if (item.kind == MenuItemKind::Popup) flatten(item.children, depth + 1, rows);
    }
}

// The Qt counterpart of the walk above; it must visit items in the same pre-order or the lists
// can't match. It takes a QWidget because a menu bar and a menu both keep their items as widget
// actions.
void flatten(const QWidget* menu, int depth, std::vector<Row>& rows) {
    for (const QAction* action : menu->actions()) {
        // Starts as a plain command; separators and popups overwrite the whole row below. Qt
        // stores enabled where the resource stores grayed, hence the negation.
        Row row{depth,
                MenuItemKind::Command,
                0,
                action->text().toStdString(),
                action->isChecked(),
                !action->isEnabled()};
        // Asked first, and the row is rebuilt from constants, so that a text or state Qt reports
        // for a separator can't make it differ from the resource's.
        if (action->isSeparator()) {
            row = Row{depth, MenuItemKind::Separator, 0, "", false, false};
        } else if (action->menu() != nullptr) {
            // Only depth and text are taken from Qt here. A popup in the resource must therefore
            // be unchecked and not grayed to compare equal.
            row = Row{depth, MenuItemKind::Popup, 0, action->text().toStdString(), false, false};
        } else {
            // The command number travels in the action's data. An action without data yields 0 and
            // so shows up as a mismatch against the resource.
            row.command = action->data().toUInt();
        }
        rows.push_back(row);
        if (action->menu() != nullptr) flatten(action->menu(), depth + 1, rows);
    }
}

// A main window of the program's class, without the start-up sequence behind it.
struct BareWindow {
    // The class is registered before the window is created from it. Its window procedure answers 0
    // to every message, so no program code reacts to a command and the tests see only what the Qt
    // side does.
    BareWindow() {
        windows.registerClass({"Pelk", [](WindowHandle, unsigned, WParam, LParam) { return LResult{0}; },
                               resources::kIconName, resources::kMenuName});
        handle = windows.createMainWindow({"Pelk", "Pelk", 0x01CA0000, 96, 64, 416, 176});
    }
    qt::QtWindows windows;
    WindowHandle handle = 0;
    // Looked up by handle at each call; the result can be tested against nullptr to see whether
    // the window was made.
    qt::MainFrame* frame() const { return windows.mainFrame(handle); }
    // Needs an existing frame, since the pointer is used unchecked. The result is nullptr when no
    // item carries the command at present, which the tests below use to prove that an item is
    // gone.
    QAction* action(unsigned command) const { return frame()->commandAction(command); }
};

// Compares structure, numbers, texts and states in one go. It can't notice a wrong text in the
// resource itself, because both sides would then carry it; the next test pins the texts down.
TEST(GuiMenu, BuiltMenuEqualsTheMenuResourceItemByItem) {
    BareWindow window;
    ASSERT_NE(window.frame(), nullptr);
    std::vector<Row> expected;
    flatten(resources::pelkMenu(), 0, expected);
    std::vector<Row> built;
    flatten(window.frame()->menuBar(), 0, built);

    // A fatal check, because the loop indexes both lists with the same counter.
    ASSERT_EQ(built.size(), expected.size());
    // Compared item by item rather than as whole vectors, so that a failure names the first
    // differing position.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(built[i], expected[i]) << "item " << i;
}

// Checks the resource against literal texts, without any window.
TEST(GuiMenu, ResourceCarriesTheProgramsTextsAndStates) {
    const std::span<const MenuItem> top = resources::pelkMenu();
    // Must hold before the three titles are indexed.
    ASSERT_EQ(top.size(), 3u);
    // The trailing blanks belong to the title. The recent files test finds this menu by the same
    // padded text, so a change here must be made there too.
    EXPECT_EQ(top[0].text, "Transmit &File       ");
    EXPECT_EQ(top[1].text, "&Dump Request        ");
    EXPECT_EQ(top[2].text, "&Special    ");

    std::vector<Row> rows;
    flatten(top, 0, rows);
    struct Expected {
        unsigned command;
        const char* text;
        bool checked;
        bool grayed;
    };
    // Items are found by number, so the order of this table is free. In the texts, the tab
    // separates the label from the key name and the ampersand marks the mnemonic. Items not listed
    // here, such as the dump requests, are covered by other tests.
    const Expected commands[] = {
        {40006, "&Transmit SysEx File...\tCtrl+O", false, false},
        {40101, "&View SysEx File...", false, false},
        {40102, "View R&eceive Buffer", false, true},
        {40009, "&On\tCtrl+N", false, false},
        {40010, "O&ff\tCtrl+F", true, false},
        {40051, "&End Of File 0xF7", true, false},
        {40052, "&Menu Command", false, false},
        {40200, "Sto&p Transmission\tEsc", false, true},
        {40008, "&Save Receive Buffer...", false, true},
        {40050, "&Clear Receive Buffer", false, false},
        {40201, "&Quit\tCtrl+Q", false, false},
        {40024, "&MIDI Setup...\tCtrl+M", false, false},
        {40025, "MIDI &Reset", false, false},
        {40026, "&About Pelk...", false, false},
    };
    for (const Expected& command : commands) {
        // The kind is tested as well as the number, so a popup or separator can't stand in for a
        // command.
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) {
            return row.kind == MenuItemKind::Command && row.command == command.command;
        });
        // Stops the test before an end iterator is dereferenced below.
        ASSERT_NE(found, rows.end()) << command.command;
        EXPECT_EQ(found->text, command.text) << command.command;
        EXPECT_EQ(found->checked, command.checked) << command.command;
        EXPECT_EQ(found->grayed, command.grayed) << command.command;
    }

    // The Transmit File menu and the Special menu, in order, with their separators.
    const std::vector<std::string> transmit = {"&Transmit SysEx File...\tCtrl+O",
                                               "Sto&p Transmission\tEsc",
                                               "&View SysEx File...",
                                               "&Remap On Send",
                                               "Save &Buffer At",
                                               "&Save Receive Buffer...",
                                               "View R&eceive Buffer",
                                               "",
                                               "&Clear Receive Buffer",
                                               "",
                                               "&Quit\tCtrl+Q"};
    // Here position matters, unlike in the table above: the list must match the children one for
    // one, with an empty text where a separator stands.
    ASSERT_EQ(top[0].children.size(), transmit.size());
    for (std::size_t i = 0; i < transmit.size(); ++i) EXPECT_EQ(top[0].children[i].text, transmit[i]);
    // An empty text alone doesn't prove a separator, so the kinds of the two empty entries, at
    // positions 7 and 9, are checked too.
    EXPECT_EQ(top[0].children[7].kind, MenuItemKind::Separator);
    EXPECT_EQ(top[0].children[9].kind, MenuItemKind::Separator);
    ASSERT_EQ(top[2].children.size(), 7u);
    EXPECT_EQ(top[2].children[1].kind, MenuItemKind::Separator);
    EXPECT_EQ(top[2].children[3].kind, MenuItemKind::Separator);
    EXPECT_EQ(top[2].children[4].text, "Reload &Instruments");
    EXPECT_EQ(top[2].children[4].command, kCommandReloadInstruments);
    EXPECT_EQ(top[2].children[5].kind, MenuItemKind::Separator);
}

// Walks three levels, maker, model and request, and collects the command numbers on the way to
// prove that none is missing or repeated.
TEST(GuiMenu, DumpRequestMenuHoldsEveryRequestOnceUnderItsMakerAndModel) {
    const MenuItem& dumpRequest = resources::pelkMenu()[1];
    const std::vector<std::pair<std::string, std::vector<std::string>>> makers = {
        {"&Alesis", {"&MIDIVerb 4"}},
        {"&E-Mu", {"&Proteus"}},
        {"Ensoni&q", {"&DP/2"}},
        {"Ka&wai", {"&K5000S"}},
        {"&Korg", {"&M1", "&Prophecy", "&S3 Rhythm Ws", "&Wavestation"}},
        {"&Oberheim", {"&Matrix 6"}},
        {"&Yamaha", {"&FB-01", "&TX81Z"}},
    };
    ASSERT_EQ(dumpRequest.children.size(), makers.size());
    // A multiset keeps duplicates, so its size is the number of request items, not of distinct
    // numbers.
    std::multiset<unsigned> commands;
    for (std::size_t maker = 0; maker < makers.size(); ++maker) {
        const MenuItem& makerItem = dumpRequest.children[maker];
        EXPECT_EQ(makerItem.text, makers[maker].first);
        ASSERT_EQ(makerItem.children.size(), makers[maker].second.size()) << makers[maker].first;
        for (std::size_t model = 0; model < makers[maker].second.size(); ++model) {
            EXPECT_EQ(makerItem.children[model].text, makers[maker].second[model]);
            for (const MenuItem& request : makerItem.children[model].children) {
                EXPECT_EQ(request.kind, MenuItemKind::Command);
                commands.insert(request.command);
            }
        }
    }
    // Both counts are needed. If one request were listed twice and another left out, this count
    // would still be 53, while the set in the next check would hold only 52.
    EXPECT_EQ(commands.size(), 53u);
    EXPECT_EQ(std::set<unsigned>(commands.begin(), commands.end()).size(), 53u) << "a request appears twice";
    // Fifth maker, second model: Korg and its Prophecy in the table above. The fatal size checks
    // guarantee that both positions exist.
    const MenuItem& prophecy = dumpRequest.children[4].children[1];
    // The order is not numeric: 40031 stands between 40016 and 40017, so sorting the items by
    // number would break this check.
    const unsigned prophecyOrder[] = {40013, 40014, 40015, 40016, 40031, 40017};
    ASSERT_EQ(prophecy.children.size(), std::size(prophecyOrder));
    for (std::size_t i = 0; i < std::size(prophecyOrder); ++i)
        EXPECT_EQ(prophecy.children[i].command, prophecyOrder[i]);
}

TEST(GuiMenu, HelpTextsOfTheCommandsThatAreNotRequests) {
    // Of the recent files, the first has a text of its own. The last number of the range is
    // checked for the text that differs from it.
    const std::pair<unsigned, const char*> helps[] = {
        {40006, "Load and Transmit a SysEx File"},
        {40200, "Stop sending the file after the piece on its way"},
        {40201, "Close Pelk, first asking about bytes not yet saved"},
        {40008, "Save Contents of Input Buffer to Disk"},
        {40009, "Change Which Location a Voice Loads To"},
        {40010, "Do Not Change Location Where Voice Loads"},
        {40050, "Clear the Receive Buffer"},
        {40051, "Save Input Buffer to Disk at End Of File  (Hex F7)"},
        {40052, "Save Input Buffer to Disk at Menu Command"},
        {40024, "Change the MIDI Ports, Number and Size of Buffers, and Speed"},
        {40025, "Send a MIDI Reset Device Message"},
        {40026, "Things Your Mom and Dad Never Told You About Pelk"},
        {kCommandViewSysExFile, "List the Messages of a SysEx or Standard MIDI File"},
        {kCommandViewReceiveBuffer, "List the Messages Received So Far"},
        {kCommandRecentFile, "Transmit the File Most Recently Sent or Saved"},
        {kCommandRecentFile + kRecentFileCount - 1, "Transmit This Recently Used File"},
    };
    for (const auto& [command, help] : helps) EXPECT_EQ(resources::commandHelpText(command), help) << command;
    EXPECT_EQ(resources::commandHelpText(40007), "");  // a number no item carries
    EXPECT_EQ(resources::commandHelpText(0), "");
}

// The recent files take a run of kRecentFileCount numbers, so each number of the run is checked,
// not just the first.
TEST(GuiMenu, TheViewAndRecentFileCommandsAreNoDumpRequests) {
    std::vector<unsigned> own = {kCommandViewSysExFile, kCommandViewReceiveBuffer};
    for (unsigned i = 0; i < kRecentFileCount; ++i) own.push_back(kCommandRecentFile + i);
    for (const unsigned command : own) EXPECT_FALSE(isDumpRequestCommand(command)) << command;
}

TEST(GuiMenu, KeyNamesSitInTheShortcutColumnWithoutAQtShortcut) {
    BareWindow window;
    for (const resources::Accelerator& accelerator : resources::pelkAccelerators()) {
        QAction* action = window.action(accelerator.command);
        ASSERT_NE(action, nullptr) << accelerator.command;
        // The expected ending is built from the accelerator table: control with the key code of O
        // gives a tab and "Ctrl+O". An entry without control is expected to be Esc, so adding
        // another plain key to the table means changing this expression.
        const QString keyName = accelerator.control
                                    ? QStringLiteral("\tCtrl+") + QChar(static_cast<char16_t>(accelerator.virtualKey))
                                    : QStringLiteral("\tEsc");
        EXPECT_TRUE(action->text().endsWith(keyName)) << accelerator.command;
        // The key goes through the program's own loop, never through Qt's shortcut machinery.
        EXPECT_TRUE(action->shortcut().isEmpty()) << accelerator.command;
    }
}

// Triggering an action must only queue a WM_COMMAND. The check marks may change only through
// checkMenuItem, which nothing calls here because the window procedure is empty.
TEST(GuiMenu, AClickPostsTheCommandAndLeavesCheckMarksToTheCore) {
    BareWindow window;
    QAction* off = window.action(40010);
    QAction* on = window.action(40009);
    // The starting state matters: Off is checked and On is not, so a toggle by Qt on either click
    // would be visible below.
    ASSERT_TRUE(off->isChecked());
    off->trigger();
    on->trigger();
    EXPECT_TRUE(off->isChecked());
    EXPECT_FALSE(on->isChecked());

    Message message;
    // Messages come out in the order of the clicks, so the first belongs to Off and the second to
    // On.
    ASSERT_TRUE(window.windows.getMessage(message));
    EXPECT_EQ(message.window, window.handle);
    EXPECT_EQ(message.message, WM_COMMAND);
    // The command sits in the low word; the high word is 0, as Win32 has it for a command that
    // comes from a menu.
    EXPECT_EQ(message.wParam, makeWParam(40010, 0));
    EXPECT_EQ(message.lParam, 0);
    ASSERT_TRUE(window.windows.getMessage(message));
    EXPECT_EQ(message.wParam, makeWParam(40009, 0));
}

TEST(GuiMenu, TheCoresMenuOperationsChangeTheItems) {
    BareWindow window;
    const MenuHandle menu = window.windows.getMenu(window.handle);
    ASSERT_NE(menu, 0u);
    // Each of the four calls reverses the state the resource gives the item, so a call without
    // effect would fail its check.
    window.windows.checkMenuItem(menu, 40009, true);
    window.windows.checkMenuItem(menu, 40010, false);
    window.windows.enableMenuItem(menu, 40008, true);
    window.windows.enableMenuItem(menu, 40050, false);
    EXPECT_TRUE(window.action(40009)->isChecked());
    EXPECT_FALSE(window.action(40010)->isChecked());
    EXPECT_FALSE(window.action(40010)->isCheckable());  // no empty check box on an unchecked item
    EXPECT_TRUE(window.action(40008)->isEnabled());
    EXPECT_FALSE(window.action(40050)->isEnabled());
    window.windows.checkMenuItem(menu, 40099, true);  // no such item: nothing happens
    window.windows.checkMenuItem(0, 40009, false);    // no such menu
    // The call with menu 0 asked to uncheck this item; that it's still checked shows the call was
    // ignored.
    EXPECT_TRUE(window.action(40009)->isChecked());
}

// The recent files go right after Clear Receive Buffer, ahead of Quit, each time they change.
TEST(GuiMenu, TheRecentFilesStayBetweenClearReceiveBufferAndQuit) {
    BareWindow window;
    const MenuHandle menu = window.windows.getMenu(window.handle);
    // The menu itself is kept across the calls below; only its actions are expected to change.
    QMenu* transmit = topMenu(window.frame()->menuBar(), "Transmit &File       ");
    ASSERT_NE(transmit, nullptr);
    // The menu's texts from Clear Receive Buffer on, "-" for a separator.
    auto fromClear = [&] {
        std::vector<QString> shown;
        const QList<QAction*> actions = transmit->actions();
        // If Clear Receive Buffer isn't in the menu, indexOf gives -1, the loop doesn't run and
        // the list stays empty, which fails the comparison.
        for (qsizetype i = actions.indexOf(window.action(kCommandClearReceiveBuffer)); i >= 0 && i < actions.size(); ++i)
            shown.push_back(actions[i]->isSeparator() ? "-" : actions[i]->text());
        return shown;
    };
    const std::vector<std::string> two = {"&1 /a.syx", "&2 /b.syx"};
    // The entries are numbered upwards from kCommandRecentFile, so the second file answers to
    // kCommandRecentFile + 1.
    window.windows.setMenuTail(menu, kCommandClearReceiveBuffer, kCommandRecentFile, two);
    EXPECT_EQ(fromClear(), (std::vector<QString>{"&Clear Receive Buffer", "-", "&1 /a.syx", "&2 /b.syx", "-",
                                                 "&Quit\tCtrl+Q"}));
    const std::vector<std::string> one = {"&1 /c.syx"};
    // A shorter list must replace the earlier one, not add to it: two entries go and one comes,
    // still with one separator on each side.
    window.windows.setMenuTail(menu, kCommandClearReceiveBuffer, kCommandRecentFile, one);
    EXPECT_EQ(fromClear(),
              (std::vector<QString>{"&Clear Receive Buffer", "-", "&1 /c.syx", "-", "&Quit\tCtrl+Q"}));
    // The lookup by command must forget the second file too, not just the menu.
    EXPECT_EQ(window.action(kCommandRecentFile + 1), nullptr);
    // With no files the two separators shrink to one, which is how the resource has the menu.
    window.windows.setMenuTail(menu, kCommandClearReceiveBuffer, kCommandRecentFile, {});
    EXPECT_EQ(fromClear(), (std::vector<QString>{"&Clear Receive Buffer", "-", "&Quit\tCtrl+Q"}));
}

}  // namespace
}  // namespace pelk::guitest

namespace pelk::guitest {
namespace {

// The popups the core puts at the end of the Dump Request menu, replaced by the next call, and
// their commands posted as the resource's are.
TEST(GuiMenu, PopupsAtTheEndOfTheDumpRequestMenuAreReplacedByTheNextCall) {
    BareWindow window;
    ASSERT_NE(window.frame(), nullptr);
    const MenuHandle menu = window.windows.getMenu(window.handle);
    // Taken before the first change; it serves as the base of the expected rows and, at the end,
    // as the state to return to.
    std::vector<Row> before;
    flatten(window.frame()->menuBar(), 0, before);

    const std::vector<MenuEntry> first = {
        {"&Roland", 0, {{"&SC-55", 0, {{"Master &Volume...", 42000, {}, {}}, {"Master &Tune...", 42001, {}, {}}}, {}}}, {}}};
    // The 1 is the position of Dump Request in the menu bar, counted from 0.
    window.windows.setMenuPopups(menu, 1, first);
    std::vector<Row> built;
    flatten(window.frame()->menuBar(), 0, built);
    // The checked and grayed fields are left at their defaults, so the new commands must come up
    // enabled and unchecked.
    const std::vector<Row> added = {{1, MenuItemKind::Popup, 0, "&Roland"},
                                    {2, MenuItemKind::Popup, 0, "&SC-55"},
                                    {3, MenuItemKind::Command, 42000, "Master &Volume..."},
                                    {3, MenuItemKind::Command, 42001, "Master &Tune..."}};
    // They stand after the built-in makers, before the Special menu.
    const auto topLevel = [](const Row& row) { return row.depth == 0; };
    // Starting one row in skips the first menu bar entry, so the next row at depth 0 is Dump
    // Request and the one after it is Special.
    const auto dumpRequest = std::find_if(before.begin() + 1, before.end(), topLevel);
    const auto special = std::find_if(dumpRequest + 1, before.end(), topLevel);
    // In pre-order the whole content of Dump Request lies before Special's row, so rows inserted
    // there are the last of Dump Request.
    std::vector<Row> expected(before.begin(), special);
    expected.insert(expected.end(), added.begin(), added.end());
    expected.insert(expected.end(), special, before.end());
    EXPECT_EQ(built, expected);
    ASSERT_NE(window.action(42001), nullptr);

    // Reuses 42000 with another text and leaves out 42001, so an entry left over from the first
    // call would show.
    window.windows.setMenuPopups(menu, 1, std::vector<MenuEntry>{{"&Yamaha", 0, {{"&DX7II", 0, {{"&32 Voices...", 42000, {}, {}}}, {}}}, {}}});
    // Needed because flatten appends.
    built.clear();
    flatten(window.frame()->menuBar(), 0, built);
    // Three rows more than at the start: the maker, the model and one command. Had the first
    // popups stayed, there would be seven.
    ASSERT_EQ(built.size(), before.size() + 3);
    EXPECT_EQ(window.action(42001), nullptr);
    ASSERT_NE(window.action(42000), nullptr);
    EXPECT_EQ(window.action(42000)->text().toStdString(), "&32 Voices...");

    // An empty list takes the popups away and leaves the built-in makers as they were.
    window.windows.setMenuPopups(menu, 1, {});
    built.clear();
    flatten(window.frame()->menuBar(), 0, built);
    EXPECT_EQ(built, before);
    EXPECT_EQ(window.action(42000), nullptr);
}

}  // namespace
}  // namespace pelk::guitest
