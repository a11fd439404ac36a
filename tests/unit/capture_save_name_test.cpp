// The save dialog's context: its title, the name it proposes for a requested dump and for a
// plain capture, the date from the injected clock, and the default folder made on first use.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "app/App.h"
#include "capture_support.h"
#include "capture/DumpCompletion.h"
#include "core/Commands.h"
#include "dialogs/SelectionDialogs.h"
#include "requests/TemplateDialogs.h"
#include "files/SaveName.h"
#include "support/SimProgram.h"
#include "requests/Catalogue.h"

namespace pelk {
namespace {

using capture_test::folderPath;
using capture_test::ScratchFolder;
using capture_test::sysEx;
using sim::FileDialogRecord;

constexpr unsigned kProphecyCurrentVoice = 40013;  // a channel dialog, then a reply of 619 bytes
constexpr unsigned kMatrix6AllData = 40020;        // no dialog

// The order of the members matters: home is built from scratch, so scratch must be declared before
// it. Being declared last, the program is destroyed first, while its folder still exists.
class CaptureSaveName : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.start());
        // The clock is a function with a fixed answer, 5 January 2026, so the names below can be
        // compared as whole strings. The folder "SysEx Files" is only named here, not made.
        program.app.places = {folderPath(home + "SysEx Files/"), home, [] { return files::LocalDate{2026, 1, 5}; }};
        program.app.state.settings.readWritePath = program.app.places.defaultFolder;
    }

    // back() needs at least one record, so the tests assert the number of dialogs before they call
    // this.
    const FileDialogRecord& lastSaveDialog() { return program.windows.fileDialogs().back(); }

    ScratchFolder scratch;
    std::string home = scratch.folder();
    sim::SimProgram program;
};

TEST_F(CaptureSaveName, ARequestedDumpIsProposedUnderTheRequestsNameAndTheDate) {
    // The answer is scripted before the command, because the request's dialog runs inside it.
    program.windows.scriptDialog([](sim::DialogSession& dialog) { dialog.ok(); });
    program.command(kProphecyCurrentVoice);
    program.windows.scriptSaveFile(scratch.file("voice.syx"));
    // The reply has the full 619 bytes expected for this request, so the save dialog opens without
    // any time passing. The 40 bytes further down belong to no request and need the quiet time to
    // end their capture.
    program.receive(sysEx(619));
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
    EXPECT_EQ(lastSaveDialog().title, "Save Dump");
    EXPECT_EQ(lastSaveDialog().initialFile, "Korg Prophecy Current Voice 2026-01-05.syx");
    EXPECT_EQ(lastSaveDialog().defaultExtension, "syx");

    program.windows.scriptSaveFile(scratch.file("next.syx"));
    program.receive(sysEx(40));
    program.windows.advanceTime(std::chrono::seconds(5));
    program.windows.pump();
    ASSERT_EQ(program.windows.fileDialogs().size(), 2u);
    EXPECT_EQ(lastSaveDialog().initialFile, "Capture 2026-01-05.syx") << "the name went with the dump it asked for";
}

TEST_F(CaptureSaveName, AManualSaveAfterARequestIsProposedUnderItsName) {
    // With this setting on, the capture waits for the save command, so no dialog opens by itself
    // after the bytes arrive.
    program.command(kCommandSaveOnMenuCommand);
    program.command(kMatrix6AllData);
    program.receive(sysEx(30));
    program.windows.scriptSaveFile(scratch.file("matrix.syx"));
    program.command(kCommandSaveReceiveBuffer);
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
    EXPECT_EQ(lastSaveDialog().title, "Save Dump");
    EXPECT_EQ(lastSaveDialog().initialFile, requestDumpName(kMatrix6AllData) + " 2026-01-05.syx");
    // Pins the text itself, as the check above builds its expected name with the same function and
    // would follow any change in it.
    EXPECT_EQ(requestDumpName(kMatrix6AllData), "Oberheim Matrix 6 All Data");
}

TEST_F(CaptureSaveName, ClearingTheBufferForgetsTheRequest) {
    program.command(kCommandSaveOnMenuCommand);
    program.command(kMatrix6AllData);
    // The clear comes between the request and its bytes. Without it they would be proposed under
    // the request's name, as in the test before.
    program.command(kCommandClearReceiveBuffer);
    program.receive(sysEx(30));
    program.windows.scriptSaveFile(scratch.file("plain.syx"));
    program.command(kCommandSaveReceiveBuffer);
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
    EXPECT_EQ(lastSaveDialog().initialFile, "Capture 2026-01-05.syx");
}

