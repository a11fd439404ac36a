#include "capture/CaptureAfterLoss.h"

#include "app/App.h"
#include "app/StatusBar.h"
#include "capture/DumpCompletion.h"
#include "midi/MidiLoss.h"

namespace pelk {

void offerCaptureAfterDeviceLoss(App& app, WindowHandle window) {
    AppState& state = app.state;
    if (state.lifecycle.midiLost == 0 || state.portState != PortState::Running) return;
    // A capture being asked about already is saved or discarded by that question.
    if (!state.capture.held) completeCapture(app, window);
    showMidiLossOnStatusBar(app);
}

}  // namespace pelk
