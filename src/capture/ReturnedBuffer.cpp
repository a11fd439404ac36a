#include "capture/ReturnedBuffer.h"

#include "capture/DumpCompletion.h"
#include "capture/HeldBoxes.h"
#include "capture/ReceiveChain.h"
#include "midi/InputPort.h"

#include <algorithm>
#include <string>

namespace pelk {

namespace {

void reportInputLoss(const Capture& capture, WindowHandle window) {
    if (capture.state.lossReported) return;
    capture.state.lossReported = true;
    // A dump sent from the instrument's panel is sent again there; a requested one is asked for again.
    const std::string_view again = capture.state.requestName.empty() ? "send the dump from the instrument again."
                                                                      : "request the dump again.";
    showWhenNoCaptureDialog(capture, window,
                            "Some System Exclusive data arriving at the MIDI input was lost or damaged, "
                            "so the capture is incomplete. Clear the receive buffer and " +
                                std::string(again),
                            "MIDI Input Error", MB_OK | MB_ICONWARNING);
}

// Hands the buffer back; true when it is queued again. A port that will not take it ends the
// program, so what was captured is offered for saving first, as after the loss of a device.
bool handBack(const Capture& capture, WindowHandle window, midi::MidiHeader& header) {
    const Ports& ports = capture.ports;
    const midi::MidiStatus status = handBackInputBuffer(ports, header);
    if (status == midi::MMSYSERR_NOERROR) return true;
    if (!capture.state.held) completeCapture(capture, window);
    // The offer's dialog lets other buffers come back meanwhile: one of them may have failed too.
    if (ports.state.portState == PortState::Running) quitAfterFailedRequeue(ports, window, status);
    return false;
}

}  // namespace

void onInputBufferReturned(const Capture& capture, WindowHandle window, LParam lParam, bool longError) {
    midi::MidiHeader* header = midi::headerFromLParam(lParam);
    if (header == nullptr) return;
    const Ports& ports = capture.ports;
    PortsState& state = ports.state;
    ports.midi.midiInUnprepareHeader(state.midiIn, *header);
    --state.inputBuffersQueued;
    const std::uint32_t recorded = std::min(header->dwBytesRecorded, header->dwBufferLength);

    if (state.portState != PortState::Running) {
        if (state.inputBuffersQueued == 0) closeInputPort(ports, window);
        return;
    }
    // A buffer returned with an error holds a broken message: it is not captured, and the user
    // learns that the capture is incomplete.
    if (longError) {
        if (handBack(capture, window, *header)) reportInputLoss(capture, window);
        return;
    }
    if (recorded == 0) {
        handBack(capture, window, *header);
        return;
    }
    const bool stored = storeReceivedBytes(capture, *header);
    if (!handBack(capture, window, *header)) return;
    if (stored) completeOrExtendCapture(capture, window);
}

}  // namespace pelk
