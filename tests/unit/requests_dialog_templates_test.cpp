// The dialog resources of the selection and template-editing dialogs: captions, sizes, font,
// labelled fields, buttons and radio groups, and a layout that stays inside the dialog.

#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelk {
namespace {

using resources::ControlKind;
using resources::DialogControl;
using resources::DialogRect;
using resources::DialogTemplate;

// Compares the dialog templates in the resources with a table of expected captions, sizes, fields,
// buttons and radio groups, without opening a dialog. Each test runs once per table entry and
// fetches its template by name. Small helpers find controls by id or by label text and compare
// rectangles, so the layout rules are written as relations between controls instead of fixed
// coordinates. The tests only read the templates and share no state, so their order does not
// matter.
struct LabelledField {
    int id = 0;
    std::string label;
};

// A radio button or check box that must exist with this id, kind and exact text. OK and Cancel are
// not listed, as every dialog has them and a separate test covers them.
struct Button {
    int id = 0;
    ControlKind kind = ControlKind::AutoRadioButton;
    std::string text;
};

// Filled by position in the table, so the order of the fields matters.
struct ExpectedDialog {
    std::string name;
    std::string caption;
    int width = 0;
    int height = 0;
    bool systemMenu = false;
    std::vector<LabelledField> fields;  // from top to bottom
    std::vector<Button> buttons;        // radio buttons and check boxes
    // Both the order of the groups and the order of ids within each are compared, and they follow
    // the order of the controls in the template.
    std::vector<std::vector<int>> radioGroups;
};

// Lets GoogleTest print the dialog's name for a failing parameter.
std::ostream& operator<<(std::ostream& out, const ExpectedDialog& d) { return out << d.name; }

// clang-format off
const std::vector<Button> kDp2Buttons = {
    {1034, ControlKind::AutoRadioButton, "Bank 1"}, {1035, ControlKind::AutoRadioButton, "Bank 2"},
    {1038, ControlKind::AutoRadioButton, "1 Unit"}, {1039, ControlKind::AutoRadioButton, "2 Unit"},
    {1040, ControlKind::AutoRadioButton, "Config"},
};
// Bank and unit type have to be separate groups. In a single group, choosing "Config" would clear
// the chosen bank.
const std::vector<std::vector<int>> kDp2Groups = {{1034, 1035}, {1038, 1039, 1040}};

// Has to come after the two DP/2 lists, which are copied into it during initialisation. The labels
// include the allowed range and are matched as whole strings, so changing a limit in a dialog's
// text means changing it here too.
const std::vector<ExpectedDialog> kDialogs = {
    {"IDD_SYSCH_DIALOG", "System Channel / ID", 122, 53, false, {{1017, "System Ch / ID (1 - 16)"}}, {}, {}},
    {"IDD_VOICE127_DIALOG", "Select Single Preset", 126, 69, false,
     {{1018, "Which Preset (0 - 127)"}, {1017, "MIDI Ch / ID (1 - 16)"}}, {}, {}},
    {"IDD_FB01VOICEBANK_DIALOG", "Select FB-01 Voice Bank", 126, 69, false,
     {{1018, "Which Preset Bank (1 - 7)"}, {1017, "System Ch (1 - 16)"}}, {}, {}},
    {"IDD_FB01CONFIG_DIALOG", "Select FB-01 Configuration", 126, 69, false,
     {{1018, "Which Config (1 - 16)"}, {1017, "System Ch (1 - 16)"}}, {}, {}},
    {"IDD_MATRIX6VOICE_DIALOG", "Select Matrix 6 Preset", 126, 54, false, {{1018, "Which Preset (0 - 99)"}},
     {}, {}},
    {"IDD_MATRIX6SPLIT_DIALOG", "Select Matrix6 Split", 126, 53, false, {{1018, "Which Split (0 - 49)"}},
     {}, {}},
    {"IDD_S3SONG_DIALOG", "Select Song", 126, 67, true, {{1048, "Song (0 - 29)"}, {1017, "Device ID (1 - 16)"}},
     {}, {}},
    {"IDD_S3PATTERN_DIALOG", "Select Pattern", 126, 63, true,
     {{1048, "Pattern (0 - 99)"}, {1017, "Device ID (1 - 16)"}}, {}, {}},
    {"IDD_PROPSINGLEVOC_DIALOG", "Select Prophecy Voice", 126, 89, false,
     {{1018, "Voice (0 - 63)"}, {1017, "System Ch (1 - 16)"}},
     {{1019, ControlKind::AutoRadioButton, "Bank A"}, {1020, ControlKind::AutoRadioButton, "Bank B"}},
     {{1019, 1020}}},
    {"IDD_ARPPATTERN_DIALOG", "Select Arpeggio Pattern", 126, 85, false,
     {{1018, "Which Pattern (0 - 9)"}, {1017, "System Ch (1 - 16)"}},
     {{1031, ControlKind::AutoCheckBox, "All Patterns"}}, {}},
    {"IDD_DP2SINGLE_DIALOG", "Select DP/2 Single Preset", 126, 109, false,
     {{1018, "Preset (0 - 99)"}, {1017, "Device ID (1 - 16)"}}, kDp2Buttons, kDp2Groups},
    {"IDD_DP2PBANK_DIALOG", "Select DP/2 Preset Bank", 126, 89, false, {{1017, "Device ID (1 - 16)"}},
     kDp2Buttons,
     kDp2Groups},
};
// clang-format on

const DialogControl* byId(const DialogTemplate& dialog, int id) {
    // The first match wins. Labels may share resources::kStaticId, which is why they are looked up
    // by text instead.
    const auto found = std::find_if(dialog.controls.begin(), dialog.controls.end(),
                                    [id](const DialogControl& control) { return control.id == id; });
    // The pointer refers into the template passed in, so it is valid as long as that template is.
    // A missing id gives null.
    return found == dialog.controls.end() ? nullptr : &*found;
}

const DialogControl* labelWithText(const DialogTemplate& dialog, const std::string& text) {
    // The kind is tested along with the text, so a button with the same wording is not taken for a
    // label.
    const auto found =
        std::find_if(dialog.controls.begin(), dialog.controls.end(),
                     [&](const DialogControl& c) { return c.kind == ControlKind::Label && c.text == text; });
    return found == dialog.controls.end() ? nullptr : &*found;
}

// Right and bottom are the first positions outside the rectangle: x 10 with width 20 gives 30. The
// comparisons below rely on that.
int right(const DialogRect& r) { return r.x + r.width; }
int bottom(const DialogRect& r) { return r.y + r.height; }
// The strict comparisons let rectangles touch. With a at x 0, width 10, and b at x 10, the test 10
// < 10 is false, so they do not overlap.
bool overlap(const DialogRect& a, const DialogRect& b) {
    return a.x < right(b) && b.x < right(a) && a.y < bottom(b) && b.y < bottom(a);
}
// Looks at the vertical extent alone, and partial overlap is enough. A label at y 10, height 8,
// and a field at y 12, height 12, share a row because 10 < 24 and 12 < 18.
bool sameRow(const DialogRect& a, const DialogRect& b) { return a.y < bottom(b) && b.y < bottom(a); }

// The radio groups as a window system forms them: a control marked `group` starts a new group.
std::vector<std::vector<int>> radioGroups(const DialogTemplate& dialog) {
    std::vector<std::vector<int>> groups;
    bool inRadioGroup = false;
    for (const DialogControl& control : dialog.controls) {
        // Tested before the kind, so a marked control of any kind ends the current group. With
        // marks on 1034 and 1038, the DP/2 buttons come out as {1034, 1035} and {1038, 1039,
        // 1040}.
        if (control.group) inRadioGroup = false;
        // An unmarked control of another kind is passed over without closing the group, so a label
        // between two radio buttons does not split them.
        if (control.kind != ControlKind::AutoRadioButton) continue;
        // The first radio button opens a group even if it carries no mark, so back() below has
        // something to refer to.
        if (!inRadioGroup) groups.emplace_back();
        inRadioGroup = true;
        groups.back().push_back(control.id);
    }
    return groups;
}

class RequestsDialogTemplate : public testing::TestWithParam<ExpectedDialog> {};

TEST_P(RequestsDialogTemplate, HasItsCaptionSizeFontAndFrame) {
    const ExpectedDialog& expected = GetParam();
    const DialogTemplate* dialog = resources::findDialogTemplate(expected.name);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->caption, expected.caption);
    EXPECT_EQ(dialog->width, expected.width);
    EXPECT_EQ(dialog->height, expected.height);
    // Font size and name are the same for all these dialogs, so they are fixed here and not
    // repeated in the table.
    EXPECT_EQ(dialog->fontPointSize, 8);
    EXPECT_EQ(dialog->fontName, "MS Sans Serif");
    EXPECT_EQ(dialog->systemMenu, expected.systemMenu);
}

