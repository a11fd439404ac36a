// A user's instrument descriptions in a folder of the test's own: read at start and by Reload
// Instruments, their requests at the end of the Dump Request menu with a dialog built from their
// fields, values checked against their ranges, the exact bytes sent; a broken file refused alone and
// named on the status bar; a built-in replaced by a description with its id.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Instruments.h"
#include "app/MainWindow.h"
#include "core/Commands.h"
#include "instruments/Places.h"
#include "requests/MessageList.h"
#include "requests_test_support.h"
#include "resources/DialogTemplates.h"
#include "transmit/Remap.h"
#include "support/Files.h"
#include "support/SimProgram.h"

namespace pelk::test {
// documentedExample reads the first element of this span through front(), so the span must never
// be empty.
std::span<const instruments::BuiltinText> documentedInstruments();
}

namespace pelk {
namespace {

using test_support::ScratchFolder;
using test_support::writeFile;

// Each row of a field dialog has its own label, edit and choice controls, counted up from these
// first ids: kFirstLabel + 1 is the label of the second row.
constexpr int kFirstEdit = resources::kFieldEditFirst;
constexpr int kFirstLabel = resources::kFieldLabelFirst;

// The worked example of docs/instruments.md whose text holds marker.
std::string documentedExample(std::string_view marker) {
    // The views below point into the document's own text. Only the block that matches is copied
    // into a string, on return.
    const std::string_view document = test::documentedInstruments().front().text;
    const std::string_view open = "```toml\n";
    // Each pass steps over an opening fence, takes the text up to the next fence, and goes on from
    // there. A closing fence is not followed by "toml", so it is not mistaken for an opening one.
    // If the last block is not closed, end is npos: the block runs to the end of the document and
    // the next find stops the loop.
    for (std::size_t at = document.find(open); at != std::string_view::npos; at = document.find(open, at)) {
        at += open.size();
        const std::size_t end = document.find("```", at);
        const std::string_view block = document.substr(at, end - at);
        if (block.find(marker) != std::string_view::npos) return std::string(block);
        at = end;
    }
    // This marks the test as failed but does not stop it. The caller goes on with an empty
    // description, so later failures in the same test may only follow from this one.
    ADD_FAILURE() << "docs/instruments.md has no example with " << marker;
    return {};
}

// The byte 80 in the template is what breaks this description: between F0 and F7 a system
// exclusive message may carry only data bytes, 00 to 7F. The rest is well formed, so the refusal
// comes from a value and not from TOML that cannot be parsed.
const std::string kBroken = "id = \"broken\"\nmaker = \"Nobody\"\nmodel = \"X\"\n[identity]\nmanufacturer = \"7D\"\n"
                            "[[request]]\nid = \"a\"\nmenu = \"&A\"\ntemplate = \"F0 7D 80 F7\"\n";

// Members are destroyed in reverse order, so the program goes before the folder it reads from is
// released.
struct UserFolder {
    ScratchFolder folder;
    sim::SimProgram program;

