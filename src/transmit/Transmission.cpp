#include "transmit/Transmission.h"
#include "app/App.h"
// STUB: replaced by the transmission work.
namespace pelk {
void onTransmitCommand(App&, WindowHandle) {}
void startTransmission(App&, WindowHandle) {}
void onOutputDone(App& app, WindowHandle) {
    if (app.state.output.header && app.state.midiOut) app.midi.midiOutUnprepareHeader(app.state.midiOut, *app.state.output.header);
}
}  // namespace pelk