TEST_P(RequestsDialogTemplate, CarriesItsLabelledFieldsAndButtons) {
    const ExpectedDialog& expected = GetParam();
    const DialogTemplate& dialog = *resources::findDialogTemplate(expected.name);
    std::size_t edits = 0;
    // The loop over the expected fields would not notice an extra edit control; this count does.
    for (const DialogControl& control : dialog.controls) edits += control.kind == ControlKind::Edit ? 1 : 0;
    EXPECT_EQ(edits, expected.fields.size());

    const DialogControl* above = nullptr;
    for (const LabelledField& field : expected.fields) {
        SCOPED_TRACE(field.id);
        // The edit is found by id and its label by text. Nothing in the template links them, so
        // the checks below do it by position: the label ends at or before the edit's left side and
        // shares its row.
        const DialogControl* edit = byId(dialog, field.id);
        const DialogControl* label = labelWithText(dialog, field.label);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(edit->kind, ControlKind::Edit);
        EXPECT_LE(right(label->rect), edit->rect.x);
        EXPECT_TRUE(sameRow(label->rect, edit->rect));
        // The first field has nothing above it. Each later one must start at or below the bottom
        // of the field before, which ties the table's order to the order on screen.
        if (above != nullptr) {
            EXPECT_LE(bottom(above->rect), edit->rect.y);
        }
        above = edit;
    }
    for (const Button& button : expected.buttons) {
        const DialogControl* control = byId(dialog, button.id);
        ASSERT_NE(control, nullptr) << button.id;
        EXPECT_EQ(control->kind, button.kind);
        EXPECT_EQ(control->text, button.text);
    }
    // Comparing the complete grouping also catches a radio button that the table does not list.
    EXPECT_EQ(radioGroups(dialog), expected.radioGroups);
}

