#pragma once
// The input port and its pool of input buffers.

#include "midi/Ports.h"

#include <cstdint>

namespace pelk {

// Opens input device `device`, the pool not yet built; status 0 when the port is open, else the
// interface's status (shown).
OpenedPort openInput(const Ports& ports, WindowHandle window, std::int16_t device);
// Builds count buffers of size bytes, preparing and queueing each one; true when every node was
// built. Nodes built before a failure stay in the pool.
bool buildInputBufferPool(const Ports& ports, WindowHandle window, std::uint32_t size, std::int32_t count);
// Hands a returned buffer back to the port; true when it is queued again. On failure the input is
// reset, portState becomes Quitting and the error is shown.
bool requeueInputBuffer(const Ports& ports, WindowHandle window, midi::MidiHeader& header);
// requeueInputBuffer in its two halves, for a caller with something to do between them: the hand
// back, with the interface's status of the failed step, and what follows its failure.
midi::MidiStatus handBackInputBuffer(const Ports& ports, midi::MidiHeader& header);
void quitAfterFailedRequeue(const Ports& ports, WindowHandle window, midi::MidiStatus status);
// Resets and closes the port when it is open; 0, or the status of the step that failed (shown).
int closeInputPort(const Ports& ports, WindowHandle window);
// Releases every buffer of the pool; the port must hold none of them.
void freeInputBufferPool(const Ports& ports);
}  // namespace pelk
