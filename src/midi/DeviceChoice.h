#pragma once
// Finding the devices the settings name among those present, and MIDI Setup when one is gone.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Messages.h"
#include "midi/OutputPort.h"

namespace pelk {

struct App;

// The product name of one device of the direction; empty when the driver gives none.
std::string deviceName(App& app, MidiDirection direction, unsigned device);
// The product names of every device of the direction, device 0 first.
std::vector<std::string> deviceNames(App& app, MidiDirection direction);
// Where a stored device is among names now. With a name: the stored number when that device
// bears the name, else the first device that does. Without a name: the number, when it is one
// of the devices. Nothing when the device is gone.
std::optional<unsigned> locateDevice(std::span<const std::string> names, std::string_view name,
                                     std::int16_t number);
// At start and after MIDI Setup, before the ports open: moves each stored number to where its
// named device is now. While a stored device is gone, a box names it and MIDI Setup runs again.
// False when MIDI Setup was cancelled then; the caller ends the program.
bool settleStoredDevices(App& app, WindowHandle window);

}  // namespace pelk