TEST_P(RequestsDialogTemplate, OkAndCancelSideBySideAtTheBottom) {
    const DialogTemplate& dialog = *resources::findDialogTemplate(GetParam().name);
    // 1 and 2 are the standard Windows ids for OK and Cancel.
    const DialogControl* ok = byId(dialog, 1);
    const DialogControl* cancel = byId(dialog, 2);
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->kind, ControlKind::DefaultPushButton);
    EXPECT_EQ(ok->text, "OK");
    EXPECT_EQ(cancel->kind, ControlKind::PushButton);
    EXPECT_EQ(cancel->text, "Cancel");
    EXPECT_EQ(ok->rect.y, cancel->rect.y);
    EXPECT_LE(right(ok->rect), cancel->rect.x);
    for (const DialogControl& control : dialog.controls) {
        // Compares addresses, which works because byId returns pointers into this same list and
        // the loop takes its elements by reference. A loop by value would never match.
        if (&control == ok || &control == cancel) continue;
        // OK and Cancel share the same top, so measuring against OK keeps the other controls above
        // both.
        EXPECT_LE(bottom(control.rect), ok->rect.y) << control.text;
    }
}

TEST_P(RequestsDialogTemplate, ControlsStayInsideAndApart) {
    const DialogTemplate& dialog = *resources::findDialogTemplate(GetParam().name);
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const DialogControl& control = dialog.controls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " " << control.text);
        // Every control that is not a label needs an id of its own kind, because the shared static
        // id could not tell it apart from the labels.
        EXPECT_TRUE(control.kind == ControlKind::Label || control.id != resources::kStaticId);
        EXPECT_GT(control.rect.width, 0);
        EXPECT_GT(control.rect.height, 0);
        EXPECT_GE(control.rect.x, 0);
        EXPECT_GE(control.rect.y, 0);
        // A control may touch the right or bottom border, since these edges lie just outside its
        // rectangle.
        EXPECT_LE(right(control.rect), dialog.width);
        EXPECT_LE(bottom(control.rect), dialog.height);
        // Starting at i + 1 tests each pair once and keeps a control from being compared with
        // itself, which would always count as an overlap.
        for (std::size_t j = i + 1; j < dialog.controls.size(); ++j) {
            EXPECT_FALSE(overlap(control.rect, dialog.controls[j].rect)) << "overlaps control " << j;
        }
    }
}

// The dialog names serve as test name suffixes, which works because they are unique and contain
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dialogs, RequestsDialogTemplate, testing::ValuesIn(kDialogs),
                         [](const testing::TestParamInfo<ExpectedDialog>& info) { return info.param.name; });

}  // namespace
}  // namespace pelk
