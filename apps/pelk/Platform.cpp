#include "Platform.h"

#include "platform/driver/ChooseMidi.h"
#include "platform/registry/FileRegistry.h"
#include "platform/sim/MemoryRegistry.h"
#include "platform/demo/SimRack.h"

namespace pelk::gui {

std::unique_ptr<midi::MidiInterface> makeMidiDriver(MessageQueue& queue) {
    if (std::unique_ptr<midi::MidiInterface> real = driver::chooseMidi(queue)) return real;
    // No MIDI here: the virtual instrument answers every request of the menu.
    return demo::makeSimRack(queue);
}

std::unique_ptr<Registry> makeSettingsStore() {
    std::filesystem::path folder = registry::defaultConfigFolder();
    // Without a home there is nowhere to keep them: the settings last for this run.
    if (folder.empty()) return std::make_unique<sim::MemoryRegistry>();
    return std::make_unique<registry::FileRegistry>(std::move(folder));
}

}  // namespace pelk::gui
