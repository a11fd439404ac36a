#include "requests/Catalogue.h"
#include "app/App.h"
// STUB: replaced by the requests work.
namespace pelk {
bool isDumpRequestCommand(unsigned) { return false; }
void sendDumpRequest(App&, WindowHandle, unsigned) {}
}  // namespace pelk
