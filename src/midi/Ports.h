#pragma once
// The state of both MIDI ports, and what every port function works with.

#include "core/Memory.h"
#include "core/Messages.h"
#include "core/MidiInterface.h"
#include "core/WindowSystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelk {

enum class PortState : std::int32_t { Running = 0, Reconfiguring = 1, Quitting = 2 };

enum class MidiDirection { Input, Output };

struct OutputPort {
    std::unique_ptr<midi::MidiHeader> header;  // the OutputHeader: from open to close notification
    bool inFlight = false;                     // handed to the port and not yet reported done
    bool lossPending = false;                  // a message came back marked possibly damaged
    bool refused = false;                      // a message came back refused by the system
    bool lossBoxOpen = false;                  // the user is being told of it
};

// One input buffer: its header and its bytes. Both live in blocks of their own, so they stay in
// place while the driver holds them, however the pool's list of nodes grows.
struct InputBufferNode {
    std::unique_ptr<midi::MidiHeader> header;
    std::unique_ptr<std::uint8_t[]> data;
};

struct InputBufferPool {
    std::vector<InputBufferNode> nodes;  // nodes[0] is the first node

    // True while the pool holds at least one buffer.
    bool built() const { return !nodes.empty() && nodes.front().header != nullptr; }
};

struct PortsState {
    PortState portState = PortState::Running;
    midi::MidiOutHandle midiOut = 0;
    midi::MidiInHandle midiIn = 0;
    std::int16_t inputBuffersQueued = 0;
    OutputPort output;
    InputBufferPool inputPool;
    // The status MM_MIDI_LOST brought since the ports were last opened; 0 while the MIDI system
    // is there. The ports then carry nothing until MIDI Setup reopens them.
    std::uint32_t midiLost = 0;
    // The ports the loss took (kMidiLostOutput, kMidiLostInput); 0 while the MIDI system is there.
    LParam lostPorts = 0;
    // The ports the loss took that came back one at a time while another was still gone.
    LParam backPorts = 0;
    // The product names of the devices the ports were opened on.
    std::string outputName;
    std::string inputName;
};

// True while the output port's device is gone and the driver waits for it to return.
inline bool outputGone(const PortsState& state) {
    return state.midiLost != 0 && (state.lostPorts & kMidiLostOutput) != 0;
}
// True while the input port's device is gone and the driver waits for it to return.
inline bool inputGone(const PortsState& state) {
    return state.midiLost != 0 && (state.lostPorts & kMidiLostInput) != 0;
}

// The ports' state with the MIDI system they run on, the window system that shows their errors
// and the gate their memory passes.
struct Ports {
    midi::MidiInterface& midi;
    WindowSystem& windows;
    MemoryGate& memory;
    PortsState& state;
};

// A port just opened and the product name its device gave; named is false when the device gave
// none (name is then empty). status is 0 when the port is open.
struct OpenedPort {
    midi::MidiStatus status = midi::MMSYSERR_NOERROR;
    std::string name;
    bool named = false;
};

}  // namespace pelk
