#pragma once
// Boxes that a notification brings by itself (a loss of received data, the memory running out,
// the MIDI system gone): while a save dialog or a question of the capture is open they wait, and
// are shown in turn once it is answered, so that none covers the dialog or takes what is typed.

#include "capture/Capture.h"

#include <string>
#include <string_view>

namespace pelk {

// Shows the box now, or once no dialog of the capture is open.
void showWhenNoCaptureDialog(const Capture& capture, WindowHandle owner, std::string text, std::string_view caption,
                             unsigned type);
// Shows the boxes that waited, oldest first, when no dialog of the capture is open.
void showHeldBoxes(const Capture& capture);

}  // namespace pelk
