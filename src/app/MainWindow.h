#pragma once
// The entry point's steps, the main window procedure, painting and the About box.

#include "app/Messages.h"

namespace pelk {

struct App;

inline constexpr unsigned kCommandTransmit = 40006;
inline constexpr unsigned kCommandSaveReceiveBuffer = 40008;
inline constexpr unsigned kCommandRemapOn = 40009;
inline constexpr unsigned kCommandRemapOff = 40010;
inline constexpr unsigned kCommandMidiSetup = 40024;
inline constexpr unsigned kCommandMidiReset = 40025;
inline constexpr unsigned kCommandAbout = 40026;
inline constexpr unsigned kCommandClearReceiveBuffer = 40050;
inline constexpr unsigned kCommandSaveAtEndOfDump = 40051;
inline constexpr unsigned kCommandSaveOnMenuCommand = 40052;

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
