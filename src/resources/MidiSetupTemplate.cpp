#include "resources/DialogTemplates.h"
// STUB: replaced by the port lifecycle work.
namespace pelk::resources {
const DialogTemplate& midiSetupDialogTemplate() {
    static const DialogTemplate dialog{.name = "IDD_MIDIDEVICES_DIALOG", .caption = "MIDI I/O Control", .width = 129, .height = 193, .fontPointSize = 8, .fontName = "MS Sans Serif", .systemMenu = false, .centred = true, .systemModal = true, .controls = {}};
    return dialog;
}
}  // namespace pelk::resources
