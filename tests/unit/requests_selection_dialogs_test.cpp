// The seven selection dialogs: what each shows from selectedNumber and selectedChannel, what it
// stores on OK, that a field outside its label's range keeps the dialog open with a box, and that
// Cancel or a dialog that cannot be shown stores nothing.

#include "dialogs/SelectionDialogs.h"
#include "resources/DialogTemplates.h"
#include "support/SimProgram.h"
#include "requests_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pelk {
namespace {

using test::click;
using test::shows;
using test::type;

// These tests open each selection dialog directly, without a menu command, and compare the stored
// number and channel with what was typed. The tables give the state before the dialog, the
// scripted steps and the state expected after it. One group confirms valid input, one confirms
// invalid input first and then corrects it or cancels, and one never confirms at all. A further
// test holds the checked ranges against the label texts, so the rules and the visible wording
// cannot drift apart.
struct SelectionDialog {
    std::string name;
    const DialogDescription* description;
    // The dialog works on the program's own selection, so its result is read from app.state
    // afterwards. The return value is 1 after OK and 0 after Cancel or when the dialog could not
    // be shown.
    std::intptr_t show(App& app, WindowHandle owner) const {
        return runDialog(DialogRun{app.windows, app.state.selection}, owner, *description);
    }
};

// The case tables below copy these objects while they are built. Objects in one source file are
// initialized from top to bottom, so these must stay above the tables.
const SelectionDialog kSystemChannel{std::string(resources::kSystemChannelDialog), &kSystemChannelSelection};
const SelectionDialog kSinglePreset{std::string(resources::kSinglePresetDialog), &kSinglePresetSelection};
const SelectionDialog kFb01VoiceBank{std::string(resources::kFb01VoiceBankDialog), &kFb01VoiceBankSelection};
const SelectionDialog kFb01Config{std::string(resources::kFb01ConfigDialog), &kFb01ConfigSelection};
const SelectionDialog kMatrix6Preset{std::string(resources::kMatrix6PresetDialog), &kMatrix6PresetSelection};
const SelectionDialog kMatrix6Split{std::string(resources::kMatrix6SplitDialog), &kMatrix6SplitSelection};
const SelectionDialog kS3Song{std::string(resources::kS3SongDialog), &kS3SongSelection};
const SelectionDialog kS3Pattern{std::string(resources::kS3PatternDialog), &kS3PatternSelection};

// A field that shows its value plus one wraps from this maximum to -2147483648, which the refusal
// cases use as a shown value that is out of range.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct SelectionCase {
    std::string name;
    SelectionDialog dialog;
    std::int32_t number = 0;  // before the dialog
    std::int32_t channel = 0;
    // The steps run in order before OK. A shows step checks the field's text at that moment, so it
    // has to come before a type step that changes the same field.
    std::vector<test::DialogStep> steps;
    std::int32_t storedNumber = 0;
    std::int32_t storedChannel = 0;
};

// GoogleTest prints the parameter through this operator, so a failure names the case instead of
// dumping its bytes.
std::ostream& operator<<(std::ostream& out, const SelectionCase& c) { return out << c.name; }

// clang-format off
const std::vector<SelectionCase> kCases = {
    {"SystemChannel_ShowsChannelPlusOne", kSystemChannel, 5, 4, {shows(1017, "5"), type(1017, "16")}, 5, 15},
    {"SinglePreset_BlanksAndASignAroundANumber", kSinglePreset, 0, 0,
     {shows(1018, "0"), shows(1017, "1"), type(1018, "  127 "), type(1017, "+7")}, 127, 6},
    {"Fb01VoiceBank_ShowsBankPlusOneStoresMinusOne", kFb01VoiceBank, 0, 0,
     {shows(1018, "1"), shows(1017, "1"), type(1018, "7")}, 6, 0},
    {"Fb01Config_NumberWithoutOffset", kFb01Config, 0, 2,
     {shows(1018, "0"), shows(1017, "3"), type(1018, "16")}, 16, 2},
    {"Matrix6Preset_NumberOnly", kMatrix6Preset, 42, 3, {shows(1018, "42"), type(1018, "99")}, 99, 3},
    {"Matrix6Split_NumberOnly", kMatrix6Split, -5, 9, {shows(1018, "-5"), type(1018, "49")}, 49, 9},
    {"S3Song_NumberInField1048", kS3Song, 4, 1,
     {shows(1048, "4"), shows(1017, "2"), type(1048, "29"), type(1017, "16")}, 29, 15},
    {"S3Pattern_SameProcedure", kS3Pattern, 4, 1,
     {shows(1048, "4"), shows(1017, "2"), type(1048, "99")}, 99, 1},
};

