#include "midi/PortLifecycle.h"
#include "app/App.h"
// STUB: replaced by the port lifecycle work.
namespace pelk {
void onCloseRequest(App& app, WindowHandle) { saveSettings(app); app.windows.postQuitMessage(0); }
void onMidiSetupCommand(App&, WindowHandle) {}
void onInputClosed(App&, WindowHandle) {}
void onOutputClosed(App&, WindowHandle) {}
std::intptr_t showMidiSetupDialog(App&, WindowHandle) { return 1; }
void resumeCloseChain(App&, WindowHandle) {}
}  // namespace pelk