    // The folder has to be set before the program starts, because descriptions are read during the
    // start. A test that wants a file seen at once writes it before calling this; one written
    // later needs the Reload command.
    bool start() {
        program.app.instrumentPlaces = {folder.path().string()};
        return program.start();
    }
};

// Searches one level only and does not go into children. The text must match exactly, ampersand
// included. The result points into entries, so the vector has to outlive it, and it is null when
// nothing matches.
const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, std::string_view text) {
    for (const MenuEntry& entry : entries) {
        if (entry.text == text) return &entry;
    }
    return nullptr;
}

TEST(InstrumentsUser, ADescriptionInTheFolderPutsItsRequestsInTheMenuAndSendsTheExactBytes) {
    UserFolder user;
    writeFile(user.folder.path() / "sc-55.toml", documentedExample("roland-sc-55"));
    ASSERT_TRUE(user.start());
    sim::ScriptedWindows& windows = user.program.windows;

    const std::vector<MenuEntry> popups = windows.menuPopups(kDumpRequestMenuIndex);
    // The size checks on this path are ASSERTs because the lines after them index into the
    // vectors; with EXPECT, a missing popup would become an out-of-range read.
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].text, "&Roland");
    ASSERT_EQ(popups[0].children.size(), 1u);
    EXPECT_EQ(popups[0].children[0].text, "&SC-55");
    const std::vector<MenuEntry>& items = popups[0].children[0].children;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Master &Volume...");
    EXPECT_EQ(items[1].text, "Master &Tune...");
    // Described requests are numbered upwards from kFirstDescribedRequest in menu order, so the
    // second item of the only instrument gets the next number.
    EXPECT_EQ(items[0].command, kFirstDescribedRequest);
    EXPECT_EQ(items[1].command, kFirstDescribedRequest + 1);
    EXPECT_EQ(windows.statusPart(1), "");
    // The status bar shows a request's help while its item is highlighted.
    mainWindowProc(user.program.app, user.program.window(), WM_MENUSELECT, makeWParam(items[0].command, 0), 0x200);
    EXPECT_EQ(windows.menuHelpShown(), std::optional<std::string>("Request the SC-55 to Send its Master Volume"));

    struct Case {
        std::size_t item;
        std::string device;
        std::string sent;
    };
    // The device number goes into the third byte: 16 is 10 and 31 is 1F. The checksum before F7
    // covers only the address and size bytes: 40 + 04 + 01 = 45 and 80 - 45 = 3B, all in hex. That
    // is why it is the same for both devices, while the tune request, with 40 + 04 = 44, ends in
    // 3C.
    for (const Case& c : {Case{0, "16", "F0 41 10 42 11 40 00 04 00 00 01 3B F7"},
                          Case{1, "16", "F0 41 10 42 11 40 00 00 00 00 04 3C F7"},
                          Case{0, "31", "F0 41 1F 42 11 40 00 04 00 00 01 3B F7"}}) {
        SCOPED_TRACE(items[c.item].text + " with device " + c.device);
        // The answer has to be scripted before the command is chosen, since the dialog opens while
        // that command runs. The checks also show that a number field uses the edit of its row and
        // leaves the choice list disabled.
        test::answerDialog(windows, {test::shows(kFirstLabel, "Device ID (0 - 31)"), test::enabled(kFirstEdit),
                                     test::disabled(resources::kFieldChoiceFirst), test::type(kFirstEdit, c.device)});
        // The log of sent messages grows across the cases, so each case compares against the count
        // it started with.
        const std::size_t sentBefore = user.program.midi.longMessages().size();
        ASSERT_TRUE(windows.chooseMenuCommand(items[c.item].command));
        user.program.runMessageLoop();
        ASSERT_EQ(user.program.midi.longMessages().size(), sentBefore + 1);
        EXPECT_EQ(user.program.midi.longMessages().back(), test::hex(c.sent));
        EXPECT_EQ(windows.dialogs().back().name, resources::fieldDialogName(1));
        EXPECT_EQ(windows.dialogs().back().title,
                  c.item == 0 ? "Roland SC-55: Master Volume" : "Roland SC-55: Master Tune");
        // The reply is ten bytes longer than the data asked for. The size bytes of the two
        // requests ask for 1 and 4 bytes, which gives 11 and 14.
        EXPECT_EQ(user.program.app.state.capture.expectedBytes, c.item == 0 ? 11 : 14);
        EXPECT_EQ(user.program.app.state.capture.requestName,
                  c.item == 0 ? "Roland SC-55 Master Volume" : "Roland SC-55 Master Tune");
    }
    EXPECT_EQ(windows.unscriptedCalls(), 0);
}