// A field outside its label's range, letters, an empty field or one that does not fit in 32 bits:
// OK gives a box naming the field and its range and the dialog stays open with what was typed;
// the value then typed right is stored.
struct RefusalCase {
    std::string name;
    SelectionDialog dialog;
    std::int32_t number = 0;  // before the dialog
    std::int32_t channel = 0;
    std::vector<test::DialogStep> wrong;  // typed before the first OK
    std::string box;
    std::vector<test::DialogStep> right;  // typed after the box, before the second OK
    std::int32_t storedNumber = 0;
    std::int32_t storedChannel = 0;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

// When both fields are wrong, as in SinglePreset_Letters, the one box names the number field, so
// that field is checked before the channel. 4294967301 is 2^32 + 5 and would turn into a valid 5
// if it were cut to 32 bits, so it has to be refused as too long.
const std::vector<RefusalCase> kRefusals = {
    {"SystemChannel_Above16", kSystemChannel, 0, 0, {type(1017, "300")},
     "\"System Ch / ID\" takes a whole number from 1 to 16.", {shows(1017, "300"), type(1017, "16")}, 0, 15},
    {"SystemChannel_Emptied", kSystemChannel, 5, 4, {type(1017, "")},
     "\"System Ch / ID\" takes a whole number from 1 to 16.", {type(1017, "1")}, 5, 0},
    {"SystemChannel_ZeroShownFromMinusOne", kSystemChannel, 0, -1, {shows(1017, "0")},
     "\"System Ch / ID\" takes a whole number from 1 to 16.", {type(1017, "2")}, 0, 1},
    {"SystemChannel_WrappedAtThirtyTwoBits", kSystemChannel, 0, kMax, {shows(1017, "-2147483648")},
     "\"System Ch / ID\" takes a whole number from 1 to 16.", {type(1017, "3")}, 0, 2},
    {"SinglePreset_200ForZeroTo127", kSinglePreset, 0, 0, {type(1018, "200")},
     "\"Which Preset\" takes a whole number from 0 to 127.", {type(1018, "100")}, 100, 0},
    {"SinglePreset_MinusOne", kSinglePreset, 0, 0, {type(1018, "-1")},
     "\"Which Preset\" takes a whole number from 0 to 127.", {type(1018, "0")}, 0, 0},
    {"SinglePreset_Letters", kSinglePreset, 3, 3, {type(1018, "abc"), type(1017, "x1")},
     "\"Which Preset\" takes a whole number from 0 to 127.", {type(1018, "3"), type(1017, "4")}, 3, 3},
    {"SinglePreset_LettersInTheChannel", kSinglePreset, 3, 3, {type(1017, "x1")},
     "\"MIDI Ch / ID\" takes a whole number from 1 to 16.", {type(1017, "1")}, 3, 0},
    {"SinglePreset_TrailingText", kSinglePreset, 0, 0, {type(1018, "  5x")},
     "\"Which Preset\" takes a whole number from 0 to 127.", {type(1018, "5")}, 5, 0},
    {"SinglePreset_TooLongForThirtyTwoBits", kSinglePreset, 0, 0, {type(1018, "4294967301")},
     "\"Which Preset\" takes a whole number from 0 to 127.", {type(1018, "5")}, 5, 0},
    {"Fb01VoiceBank_Emptied", kFb01VoiceBank, 4, 1, {shows(1018, "5"), type(1018, "")},
     "\"Which Preset Bank\" takes a whole number from 1 to 7.", {type(1018, "1")}, 0, 1},
    {"Fb01VoiceBank_Eight", kFb01VoiceBank, 0, 0, {type(1018, "8")},
     "\"Which Preset Bank\" takes a whole number from 1 to 7.", {type(1018, "7")}, 6, 0},
    {"Fb01VoiceBank_WrappedAtThirtyTwoBits", kFb01VoiceBank, kMax, 0, {shows(1018, "-2147483648")},
     "\"Which Preset Bank\" takes a whole number from 1 to 7.", {type(1018, "2")}, 1, 0},
    {"Fb01Config_ZeroAsShown", kFb01Config, 0, 0, {shows(1018, "0")},
     "\"Which Config\" takes a whole number from 1 to 16.", {type(1018, "1")}, 1, 0},
    {"Fb01Config_ChannelSeventeen", kFb01Config, 0, 0, {type(1018, "4"), type(1017, "17")},
     "\"System Ch\" takes a whole number from 1 to 16.", {type(1017, "16")}, 4, 15},
    {"Matrix6Preset_100", kMatrix6Preset, 0, 0, {type(1018, "100")},
     "\"Which Preset\" takes a whole number from 0 to 99.", {type(1018, "99")}, 99, 0},
    {"Matrix6Split_MinusFiveAsShown", kMatrix6Split, -5, 0, {shows(1018, "-5")},
     "\"Which Split\" takes a whole number from 0 to 49.", {type(1018, "0")}, 0, 0},
    {"S3Song_30", kS3Song, 0, 0, {type(1048, "30")},
     "\"Song\" takes a whole number from 0 to 29.", {type(1048, "29")}, 29, 0},
    {"S3Pattern_DeviceIdZero", kS3Pattern, 0, 0, {type(1017, "0")},
     "\"Device ID\" takes a whole number from 1 to 16.", {type(1017, "1")}, 0, 0},
};
// clang-format on

class RequestsSelectionDialog : public testing::TestWithParam<SelectionCase> {
protected:
    // A failed ASSERT in SetUp keeps the test body from running on a program that did not start.
    void SetUp() override { ASSERT_TRUE(program.start()); }
    sim::SimProgram program;
};

// Offsets are applied when showing and undone when storing. In the first case channel 4 is shown
// as 5, and the typed 16 is stored as 15, while the number keeps its 5 because that dialog has no
// field for it.
TEST_P(RequestsSelectionDialog, ShowsAndStoresWithItsOffsets) {
    const SelectionCase& c = GetParam();
    program.app.state.selection.number = c.number;
    program.app.state.selection.channel = c.channel;
    // The script must be queued before the dialog is opened, since show returns only when the
    // dialog has ended.
    test::answerDialog(program.windows, c.steps);

    EXPECT_EQ(c.dialog.show(program.app, program.window()), 1);

    ASSERT_EQ(program.windows.dialogs().size(), 1u);
    EXPECT_EQ(program.windows.dialogs().back().name, c.dialog.name);
    EXPECT_EQ(program.windows.dialogs().back().owner, program.window());
    EXPECT_EQ(program.app.state.selection.number, c.storedNumber);
    EXPECT_EQ(program.app.state.selection.channel, c.storedChannel);
    EXPECT_TRUE(program.windows.boxes().empty());
    EXPECT_EQ(program.windows.strayControlCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestsSelectionDialog, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

class RequestsSelectionDialogRefusal : public testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }
    sim::SimProgram program;
};

// The script presses OK twice: once with the wrong input, which must be refused, and once after
// the correction, which must end the dialog with 1.
TEST_P(RequestsSelectionDialogRefusal, KeepsTheDialogOpenWithABoxThatNamesTheFieldAndItsRange) {
    const RefusalCase& c = GetParam();
    program.app.state.selection.number = c.number;
    program.app.state.selection.channel = c.channel;
    // The script runs inside show, so the state right after the first OK is kept in these locals
    // and checked once the dialog is over.
    bool openAfterBox = false;
    std::size_t boxesAtFirstOk = 0;
    program.windows.scriptDialog([&](sim::DialogSession& dialog) {
        test::runSteps(dialog, c.wrong);
        dialog.ok();
        openAfterBox = !dialog.ended();
        boxesAtFirstOk = program.windows.boxes().size();
        // The correction may begin with a shows step, which proves that the refused text is still
        // in the field. SystemChannel_Above16 finds its 300 there.
        test::runSteps(dialog, c.right);
        dialog.ok();
    });

    EXPECT_EQ(c.dialog.show(program.app, program.window()), 1);

    EXPECT_TRUE(openAfterBox) << "the dialog stays open";
    EXPECT_EQ(boxesAtFirstOk, 1u);
    // The count is still one after both presses, so the second OK raised no box of its own.
    ASSERT_EQ(program.windows.boxes().size(), 1u) << "the value typed right goes through without one";
    const sim::BoxRecord& box = program.windows.boxes().front();
    EXPECT_EQ(box.text, c.box);
    EXPECT_EQ(box.icon(), MB_ICONWARNING);
    ASSERT_EQ(program.windows.dialogs().size(), 1u);
    EXPECT_EQ(program.app.state.selection.number, c.storedNumber);
    EXPECT_EQ(program.app.state.selection.channel, c.storedChannel);
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

// A refused OK must not store the fields that were valid. In Fb01Config_ChannelSeventeen the
// number 4 is in range and the channel 17 is not, and after Cancel both values are as they were
// before.
TEST_P(RequestsSelectionDialogRefusal, StoresNothingWhenCancelledAfterTheBox) {
    const RefusalCase& c = GetParam();
    program.app.state.selection.number = c.number;
    program.app.state.selection.channel = c.channel;
    program.windows.scriptDialog([&](sim::DialogSession& dialog) {
        test::runSteps(dialog, c.wrong);
        // This OK is refused and leaves the dialog open, so the Cancel after it is what ends the
        // dialog and gives the result 0.
        dialog.ok();
        dialog.cancel();
    });
    EXPECT_EQ(c.dialog.show(program.app, program.window()), 0);
    EXPECT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.app.state.selection.number, c.number);
    EXPECT_EQ(program.app.state.selection.channel, c.channel);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestsSelectionDialogRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Every range a dialog checks is the one its label gives: the label reads the name, then the range.
TEST(RequestsSelectionDialogRanges, AreTheOnesTheLabelsGive) {
    for (const SelectionDialog& dialog : {kSystemChannel, kSinglePreset, kFb01VoiceBank, kFb01Config, kMatrix6Preset,
                                          kMatrix6Split, kS3Song, kS3Pattern}) {
        SCOPED_TRACE(dialog.name);
        const resources::DialogTemplate* found = resources::findDialogTemplate(dialog.name);
        ASSERT_NE(found, nullptr);
        std::vector<std::string> labels;
        // Only label controls are collected, so text on a button or another control cannot satisfy
        // the search below.
        for (const resources::DialogControl& control : found->controls)
            if (control.kind == resources::ControlKind::Label) labels.emplace_back(control.text);
        std::size_t checked = 0;
        for (const FieldRange& range : dialog.description->ranges) {
            // An entry with field 0 stands for no field, so a dialog with fewer fields can leave
            // part of its ranges unused.
            if (range.field == 0) continue;
            ++checked;
            // Builds the label in the form the dialog shows, for example "Which Preset (0 - 127)".
            // Spaces and parentheses must match exactly.
            const std::string label = std::string(range.label) + " (" + std::to_string(range.low) + " - " +
                                      std::to_string(range.high) + ")";
            EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
        }
        std::size_t fields = 0;
        for (const resources::DialogControl& control : found->controls)
            if (control.kind == resources::ControlKind::Edit) ++fields;
        // The search above covers only the ranges that exist. Counting the edit controls as well
        // makes the test fail when a field is added to a dialog without a range.
        EXPECT_EQ(checked, fields) << "every field is checked";
    }
}

class RequestsSelectionDialogNotConfirmed : public testing::TestWithParam<SelectionDialog> {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.start());
        // 11 and 6 differ from anything the typed 3 could store, with or without an offset of one,
        // so a value written by mistake would show.
        program.app.state.selection.number = 11;
        program.app.state.selection.channel = 6;
    }
    void expectUntouched() {
        EXPECT_EQ(program.app.state.selection.number, 11);
        EXPECT_EQ(program.app.state.selection.channel, 6);
    }
    sim::SimProgram program;
};

