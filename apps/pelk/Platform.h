#pragma once
// What the window runs on besides Qt: the MIDI driver and the settings store.

#include <memory>

#include "app/Registry.h"
#include "app/WindowSystem.h"
#include "midi/MidiInterface.h"

namespace pelk::gui {

// The MIDI driver, posting its notifications to queue.
std::unique_ptr<midi::MidiInterface> makeMidiDriver(MessageQueue& queue);
// Where the settings are kept between runs.
std::unique_ptr<Registry> makeSettingsStore();

}  // namespace pelk::gui
