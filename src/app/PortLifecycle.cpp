#include "app/PortLifecycle.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "app/App.h"
#include "app/StatusBar.h"
#include "capture/DumpCompletion.h"
#include "capture/ReceiveChain.h"
#include "dialogs/SelectionDialogs.h"
#include "midi/DeviceChoice.h"
#include "midi/InputPort.h"
#include "midi/OutputPort.h"
#include "transmit/SyxFile.h"
#include "transmit/Transmission.h"

namespace pelk {

namespace {

constexpr std::string_view kSetupCaption = "MIDI I/O Control";
constexpr std::string_view kGoneCaption = "Not Installed?";

std::string goneText(MidiDirection direction, const std::string& name, std::int16_t number) {
    const std::string side = direction == MidiDirection::Input ? "input" : "output";
    if (!name.empty()) return "The MIDI " + side + " device \"" + name + "\" is not connected.";
    if (number < 0) return "The MIDI " + side + " device chosen earlier is not connected.";
    return "The MIDI " + side + " device chosen earlier (number " + std::to_string(number + 1) +
           " in the list) is not connected.";
}

// Moves the stored number to where its device is now; false when the device is gone.
bool settle(App& app, MidiDirection direction, const std::string& name, std::int16_t& number) {
    const std::vector<std::string> names = deviceNames(app.midi, direction);
    const std::optional<unsigned> found = locateDevice(names, name, number);
    if (!found) return false;
    number = static_cast<std::int16_t>(std::min(*found, 0x7FFFu));
    return true;
}


std::string refusedCountText() {
    return "The number of input buffers must be a whole number from 1 to " +
           std::to_string(kMaxInputBufferCount) + ".";
}

// A whole decimal number, blanks around it allowed; nothing when any other character is present.
std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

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

// Every device of the direction at the position of its number; the stored device is selected
// where it is now, and nothing when it is gone.
void fillDeviceList(App& app, WindowHandle dialog, int listId, MidiDirection direction,
                    const std::string& storedName, std::int16_t storedNumber) {
    WindowSystem& windows = app.windows;
    windows.setDlgItemRedraw(dialog, listId, false);
    const std::vector<std::string> names = deviceNames(app.midi, direction);
    for (std::size_t device = 0; device < names.size(); ++device)
        windows.comboInsertString(dialog, listId, static_cast<int>(device), names[device]);
    const std::optional<unsigned> selected = locateDevice(names, storedName, storedNumber);
    windows.comboSetCurSel(dialog, listId, selected ? static_cast<int>(*selected) : -1);
    windows.setDlgItemRedraw(dialog, listId, true);
}

void checkSizeButton(App& app, WindowHandle dialog, int id) {
    for (const BufferSizeButton& button : kBufferSizeButtons)
        app.windows.checkDlgButton(dialog, button.id, false);
    app.windows.checkDlgButton(dialog, id, true);
}

void initialiseSetupDialog(App& app, WindowHandle dialog) {
    const Settings& settings = app.state.settings;
    fillDeviceList(app, dialog, kSetupInDeviceList, MidiDirection::Input, settings.inDeviceName, settings.inDevice);
    fillDeviceList(app, dialog, kSetupOutDeviceList, MidiDirection::Output, settings.outDeviceName,
                   settings.outDevice);
    app.windows.trackbarSetRange(dialog, kSetupSpeedSlider, 0, kSetupSpeedMaximum, true);
    app.windows.trackbarSetPos(dialog, kSetupSpeedSlider, settings.speedIndex, true);
    const auto match = std::find_if(
        kBufferSizeButtons.begin(), kBufferSizeButtons.end(),
        [&](const BufferSizeButton& button) { return button.bytes == settings.inputBufferSize; });
    checkSizeButton(app, dialog,
                    match != kBufferSizeButtons.end() ? match->id : kBufferSizeButtons.back().id);
    setDlgItemInt(app.windows, dialog, kSetupBufferCount, settings.inputBufferCount);
}

// The device picked in a list becomes the stored one, by number and by name.
void takeDeviceSelection(App& app, WindowHandle dialog, int list) {
    const int selected = app.windows.comboGetCurSel(dialog, list);
    if (selected < 0) return;
    Settings& settings = app.state.settings;
    const bool input = list == kSetupInDeviceList;
    const MidiDirection direction = input ? MidiDirection::Input : MidiDirection::Output;
    (input ? settings.inDevice : settings.outDevice) = static_cast<std::int16_t>(std::min(selected, 0x7FFF));
    (input ? settings.inDeviceName : settings.outDeviceName) =
        deviceName(app.midi, direction, static_cast<unsigned>(selected));
}

// OK: the slider and the count are taken, unless the count is refused; then the dialog stays.
void acceptSetupDialog(App& app, WindowHandle dialog, WindowHandle mainWindow) {
    Settings& settings = app.state.settings;
    const std::optional<std::int64_t> count =
        parseWholeNumber(app.windows.getDlgItemText(dialog, kSetupBufferCount));
    if (!count || *count < 1 || *count > kMaxInputBufferCount) {
        app.windows.messageBox(dialog, refusedCountText(), kSetupCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const int position = app.windows.trackbarGetPos(dialog, kSetupSpeedSlider);
    settings.speedIndex = static_cast<std::int16_t>(std::clamp(position, 0, kSetupSpeedMaximum));
    settings.inputBufferCount = static_cast<std::int32_t>(*count);
    app.windows.endDialog(dialog, 1);
    app.windows.invalidate(mainWindow, true);
}

bool onSetupCommand(App& app, WindowHandle dialog, WindowHandle mainWindow, WParam wParam) {
    const int id = static_cast<int>(loWord(wParam));
    const unsigned code = hiWord(wParam);
    Settings& settings = app.state.settings;
    if (id == kSetupInDeviceList || id == kSetupOutDeviceList) {
        if (code != CBN_SELCHANGE) return false;
        takeDeviceSelection(app, dialog, id);
        return true;
    }
    for (const BufferSizeButton& button : kBufferSizeButtons) {
        if (button.id != id) continue;
        if (code != BN_CLICKED) return false;
        checkSizeButton(app, dialog, id);
        settings.inputBufferSize = button.bytes;
        return true;
    }
    if (id == IDOK) {
        acceptSetupDialog(app, dialog, mainWindow);
        return true;
    }
    if (id == IDCANCEL) {
        app.windows.endDialog(dialog, 0);
        return true;
    }
    return false;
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

bool settleStoredDevices(App& app, WindowHandle window) {
    Settings& settings = app.state.settings;
    for (;;) {
        std::string text;
        int gone = 0;
        if (!settle(app, MidiDirection::Output, settings.outDeviceName, settings.outDevice)) {
            text += goneText(MidiDirection::Output, settings.outDeviceName, settings.outDevice) + "\n";
            ++gone;
        }
        if (!settle(app, MidiDirection::Input, settings.inDeviceName, settings.inDevice)) {
            text += goneText(MidiDirection::Input, settings.inDeviceName, settings.inDevice) + "\n";
            ++gone;
        }
        if (gone == 0) return true;
        text += gone == 1 ? "Choose the device to use in MIDI Setup." : "Choose the devices to use in MIDI Setup.";
        app.windows.messageBox(window, text, kGoneCaption, MB_OK | MB_ICONWARNING);
        if (showMidiSetupDialog(app, window) != 1) return false;
        // The window was asked to close while the dialog was open: the caller ends the program.
        if (app.state.ports.portState == PortState::Quitting) return true;
    }
}


void onCloseRequest(App& app, WindowHandle window) {
    if (deferPortRequest(app.state.capture, PortRequest::Close)) return;
    AppState& state = app.state;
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

std::intptr_t showMidiSetupDialog(App& app, WindowHandle window) {
    Settings& settings = app.state.settings;
    const Settings before = settings;
    auto procedure = [&app, window](WindowHandle dialog, unsigned message, WParam wParam,
                                    LParam) -> std::intptr_t {
        if (message == WM_INITDIALOG) {
            initialiseSetupDialog(app, dialog);
            return 1;
        }
        if (message == WM_COMMAND) return onSetupCommand(app, dialog, window, wParam) ? 1 : 0;
        return 0;
    };
    const std::intptr_t result = showDialog(app.windows, kMidiSetupDialogName, window, procedure);
    if (result != 1) {
        settings.inDevice = before.inDevice;
        settings.outDevice = before.outDevice;
        settings.inDeviceName = before.inDeviceName;
        settings.outDeviceName = before.outDeviceName;
        settings.inputBufferSize = before.inputBufferSize;
        settings.speedIndex = before.speedIndex;
        settings.inputBufferCount = before.inputBufferCount;
    }
    return result;
}

void resumeCloseChain(App& app, WindowHandle window) {
    const AppState& state = app.state;
    if (!state.lifecycle.waitingForOutput || state.ports.output.inFlight) return;
    closeOutputWhenIdle(app, window);
}

}  // namespace pelk