TEST_P(RequestsSelectionDialogNotConfirmed, CancelStoresNothing) {
    std::vector<test::DialogStep> edits = {type(1017, "3")};
    // The number field is 1048 in the S3 dialogs and 1018 in the others, while the system channel
    // dialog has none. A new dialog with other fields needs its own case here.
    if (GetParam().name.starts_with("IDD_S3")) edits.push_back(type(1048, "3"));
    if (GetParam().name != "IDD_SYSCH_DIALOG" && !GetParam().name.starts_with("IDD_S3"))
        edits.push_back(type(1018, "3"));
    test::cancelDialog(program.windows, edits);

    EXPECT_EQ(GetParam().show(program.app, program.window()), 0);
    expectUntouched();
    EXPECT_TRUE(program.windows.boxes().empty());
}

// The result is 0, just as after Cancel, so a caller cannot tell the two apart by it. The user
// learns of the failure from the box, which showing the dialog raises itself.
TEST_P(RequestsSelectionDialogNotConfirmed, ADialogThatCannotBeShownSaysSoAndStoresNothing) {
    program.windows.failDialog(GetParam().name);

    EXPECT_EQ(GetParam().show(program.app, program.window()), 0);
    expectUntouched();
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes().front();
    EXPECT_EQ(box.owner, 0u);
    EXPECT_EQ(box.text, "Unable to display dialog");
    EXPECT_EQ(box.caption, "System Error");
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    // The type holds several flags at once, so the system-modal bit is tested by itself.
    EXPECT_NE(box.type & MB_SYSTEMMODAL, 0u);
}

