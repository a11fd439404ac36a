#include "capture/CaptureAfterLoss.h"

#include "app/App.h"
#include "app/StatusBar.h"
#include "capture/DumpCompletion.h"
#include "capture/ReceiveChain.h"
#include "midi/MidiLoss.h"

namespace pelk {

void offerCaptureAfterDeviceLoss(App& app, WindowHandle window) {
    AppState& state = app.state;
    if (state.lifecycle.midiLost == 0 || state.portState != PortState::Running) return;
    if (state.capture.saveDialogOpen || state.bytesReceived <= kSmallestSavedCapture) return;
    if (saveReceiveChain(app, window)) {
        freeReceiveChain(app);
        resetReceiveChain(app);
        showReceivedCount(app);
    }
    showMidiLossOnStatusBar(app);
}

}  // namespace pelk