// A value outside its field's range, or no number at all, is named in a box; the dialog stays open
// and nothing goes out until the value is mended.
TEST(InstrumentsUser, AValueOutsideItsRangeIsNamedAndNothingIsSent) {
    UserFolder user;
    writeFile(user.folder.path() / "sc-55.toml", documentedExample("roland-sc-55"));
    ASSERT_TRUE(user.start());
    sim::ScriptedWindows& windows = user.program.windows;
    std::vector<std::string> refusals;
    // The script runs while the dialog is open, inside the message loop or the command below, so
    // refusals and user must still be alive then. An ASSERT in here leaves only the lambda, not
    // the test.
    windows.scriptDialog([&](sim::DialogSession& dialog) {
        // One value just above the range, one below it, an empty field, and a number with a letter
        // behind it, which must not be read as 1.
        for (const char* wrong : {"32", "-1", "", "1x"}) {
            const std::size_t boxes = windows.boxes().size();
            dialog.type(kFirstEdit, wrong);
            dialog.ok();
            EXPECT_FALSE(dialog.ended()) << wrong;
            ASSERT_EQ(windows.boxes().size(), boxes + 1) << wrong;
            refusals.push_back(windows.boxes().back().text);
            EXPECT_TRUE(user.program.midi.longMessages().empty());
        }
        // Zero is the lower end of the range and is accepted. It also ends the dialog, so the
        // command can finish.
        dialog.type(kFirstEdit, "0");
        dialog.ok();
    });
    ASSERT_TRUE(windows.chooseMenuCommand(kFirstDescribedRequest));
    user.program.runMessageLoop();
    for (const std::string& text : refusals)
        EXPECT_EQ(text, "\"Device ID (0 - 31)\" takes a whole number from 0 to 31.");
    EXPECT_EQ(windows.boxes().back().caption, "Roland SC-55: Master Volume");
    ASSERT_EQ(user.program.midi.longMessages().size(), 1u);
    // Device 0 puts 00 in the third byte. Exactly one message in the log shows that none of the
    // four refused values was sent later.
    EXPECT_EQ(user.program.midi.longMessages().back(), test::hex("F0 41 00 42 11 40 00 04 00 00 01 3B F7"));
}

TEST(InstrumentsUser, ABrokenDescriptionIsRefusedAloneAndTheStatusBarSaysSo) {
    UserFolder user;
    // The name sorts ahead of the two good files, so in a folder read by name the refusal comes
    // first and must not stop the rest.
    writeFile(user.folder.path() / "a-broken.toml", kBroken);
    writeFile(user.folder.path() / "dx7ii.toml", documentedExample("yamaha-dx7ii"));
    writeFile(user.folder.path() / "sc-55.toml", documentedExample("roland-sc-55"));
    // A file without the .toml ending is passed over, not refused: the count below stays at 1.
    writeFile(user.folder.path() / "notes.txt", std::string("not a description"));
    ASSERT_TRUE(user.start());

    EXPECT_EQ(user.program.windows.statusPart(1),
              "1 instrument description could not be read: see pelk-cli instruments --check");
    const instruments::LoadedSet& set = user.program.app.state.instruments;
    EXPECT_EQ(set.refused, 1u);
    // The test asks only for at least one problem, as refused counts files and does not say how
    // many problems one file yields. The check must be fatal because problems[0] is read next.
    ASSERT_FALSE(set.problems.empty());
    EXPECT_EQ(set.problems[0].file, user.folder.file("a-broken.toml"));
    EXPECT_GT(set.problems[0].line, 0u);
    EXPECT_NE(set.problems[0].text().find("a-broken.toml:"), std::string::npos);
    // The others load, by maker: Roland before Yamaha.
    const std::vector<MenuEntry> popups = user.program.windows.menuPopups(kDumpRequestMenuIndex);
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].text, "&Roland");
    EXPECT_EQ(popups[1].text, "&Yamaha");
    ASSERT_NE(findEntry(popups[1].children, "&DX7II"), nullptr);

    // Mended and reloaded: the bar says nothing more, the DX7II's requests keep their place.
    std::filesystem::remove(user.folder.path() / "a-broken.toml");
    user.program.command(kCommandReloadInstruments);
    EXPECT_EQ(user.program.windows.statusPart(1), "");
    EXPECT_EQ(user.program.app.state.instruments.refused, 0u);
    EXPECT_EQ(user.program.windows.menuPopups(kDumpRequestMenuIndex).size(), 2u);
}