// The dialog's resource name becomes part of the test name, so it may contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Dialogs, RequestsSelectionDialogNotConfirmed,
                         testing::Values(kSystemChannel, kSinglePreset, kFb01VoiceBank, kFb01Config,
                                         kMatrix6Preset, kMatrix6Split, kS3Song, kS3Pattern),
                         [](const testing::TestParamInfo<SelectionDialog>& info) { return info.param.name; });

// Uses a procedure of its own in place of the selection dialogs' one, to show that showDialog
// passes the end result through and does not reduce it to 0 or 1.
TEST(RequestsShowingRule, ReturnsTheResultTheDialogEndedWith) {
    sim::SimProgram program;
    ASSERT_TRUE(program.start());
    program.windows.scriptDialog([](sim::DialogSession& dialog) { dialog.ok(); });
    auto procedure = [&program](WindowHandle dialog, unsigned message, WParam wParam,
                                LParam) -> std::intptr_t {
        // Returning 0 leaves a message unhandled. The dialog ends only on the OK command, whose
        // identifier is in the low word of wParam.
        if (message != WM_COMMAND || loWord(wParam) != IDOK) return 0;
        // 7 is neither the 1 of a confirmed dialog nor the 1 this procedure returns for a handled
        // message, so it can only have come from this call.
        program.windows.endDialog(dialog, 7);
        return 1;
    };
    EXPECT_EQ(showDialog(program.app.windows, "IDD_SYSCH_DIALOG", program.window(), procedure), 7);
    EXPECT_TRUE(program.windows.boxes().empty());
}

}  // namespace
}  // namespace pelk
