#pragma once
// The input port and its pool of input buffers.

#include "app/Messages.h"
#include "midi/MidiInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelk {

struct App;

// One input buffer: its header and its bytes, both fixed in memory while the driver holds them.
struct InputBufferNode {
    std::unique_ptr<midi::MidiHeader> header;
    std::unique_ptr<std::uint8_t[]> data;
};

struct InputBufferPool {
    std::vector<InputBufferNode> nodes;  // nodes[0] is the first node
};

// 0 when the port is open and its pool queued; the interface's status, or 1 when the pool failed.
int openInputPort(App& app, WindowHandle window);
bool buildInputBufferPool(App& app, WindowHandle window);
bool requeueInputBuffer(App& app, WindowHandle window, midi::MidiHeader& header);
int closeInputPort(App& app, WindowHandle window);
void freeInputBufferPool(App& app);
// MM_MIM_LONGDATA (longError false) and MM_MIM_LONGERROR (true).
void onInputBufferReturned(App& app, WindowHandle window, LParam header, bool longError);

}  // namespace pelk
