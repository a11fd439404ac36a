#pragma once
// The orderly close chain of both ports and the MIDI Setup dialog.

#include "app/Messages.h"

#include <cstdint>

namespace pelk {

struct App;

enum class PortState : std::int32_t { Running = 0, Reconfiguring = 1, Quitting = 2 };

// State of the chain beyond portState.
struct LifecycleState {
    bool waitingForOutput = false;  // a close or MIDI Setup waits for the message in flight
};

void onCloseRequest(App& app, WindowHandle window);        // WM_CLOSE
void onMidiSetupCommand(App& app, WindowHandle window);    // 40024
void onInputClosed(App& app, WindowHandle window);         // MM_MIM_CLOSE
void onOutputClosed(App& app, WindowHandle window);        // MM_MOM_CLOSE
std::intptr_t showMidiSetupDialog(App& app, WindowHandle window);
// Called after every done notification: a chain that waits for the output goes on.
void resumeCloseChain(App& app, WindowHandle window);

}  // namespace pelk
