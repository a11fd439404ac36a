#pragma once
// Raw .syx files: loading one into the LoadedFile.

#include "core/Messages.h"
#include "transmit/Transmit.h"

namespace pelk {

// Shows the open dialog and loads the chosen file; true only when a file starting with 0xF0 is
// now held. Any file held before the call has been released, whatever the outcome.
bool loadSyxFile(const Transmit& transmit, WindowHandle owner);
// Releases the LoadedFile when one is held.
void releaseLoadedFile(TransmitState& state);
}  // namespace pelk
