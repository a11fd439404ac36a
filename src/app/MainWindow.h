#pragma once
// The entry point's steps, the main window procedure, painting and the About box.

#include "core/Commands.h"
#include "core/Messages.h"

namespace pelk {

struct App;


// Registers the class, creates the main window (running the start-up sequence), shows it and
// runs the message loop; returns the quit message's exit code, or 0 when start-up failed.
int winMain(App& app, int showCommand);
LResult mainWindowProc(App& app, WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// The start-up sequence of WM_CREATE; false when it ended the program.
bool runStartUp(App& app, WindowHandle window);
// Offers a message to the accelerator table; true when it became a command.
bool translateAccelerator(App& app, WindowHandle window, const Message& message);
void paintClientText(App& app, WindowHandle window);
void showAboutBox(App& app, WindowHandle window);

}  // namespace pelk
