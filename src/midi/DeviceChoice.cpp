/*
 * Reads the product names of the MIDI devices present and finds a stored device among them. Device
 * numbers can change between runs, so a stored name decides and the stored number only settles
 * which of several devices of that name is meant.
 */
#include "midi/DeviceChoice.h"

#include <algorithm>

namespace pelk {

std::string deviceName(midi::MidiInterface& midi, MidiDirection direction, unsigned device) {
    if (direction == MidiDirection::Input) {
        midi::MidiInCaps caps;
        if (midi.midiInGetDevCaps(device, caps) != midi::MMSYSERR_NOERROR) return {};
        caps.szPname[midi::kProductNameCapacity - 1] = '\0';
        return caps.szPname;
    }
    midi::MidiOutCaps caps;
    if (midi.midiOutGetDevCaps(device, caps) != midi::MMSYSERR_NOERROR) return {};
    caps.szPname[midi::kProductNameCapacity - 1] = '\0';
    return caps.szPname;
}

std::vector<std::string> deviceNames(midi::MidiInterface& midi, MidiDirection direction) {
    const unsigned count =
        direction == MidiDirection::Input ? midi.midiInGetNumDevs() : midi.midiOutGetNumDevs();
    std::vector<std::string> names;
    names.reserve(count);
    // A device without a name still gets its empty entry, because an index in this list is used as
    // the device number.
    for (unsigned device = 0; device < count; ++device) names.push_back(deviceName(midi, direction, device));
    return names;
}

std::optional<unsigned> locateDevice(std::span<const std::string> names, std::string_view name,
                                     std::int16_t number) {
    const bool numberPresent = number >= 0 && static_cast<std::size_t>(number) < names.size();
    if (name.empty()) {
        if (!numberPresent) return std::nullopt;
        return static_cast<unsigned>(number);
    }
    // With the names A, B, A and the stored name A, the stored number 2 gives 2, while the stored
    // number 1 gives 0, the first A.
    const auto find = [&](auto&& named) -> std::optional<unsigned> {
        if (numberPresent && named(names[static_cast<std::size_t>(number)])) return static_cast<unsigned>(number);
        const auto first = std::find_if(names.begin(), names.end(), named);
        if (first == names.end()) return std::nullopt;
        return static_cast<unsigned>(first - names.begin());
    };
    if (const auto exact = find([&](const std::string& candidate) { return candidate == name; })) return exact;
    // A stored name that carries a label must match exactly, so it is never taken for a like-named
    // device of another system.
    if (midi::unlabelledDeviceName(name) != name) return std::nullopt;
    return find([&](const std::string& candidate) { return midi::unlabelledDeviceName(candidate) == name; });
}

}  // namespace pelk
