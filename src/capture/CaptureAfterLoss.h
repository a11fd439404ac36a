#pragma once
// What was captured when the MIDI system went away is offered for saving, whatever the save mode.

#include "app/Messages.h"

namespace pelk {

struct App;

// WM_OFFER_CAPTURE: after the loss of the MIDI system, runs the save dialog for a capture of
// more than 8 bytes (unless a save dialog is open already, which saves it); a saved capture
// empties the chain, a cancelled one is kept. The status bar goes on telling of the loss.
void offerCaptureAfterDeviceLoss(App& app, WindowHandle window);

}  // namespace pelk
