#pragma once
// The dialog templates of each subsystem, gathered by findDialogTemplate.

#include "resources/Resources.h"

#include <span>

namespace pelk::resources {

// The seven selection dialogs and the four template-editing dialogs of the requests.
std::span<const DialogTemplate> requestDialogTemplates();
// IDD_MIDIDEVICES_DIALOG.
const DialogTemplate& midiSetupDialogTemplate();

}  // namespace pelk::resources
