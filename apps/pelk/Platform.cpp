#include "pelk/Platform.h"

#include "platform/sim/MemoryRegistry.h"
#include "platform/sim/SimMidi.h"

namespace pelk::gui {

std::unique_ptr<midi::MidiInterface> makeMidiDriver(MessageQueue& queue) {
    auto driver = std::make_unique<sim::SimMidi>(queue);
    driver->setOutputDevices({sim::kSimOutputName});
    driver->setInputDevices({sim::kSimInputName});
    return driver;
}

std::unique_ptr<Registry> makeSettingsStore() { return std::make_unique<sim::MemoryRegistry>(); }

}  // namespace pelk::gui
