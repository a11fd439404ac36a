#include "app/PortLifecycle.h"

#include "app/App.h"
#include "app/MidiLoss.h"
#include "app/MidiSetup.h"
#include "app/StatusBar.h"
#include "capture/DumpCompletion.h"
#include "capture/ReceiveChain.h"
#include "midi/InputPort.h"
#include "midi/OutputPort.h"
#include "transmit/SyxFile.h"
#include "transmit/Transmission.h"

namespace pelk {

namespace {

void endAfterFailedReopen(App& app, WindowHandle window) {
    app.windows.destroyWindow(window);
    app.windows.postQuitMessage(0);
}

// Closes the output port, or waits for the message in flight to be reported done first: the
// port still holds the header and its bytes until then.
void closeOutputWhenIdle(App& app, WindowHandle window) {
    AppState& state = app.state;
    if (state.ports.output.inFlight) {
        state.lifecycle.waitingForOutput = true;
        return;
    }
    state.lifecycle.waitingForOutput = false;
    if (state.ports.midiOut == 0) {
        onOutputClosed(app, window);
        return;
    }
    const midi::MidiStatus status = app.midi.midiOutClose(state.ports.midiOut);
    if (status == midi::MMSYSERR_NOERROR) return;
    // No close notification will come; the port holds nothing of ours, so the chain goes on.
    showMidiError(app.ports(), window, status, MidiDirection::Output);
    onOutputClosed(app, window);
}

// Starts the chain: every buffer the input port holds comes back and is counted down; a port
// that holds none is closed at once.
void startCloseChain(App& app, WindowHandle window, PortState target) {
    AppState& state = app.state;
    if (state.ports.midiIn != 0 && state.ports.inputBuffersQueued > 0) {
        app.midi.midiInReset(state.ports.midiIn);
        state.ports.portState = target;
        return;
    }
    state.ports.portState = target;
    if (state.ports.midiIn != 0) {
        closeInputPort(app.ports(), window);
        return;
    }
    onInputClosed(app, window);
}

// A chain that stopped because the input could not be closed is tried again.
void retryStalledInput(App& app, WindowHandle window) {
    AppState& state = app.state;
    if (state.ports.midiIn == 0) return;
    if (state.ports.inputBuffersQueued > 0) {
        app.midi.midiInReset(state.ports.midiIn);
        return;
    }
    closeInputPort(app.ports(), window);
}

// MIDI Setup, then both ports open on the devices chosen; a stored device that is gone brings
// MIDI Setup back, and Cancel then ends the program.
void reopenPorts(App& app, WindowHandle window) {
    AppState& state = app.state;
    showMidiSetupDialog(app, window);
    const bool settled = state.ports.portState == PortState::Quitting || settleStoredDevices(app, window);
    if (state.ports.portState == PortState::Quitting) {
        // The window was asked to close while the dialog was open.
        saveSettings(app);
        app.windows.postQuitMessage(0);
        return;
    }
    if (!settled) {
        endAfterFailedReopen(app, window);
        return;
    }
    state.ports.portState = PortState::Running;
    state.ports.midiLost = 0;
    state.ports.lostPorts = 0;
    state.ports.backPorts = 0;
    clearPortNews(app);
    if (openOutputPort(app, window) != 0) {
        endAfterFailedReopen(app, window);
        return;
    }
    if (openInputPort(app, window) != 0) {
        endAfterFailedReopen(app, window);
        return;
    }
    resetReceiveChain(app.capture());
    showReceivedCount(app);
    app.midi.midiInStart(state.ports.midiIn);
}

// While a file is being sent, asks whether to stop it and quit. True when the close goes on now;
// false when the user keeps sending, or the close comes again once the stop is over.
bool confirmStopBeforeClose(App& app, WindowHandle window) {
    TransmitState& transmit = app.state.transmit;
    if (transmissionStopping(transmit)) return !stopTransmission(app.transmit(), window, true);
    if (!transmissionRunning(transmit)) return true;
    const int answer = app.windows.messageBox(window, "A file is being sent. Stop sending and quit?", "Pelk",
                                              MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES) return false;
    // The file may have gone out whole while the question was open.
    return !stopTransmission(app.transmit(), window, true);
}

}  // namespace

midi::MidiStatus openOutputPort(App& app, WindowHandle owner) {
    AppState& state = app.state;
    if (state.ports.midiOut != 0) return midi::MMSYSERR_NOERROR;
    const OpenedPort opened = openOutput(app.ports(), owner, state.settings.outDevice);
    if (opened.status != midi::MMSYSERR_NOERROR) return opened.status;
    state.clientText.setOutputName(opened.name);
    if (opened.named) state.settings.outDeviceName = opened.name;
    return midi::MMSYSERR_NOERROR;
}

int openInputPort(App& app, WindowHandle window) {
    AppState& state = app.state;
    const OpenedPort opened = openInput(app.ports(), window, state.settings.inDevice);
    if (opened.status != midi::MMSYSERR_NOERROR) return static_cast<int>(opened.status);
    state.clientText.setInputName(opened.name);
    if (opened.named) state.settings.inDeviceName = opened.name;
    return buildInputBufferPool(app.ports(), window, state.settings.inputBufferSize, state.settings.inputBufferCount)
               ? 0
               : 1;
}

void onCloseRequest(App& app, WindowHandle window) {
    if (deferPortRequest(app.state.capture, PortRequest::Close)) return;
    AppState& state = app.state;
    if (state.ports.portState == PortState::Running && !confirmStopBeforeClose(app, window)) return;
    if (state.ports.portState == PortState::Running) {
        if (!settleRunningCapture(app.capture(), window, PortRequest::Close)) {
            runDeferredPortRequest(app.capture(), window);
            return;
        }
        saveSettings(app);
        // A failed requeue may have started a chain while the question was open.
        if (state.ports.portState == PortState::Running) {
            startCloseChain(app, window, PortState::Quitting);
        } else {
            state.ports.portState = PortState::Quitting;
            retryStalledInput(app, window);
        }
        runDeferredPortRequest(app.capture(), window);
        return;
    }
    saveSettings(app);
    // A chain runs already: it now ends the program.
    state.ports.portState = PortState::Quitting;
    retryStalledInput(app, window);
}

void onMidiSetupCommand(App& app, WindowHandle window) {
    if (deferPortRequest(app.state.capture, PortRequest::MidiSetup)) return;
    if (app.state.ports.portState != PortState::Running) return;
    const bool goOn = settleRunningCapture(app.capture(), window, PortRequest::MidiSetup);
    if (goOn && app.state.ports.portState == PortState::Running)
        startCloseChain(app, window, PortState::Reconfiguring);
    runDeferredPortRequest(app.capture(), window);
}

void onInputClosed(App& app, WindowHandle window) {
    AppState& state = app.state;
    if (state.ports.inputPool.built()) freeInputBufferPool(app.ports());
    state.ports.midiIn = 0;
    if (state.ports.portState == PortState::Running) return;
    freeReceiveChain(app.capture());
    closeOutputWhenIdle(app, window);
}

void onOutputClosed(App& app, WindowHandle window) {
    AppState& state = app.state;
    state.ports.midiOut = 0;
    state.lifecycle.waitingForOutput = false;
    state.ports.output.header.reset();
    state.ports.output.inFlight = false;
    endTransmission(app.transmit());
    switch (state.ports.portState) {
    case PortState::Quitting: app.windows.postQuitMessage(0); return;
    case PortState::Reconfiguring: reopenPorts(app, window); return;
    case PortState::Running: return;
    }
}

void resumeCloseChain(App& app, WindowHandle window) {
    const AppState& state = app.state;
    if (!state.lifecycle.waitingForOutput || state.ports.output.inFlight) return;
    closeOutputWhenIdle(app, window);
}

}  // namespace pelk