// A panel dump with a pause after its fourth message longer than the quiet time arrives as two
// captures: Enter in both save dialogs keeps both halves, each in a file of its own.
TEST_F(CaptureSaveName, APanelDumpInTwoCapturesAnsweredWithEnterTwiceKeepsBothHalves) {
    std::vector<std::uint8_t> halves[2];
    // message / 4 puts messages 0 to 3 into the first half and 4 to 7 into the second.
    for (std::uint8_t message = 0; message < 8; ++message) capture_test::append(halves[message / 4], sysEx(1500, message));
    program.windows.scriptSaveAsProposed();
    program.windows.scriptSaveAsProposed();
    // Worked out from the settings in use, plus 1300 ms, so the pause stays longer than the quiet
    // time if the defaults change.
    const auto pause = std::chrono::milliseconds(
        quietPeriod(program.app.state.settings.quietTime, program.app.state.settings.inputBufferSize) + 1300);
    for (const std::vector<std::uint8_t>& half : halves) {
        program.receive(half);
        program.windows.advanceTime(pause);
        program.windows.pump();
    }
    ASSERT_EQ(program.windows.fileDialogs().size(), 2u);
    EXPECT_EQ(program.windows.fileDialogs()[0].initialFile, "Capture 2026-01-05.syx");
    // The first half is already saved when this name is proposed, so the plain name is taken and a
    // 2 is added.
    EXPECT_EQ(program.windows.fileDialogs()[1].initialFile, "Capture 2026-01-05 2.syx");
    EXPECT_EQ(capture_test::readFile(home + "SysEx Files/Capture 2026-01-05.syx"), halves[0]);
    EXPECT_EQ(capture_test::readFile(home + "SysEx Files/Capture 2026-01-05 2.syx"), halves[1]);
    EXPECT_TRUE(program.windows.boxes().empty()) << "nothing was asked: no file stood at either name";
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

// Presets saved on one day differ by the number or bank the request's dialog took.
TEST_F(CaptureSaveName, ARequestedPresetIsProposedUnderItsNumberOrBank) {
    struct Case {
        unsigned command;
        std::function<void(sim::DialogSession&)> answer;
        std::size_t replySize;
        std::string name;
    };
    // The text is captured by value, because the answer is kept in the table and runs long after
    // this call has returned.
    const auto number = [](std::string text) {
        return [text](sim::DialogSession& dialog) {
            dialog.type(kNumberField, text);
            dialog.ok();
        };
    };
    // An empty text leaves the number field alone, for a request that takes a whole bank and has
    // no number.
    const auto clickThen = [](int button, std::string text) {
        return [button, text](sim::DialogSession& dialog) {
            dialog.click(button);
            if (!text.empty()) dialog.type(kNumberField, text);
            dialog.ok();
        };
    };
    // Numbers are filled up to three digits: "5" gives 005 and "12" gives 012. A bank comes before
    // the number, and a channel adds nothing to the name.
    const Case cases[] = {
        {40084, number("5"), 51, "Alesis MIDIVerb 4 Single program 005"},
        {40027, number("120"), 300, "E-mu Proteus Single Voice 120"},
        {40014, clickThen(kBankBButton, "12"), 621, "Korg Prophecy Single Voice Bank B 012"},
        {40015, clickThen(kBankAButton, ""), 39141, "Korg Prophecy Voice Bank A"},
        {40045, clickThen(kDp2Bank2Button, "7"), 111, "Ensoniq DP-2 Single Preset Bank 2 007"},
        {kProphecyCurrentVoice, [](sim::DialogSession& dialog) { dialog.ok(); }, 619,
         "Korg Prophecy Current Voice"},  // a channel alone
    };
    for (const Case& entry : cases) {
        // Each round starts afresh: the records are emptied so that one dialog is the right
        // number, and the clear drops the bytes and the request of the round before.
        program.windows.clearRecords();
        program.command(kCommandClearReceiveBuffer);
        program.windows.scriptDialog(entry.answer);
        program.command(entry.command);
        program.windows.scriptSaveFile(scratch.file(std::to_string(entry.command) + ".syx"));
        program.receive(sysEx(entry.replySize));
        program.windows.advanceTime(std::chrono::seconds(5));
        program.windows.pump();
        ASSERT_EQ(program.windows.fileDialogs().size(), 1u) << entry.name;
        EXPECT_EQ(lastSaveDialog().initialFile, entry.name + " 2026-01-05.syx");
    }
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

TEST_F(CaptureSaveName, AFolderThatCannotBeMadeOpensTheDialogInTheHomeFolder) {
    // The parent folder "missing" does not exist, so "SysEx Files" cannot be made inside it.
    program.app.places.defaultFolder = folderPath(home + "missing/SysEx Files/");
    program.app.state.settings.readWritePath = program.app.places.defaultFolder;
    program.windows.scriptSaveFile(scratch.file("a.syx"));
    program.receive(sysEx(20));
    program.windows.advanceTime(std::chrono::seconds(5));
    program.windows.pump();
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
    EXPECT_EQ(lastSaveDialog().initialDir, home);
    EXPECT_TRUE(program.windows.boxes().empty()) << "not an error";
}

TEST_F(CaptureSaveName, AChosenFolderOtherThanTheDefaultIsNeverMade) {
    program.app.state.settings.readWritePath = folderPath(home + "elsewhere/");
    program.windows.scriptSaveFile(scratch.file("a.syx"));
    program.receive(sysEx(20));
    program.windows.advanceTime(std::chrono::seconds(5));
    program.windows.pump();
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
    // The dialog is given the chosen folder although it does not exist. The checks below show that
    // neither it nor the default folder is made on the way.
    EXPECT_EQ(lastSaveDialog().initialDir, home + "elsewhere/");
    EXPECT_FALSE(std::filesystem::exists(home + "elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(home + "SysEx Files"));
}

TEST(CaptureSaveNames, AreDatedAndHoldNoCharacterAFileNameCannotHold) {
    const files::LocalDate date{2026, 12, 22};
    // Each character that cannot stand in a file name becomes one hyphen, so the three in "*?\"
    // give three. A tab is replaced too, and an empty name falls back to "Capture".
    const std::pair<std::string_view, std::string> cases[] = {
        {"Korg Prophecy All Data", "Korg Prophecy All Data 2026-12-22.syx"},
        {"", "Capture 2026-12-22.syx"},
        {"A/B: \"C\" <d>|e*?\\f", "A-B- -C- -d--e---f 2026-12-22.syx"},
        {"tab\there", "tab-here 2026-12-22.syx"},
    };
    for (const auto& [what, expected] : cases) EXPECT_EQ(files::proposedDumpName(what, date), expected) << what;
    // Month and day are filled up to two digits, while the year is written as it is, without a
    // leading zero.
    EXPECT_EQ(files::proposedDumpName("x", {999, 3, 7}), "x 999-03-07.syx");
}

TEST(CaptureSaveNames, AProposedNameThatIsTakenIsNumbered) {
    ScratchFolder scratch;
    for (const char* name : {"x.syx", "x 2.syx", "plain"}) capture_test::writeFile(scratch.file(name), std::string("F0 F7"));
    std::filesystem::create_directory(scratch.file("folder.syx"));
    // Counting starts at 2 and goes on to the first free number, so "x.syx" becomes "x 3.syx". A
    // number already in the name is not raised but kept as part of it: "x 2.syx" gives "x 2
    // 2.syx". A folder of that name counts as taken too.
    const std::pair<std::string_view, std::string> cases[] = {
        {"free.syx", "free.syx"},
        {"x.syx", "x 3.syx"},
        {"x 2.syx", "x 2 2.syx"},
        {"plain", "plain 2"},
        {"folder.syx", "folder 2.syx"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(files::unusedName(scratch.folder(), name), expected) << name;
}

TEST(CaptureSaveNames, EveryRequestGivesANameWithoutMnemonicsEllipsisOrKeyName) {
    EXPECT_EQ(requestDumpName(40017), "Korg Prophecy All Data");
    EXPECT_EQ(requestDumpName(kProphecyCurrentVoice), "Korg Prophecy Current Voice");
    // An unknown command gives an empty name, which proposedDumpName() turns into "Capture".
    EXPECT_EQ(requestDumpName(1), "");
    // Runs over the catalogue itself, so a row added later is checked without a change here.
    for (const RequestRowInfo& row : requestRows()) {
        const std::string name = requestDumpName(row.command);
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find('&'), std::string::npos);
        EXPECT_EQ(name.find("..."), std::string::npos);
        EXPECT_EQ(name.find('\t'), std::string::npos);
        // rfind() with position 0 can match only at the start, so the result 0 means that the name
        // begins with maker and model.
        EXPECT_EQ(name.rfind(std::string(row.maker) + " " + std::string(row.model) + " ", 0), 0u);
    }
}

}  // namespace
}  // namespace pelk
