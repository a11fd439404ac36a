/*
 * Builds, at compile time, one dialog for each row count from 1 to 8, all from the same row
 * layout. rows lays out the controls, fieldsDialog wraps them in a named template, and
 * fieldDialogName maps a row count to the name under which that template is found.
 */
#include "resources/DialogTemplates.h"

#include <array>
#include <string>

namespace pelk::resources {

namespace {

// Each row: the field's label, then its edit (a number) and its list (a choice); the one the field
// does not use is disabled.
constexpr int kRowHeight = 18;
constexpr int kTop = 8;
constexpr int kWidth = 246;

constexpr DialogControl control(ControlKind kind, int id, DialogRect rect, std::string_view text = {}) {
    DialogControl made;
    made.kind = kind;
    made.id = id;
    made.text = text;
    made.rect = rect;
    return made;
}

// Row 0 is at 8 and row 2 at 44. Passing the row count itself gives the first free line below the
// last row.
constexpr int rowY(std::size_t row) { return kTop + kRowHeight * static_cast<int>(row); }

// Three controls for each row and two buttons: two rows make 8 controls.
template <std::size_t Rows>
constexpr std::array<DialogControl, Rows * 3 + 2> rows() {
    std::array<DialogControl, Rows * 3 + 2> controls{};
    for (std::size_t row = 0; row < Rows; ++row) {
        const int y = rowY(row);
        const int offset = static_cast<int>(row);
        // The label sits 2 units below the top of its edit, the offset by which fieldLabel pairs
        // the two.
        controls[row * 3] = control(ControlKind::Label, kFieldLabelFirst + offset, {6, y + 2, 116, 8});
        controls[row * 3 + 1] = control(ControlKind::Edit, kFieldEditFirst + offset, {124, y, 40, 12});
        controls[row * 3 + 2] = control(ControlKind::DropDownList, kFieldChoiceFirst + offset, {168, y, 72, 60});
    }
    // For three rows the buttons start at 66 and end at 80, inside the height of 86 that
    // fieldsDialog sets.
    const int buttons = rowY(Rows) + 4;
    // Ids 1 and 2 are the Windows IDOK and IDCANCEL.
    controls[Rows * 3] = control(ControlKind::DefaultPushButton, 1, {kWidth / 2 - 52, buttons, 48, 14}, "OK");
    controls[Rows * 3 + 1] = control(ControlKind::PushButton, 2, {kWidth / 2 + 4, buttons, 48, 14}, "Cancel");
    return controls;
}

// Named constants, because the templates hold spans over these arrays and need them to outlive the
// call.
constexpr auto kRows1 = rows<1>();
constexpr auto kRows2 = rows<2>();
constexpr auto kRows3 = rows<3>();
constexpr auto kRows4 = rows<4>();
constexpr auto kRows5 = rows<5>();
constexpr auto kRows6 = rows<6>();
constexpr auto kRows7 = rows<7>();
constexpr auto kRows8 = rows<8>();

// Raising kMaxDialogFields needs another name here as well as another array and template; a
// missing name would be an empty view.
constexpr std::array<std::string_view, kMaxDialogFields> kNames = {
    "IDD_FIELDS1_DIALOG", "IDD_FIELDS2_DIALOG", "IDD_FIELDS3_DIALOG", "IDD_FIELDS4_DIALOG",
    "IDD_FIELDS5_DIALOG", "IDD_FIELDS6_DIALOG", "IDD_FIELDS7_DIALOG", "IDD_FIELDS8_DIALOG",
};

constexpr DialogTemplate fieldsDialog(std::size_t rowCount, std::span<const DialogControl> controls) {
    DialogTemplate made;
    made.name = kNames[rowCount - 1];
    made.caption = "Request";
    made.width = kWidth;
    made.height = rowY(rowCount) + 24;
    made.controls = controls;
    return made;
}

constexpr DialogTemplate kTemplates[] = {
    fieldsDialog(1, kRows1), fieldsDialog(2, kRows2), fieldsDialog(3, kRows3), fieldsDialog(4, kRows4),
    fieldsDialog(5, kRows5), fieldsDialog(6, kRows6), fieldsDialog(7, kRows7), fieldsDialog(8, kRows8),
};

}  // namespace

std::span<const DialogTemplate> fieldDialogTemplates() { return kTemplates; }

// The zero check also keeps fields - 1 from wrapping around to a huge index.
std::string_view fieldDialogName(std::size_t fields) {
    if (fields == 0 || fields > kMaxDialogFields) return {};
    return kNames[fields - 1];
}

}  // namespace pelk::resources
