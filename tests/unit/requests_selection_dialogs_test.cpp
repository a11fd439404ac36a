// The seven selection dialogs: what each shows from selectedNumber and selectedChannel, what it
// stores on OK, and that Cancel or a dialog that cannot be shown stores nothing.

#include "dialogs/SelectionDialogs.h"
#include "support/SimProgram.h"
#include "requests_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pelk {
namespace {

using test::shows;
using test::type;

// Runs the selection dialogs against the shared selection in the application state. Scripted steps
// check what the fields show, type into them, and then confirm or cancel; afterwards the tests
// compare the return value, the stored number and channel, and the recorded dialogs and message
// boxes. A script must be queued before the dialog is run. The last test goes one level lower and
// gives showDialog a procedure of its own.
struct SelectionDialog {
    std::string name;
    const DialogDescription* description;
    // Works on the application's own selection, so what the dialog stores can be read back from
    // the state afterwards.
    std::intptr_t show(App& app, WindowHandle owner) const {
        return runDialog(DialogRun{app.windows, app.state.selection}, owner, *description);
    }
};

// The name serves twice: to compare with the recorded dialog and to tell the simulation which
// dialog should fail.
const SelectionDialog kSystemChannel{std::string(resources::kSystemChannelDialog), &kSystemChannelSelection};
const SelectionDialog kSinglePreset{std::string(resources::kSinglePresetDialog), &kSinglePresetSelection};
const SelectionDialog kFb01VoiceBank{std::string(resources::kFb01VoiceBankDialog), &kFb01VoiceBankSelection};
const SelectionDialog kFb01Config{std::string(resources::kFb01ConfigDialog), &kFb01ConfigSelection};
const SelectionDialog kMatrix6Preset{std::string(resources::kMatrix6PresetDialog), &kMatrix6PresetSelection};
const SelectionDialog kMatrix6Split{std::string(resources::kMatrix6SplitDialog), &kMatrix6SplitSelection};
const SelectionDialog kS3Song{std::string(resources::kS3SongDialog), &kS3SongSelection};
const SelectionDialog kS3Pattern{std::string(resources::kS3PatternDialog), &kS3PatternSelection};

// The largest value, used to show what adding 1 for display does at the edge of the range.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Number and channel are set before the dialog, the steps run in order inside it, and the stored
// values are what must remain after OK.
struct SelectionCase {
    std::string name;
    SelectionDialog dialog;
    std::int32_t number = 0;  // before the dialog
    std::int32_t channel = 0;
    std::vector<test::DialogStep> steps;
    std::int32_t storedNumber = 0;
    std::int32_t storedChannel = 0;
};

// Prints the case name in a failure instead of the bytes of the whole structure.
std::ostream& operator<<(std::ostream& out, const SelectionCase& c) { return out << c.name; }

// clang-format off
const std::vector<SelectionCase> kCases = {
    {"SystemChannel_EmptiedFieldStoresMinusOne", kSystemChannel, 5, 4,
     {shows(1017, "5"), type(1017, "")}, 5, -1},
    {"SystemChannel_MinusOneShowsZero", kSystemChannel, 0, -1, {shows(1017, "0")}, 0, -1},
    {"SystemChannel_NoRangeTest", kSystemChannel, 0, 0, {type(1017, "300")}, 0, 299},
    {"SinglePreset_200IsStoredAsIs", kSinglePreset, 0, 0,
     {shows(1018, "0"), shows(1017, "1"), type(1018, "200")}, 200, 0},
    {"SinglePreset_LettersReadAsZero", kSinglePreset, 3, 3, {type(1018, "abc"), type(1017, "x1")}, 0, -1},
    {"SinglePreset_SignedAndTrailingText", kSinglePreset, 0, 0,
     {type(1018, "  -5x"), type(1017, "+7")}, -5, 6},
    {"Fb01VoiceBank_ShowsBankPlusOneStoresMinusOne", kFb01VoiceBank, 0, 0,
     {shows(1018, "1"), shows(1017, "1"), type(1018, "7")}, 6, 0},
    {"Fb01VoiceBank_EmptiedBankStoresMinusOne", kFb01VoiceBank, 4, 1,
     {shows(1018, "5"), type(1018, "")}, -1, 1},
    {"Fb01Config_NumberWithoutOffset", kFb01Config, 0, 2,
     {shows(1018, "0"), shows(1017, "3"), type(1018, "16")}, 16, 2},
    {"Matrix6Preset_NumberOnly", kMatrix6Preset, 42, 3, {shows(1018, "42"), type(1018, "99")}, 99, 3},
    {"Matrix6Split_NumberOnly", kMatrix6Split, -5, 9, {shows(1018, "-5"), type(1018, "49")}, 49, 9},
    {"S3Song_NumberInField1048", kS3Song, 4, 1,
     {shows(1048, "4"), shows(1017, "2"), type(1048, "29"), type(1017, "16")}, 29, 15},
    {"S3Pattern_SameProcedure", kS3Pattern, 4, 1,
     {shows(1048, "4"), shows(1017, "2"), type(1048, "99")}, 99, 1},
    {"SystemChannel_WrapsAtThirtyTwoBits", kSystemChannel, 0, kMax, {shows(1017, "-2147483648")}, 0, kMax},
    {"Fb01VoiceBank_WrapsAtThirtyTwoBits", kFb01VoiceBank, kMax, 0, {shows(1018, "-2147483648")}, kMax, 0},
};
// clang-format on

class RequestsSelectionDialog : public testing::TestWithParam<SelectionCase> {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }
    sim::SimProgram program;
};

