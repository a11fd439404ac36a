#pragma once
// The running program: its platform and its one AppState. Every core procedure takes it.

#include "app/AppState.h"
#include "core/Memory.h"
#include "core/Registry.h"
#include "core/WindowSystem.h"
#include "core/MidiInterface.h"

#include <string_view>

namespace pelk {

struct App {
    App(midi::MidiInterface& midiInterface, WindowSystem& windowSystem, Registry& settingsStore,
        MemoryGate& memoryGate, std::string_view homeFolder);

    midi::MidiInterface& midi;
    WindowSystem& windows;
    Registry& registry;
    MemoryGate& memory;
    AppState state;
};

}  // namespace pelk
