#pragma once
// The devices present, by name, and where a stored device is among them now.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/MidiInterface.h"
#include "midi/Ports.h"

namespace pelk {

// The product name of one device of the direction; empty when the driver gives none.
std::string deviceName(midi::MidiInterface& midi, MidiDirection direction, unsigned device);
// The product names of every device of the direction, device 0 first.
std::vector<std::string> deviceNames(midi::MidiInterface& midi, MidiDirection direction);
// Where a stored device is among names now. With a name: the stored number when that device
// bears the name, else the first device that does; a name stored without a system's label
// ("Synth:in") is found the same way among the names without theirs ("JACK: Synth:in"). Without
// a name: the number, when it is one of the devices. Nothing when the device is gone.
std::optional<unsigned> locateDevice(std::span<const std::string> names, std::string_view name,
                                     std::int16_t number);
}  // namespace pelk
