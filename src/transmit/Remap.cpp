#include "transmit/Remap.h"
#include "app/App.h"
// STUB: replaced by the transmission work.
namespace pelk {
void onRemapCommand(App&, MenuHandle, unsigned) {}
bool remapLoadedFile(App&, WindowHandle) { return true; }
}  // namespace pelk