TEST(InstrumentsUser, ReloadReadsANewFileAndForgetsARemovedOne) {
    UserFolder user;
    ASSERT_TRUE(user.start());
    // An empty folder is no error: the program starts and the menu simply has no popups for
    // described instruments.
    EXPECT_TRUE(user.program.windows.menuPopups(kDumpRequestMenuIndex).empty());
    writeFile(user.folder.path() / "dx7ii.toml", documentedExample("yamaha-dx7ii"));
    user.program.command(kCommandReloadInstruments);
    const std::vector<MenuEntry> popups = user.program.windows.menuPopups(kDumpRequestMenuIndex);
    ASSERT_EQ(popups.size(), 1u);
    // The command number is kept so that it can be tried again after the file has gone. at()
    // throws if a level is missing, which fails the test instead of reading past the end.
    const unsigned bank = popups[0].children.at(0).children.at(0).command;
    test::answerDialog(user.program.windows, {test::shows(kFirstEdit, "1"), test::type(kFirstEdit, "16")});
    user.program.command(bank);
    ASSERT_EQ(user.program.midi.longMessages().size(), 1u);
    // The dialog counts devices from 1 and the message from 0: 16 is sent as 0F in the low four
    // bits of the third byte, and 20 with 0F gives 2F.
    EXPECT_EQ(user.program.midi.longMessages().back(), test::hex("F0 43 2F 09 F7"));

    std::filesystem::remove(user.folder.path() / "dx7ii.toml");
    user.program.command(kCommandReloadInstruments);
    EXPECT_TRUE(user.program.windows.menuPopups(kDumpRequestMenuIndex).empty());
    // The number handed out earlier no longer belongs to any menu item, so choosing it is refused.
    EXPECT_FALSE(user.program.windows.chooseMenuCommand(bank));
}

// A description with a built-in's id takes its place: the built-in's items are grayed, the
// replacement's requests stand at the end, and the message list and remap read the replacement.
TEST(InstrumentsUser, ADescriptionWithABuiltinsIdReplacesIt) {
    UserFolder user;
    std::string m1 = documentedExample("yamaha-dx7ii");
    // Only the id line is changed; the model and the requests stay those of the DX7II. If the
    // example's id line were written differently, find would return npos and replace would throw.
    m1.replace(m1.find("id = \"yamaha-dx7ii\""), std::string("id = \"yamaha-dx7ii\"").size(), "id = \"korg-m1\"");
    writeFile(user.folder.path() / "m1.toml", m1);
    ASSERT_TRUE(user.start());
    constexpr unsigned kM1CurrentProgram = 40066;
    EXPECT_TRUE(user.program.windows.menuGrayed(kM1CurrentProgram));
    // A command outside the replaced instrument stays available, so the graying is limited to the
    // built-in whose id was taken.
    EXPECT_FALSE(user.program.windows.menuGrayed(40013));
    const instruments::Found m1Found =
        instruments::findCommand(user.program.app.state.instruments.instruments, kFirstDescribedRequest);
    ASSERT_NE(m1Found.instrument, nullptr);
    EXPECT_EQ(m1Found.instrument->id, "korg-m1");
    // The id of one instrument together with the model of the other proves that the entry found is
    // the file's and not the built-in.
    EXPECT_EQ(m1Found.instrument->model, "DX7II");
    // Its accelerator-free command number asks nothing of the replaced built-in.
    user.program.command(kM1CurrentProgram);
    EXPECT_TRUE(user.program.midi.longMessages().empty());
    EXPECT_TRUE(user.program.windows.dialogs().empty());
}

// Remap On Send reads a user's remap rule: the dialog of its request shows what the header carries,
// and OK writes the new channel into the first message alone.
TEST(InstrumentsUser, RemapOnSendRetargetsThroughAUsersRule) {
    UserFolder user;
    // A [[remap]] header starts a new top-level table in TOML, so it can be appended whatever
    // table the example ends with. The rule takes the channel from the low four bits of the byte
    // at offset 2.
    writeFile(user.folder.path() / "dx7ii.toml",
              documentedExample("yamaha-dx7ii") +
                  "\n[[remap]]\nkind = \"voice bank\"\nname = \"DX7II voice bank\"\nrequest = \"voice-bank\"\n"
                  "channel = { byte = 2, mask = 0x0F }\n");
    ASSERT_TRUE(user.start());
    EXPECT_EQ(user.program.app.state.instruments.refused, 0u) << user.program.windows.statusPart(1);
    // The speed sets the chunk size. Both messages have to leave in one send for the single
    // comparison below, and the smallest chunks, of 8 bytes, would part them.
    user.program.app.state.settings.speedIndex = 6;
    user.program.command(kCommandRemapOn);
    // Two messages of 8 bytes with the same header and different data. The 03 in the third byte is
    // shown as device 4, and the 10 that is typed is written back as 09.
    const std::vector<std::uint8_t> file = test::hex("F0 43 03 09 20 00 11 F7 F0 43 03 09 20 00 22 F7");
    const std::string path = user.folder.file("bank.syx");
    writeFile(path, file);
    test::answerDialog(user.program.windows, {test::shows(kFirstLabel, "Device Number (1 - 16)"),
                                              test::shows(kFirstEdit, "4"), test::type(kFirstEdit, "10")});
    user.program.windows.scriptOpenFile(path);
    user.program.command(kCommandTransmit);
    user.program.runMessageLoop();
    ASSERT_EQ(user.program.midi.longMessages().size(), 1u);
    EXPECT_EQ(user.program.midi.longMessages()[0], test::hex("F0 43 09 09 20 00 11 F7 F0 43 03 09 20 00 22 F7"));
    EXPECT_EQ(user.program.windows.dialogs().back().name, resources::fieldDialogName(1));
    EXPECT_EQ(user.program.windows.dialogs().back().title, kRemapDialogTitle);
    // The list is built from the bytes as they were in the file, not as sent, with the same loaded
    // instruments that the remap used.
    const requests::MessageList list = requests::listMessages(file, user.program.app.state.instruments.instruments);
    ASSERT_EQ(list.messages.size(), 2u);
    EXPECT_EQ(list.messages[0].model, "DX7II");
    EXPECT_EQ(list.messages[0].kind, "DX7II voice bank");
}

