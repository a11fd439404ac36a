/*
 * Keeps the stored device numbers pointing at the devices they name, and lets the user edit the
 * MIDI settings in a dialog. settleStoredDevices alternates between looking both devices up and
 * running that dialog until both are found, the dialog is cancelled or the window is closing.
 * Inside the dialog, device picks and buffer sizes go into the live settings as they are clicked,
 * while the slider and the three typed numbers are stored only by OK. For that reason
 * showMidiSetupDialog copies the settings first and puts the edited fields back unless the result
 * is 1.
 */
#include "app/MidiSetup.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "app/App.h"
#include "dialogs/SelectionDialogs.h"
#include "midi/DeviceChoice.h"

namespace pelk {

namespace {

constexpr std::string_view kSetupCaption = "MIDI I/O Control";
constexpr std::string_view kGoneCaption = "Not Installed?";

// Identifies the device by the best thing stored: its name, else its place in the list, else
// nothing. Places are shown counting from 1, so number 2 without a name reads "number 3 in the
// list".
std::string goneText(MidiDirection direction, const std::string& name, std::int16_t number) {
    const std::string side = direction == MidiDirection::Input ? "input" : "output";
    if (!name.empty()) return "The MIDI " + side + " device \"" + name + "\" is not connected.";
    if (number < 0) return "The MIDI " + side + " device chosen earlier is not connected.";
    return "The MIDI " + side + " device chosen earlier (number " + std::to_string(number + 1) +
           " in the list) is not connected.";
}

// Moves the stored number to where its device is now; false when the device is gone.
bool settle(App& app, MidiDirection direction, const std::string& name, std::int16_t& number) {
    // The list is asked for on each call rather than kept, since positions shift when devices come
    // and go.
    const std::vector<std::string> names = deviceNames(app.midi, direction);
    const std::optional<unsigned> found = locateDevice(names, name, number);
    if (!found) return false;
    // The setting is a signed 16-bit number, so a position above 32767 is capped instead of
    // turning negative.
    number = static_cast<std::int16_t>(std::min(*found, 0x7FFFu));
    return true;
}


// The upper limit comes from the constant acceptSetupDialog checks against, but the lower limit 1
// is written out both here and there, so the two must change together.
std::string refusedCountText() {
    return "The number of input buffers must be a whole number from 1 to " +
           std::to_string(kMaxInputBufferCount) + ".";
}

std::string refusedPauseText() {
    return "The pause after each message must be a whole number of milliseconds from 0 to " +
           std::to_string(kMaxMessagePause) + ".";
}

std::string refusedTimeoutText() {
    return "The wait for an answer must be a whole number of seconds from " + std::to_string(kMinReplyTimeout) +
           " to " + std::to_string(kMaxReplyTimeout) + ".";
}

// A whole decimal number, blanks around it allowed; nothing when any other character is present.
std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // std::from_chars accepts a leading minus but no plus, so one plus is dropped here. Negative
    // numbers do parse, and the range checks in acceptSetupDialog turn them away.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: a number too large for 64 bits sets error, while "12ms" parses as 12
    // without an error and is caught because end stops at the "m".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Each name is inserted at its own index, so row numbers equal device numbers; takeDeviceSelection
// relies on this when it stores the selected row.
void fillDeviceList(App& app, WindowHandle dialog, int listId, MidiDirection direction,
                    const std::string& storedName, std::int16_t storedNumber) {
    WindowSystem& windows = app.windows;
    // Redrawing stays off until the selection is set. An early return added in between would leave
    // the list without redrawing.
    windows.setDlgItemRedraw(dialog, listId, false);
    const std::vector<std::string> names = deviceNames(app.midi, direction);
    for (std::size_t device = 0; device < names.size(); ++device)
        windows.comboInsertString(dialog, listId, static_cast<int>(device), names[device]);
    const std::optional<unsigned> selected = locateDevice(names, storedName, storedNumber);
    // A stored device that is not found gives -1, no selection, rather than showing some other
    // device as the chosen one.
    windows.comboSetCurSel(dialog, listId, selected ? static_cast<int>(*selected) : -1);
    windows.setDlgItemRedraw(dialog, listId, true);
}

// Clears the whole group before checking one button, so the previously checked one need not be
// known.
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
    // A stored size of 2048, say, matches no button, so the 16384 one is checked; the setting
    // itself is not changed here.
    const auto match = std::find_if(
        kBufferSizeButtons.begin(), kBufferSizeButtons.end(),
        [&](const BufferSizeButton& button) { return button.bytes == settings.inputBufferSize; });
    checkSizeButton(app, dialog,
                    match != kBufferSizeButtons.end() ? match->id : kBufferSizeButtons.back().id);
    setDlgItemInt(app.windows, dialog, kSetupBufferCount, settings.inputBufferCount);
    app.windows.setDlgItemText(dialog, kSetupMessagePause, std::to_string(settings.messagePause));
    app.windows.setDlgItemText(dialog, kSetupReplyTimeout, std::to_string(settings.replyTimeout));
}

// The device picked in a list becomes the stored one, by number and by name.
void takeDeviceSelection(App& app, WindowHandle dialog, int list) {
    const int selected = app.windows.comboGetCurSel(dialog, list);
    // A negative index means that no row is selected; the stored number and name then stay as they
    // are.
    if (selected < 0) return;
    Settings& settings = app.state.settings;
    const bool input = list == kSetupInDeviceList;
    const MidiDirection direction = input ? MidiDirection::Input : MidiDirection::Output;
    (input ? settings.inDevice : settings.outDevice) = static_cast<std::int16_t>(std::min(selected, 0x7FFF));
    (input ? settings.inDeviceName : settings.outDeviceName) =
        deviceName(app.midi, direction, static_cast<unsigned>(selected));
}

// OK: the slider, the count, the pause and the wait for an answer are taken, unless a number is
// refused; then the dialog stays.
void acceptSetupDialog(App& app, WindowHandle dialog, WindowHandle mainWindow) {
    Settings& settings = app.state.settings;
    // All three numbers are parsed and checked before the first is stored, so a refused timeout
    // cannot leave a new buffer count behind. Each refusal returns without ending the dialog.
    const std::optional<std::int64_t> count =
        parseWholeNumber(app.windows.getDlgItemText(dialog, kSetupBufferCount));
    if (!count || *count < 1 || *count > kMaxInputBufferCount) {
        app.windows.messageBox(dialog, refusedCountText(), kSetupCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const std::optional<std::int64_t> pause =
        parseWholeNumber(app.windows.getDlgItemText(dialog, kSetupMessagePause));
    if (!pause || *pause < 0 || *pause > kMaxMessagePause) {
        app.windows.messageBox(dialog, refusedPauseText(), kSetupCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const std::optional<std::int64_t> timeout =
        parseWholeNumber(app.windows.getDlgItemText(dialog, kSetupReplyTimeout));
    if (!timeout || *timeout < kMinReplyTimeout || *timeout > kMaxReplyTimeout) {
        app.windows.messageBox(dialog, refusedTimeoutText(), kSetupCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const int position = app.windows.trackbarGetPos(dialog, kSetupSpeedSlider);
    // The clamp keeps the index within the slider's range of 0 to 6, which is also what
    // repairSettings accepts on loading.
    settings.speedIndex = static_cast<std::int16_t>(std::clamp(position, 0, kSetupSpeedMaximum));
    settings.inputBufferCount = static_cast<std::int32_t>(*count);
    settings.messagePause = static_cast<std::uint32_t>(*pause);
    settings.replyTimeout = static_cast<std::uint32_t>(*timeout);
    // Result 1 makes showMidiSetupDialog keep the changes.
    app.windows.endDialog(dialog, 1);
    app.windows.invalidate(mainWindow, true);
}

// Gives true only for a command it handled, which the dialog procedure passes on as 1. The low
// word of wParam holds the control id, the high word the notification code.
bool onSetupCommand(App& app, WindowHandle dialog, WindowHandle mainWindow, WParam wParam) {
    const int id = static_cast<int>(loWord(wParam));
    const unsigned code = hiWord(wParam);
    Settings& settings = app.state.settings;
    if (id == kSetupInDeviceList || id == kSetupOutDeviceList) {
        // Lists send other notifications as well, such as opening or losing focus; only a changed
        // selection stores a device.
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
        // Nothing is undone here: picks made so far are still in the settings until
        // showMidiSetupDialog sees the 0 and restores them.
        app.windows.endDialog(dialog, 0);
        return true;
    }
    return false;
}

}  // namespace

bool settleStoredDevices(App& app, WindowHandle window) {
    Settings& settings = app.state.settings;
    for (;;) {
        // Both directions are looked up in every round, even when the output is gone, so that one
        // box can name both devices.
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
        // After OK the loop starts over and checks the new choice, so a device that is still gone
        // brings the box up again.
        if (showMidiSetupDialog(app, window) != 1) return false;
        // The window was asked to close while the dialog was open: the caller ends the program.
        if (app.state.ports.portState == PortState::Quitting) return true;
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
    // Only the fields this dialog edits are put back, one by one, so other settings changed
    // meanwhile survive. A setting added to the dialog has to be added here too, or Cancel would
    // keep its change.
    if (result != 1) {
        settings.inDevice = before.inDevice;
        settings.outDevice = before.outDevice;
        settings.inDeviceName = before.inDeviceName;
        settings.outDeviceName = before.outDeviceName;
        settings.inputBufferSize = before.inputBufferSize;
        settings.speedIndex = before.speedIndex;
        settings.inputBufferCount = before.inputBufferCount;
        settings.messagePause = before.messagePause;
        settings.replyTimeout = before.replyTimeout;
    }
    return result;
}

}  // namespace pelk