// The channel is shown plus 1 and stored minus 1: a stored 4 shows 5, and an emptied field reads
// as 0 and stores -1. The number has such an offset only in the FB-01 voice bank dialog. At the
// limit the sum wraps: 2147483647 shows as -2147483648, and taking 1 away again on OK restores it.
TEST_P(RequestsSelectionDialog, ShowsAndStoresWithItsOffsets) {
    const SelectionCase& c = GetParam();
    program.app.state.selection.number = c.number;
    program.app.state.selection.channel = c.channel;
    // Has to come before the dialog is run, since the simulation plays the prepared answer while
    // the call is in progress.
    test::answerDialog(program.windows, c.steps);

    // OK makes the dialog return 1; the tests for cancelled and failed dialogs expect 0.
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

class RequestsSelectionDialogNotConfirmed : public testing::TestWithParam<SelectionDialog> {
protected:
    // 11 and 6 differ from each other and from the 3 typed later, so a stored edit or swapped
    // values would be noticed.
    void SetUp() override {
        ASSERT_TRUE(program.start());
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
    // The number field differs by dialog: 1048 in the S3 dialogs and 1018 in the others, while the
    // system channel dialog has none to edit. The steps are chosen to match.
    if (GetParam().name.starts_with("IDD_S3")) edits.push_back(type(1048, "3"));
    if (GetParam().name != "IDD_SYSCH_DIALOG" && !GetParam().name.starts_with("IDD_S3"))
        edits.push_back(type(1018, "3"));
    test::cancelDialog(program.windows, edits);

    // Cancelling returns 0 without a message box.
    EXPECT_EQ(GetParam().show(program.app, program.window()), 0);
    expectUntouched();
    EXPECT_TRUE(program.windows.boxes().empty());
}

TEST_P(RequestsSelectionDialogNotConfirmed, ADialogThatCannotBeShownSaysSoAndStoresNothing) {
    program.windows.failDialog(GetParam().name);

    // The result is 0 here as well, so a caller cannot tell failure from a cancel by the value;
    // only the message box makes the difference.
    EXPECT_EQ(GetParam().show(program.app, program.window()), 0);
    expectUntouched();
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes().front();
    // The box has no owner, even though the dialog was given the program's window.
    EXPECT_EQ(box.owner, 0u);
    EXPECT_EQ(box.text, "Unable to display dialog");
    EXPECT_EQ(box.caption, "System Error");
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    EXPECT_NE(box.type & MB_SYSTEMMODAL, 0u);
}

// The names in the parameter are plain identifiers and can be used directly as test names.
INSTANTIATE_TEST_SUITE_P(Dialogs, RequestsSelectionDialogNotConfirmed,
                         testing::Values(kSystemChannel, kSinglePreset, kFb01VoiceBank, kFb01Config,
                                         kMatrix6Preset, kMatrix6Split, kS3Song, kS3Pattern),
                         [](const testing::TestParamInfo<SelectionDialog>& info) { return info.param.name; });

// Uses 7, a value neither OK nor Cancel gives in the tests above, to show that showDialog hands
// back the dialog's result unchanged.
TEST(RequestsShowingRule, ReturnsTheResultTheDialogEndedWith) {
    sim::SimProgram program;
    ASSERT_TRUE(program.start());
    program.windows.scriptDialog([](sim::DialogSession& dialog) { dialog.ok(); });
    auto procedure = [&program](WindowHandle dialog, unsigned message, WParam wParam,
                                LParam) -> std::intptr_t {
        // Returning 0 marks the other messages as not handled. The command ID is in the low word
        // of wParam; the high word may carry a notification code.
        if (message != WM_COMMAND || loWord(wParam) != IDOK) return 0;
        // This sets the result that showDialog returns. The 1 returned below only says that the
        // message was handled.
        program.windows.endDialog(dialog, 7);
        return 1;
    };
    EXPECT_EQ(showDialog(program.app.windows, "IDD_SYSCH_DIALOG", program.window(), procedure), 7);
    EXPECT_TRUE(program.windows.boxes().empty());
}

}  // namespace
}  // namespace pelk
