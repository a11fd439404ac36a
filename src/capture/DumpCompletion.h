#pragma once
// The end-of-dump test, saving the capture, and the capture commands of the first menu.

#include "app/Messages.h"

#include <cstdint>

namespace pelk {

struct App;

enum class SaveMode : std::int32_t { AtEndOfDump = 0, OnMenuCommand = 1 };

struct CaptureState {
    // A save dialog (or a box between two of them) is open: no second one opens over it, and a
    // dump that completes meanwhile is written with the capture being saved.
    bool saveDialogOpen = false;
    // The user has been told that this capture lost bytes (told once per capture).
    bool lossReported = false;
};

// A capture of this many bytes or fewer is dropped without a save dialog.
inline constexpr std::int32_t kSmallestSavedCapture = 8;

// True when the bytes just stored end a dump: AtEndOfDump, the last stored byte is 0xF7, and no
// reply size is armed or bytesReceived has reached it.
bool dumpIsComplete(const App& app);
// After a buffer was stored and handed back: completes the capture (saving it when it holds more
// than 8 bytes, then emptying the chain) or extends the chain; shows the count either way.
void completeOrExtendCapture(App& app, WindowHandle window);
// Runs the save dialog and writes the chain to the chosen file, offering the dialog again after a
// file that could not be created or written; true when saved, false when the user cancelled.
bool saveReceiveChain(App& app, WindowHandle window);
// 40008: saves the capture (or says it is empty), then empties the chain.
void onSaveReceiveBuffer(App& app, WindowHandle window);
// 40050: throws the capture away and disarms the reply size.
void onClearReceiveBuffer(App& app, WindowHandle window);
// 40051 and 40052: the save mode with its check marks and the gray state of 40008.
void onSaveModeCommand(App& app, MenuHandle menu, unsigned command);

}  // namespace pelk