// A choice and a flag are lists of their own: the choice's labels, Off and On; what is picked goes
// into the bits each owns, and the checksum follows.
TEST(InstrumentsUser, ChoicesAndFlagsArePickedFromLists) {
    UserFolder user;
    // Both fields write to byte 2 with bits of their own: the choice gives 0 or 1, the flag 10
    // hex. The checksum covers that byte alone and is stored in byte 3.
    writeFile(user.folder.path() / "lists.toml", std::string(R"(id = "lists"
maker = "Nobody"
model = "Lists"
[identity]
manufacturer = "7D"
[[request]]
id = "bank"
menu = "&Bank..."
template = "F0 7D 00 00 00 F7"
checksum = { kind = "xor", from = 2, to = 2, at = 3 }
field = [
  { id = "bank", type = "choice", label = "Bank", byte = 2, choices = [
      { label = "Bank A", value = 0 }, { label = "Bank B", value = 1 } ] },
  { id = "all", type = "flag", label = "Every Bank", byte = 2, value = 0x10 },
]
)"));
    ASSERT_TRUE(user.start());
    ASSERT_EQ(user.program.app.state.instruments.refused, 0u) << user.program.windows.statusPart(1);
    sim::ScriptedWindows& windows = user.program.windows;
    windows.scriptDialog([](sim::DialogSession& dialog) {
        EXPECT_EQ(dialog.items(resources::kFieldChoiceFirst), (std::vector<std::string>{"Bank A", "Bank B"}));
        EXPECT_EQ(dialog.selection(resources::kFieldChoiceFirst), 0);
        EXPECT_EQ(dialog.items(resources::kFieldChoiceFirst + 1), (std::vector<std::string>{"Off", "On"}));
        // The first row is a choice, so its edit is disabled, the reverse of a number field.
        EXPECT_FALSE(dialog.enabled(kFirstEdit));
        EXPECT_EQ(dialog.text(kFirstLabel + 1), "Every Bank");
        dialog.select(resources::kFieldChoiceFirst, 1);
        dialog.select(resources::kFieldChoiceFirst + 1, 1);
        dialog.ok();
    });
    user.program.command(kFirstDescribedRequest);
    ASSERT_EQ(user.program.midi.longMessages().size(), 1u);
    // Bank B gives 01 and the flag adds 10, so byte 2 is 11. The XOR over a single byte is that
    // byte, so byte 3 is 11 too.
    EXPECT_EQ(user.program.midi.longMessages()[0], test::hex("F0 7D 11 11 00 F7"));
}

TEST(InstrumentsUser, TheUnreadCountIsWordedForOneAndForMany) {
    // Zero gives an empty text, which is what clears the status bar once a reload finds nothing to
    // refuse.
    EXPECT_EQ(unreadDescriptionsText(0), "");
    EXPECT_EQ(unreadDescriptionsText(1), "1 instrument description could not be read: see pelk-cli instruments --check");
    EXPECT_EQ(unreadDescriptionsText(3), "3 instrument descriptions could not be read: see pelk-cli instruments --check");
}

}  // namespace
}  // namespace pelk
