/*
 * Drives a whole simulated program for a test: start runs the entry point, and command and receive
 * feed in one event and pump the queue, so its effects can be checked on return.
 */
#include "support/SimProgram.h"

#include "app/MainWindow.h"

namespace pelk::sim {

namespace {
constexpr int kShowNormal = 1;
}  // namespace

SimProgram::SimProgram() {
    midi.setOutputDevices({kSimOutputName});
    midi.setInputDevices({kSimInputName});
}

bool SimProgram::start() {
    exitCode = winMain(app, kShowNormal);
    return windows.mainWindowExists();
}

int SimProgram::runMessageLoop() {
    Message message;
    while (windows.getMessage(message)) {
        // A message taken as an accelerator is not dispatched as well.
        if (!translateAccelerator(app, window(), message)) windows.dispatchMessage(message);
    }
    return static_cast<int>(message.wParam);
}

void SimProgram::command(unsigned id) {
    windows.chooseMenuCommand(id);
    windows.pump();
}

void SimProgram::receive(const std::vector<std::uint8_t>& bytes) {
    midi.receive(bytes);
    windows.pump();
}

// Uses windows and a driver of its own, so no running program is disturbed.
std::string driverText(midi::MidiStatus status) {
    ScriptedWindows windows;
    SimMidi midi(windows);
    char text[midi::kErrorTextCapacity] = {};
    midi.midiOutGetErrorText(status, text, sizeof text);
    return text;
}

}  // namespace pelk::sim
