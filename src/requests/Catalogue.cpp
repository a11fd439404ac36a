#include "requests/Catalogue.h"
#include "app/App.h"
// STUB: replaced by the requests work.
namespace pelk {
std::span<const RequestRowInfo> requestRows() { return {}; }
const RequestRowInfo* findRequestRow(unsigned) { return nullptr; }
bool isDumpRequestCommand(unsigned) { return false; }
void sendDumpRequest(App&, WindowHandle, unsigned) {}
}  // namespace pelk
