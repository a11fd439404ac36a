#include "midi/DeviceChoice.h"

#include <algorithm>

#include "app/App.h"
#include "midi/PortLifecycle.h"

namespace pelk {

namespace {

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
    const std::vector<std::string> names = deviceNames(app, direction);
    const std::optional<unsigned> found = locateDevice(names, name, number);
    if (!found) return false;
    number = static_cast<std::int16_t>(std::min(*found, 0x7FFFu));
    return true;
}

}  // namespace

std::string deviceName(App& app, MidiDirection direction, unsigned device) {
    if (direction == MidiDirection::Input) {
        midi::MidiInCaps caps;
        if (app.midi.midiInGetDevCaps(device, caps) != midi::MMSYSERR_NOERROR) return {};
        caps.szPname[midi::kProductNameCapacity - 1] = '\0';
        return caps.szPname;
    }
    midi::MidiOutCaps caps;
    if (app.midi.midiOutGetDevCaps(device, caps) != midi::MMSYSERR_NOERROR) return {};
    caps.szPname[midi::kProductNameCapacity - 1] = '\0';
    return caps.szPname;
}

std::vector<std::string> deviceNames(App& app, MidiDirection direction) {
    const unsigned count =
        direction == MidiDirection::Input ? app.midi.midiInGetNumDevs() : app.midi.midiOutGetNumDevs();
    std::vector<std::string> names;
    names.reserve(count);
    for (unsigned device = 0; device < count; ++device) names.push_back(deviceName(app, direction, device));
    return names;
}

std::optional<unsigned> locateDevice(std::span<const std::string> names, std::string_view name,
                                     std::int16_t number) {
    const bool numberPresent = number >= 0 && static_cast<std::size_t>(number) < names.size();
    if (name.empty()) {
        if (!numberPresent) return std::nullopt;
        return static_cast<unsigned>(number);
    }
    if (numberPresent && names[static_cast<std::size_t>(number)] == name) return static_cast<unsigned>(number);
    const auto first = std::find(names.begin(), names.end(), name);
    if (first == names.end()) return std::nullopt;
    return static_cast<unsigned>(first - names.begin());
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
        if (app.state.portState == PortState::Quitting) return true;
    }
}

}  // namespace pelk
