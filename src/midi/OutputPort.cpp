/*
 * Opens the MIDI output, sends long messages through its single header and shows the error boxes
 * for both directions. A send passes a chain of checks, fills the header and sets inFlight;
 * outputHeaderReturned clears that mark when the port is done, and only then can the next message
 * go. Damage or refusal found on the returned header is recorded as a flag and told to the user
 * later by reportOutputLoss. Splitting the two lets the next chunk leave before a box holds things
 * up.
 */
#include "midi/OutputPort.h"

#include <cstring>



namespace pelk {

namespace {

std::uint32_t deviceNumber(std::int16_t device) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(device));
}

}  // namespace

OpenedPort openOutput(const Ports& ports, WindowHandle owner, std::int16_t outDevice) {
    PortsState& state = ports.state;
    // The result here has status 0 but an empty name and named false, so a caller must not take it
    // for the device's name.
    if (state.midiOut != 0) return {};

    const std::uint32_t device = deviceNumber(outDevice);
    midi::MidiOutCaps caps;
    const bool named = ports.midi.midiOutGetDevCaps(device, caps) == midi::MMSYSERR_NOERROR;
    // A name that fills the whole array would otherwise have no end when it is read as a C string.
    caps.szPname[midi::kProductNameCapacity - 1] = '\0';

    midi::MidiOutHandle out = 0;
    const midi::MidiStatus status = ports.midi.midiOutOpen(out, device, owner);
    if (status != midi::MMSYSERR_NOERROR) {
        showMidiError(ports, owner, status, MidiDirection::Output);
        return {status, {}, false};
    }
    state.midiOut = out;

    // The header outlives a single send and is made only when there is none. If memory for it is
    // refused, the port just opened is closed again, so a failed opening leaves midiOut at 0.
    if (!state.output.header) {
        if (!ports.memory.admit(sizeof(midi::MidiHeader))) {
            ports.windows.messageBox(0, "Could not allocate memory", "Memory Error", MB_OK | MB_ICONERROR);
            ports.midi.midiOutClose(state.midiOut);
            state.midiOut = 0;
            return {kNoOutputHeader, {}, false};
        }
        state.output.header = std::make_unique<midi::MidiHeader>();
        state.output.inFlight = false;
    }
    state.outputName = caps.szPname;
    return {midi::MMSYSERR_NOERROR, caps.szPname, named};
}

midi::MidiStatus sendLongMessage(const Ports& ports, WindowHandle owner, std::uint8_t* bytes, std::uint32_t length) {
    PortsState& state = ports.state;
    if (!state.output.header || state.midiOut == 0) {
        showMidiError(ports, owner, midi::MMSYSERR_INVALHANDLE, MidiDirection::Output);
        return midi::MMSYSERR_INVALHANDLE;
    }
    // A lost device is checked before a busy one, so the user hears that the output is gone rather
    // than being told to try again shortly.
    if (refuseWhileGone(ports, owner, MidiDirection::Output)) return midi::MIDIERR_LOST;
    // The header and its bytes belong to the port until it reports them done.
    if (refuseWhileSending(ports, owner)) return midi::MIDIERR_STILLPLAYING;
    midi::MidiHeader& header = *state.output.header;
    // The bytes are not copied here: the header points at the caller's memory, which must stay
    // valid and unchanged until the message is reported done.
    header.lpData = bytes;
    header.dwBufferLength = length;
    header.dwFlags = 0;

    midi::MidiStatus status = ports.midi.midiOutPrepareHeader(state.midiOut, header);
    if (status != midi::MMSYSERR_NOERROR) {
        showMidiError(ports, owner, status, MidiDirection::Output);
        return status;
    }
    // A message the port did not take will never be reported done: say so rather than wait for it.
    status = ports.midi.midiOutLongMsg(state.midiOut, header);
    if (status != midi::MMSYSERR_NOERROR) {
        // The preparation is undone because no done notification will follow, and inFlight stays
        // false so that another send is possible.
        ports.midi.midiOutUnprepareHeader(state.midiOut, header);
        showMidiError(ports, owner, status, MidiDirection::Output);
        return status;
    }
    state.output.inFlight = true;
    return midi::MMSYSERR_NOERROR;
}

