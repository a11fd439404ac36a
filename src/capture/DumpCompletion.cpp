#include "capture/DumpCompletion.h"
#include "app/App.h"
// STUB: replaced by the capture work.
namespace pelk {
void completeOrExtendCapture(App&, WindowHandle) {}
bool saveReceiveChain(App&, WindowHandle) { return false; }
void onSaveReceiveBuffer(App&, WindowHandle) {}
void onClearReceiveBuffer(App&, WindowHandle) {}
void onSaveModeCommand(App&, MenuHandle, unsigned) {}
}  // namespace pelk
