#include "midi/InputPort.h"

#include "app/App.h"
#include "capture/DumpCompletion.h"
#include "capture/ReceiveChain.h"
#include "midi/OutputPort.h"

#include <algorithm>

namespace pelk {

namespace {

std::uint32_t deviceNumber(std::int16_t device) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(device));
}

// Takes the header and data blocks of one node; false when memory was refused.
bool allocateBuffer(App& app, InputBufferNode& node, std::uint32_t size) {
    if (!app.memory.admit(sizeof(midi::MidiHeader))) return false;
    node.header = std::make_unique<midi::MidiHeader>();
    if (!app.memory.admit(size)) return false;
    node.data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    node.header->lpData = node.data.get();
    node.header->dwBufferLength = size;
    return true;
}

void reportInputLoss(App& app, WindowHandle window) {
    if (app.state.capture.lossReported) return;
    app.state.capture.lossReported = true;
    app.windows.messageBox(window,
                           "Some System Exclusive data arriving at the MIDI input was lost or damaged, "
                           "so the capture is incomplete. Clear the receive buffer and request the dump again.",
                           "MIDI Input Error", MB_OK | MB_ICONWARNING);
}

}  // namespace

int openInputPort(App& app, WindowHandle window) {
    AppState& state = app.state;
    const std::uint32_t device = deviceNumber(state.settings.inDevice);
    midi::MidiInHandle in = 0;
    const midi::MidiStatus status = app.midi.midiInOpen(in, device, window);
    if (status != midi::MMSYSERR_NOERROR) {
        showMidiError(app, window, status, MidiDirection::Input);
        return static_cast<int>(status);
    }
    state.midiIn = in;

    midi::MidiInCaps caps;
    const bool named = app.midi.midiInGetDevCaps(device, caps) == midi::MMSYSERR_NOERROR;
    caps.szPname[midi::kProductNameCapacity - 1] = '\0';
    state.clientText.setInputName(caps.szPname);
    if (named) state.settings.inDeviceName = caps.szPname;

    return buildInputBufferPool(app, window) ? 0 : 1;
}

bool buildInputBufferPool(App& app, WindowHandle window) {
    AppState& state = app.state;
    // The port was opened just now, so it holds no buffer of an earlier pool.
    freeInputBufferPool(app);
    const std::uint32_t size = state.settings.inputBufferSize;
    const std::int32_t count = state.settings.inputBufferCount;

    state.inputPool.nodes.emplace_back();
    for (std::int32_t number = 1;; ++number) {
        InputBufferNode& node = state.inputPool.nodes.back();
        if (!allocateBuffer(app, node, size)) return false;
        const midi::MidiStatus status = app.midi.midiInPrepareHeader(state.midiIn, *node.header);
        if (status != midi::MMSYSERR_NOERROR) {
            showMidiError(app, window, status, MidiDirection::Input);
            return false;
        }
        if (app.midi.midiInAddBuffer(state.midiIn, *node.header) == midi::MMSYSERR_NOERROR)
            ++state.inputBuffersQueued;
        if (number >= count) return true;
        if (!app.memory.admit(sizeof(InputBufferNode))) return false;
        state.inputPool.nodes.emplace_back();
    }
}

bool requeueInputBuffer(App& app, WindowHandle window, midi::MidiHeader& header) {
    AppState& state = app.state;
    header.dwBytesRecorded = 0;
    header.dwUser = 0;
    header.dwFlags = 0;
    midi::MidiStatus status = app.midi.midiInPrepareHeader(state.midiIn, header);
    if (status == midi::MMSYSERR_NOERROR) {
        status = app.midi.midiInAddBuffer(state.midiIn, header);
        if (status == midi::MMSYSERR_NOERROR) {
            ++state.inputBuffersQueued;
            return true;
        }
    }
    app.midi.midiInReset(state.midiIn);
    state.portState = PortState::Quitting;
    // With no buffer left in the port the reset hands nothing back, so no returned buffer would
    // ever start the close; it starts here instead.
    const bool nothingToReturn = state.inputBuffersQueued == 0;
    showMidiError(app, window, status, MidiDirection::Input);
    if (nothingToReturn) closeInputPort(app, window);
    return false;
}

int closeInputPort(App& app, WindowHandle window) {
    AppState& state = app.state;
    if (state.midiIn == 0) return 0;
    midi::MidiStatus status = app.midi.midiInReset(state.midiIn);
    if (status == midi::MMSYSERR_NOERROR) status = app.midi.midiInClose(state.midiIn);
    if (status != midi::MMSYSERR_NOERROR) {
        showMidiError(app, window, status, MidiDirection::Input);
        return static_cast<int>(status);
    }
    state.midiIn = 0;
    return 0;
}

void freeInputBufferPool(App& app) {
    app.state.inputPool.nodes.clear();
    app.state.inputPool.nodes.shrink_to_fit();
}

void onInputBufferReturned(App& app, WindowHandle window, LParam lParam, bool longError) {
    midi::MidiHeader* header = midi::headerFromLParam(lParam);
    if (header == nullptr) return;
    AppState& state = app.state;
    app.midi.midiInUnprepareHeader(state.midiIn, *header);
    --state.inputBuffersQueued;
    const std::uint32_t recorded = std::min(header->dwBytesRecorded, header->dwBufferLength);

    if (state.portState != PortState::Running) {
        if (state.inputBuffersQueued == 0) closeInputPort(app, window);
        return;
    }
    // A buffer returned with an error holds a broken message: it is not captured, and the user
    // learns that the capture is incomplete.
    if (longError) {
        if (requeueInputBuffer(app, window, *header)) reportInputLoss(app, window);
        return;
    }
    if (recorded == 0) {
        requeueInputBuffer(app, window, *header);
        return;
    }
    const bool stored = storeReceivedBytes(app, *header);
    if (!requeueInputBuffer(app, window, *header)) return;
    if (stored) completeOrExtendCapture(app, window);
}

}  // namespace pelk