void showMidiError(const Ports& ports, WindowHandle owner, midi::MidiStatus status, MidiDirection direction) {
    char text[midi::kErrorTextCapacity] = {};
    auto lookup = [&](midi::MidiStatus code) {
        return direction == MidiDirection::Input ? ports.midi.midiInGetErrorText(code, text, sizeof text)
                                                 : ports.midi.midiOutGetErrorText(code, text, sizeof text);
    };
    const midi::MidiStatus lookupStatus = lookup(status);
    // When the status has no text of its own, the box explains why the lookup failed instead. The
    // buffer starts zeroed, so if that fails too, the text can still be shown.
    if (lookupStatus != midi::MMSYSERR_NOERROR) lookup(lookupStatus);
    text[sizeof text - 1] = '\0';
    const char* caption = direction == MidiDirection::Input ? "MIDI Input Error" : "MIDI Output Error";
    ports.windows.messageBox(owner, text, caption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void sendMidiReset(const Ports& ports) {
    if (ports.state.midiOut == 0) return;
    // Sent without a look at inFlight or portState, and its status is dropped, so a failure here
    // shows no box.
    ports.midi.midiOutShortMsg(ports.state.midiOut, 0xFF);
}

bool refuseWhileSending(const Ports& ports, WindowHandle owner) {
    // Tested before inFlight because during a close, waiting for the current message would not be
    // enough: the ports must open again first.
    if (ports.state.portState != PortState::Running) {
        ports.windows.messageBox(owner,
                                 "The MIDI ports are closing.\n"
                                 "Nothing more can be sent until they are open again.",
                                 "MIDI Output Busy", MB_OK | MB_ICONWARNING);
        return true;
    }
    if (!ports.state.output.inFlight) return false;
    ports.windows.messageBox(owner,
                             "A message is still being sent to the MIDI output.\n"
                             "Try again when it has gone.",
                             "MIDI Output Busy", MB_OK | MB_ICONWARNING);
    return true;
}

std::string goneAwayText(const PortsState& state, MidiDirection direction) {
    const bool output = direction == MidiDirection::Output;
    return std::string(output ? "The MIDI output \"" : "The MIDI input \"") +
           (output ? state.outputName : state.inputName) +
           "\" has gone away. Pelk will reconnect to it when it returns.";
}

bool refuseWhileGone(const Ports& ports, WindowHandle owner, MidiDirection direction) {
    const bool gone = direction == MidiDirection::Output ? outputGone(ports.state) : inputGone(ports.state);
    if (!gone) return false;
    const char* caption = direction == MidiDirection::Input ? "MIDI Input Error" : "MIDI Output Error";
    ports.windows.messageBox(owner, goneAwayText(ports.state, direction), caption, MB_OK | MB_ICONWARNING);
    return true;
}

void outputHeaderReturned(const Ports& ports) {
    OutputPort& output = ports.state.output;
    // Cleared before the header is looked at, so sending is possible again even if the header no
    // longer exists.
    output.inFlight = false;
    if (!output.header) return;
    if ((output.header->dwFlags & midi::MHDR_FAILED) != 0) {
        // Each mark is taken off the header once noted, so one return is recorded once. The two
        // are tested separately, and a header carrying both sets both refused and lossPending.
        output.header->dwFlags &= ~midi::MHDR_FAILED;
        output.refused = true;
    }
    if ((output.header->dwFlags & midi::MHDR_DAMAGED) == 0) return;
    output.header->dwFlags &= ~midi::MHDR_DAMAGED;
    output.lossPending = true;
}

void reportOutputLoss(const Ports& ports, WindowHandle owner) {
    OutputPort& output = ports.state.output;
    if (output.refused) {
        // Cleared before the box is shown, so a call made while it is open does not report the
        // same refusal again.
        output.refused = false;
        showMidiError(ports, owner, midi::MMSYSERR_ERROR, MidiDirection::Output);
    }
    // When the output's device itself went away, the box that says so covers the message too.
    if (outputGone(ports.state)) output.lossPending = false;
    // If another message comes back damaged while the box is open, lossPending is set again but
    // the nested call stops here. That loss waits for the next call after the box has closed.
    if (!output.lossPending || output.lossBoxOpen) return;
    output.lossPending = false;
    output.lossBoxOpen = true;
    ports.windows.messageBox(owner,
                             "The MIDI system fell behind while sending, so part of what was sent may not "
                             "have reached the instrument. Send it again to be sure.",
                             "MIDI Output Error", MB_OK | MB_ICONWARNING);
    ports.state.output.lossBoxOpen = false;
}

}  // namespace pelk
