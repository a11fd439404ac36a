#include "app/App.h"

#include "app/StatusBar.h"

namespace pelk {

App::App(midi::MidiInterface& midiInterface, WindowSystem& windowSystem, Registry& settingsStore,
         MemoryGate& memoryGate, std::string_view homeFolder)
    : midi(midiInterface), windows(windowSystem), registry(settingsStore), memory(memoryGate) {
    state.settings.readWritePath = defaultReadWritePath(homeFolder);
    resetStatusText(*this);
}

}  // namespace pelk
