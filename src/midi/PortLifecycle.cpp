/*
 * Closes both MIDI ports in steps, then either ends the program or shows the setup dialog and
 * reopens them. startCloseChain records the goal in portState and gets the input's buffers back;
 * onInputClosed frees the input side and moves on to the output, and onOutputClosed acts on the
 * goal. Most steps end by waiting for a notification, so where none will come the code calls the
 * next handler itself. A close request during a running chain just changes the goal to Quitting.
 * The dialog writes some choices straight into the settings and puts them back unless it ends with
 * OK.
 */
#include "midi/PortLifecycle.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "app/App.h"
#include "app/StatusBar.h"
#include "capture/DumpCompletion.h"
#include "capture/ReceiveChain.h"
#include "dialogs/SelectionDialogs.h"
#include "midi/InputPort.h"
#include "midi/OutputPort.h"
#include "transmit/SyxFile.h"

namespace pelk {

namespace {

constexpr std::string_view kSetupCaption = "MIDI I/O Control";

std::string refusedCountText() {
    return "The number of input buffers must be a whole number from 1 to " +
           std::to_string(kMaxInputBufferCount) + ".";
}

// A whole decimal number, blanks around it allowed; nothing when any other character is present.
std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // std::from_chars does not accept a leading plus, so it is removed first: " +64 " is cut to
    // "64" and gives 64.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Catches a field that was empty, blank or just a plus sign.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is not a digit, so "12a" leaves end before the
    // text's end and is refused. A number too large for 64 bits sets error.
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
    if (state.output.inFlight) {
        // The chain pauses here; resumeCloseChain calls this function again once the message is
        // done.
        state.lifecycle.waitingForOutput = true;
        return;
    }
    state.lifecycle.waitingForOutput = false;
    // A port that is not open sends no close notification, so its handler is called directly.
    if (state.midiOut == 0) {
        onOutputClosed(app, window);
        return;
    }
    const midi::MidiStatus status = app.midi.midiOutClose(state.midiOut);
    // On success the rest happens in onOutputClosed, when the close notification arrives.
    if (status == midi::MMSYSERR_NOERROR) return;
    // No close notification will come; the port holds nothing of ours, so the chain goes on.
    showMidiError(app, window, status, MidiDirection::Output);
    onOutputClosed(app, window);
}

// Starts the chain: every buffer the input port holds comes back and is counted down; a port
// that holds none is closed at once.
void startCloseChain(App& app, WindowHandle window, PortState target) {
    AppState& state = app.state;
    // The chain cannot close the port while buffers are queued; the reset makes the port give them
    // back, and this call ends without closing anything.
    if (state.midiIn != 0 && state.inputBuffersQueued > 0) {
        app.midi.midiInReset(state.midiIn);
        state.portState = target;
        return;
    }
    // Must be set before the calls below: onInputClosed stops early while portState is Running,
    // and the output would then stay open.
    state.portState = target;
    if (state.midiIn != 0) {
        closeInputPort(app, window);
        return;
    }
    onInputClosed(app, window);
}

// A chain that stopped because the input could not be closed is tried again.
void retryStalledInput(App& app, WindowHandle window) {
    AppState& state = app.state;
    // With the input already closed the chain has reached the output, which goes on by its own
    // notifications.
    if (state.midiIn == 0) return;
    if (state.inputBuffersQueued > 0) {
        app.midi.midiInReset(state.midiIn);
        return;
    }
    closeInputPort(app, window);
}

void reopenPorts(App& app, WindowHandle window) {
    AppState& state = app.state;
    // The result is not needed: after Cancel the old settings are back in place and the ports are
    // reopened with them.
    showMidiSetupDialog(app, window);
    // onCloseRequest cannot end the program at this point, as both ports are closed and no
    // notification is due, so the quit is posted here. The settings are saved again because the
    // dialog may have changed or restored them since that request saved them.
    if (state.portState == PortState::Quitting) {
        // The window was asked to close while the dialog was open.
        saveSettings(app);
        app.windows.postQuitMessage(0);
        return;
    }
    // Set before the ports open, as sending is refused in any other state.
    state.portState = PortState::Running;
    if (openOutputPort(app, window) != 0) {
        endAfterFailedReopen(app, window);
        return;
    }
    if (openInputPort(app, window) != 0) {
        endAfterFailedReopen(app, window);
        return;
    }
    // onInputClosed freed the receive chain, so it is reset, and the count shown, before
    // midiInStart lets data arrive.
    resetReceiveChain(app);
    showReceivedCount(app);
    app.midi.midiInStart(state.midiIn);
}

std::string productName(App& app, MidiDirection direction, unsigned device) {
    if (direction == MidiDirection::Input) {
        midi::MidiInCaps caps;
        app.midi.midiInGetDevCaps(device, caps);
        caps.szPname[midi::kProductNameCapacity - 1] = '\0';
        return caps.szPname;
    }
    midi::MidiOutCaps caps;
    app.midi.midiOutGetDevCaps(device, caps);
    caps.szPname[midi::kProductNameCapacity - 1] = '\0';
    return caps.szPname;
}

// Every device of the direction at the position of its number, and the selected one chosen.
void fillDeviceList(App& app, WindowHandle dialog, int listId, MidiDirection direction, int selected) {
    WindowSystem& windows = app.windows;
    // Redrawing is off while the list fills, so it is painted once at the end.
    windows.setDlgItemRedraw(dialog, listId, false);
    const unsigned count =
        direction == MidiDirection::Input ? app.midi.midiInGetNumDevs() : app.midi.midiOutGetNumDevs();
    for (unsigned device = 0; device < count; ++device)
        windows.comboInsertString(dialog, listId, static_cast<int>(device),
                                  productName(app, direction, device));
    // A saved number with no device behind it selects nothing: with two devices present, 3 becomes
    // -1. The sign is tested first because the cast would turn a negative number into a huge one.
    windows.comboSetCurSel(dialog, listId,
                           selected >= 0 && static_cast<unsigned>(selected) < count ? selected : -1);
    windows.setDlgItemRedraw(dialog, listId, true);
}

void checkSizeButton(App& app, WindowHandle dialog, int id) {
    // Clears the whole group first, so exactly one size stays checked.
    for (const BufferSizeButton& button : kBufferSizeButtons)
        app.windows.checkDlgButton(dialog, button.id, false);
    app.windows.checkDlgButton(dialog, id, true);
}

void initialiseSetupDialog(App& app, WindowHandle dialog) {
    const Settings& settings = app.state.settings;
    fillDeviceList(app, dialog, kSetupInDeviceList, MidiDirection::Input, app.state.settings.inDevice);
    fillDeviceList(app, dialog, kSetupOutDeviceList, MidiDirection::Output, app.state.settings.outDevice);
    app.windows.trackbarSetRange(dialog, kSetupSpeedSlider, 0, kSetupSpeedMaximum, true);
    app.windows.trackbarSetPos(dialog, kSetupSpeedSlider, settings.speedIndex, true);
    // A saved size that matches no button shows the last one in the table; the setting itself is
    // unchanged until a button is clicked.
    const auto match = std::find_if(
        kBufferSizeButtons.begin(), kBufferSizeButtons.end(),
        [&](const BufferSizeButton& button) { return button.bytes == settings.inputBufferSize; });
    checkSizeButton(app, dialog,
                    match != kBufferSizeButtons.end() ? match->id : kBufferSizeButtons.back().id);
    setDlgItemInt(app, dialog, kSetupBufferCount, settings.inputBufferCount);
}

void takeDeviceSelection(App& app, WindowHandle dialog, int list, std::int16_t& device) {
    const int selected = app.windows.comboGetCurSel(dialog, list);
    // A negative index means nothing is selected, and the device keeps its number.
    if (selected < 0) return;
    // List positions equal device numbers, as fillDeviceList inserts them that way. The cap keeps
    // the value within 16 bits: 40000 becomes 32767 instead of wrapping to -25536.
    device = static_cast<std::int16_t>(std::min(selected, 0x7FFF));
}

// OK: the slider and the count are taken, unless the count is refused; then the dialog stays.
void acceptSetupDialog(App& app, WindowHandle dialog, WindowHandle mainWindow) {
    Settings& settings = app.state.settings;
    const std::optional<std::int64_t> count =
        parseWholeNumber(app.windows.getDlgItemText(dialog, kSetupBufferCount));
    // Checked before any setting is written, so a refusal changes nothing. The count is still 64
    // bits wide here, so a huge entry fails the range test instead of being cut down to a value
    // that passes.
    if (!count || *count < 1 || *count > kMaxInputBufferCount) {
        app.windows.messageBox(dialog, refusedCountText(), kSetupCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const int position = app.windows.trackbarGetPos(dialog, kSetupSpeedSlider);
    settings.speedIndex = static_cast<std::int16_t>(std::clamp(position, 0, kSetupSpeedMaximum));
    settings.inputBufferCount = static_cast<std::int32_t>(*count);
    // The result 1 tells showMidiSetupDialog to keep the new settings.
    app.windows.endDialog(dialog, 1);
    app.windows.invalidate(mainWindow, true);
}

bool onSetupCommand(App& app, WindowHandle dialog, WindowHandle mainWindow, WParam wParam) {
    // WM_COMMAND carries the control's id in the low word and its notification code in the high
    // word.
    const int id = static_cast<int>(loWord(wParam));
    const unsigned code = hiWord(wParam);
    Settings& settings = app.state.settings;
    if (id == kSetupInDeviceList || id == kSetupOutDeviceList) {
        if (code != CBN_SELCHANGE) return false;
        // Device and size choices go into the settings at once, before OK; cancelling relies on
        // the copy showMidiSetupDialog took.
        takeDeviceSelection(app, dialog, id,
                            id == kSetupInDeviceList ? settings.inDevice : settings.outDevice);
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

void onCloseRequest(App& app, WindowHandle window) {
    // A true result means the request was put off, so nothing else may be done with it now.
    if (deferPortRequest(app, PortRequest::Close)) return;
    AppState& state = app.state;
    if (state.portState == PortState::Running) {
        // When the capture is not settled the ports stay as they are, but a request deferred in
        // the meantime still gets its turn.
        if (!settleRunningCapture(app, window, PortRequest::Close)) {
            runDeferredPortRequest(app, window);
            return;
        }
        saveSettings(app);
        // A failed requeue may have started a chain while the question was open.
        if (state.portState == PortState::Running) {
            startCloseChain(app, window, PortState::Quitting);
        } else {
            // The chain is already under way, so starting another would be wrong; its goal is
            // changed and a stalled input gets a new push.
            state.portState = PortState::Quitting;
            retryStalledInput(app, window);
        }
        runDeferredPortRequest(app, window);
        return;
    }
    saveSettings(app);
    // A chain runs already: it now ends the program.
    state.portState = PortState::Quitting;
    // If the setup dialog is open in reopenPorts, the input handle is 0 and this does nothing;
    // reopenPorts sees Quitting when the dialog ends.
    retryStalledInput(app, window);
}

void onMidiSetupCommand(App& app, WindowHandle window) {
    if (deferPortRequest(app, PortRequest::MidiSetup)) return;
    // Ignored while a chain runs, so setup cannot replace a pending Quitting with Reconfiguring.
    if (app.state.portState != PortState::Running) return;
    const bool goOn = settleRunningCapture(app, window, PortRequest::MidiSetup);
    // Tested a second time because the state can change while settleRunningCapture runs.
    if (goOn && app.state.portState == PortState::Running)
        startCloseChain(app, window, PortState::Reconfiguring);
    runDeferredPortRequest(app, window);
}

void onInputClosed(App& app, WindowHandle window) {
    AppState& state = app.state;
    // Waits for the close because the port must hold none of these buffers when they are freed.
    if (state.inputPool.built()) freeInputBufferPool(app);
    state.midiIn = 0;
    // An input that closes outside a chain leaves the receive chain and the output alone.
    if (state.portState == PortState::Running) return;
    freeReceiveChain(app);
    closeOutputWhenIdle(app, window);
}

void onOutputClosed(App& app, WindowHandle window) {
    AppState& state = app.state;
    state.midiOut = 0;
    state.lifecycle.waitingForOutput = false;
    // Freed after the port is done with it; openOutput makes a new header when the ports reopen.
    state.output.header.reset();
    state.output.inFlight = false;
    releaseLoadedFile(app);
    if (state.progressBar != 0) {
        app.windows.destroyWindow(state.progressBar);
        state.progressBar = 0;
    }
    // The last step of the chain, where the goal set at its start, or changed since, is carried
    // out.
    switch (state.portState) {
    case PortState::Quitting: app.windows.postQuitMessage(0); return;
    case PortState::Reconfiguring: reopenPorts(app, window); return;
    case PortState::Running: return;
    }
}

std::intptr_t showMidiSetupDialog(App& app, WindowHandle window) {
    Settings& settings = app.state.settings;
    // Taken before the dialog runs, since its controls write to the live settings.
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
    const std::intptr_t result = showDialog(app, kMidiSetupDialogName, window, procedure);
    // Any result but 1 counts as cancelled. The five fields the dialog edits are restored one by
    // one, so other settings changed while it was open survive.
    if (result != 1) {
        settings.inDevice = before.inDevice;
        settings.outDevice = before.outDevice;
        settings.inputBufferSize = before.inputBufferSize;
        settings.speedIndex = before.speedIndex;
        settings.inputBufferCount = before.inputBufferCount;
    }
    return result;
}

void resumeCloseChain(App& app, WindowHandle window) {
    const AppState& state = app.state;
    // inFlight is tested again because the next chunk may have been sent since the last one
    // returned; the chain then waits for that one too.
    if (!state.lifecycle.waitingForOutput || state.output.inFlight) return;
    closeOutputWhenIdle(app, window);
}

}  // namespace pelk
