#pragma once
// The dump-request catalogue and the request procedure that every row follows.

#include "app/Messages.h"

namespace pelk {

struct App;

// True for the 53 command numbers of the Dump Request menu.
bool isDumpRequestCommand(unsigned command);
// Runs the request procedure of the command's row: clearing step, dialog, patch, send, arm.
void sendDumpRequest(App& app, WindowHandle owner, unsigned command);

}  // namespace pelk
