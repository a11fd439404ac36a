#include "app/MidiLoss.h"

#include "app/App.h"
#include "capture/DumpCompletion.h"

namespace pelk {

namespace {

constexpr std::string_view kFallbackText = "The MIDI system went away.";

std::string lossText(App& app) {
    const AppState& state = app.state;
    char text[midi::kErrorTextCapacity] = {};
    const auto status = static_cast<midi::MidiStatus>(state.ports.midiLost);
    const midi::MidiStatus lookup = state.ports.midiOut != 0 ? app.midi.midiOutGetErrorText(status, text, sizeof text)
                                                       : app.midi.midiInGetErrorText(status, text, sizeof text);
    text[sizeof text - 1] = '\0';
    if (lookup != midi::MMSYSERR_NOERROR || text[0] == '\0') return std::string(kFallbackText);
    return text;
}

}  // namespace

void onMidiLost(App& app, WindowHandle window, midi::MidiStatus status) {
    AppState& state = app.state;
    if (state.ports.midiLost != 0) return;
    state.ports.midiLost = status != 0 ? status : midi::MIDIERR_LOST;
    showMidiLossOnStatusBar(app);
    const bool offer =
        state.ports.portState == PortState::Running && state.capture.bytesReceived > kSmallestSavedCapture;
    std::string text = lossText(app);
    if (offer) {
        text += "\n\nThe " + std::to_string(state.capture.bytesReceived) +
                " bytes received so far are kept; choose where to save them.";
    }
    app.windows.messageBox(window, text, kMidiLostCaption, MB_OK | MB_ICONERROR);
    if (state.ports.portState == PortState::Running) app.windows.postMessage(window, WM_OFFER_CAPTURE, 0, 0);
}

std::string midiLossSummary(App& app) {
    if (app.state.ports.midiLost == 0) return {};
    std::string text = lossText(app);
    const std::size_t end = text.find_first_of(".\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

void showMidiLossOnStatusBar(App& app) {
    if (app.state.statusBar == 0 || app.state.ports.midiLost == 0) return;
    app.windows.setWindowText(app.state.statusBar, midiLossSummary(app));
}

void offerCaptureAfterDeviceLoss(App& app, WindowHandle window) {
    AppState& state = app.state;
    if (state.ports.midiLost == 0 || state.ports.portState != PortState::Running) return;
    // A capture being asked about already is saved or discarded by that question.
    if (!state.capture.held) completeCapture(app.capture(), window);
    showMidiLossOnStatusBar(app);
}

}  // namespace pelk
