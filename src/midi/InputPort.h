#pragma once
// The input port and its pool of input buffers.

#include "core/Messages.h"
#include "core/MidiInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelk {

struct App;

// One input buffer: its header and its bytes. Both live in blocks of their own, so they stay in
// place while the driver holds them, however the pool's list of nodes grows.
struct InputBufferNode {
    std::unique_ptr<midi::MidiHeader> header;
    std::unique_ptr<std::uint8_t[]> data;
};

struct InputBufferPool {
    std::vector<InputBufferNode> nodes;  // nodes[0] is the first node

    // True while the pool holds at least one buffer.
    bool built() const { return !nodes.empty() && nodes.front().header != nullptr; }
};

// Opens input device inDevice, names it in the client text and builds the pool. 0 when the port
// is open and its whole pool queued; the interface's status when the open failed; 1 when the pool
// could not be built. Input is not started.
int openInputPort(App& app, WindowHandle window);
// Builds inputBufferCount buffers of inputBufferSize bytes, preparing and queueing each one; true
// when every node was built. Nodes built before a failure stay in the pool.
bool buildInputBufferPool(App& app, WindowHandle window);
// Hands a returned buffer back to the port; true when it is queued again. On failure the input is
// reset, portState becomes Quitting and the error is shown.
bool requeueInputBuffer(App& app, WindowHandle window, midi::MidiHeader& header);
// Resets and closes the port when it is open; 0, or the status of the step that failed (shown).
int closeInputPort(App& app, WindowHandle window);
// Releases every buffer of the pool; the port must hold none of them.
void freeInputBufferPool(App& app);
// MM_MIM_LONGDATA (longError false) and MM_MIM_LONGERROR (true): counts the buffer back, captures
// its bytes while Running, hands it back, and closes the port when the last one returns while closing.
void onInputBufferReturned(App& app, WindowHandle window, LParam header, bool longError);

}  // namespace pelk
