#pragma once
// What was captured when the MIDI system went away is offered for saving, whatever the save mode.

#include "core/Messages.h"

namespace pelk {

struct App;

// WM_OFFER_CAPTURE: after the loss of the MIDI system, the running capture ends where it stands
// and is offered for saving like a completed dump, whatever the save mode (a cancelled dialog
// asks before anything is discarded). The status bar goes on telling of the loss.
void offerCaptureAfterDeviceLoss(App& app, WindowHandle window);

}  // namespace pelk
