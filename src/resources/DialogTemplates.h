#pragma once
// The dialog templates of each subsystem, gathered by findDialogTemplate.

#include "resources/Resources.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace pelk::resources {

// The seven selection dialogs and the four template-editing dialogs of the requests.
std::span<const DialogTemplate> requestDialogTemplates();
// IDD_MIDIDEVICES_DIALOG.
const DialogTemplate& midiSetupDialogTemplate();

// The dialogs of requests that name none of the program's own: one row per field, with its label,
// an edit and a list of choices (ids counted from the firsts below, row by row).
inline constexpr std::size_t kMaxDialogFields = 8;
inline constexpr int kFieldLabelFirst = 1200;
inline constexpr int kFieldEditFirst = 1220;
inline constexpr int kFieldChoiceFirst = 1240;
std::span<const DialogTemplate> fieldDialogTemplates();
// The name of the dialog with that many rows; empty for none or more than kMaxDialogFields.
std::string_view fieldDialogName(std::size_t fields);

}  // namespace pelk::resources
