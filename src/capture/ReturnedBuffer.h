#pragma once
// An input buffer the port hands back: its bytes join the capture, and the buffer goes back.

#include "capture/Capture.h"
#include "core/Messages.h"

namespace pelk {

// MM_MIM_LONGDATA (longError false) and MM_MIM_LONGERROR (true): counts the buffer back, captures
// its bytes while Running, hands it back, and closes the port when the last one returns while closing.
void onInputBufferReturned(const Capture& capture, WindowHandle window, LParam header, bool longError);

}  // namespace pelk
