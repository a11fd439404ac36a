// The MIDI Setup dialog template agrees with the procedure that drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/MidiSetup.h"
#include "resources/DialogTemplates.h"
#include "resources/Resources.h"

namespace pelk {
namespace {

using resources::ControlKind;
using resources::DialogControl;
using resources::DialogTemplate;

// Checks the MIDI Setup dialog template as data, without opening a window: its registration, its
// geometry, the kinds of its controls and the layout of the buffer size buttons. The tests match
// the ids in the template against the constants its procedure uses. A control is looked up here by
// a linear search; the pointer refers into the template's own list, and null means that no control
// has that id, so a caller has to rule that out before reading through it.
const DialogControl* findControl(const DialogTemplate& dialog, int id) {
    const auto found = std::find_if(dialog.controls.begin(), dialog.controls.end(),
                                    [id](const DialogControl& control) { return control.id == id; });
    return found == dialog.controls.end() ? nullptr : &*found;
}

TEST(MidiSetupTemplate, IsFoundByNameAmongAllTemplates) {
    const DialogTemplate* dialog = resources::findDialogTemplate(kMidiSetupDialogName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog, &resources::midiSetupDialogTemplate());
    // Pointers are counted, so this also catches the template being listed twice, which the lookup
    // by name would not reveal.
    EXPECT_EQ(
        std::count(resources::allDialogTemplates().begin(), resources::allDialogTemplates().end(), dialog),
        1);
    EXPECT_EQ(dialog->caption, "MIDI I/O Control");
    EXPECT_FALSE(dialog->systemMenu);
    EXPECT_TRUE(dialog->centred);
    EXPECT_TRUE(dialog->systemModal);
}

TEST(MidiSetupTemplate, EveryControlLiesInsideTheDialogAndNumberedOnesAreUnique) {
    const DialogTemplate& dialog = resources::midiSetupDialogTemplate();
    std::set<int> ids;
    for (const DialogControl& control : dialog.controls) {
        SCOPED_TRACE(control.text);
        EXPECT_GE(control.rect.x, 0);
        EXPECT_GE(control.rect.y, 0);
        EXPECT_LE(control.rect.x + control.rect.width, dialog.width);
        EXPECT_LE(control.rect.y + control.rect.height, dialog.height);
        // Labels share kStaticId, so they are left out of the uniqueness check; a control of
        // another kind with that id could not be told apart.
        if (control.id == resources::kStaticId) {
            EXPECT_EQ(control.kind, ControlKind::Label);
            continue;
        }
        // insert reports false in `second` when the id is already in the set.
        EXPECT_TRUE(ids.insert(control.id).second) << control.id;
    }
}

TEST(MidiSetupTemplate, ControlsTheProcedureUsesHaveTheirKinds) {
    const DialogTemplate& dialog = resources::midiSetupDialogTemplate();
    // Ids 1 and 2 are the Win32 IDOK and IDCANCEL.
    const std::pair<int, ControlKind> expected[] = {
        {kSetupInDeviceList, ControlKind::DropDownList},
        {kSetupOutDeviceList, ControlKind::DropDownList},
        {kSetupBufferCount, ControlKind::Edit},
        {kSetupSpeedSlider, ControlKind::Trackbar},
        {1, ControlKind::DefaultPushButton},
        {2, ControlKind::PushButton},
    };
    for (const auto& [id, kind] : expected) {
        const DialogControl* control = findControl(dialog, id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_EQ(control->kind, kind) << id;
    }
    // The loop above has already asserted that the slider exists, so this result is not null.
    EXPECT_TRUE(findControl(dialog, kSetupSpeedSlider)->ticks);
}

TEST(MidiSetupTemplate, SizeButtonsAreOneRadioGroupWhoseTextsNameTheirSizes) {
    const DialogTemplate& dialog = resources::midiSetupDialogTemplate();
    const auto first =
        std::find_if(dialog.controls.begin(), dialog.controls.end(),
                     [](const DialogControl& c) { return c.id == kBufferSizeButtons.front().id; });
    ASSERT_NE(first, dialog.controls.end());
    ASSERT_TRUE(first->group);
    // The six buttons and the control after them, which ends the group, are read below.
    ASSERT_GT(static_cast<std::size_t>(dialog.controls.end() - first), kBufferSizeButtons.size());
    for (std::size_t i = 0; i < kBufferSizeButtons.size(); ++i) {
        const DialogControl& control = first[static_cast<std::ptrdiff_t>(i)];
        SCOPED_TRACE(control.text);
        EXPECT_EQ(control.id, kBufferSizeButtons[i].id);
        EXPECT_EQ(control.kind, ControlKind::AutoRadioButton);
        // In a Win32 dialog a group runs from a control with this flag up to the next one that has
        // it, so a second flag among the buttons would split them into two sets, each with its own
        // selection.
        EXPECT_EQ(control.group, i == 0);
        const std::uint32_t bytes = kBufferSizeButtons[i].bytes;
        // Sizes from 1024 up are written in whole K, so 1024 reads 1K, while 512 would stay 512.
        const std::string text = bytes >= 1024 ? std::to_string(bytes / 1024) + "K" : std::to_string(bytes);
        EXPECT_EQ(control.text, text);
    }
    const DialogControl& after = first[static_cast<std::ptrdiff_t>(kBufferSizeButtons.size())];
    EXPECT_TRUE(after.group) << "the group ends with the sixth button";
    EXPECT_NE(after.kind, ControlKind::AutoRadioButton);
}

}  // namespace
}  // namespace pelk
