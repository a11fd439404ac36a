#include "capture/ReceiveChain.h"
#include "app/App.h"
#include "app/StatusBar.h"
// STUB: replaced by the capture work.
namespace pelk {
bool resetReceiveChain(App& app) { app.state.bytesReceived = 0; app.state.expectedBytes = 0; resetStatusText(app); return true; }
bool freeReceiveChain(App&) { return true; }
void storeReceivedBytes(App&, const midi::MidiHeader&) {}
void extendReceiveChain(App&) {}
}  // namespace pelk
