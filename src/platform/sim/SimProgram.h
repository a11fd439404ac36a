#pragma once
// A whole program on the simulated platform: what every core test starts from.

#include "app/App.h"
#include "platform/sim/MemoryRegistry.h"
#include "platform/sim/ScriptedWindows.h"
#include "platform/sim/SimMidi.h"

#include <string>
#include <vector>

namespace pelk::sim {

struct SimProgram {
    SimProgram();  // one output and one input device, named kSimOutputName and kSimInputName

    ScriptedWindows windows;
    SimMidi midi{windows};
    MemoryRegistry registry;
    SimMemory memory;
    App app{midi, windows, registry, memory, "/home/pelk"};

    // Registers the class and creates the main window (the start-up sequence); true when the
    // window exists afterwards. Does not run a message loop: tests pump.
    bool start();
    // Sends a menu command and pumps what follows.
    void command(unsigned id);
    // Feeds bytes to the input port and pumps the notifications.
    void receive(const std::vector<std::uint8_t>& bytes);
    WindowHandle window() const { return windows.mainWindow(); }
};

}  // namespace pelk::sim
