#pragma once
// Files reached the desktop's way: handed over from outside (a drop, another start of the
// program), the recent files at the foot of the Transmit File menu, and the message views.

#include "core/Messages.h"

#include <cstddef>
#include <string_view>

namespace pelk {

struct App;

// Puts the recent files at the foot of the Transmit File menu.
void showRecentFiles(App& app);
// Puts path first among the recent files, stores the list and shows it.
void noteRecentFile(App& app, std::string_view path);
// WM_FILES_HANDED: one file is shown in a message view whose button sends it as after the open
// dialog (with kHandOverSend in how: sent at once); several are refused with a box. 1 when the
// file was shown (or started on its way), kHandOverClosing without a box while the window closes,
// 0 otherwise.
LResult onFilesHanded(App& app, WindowHandle window, WParam handOver, LParam how);
// A recent file's command: sends the file, or takes it off the list with a box when it has gone.
void onRecentFileCommand(App& app, WindowHandle window, std::size_t index);
// View SysEx File: asks for a file and opens a view of its messages.
void onViewSysExFile(App& app, WindowHandle window);
// View Receive Buffer: opens a view of the capture that keeps up with it.
void onViewReceiveBuffer(App& app, WindowHandle window);
// Offers View Receive Buffer exactly while bytes have been received (offered).
void offerReceiveView(App& app, bool offered);

}  // namespace pelk
