#pragma once
// A whole program on the simulated platform: what every core test starts from.

#include <string>
#include <vector>

#include "app/App.h"
#include "platform/sim/SimMidi.h"
#include "support/MemoryRegistry.h"
#include "support/ScriptedWindows.h"

namespace pelk::sim {

struct SimProgram {
    SimProgram();  // one output and one input device, named kSimOutputName and kSimInputName

    ScriptedWindows windows;
    SimMidi midi{windows};
    MemoryRegistry registry;
    SimMemory memory;
    App app{midi, windows, registry, memory, "/home/pelk"};

    // Runs the entry point: registers the class, creates the main window (the start-up
    // sequence) and shows it; true when the window exists afterwards. The entry point's message
    // loop ends as soon as the queue is empty, so nothing is left queued; later, tests pump.
    bool start();
    int exitCode = -1;  // what the entry point returned in start()
    // The entry point's loop (accelerators included) until the queue is empty or quit was
    // posted; returns the quit code, or 0.
    int runMessageLoop();
    // Sends a menu command and pumps what follows.
    void command(unsigned id);
    // Feeds bytes to the input port and pumps the notifications.
    void receive(const std::vector<std::uint8_t>& bytes);
    WindowHandle window() const { return windows.mainWindow(); }
};

// The simulated driver's own words for a status, asked of a driver of its own.
std::string driverText(midi::MidiStatus status);

}  // namespace pelk::sim
