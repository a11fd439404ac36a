/*
 * Opens the MIDI input port, keeps it supplied with buffers and closes it again, with the handle,
 * the pool and the count of queued buffers shared through PortsState. The port must be open before
 * the pool is built, since each buffer is prepared and queued on its handle. A returned buffer is
 * then cleared and queued again; when that fails, the port is reset and portState moves to
 * Quitting. Closing leaves the pool allocated, so freeing it is a separate, later step.
 */
#include "midi/InputPort.h"

#include "midi/OutputPort.h"


namespace pelk {

namespace {

// Widens with the sign kept, so -1 becomes 0xFFFFFFFF and not 0xFFFF.
std::uint32_t deviceNumber(std::int16_t device) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(device));
}

// Takes the header and data blocks of one node; false when memory was refused.
bool allocateBuffer(const Ports& ports, InputBufferNode& node, std::uint32_t size) {
    // The gate is asked before each allocation, so a refusal comes back as false with nothing
    // allocated for that step.
    if (!ports.memory.admit(sizeof(midi::MidiHeader))) return false;
    node.header = std::make_unique<midi::MidiHeader>();
    if (!ports.memory.admit(size)) return false;
    node.data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    node.header->lpData = node.data.get();
    node.header->dwBufferLength = size;
    return true;
}

}  // namespace

OpenedPort openInput(const Ports& ports, WindowHandle window, std::int16_t inDevice) {
    PortsState& state = ports.state;
    const std::uint32_t device = deviceNumber(inDevice);
    midi::MidiInHandle in = 0;
    const midi::MidiStatus status = ports.midi.midiInOpen(in, device, window);
    if (status != midi::MMSYSERR_NOERROR) {
        showMidiError(ports, window, status, MidiDirection::Input);
        return {status, {}, false};
    }
    state.midiIn = in;

    midi::MidiInCaps caps;
    const bool named = ports.midi.midiInGetDevCaps(device, caps) == midi::MMSYSERR_NOERROR;
    caps.szPname[midi::kProductNameCapacity - 1] = '\0';
    state.inputName = caps.szPname;
    return {midi::MMSYSERR_NOERROR, caps.szPname, named};
}

bool buildInputBufferPool(const Ports& ports, WindowHandle window, std::uint32_t size, std::int32_t count) {
    PortsState& state = ports.state;
    // The port was opened just now, so it holds no buffer of an earlier pool.
    freeInputBufferPool(ports);

    state.inputPool.nodes.emplace_back();
    // The count is tested after a buffer is built, so a count of 0 or less still gives one. With a
    // count of 2, the first pass adds a second node and the second pass returns true.
    for (std::int32_t number = 1;; ++number) {
        InputBufferNode& node = state.inputPool.nodes.back();
        if (!allocateBuffer(ports, node, size)) return false;
        const midi::MidiStatus status = ports.midi.midiInPrepareHeader(state.midiIn, *node.header);
        if (status != midi::MMSYSERR_NOERROR) {
            showMidiError(ports, window, status, MidiDirection::Input);
            return false;
        }
        // Only buffers the port accepted are counted; one it turns down stays in the pool, and
        // building goes on.
        if (ports.midi.midiInAddBuffer(state.midiIn, *node.header) == midi::MMSYSERR_NOERROR)
            ++state.inputBuffersQueued;
        if (number >= count) return true;
        if (!ports.memory.admit(sizeof(InputBufferNode))) return false;
        state.inputPool.nodes.emplace_back();
    }
}

bool requeueInputBuffer(const Ports& ports, WindowHandle window, midi::MidiHeader& header) {
    const midi::MidiStatus status = handBackInputBuffer(ports, header);
    if (status == midi::MMSYSERR_NOERROR) return true;
    quitAfterFailedRequeue(ports, window, status);
    return false;
}

midi::MidiStatus handBackInputBuffer(const Ports& ports, midi::MidiHeader& header) {
    PortsState& state = ports.state;
    // The header still carries the results of its last trip through the port, so they are wiped
    // before it is prepared afresh.
    header.dwBytesRecorded = 0;
    header.dwUser = 0;
    header.dwFlags = 0;
    midi::MidiStatus status = ports.midi.midiInPrepareHeader(state.midiIn, header);
    if (status != midi::MMSYSERR_NOERROR) return status;
    status = ports.midi.midiInAddBuffer(state.midiIn, header);
    if (status == midi::MMSYSERR_NOERROR) ++state.inputBuffersQueued;
    return status;
}

void quitAfterFailedRequeue(const Ports& ports, WindowHandle window, midi::MidiStatus status) {
    PortsState& state = ports.state;
    ports.midi.midiInReset(state.midiIn);
    state.portState = PortState::Quitting;
    // With no buffer left in the port the reset hands nothing back, so no returned buffer would
    // ever start the close; it starts here instead.
    const bool nothingToReturn = state.inputBuffersQueued == 0;
    showMidiError(ports, window, status, MidiDirection::Input);
    if (nothingToReturn) closeInputPort(ports, window);
}

int closeInputPort(const Ports& ports, WindowHandle window) {
    PortsState& state = ports.state;
    if (state.midiIn == 0) return 0;
    // The reset comes first because, as in the Windows multimedia API, a port that still holds
    // buffers refuses to close. If either step fails the handle is kept, so a later call can try
    // again.
    midi::MidiStatus status = ports.midi.midiInReset(state.midiIn);
    if (status == midi::MMSYSERR_NOERROR) status = ports.midi.midiInClose(state.midiIn);
    if (status != midi::MMSYSERR_NOERROR) {
        showMidiError(ports, window, status, MidiDirection::Input);
        return static_cast<int>(status);
    }
    // A zero handle marks the port as closed, which makes a second call return 0 at once.
    state.midiIn = 0;
    return 0;
}

void freeInputBufferPool(const Ports& ports) {
    // Destroying the nodes frees both headers and data, to which the driver holds plain pointers
    // while they are queued.
    ports.state.inputPool.nodes.clear();
    ports.state.inputPool.nodes.shrink_to_fit();
}

}  // namespace pelk
