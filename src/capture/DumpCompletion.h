#pragma once
// The end-of-dump test, saving the capture, and the capture commands of the first menu.

#include "app/Messages.h"

#include <cstdint>

namespace pelk {

struct App;

enum class SaveMode : std::int32_t { AtEndOfDump = 0, OnMenuCommand = 1 };

struct CaptureState {
    bool saveDialogOpen = false;     // no save dialog opens over another
    bool completionPending = false;  // a completion met while the dialog was open
};

// After a buffer was stored and handed back: completes the capture or extends the chain.
void completeOrExtendCapture(App& app, WindowHandle window);
bool saveReceiveChain(App& app, WindowHandle window);
void onSaveReceiveBuffer(App& app, WindowHandle window);   // 40008
void onClearReceiveBuffer(App& app, WindowHandle window);  // 40050
void onSaveModeCommand(App& app, MenuHandle menu, unsigned command);  // 40051, 40052

}  // namespace pelk
