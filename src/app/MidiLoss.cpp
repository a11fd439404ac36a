#include "app/MidiLoss.h"

#include <algorithm>

#include "app/App.h"
#include "capture/DumpCompletion.h"
#include "capture/HeldBoxes.h"

namespace pelk {

namespace {

constexpr std::string_view kFallbackText = "The MIDI system went away.";
constexpr LParam kBothPorts = kMidiLostOutput | kMidiLostInput;
// WM_OFFER_CAPTURE's wParam after a box told the user the capture would be offered.
constexpr WParam kOfferPromised = 1;

// Reads the status from midiLost, so it must run before that field is cleared. The output side's
// lookup is used while an output handle is open, the input side's otherwise.
std::string lossText(App& app) {
    const AppState& state = app.state;
    char text[midi::kErrorTextCapacity] = {};
    const auto status = static_cast<midi::MidiStatus>(state.ports.midiLost);
    const midi::MidiStatus lookup = state.ports.midiOut != 0 ? app.midi.midiOutGetErrorText(status, text, sizeof text)
                                                       : app.midi.midiInGetErrorText(status, text, sizeof text);
    // The last byte is forced to zero so that building the string cannot run past the array,
    // whatever the lookup wrote.
    text[sizeof text - 1] = '\0';
    if (lookup != midi::MMSYSERR_NOERROR || text[0] == '\0') return std::string(kFallbackText);
    return text;
}

// "MIDI Out: <name>", "MIDI In: <name>" or both joined, and whether more than one port is named.
struct NamedPorts {
    std::string names;
    bool several = false;
};

// With both bits set the result reads "MIDI Out: A and MIDI In: B", and several makes the callers
// choose the plural verb.
NamedPorts namePorts(const PortsState& ports, LParam which) {
    const bool out = (which & kMidiLostOutput) != 0;
    const bool in = (which & kMidiLostInput) != 0;
    NamedPorts named;
    if (out) named.names = "MIDI Out: " + ports.outputName;
    if (out && in) named.names += " and ";
    if (in) named.names += "MIDI In: " + ports.inputName;
    named.several = out && in;
    return named;
}

// How the loss box that offers the capture ends.
constexpr std::string_view kOfferWords = "choose where to save them.";

// The loss box that offers the capture is up, or waits for a capture's save dialog to be answered.
bool lossBoxWaiting(const AppState& state) {
    return state.lossBoxOpen ||
           std::any_of(state.capture.heldBoxes.begin(), state.capture.heldBoxes.end(), [](const HeldBox& box) {
               return box.caption == kMidiLostCaption && box.text.ends_with(kOfferWords);
           });
}

}  // namespace

std::string portsGoneText(const App& app, LParam ports) {
    const NamedPorts named = namePorts(app.state.ports, ports != 0 ? ports : kBothPorts);
    return named.names + (named.several ? " are gone; Pelk reconnects when they return"
                                        : " is gone; Pelk reconnects when it returns");
}

std::string portsBackText(const App& app, LParam ports) {
    const NamedPorts named = namePorts(app.state.ports, ports != 0 ? ports : kBothPorts);
    return named.names + (named.several ? " are back" : " is back");
}

void onMidiLost(App& app, WindowHandle window, midi::MidiStatus status, LParam ports) {
    AppState& state = app.state;
    const LParam taken = ports != 0 ? ports : kBothPorts;
    // One port lost while the other is lost already joins the loss. The capture is offered once
    // its input is gone: while only the output is, it goes on.
    const bool first = state.ports.midiLost == 0;
    const LParam newly = first ? taken : taken & ~state.ports.lostPorts;
    if (newly == 0) return;
    if (first) state.ports.midiLost = status != 0 ? status : midi::MIDIERR_LOST;
    state.ports.lostPorts |= newly;
    state.ports.backPorts = first ? 0 : state.ports.backPorts & ~newly;
    showMidiLossOnStatusBar(app);
    if ((newly & kMidiLostInput) == 0) return;
    // The box already up offers this capture once it is answered; the status bar tells the rest.
    if (lossBoxWaiting(app.state)) return;
    const bool running = state.ports.portState == PortState::Running;
    const bool offer = running && state.capture.bytesReceived > kSmallestSavedCapture;
    if (offer) {
        const std::string text = lossText(app) + "\n\nThe " + std::to_string(state.capture.bytesReceived) +
                                 " bytes received so far are kept; " + std::string(kOfferWords);
        // A capture's save dialog that is open holds the box back until it is answered.
        app.state.lossBoxOpen = true;
        showWhenNoCaptureDialog(app.capture(), window, text, kMidiLostCaption, MB_OK | MB_ICONERROR);
        app.state.lossBoxOpen = false;
    }
    // The box promised the offer, even if the system is back by the time it was answered.
    if (state.ports.portState == PortState::Running) {
        app.windows.postMessage(window, WM_OFFER_CAPTURE, offer ? kOfferPromised : 0, 0);
    }
}

void onMidiBack(App& app, WindowHandle, LParam ports) {
    AppState& state = app.state;
    if (state.ports.midiLost == 0) return;
    const LParam back = state.ports.lostPorts & (ports != 0 ? ports : kBothPorts);
    if (back == 0) return;
    state.ports.lostPorts &= ~back;
    // The news names every port back since the loss began: two ports of one device may return
    // one after the other.
    ports = back | state.ports.backPorts;
    state.ports.backPorts = state.ports.lostPorts != 0 ? ports : 0;
    if (state.ports.lostPorts == 0) state.ports.midiLost = 0;
    if (state.statusBar == 0) return;
    app.windows.setStatusPartText(state.statusBar, kPortNewsPart, portsBackText(app, ports));
}

bool transmissionCutByLoss(const App& app) {
    const AppState& state = app.state;
    const auto& transmit = state.transmit;
    if (!outputGone(state.ports) || transmit.loadedFile.data == nullptr || transmit.bytesSent <= 0) return false;
    const bool damaged = state.ports.output.header && (state.ports.output.header->dwFlags & midi::MHDR_DAMAGED) != 0;
    return damaged || transmit.bytesSent < transmit.loadedFile.size;
}

void reportTransmissionCut(App& app, WindowHandle window, std::int32_t handedOver, std::int32_t size) {
    const std::string text = lossText(app) + "\n\nThe transmission stopped after " + std::to_string(handedOver) +
                             " of " + std::to_string(size) + " bytes were handed over.";
    showWhenNoCaptureDialog(app.capture(), window, text, kMidiLostCaption, MB_OK | MB_ICONERROR);
}

std::string midiLossSummary(App& app) {
    if (app.state.ports.midiLost == 0) return {};
    std::string text = lossText(app);
    // "Device lost. Check it." becomes "Device lost"; a text with neither full stop nor line break
    // stays whole.
    const std::size_t end = text.find_first_of(".\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

void showMidiLossOnStatusBar(App& app) {
    if (app.state.statusBar == 0 || app.state.ports.midiLost == 0) return;
    app.windows.setStatusPartText(app.state.statusBar, kPortNewsPart, portsGoneText(app, app.state.ports.lostPorts));
}

void clearPortNews(App& app) {
    if (app.state.statusBar == 0) return;
    app.windows.setStatusPartText(app.state.statusBar, kPortNewsPart, "");
}

void offerCaptureAfterDeviceLoss(App& app, WindowHandle window, WParam wParam) {
    AppState& state = app.state;
    if (state.ports.portState != PortState::Running) return;
    if (state.ports.midiLost == 0 && wParam != kOfferPromised) return;
    // A capture being asked about already is saved or discarded by that question.
    if (!state.capture.held) completeCapture(app.capture(), window);
    showMidiLossOnStatusBar(app);
}

}  // namespace pelk
