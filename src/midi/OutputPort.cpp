#include "midi/OutputPort.h"

#include <cstring>

#include "app/App.h"

namespace pelk {

namespace {

std::uint32_t deviceNumber(std::int16_t device) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(device));
}

}  // namespace

midi::MidiStatus openOutputPort(App& app, WindowHandle owner) {
    AppState& state = app.state;
    if (state.midiOut != 0) return midi::MMSYSERR_NOERROR;

    const std::uint32_t device = deviceNumber(state.settings.outDevice);
    midi::MidiOutCaps caps;
    const bool named = app.midi.midiOutGetDevCaps(device, caps) == midi::MMSYSERR_NOERROR;
    caps.szPname[midi::kProductNameCapacity - 1] = '\0';

    midi::MidiOutHandle out = 0;
    const midi::MidiStatus status = app.midi.midiOutOpen(out, device, owner);
    if (status != midi::MMSYSERR_NOERROR) {
        showMidiError(app, owner, status, MidiDirection::Output);
        return status;
    }
    state.midiOut = out;

    if (!state.output.header) {
        if (!app.memory.admit(sizeof(midi::MidiHeader))) {
            app.windows.messageBox(0, "Could not allocate memory", "Memory Error", MB_OK | MB_ICONERROR);
            app.midi.midiOutClose(state.midiOut);
            state.midiOut = 0;
            return kNoOutputHeader;
        }
        state.output.header = std::make_unique<midi::MidiHeader>();
        state.output.inFlight = false;
    }
    state.clientText.setOutputName(caps.szPname);
    if (named) state.settings.outDeviceName = caps.szPname;
    return midi::MMSYSERR_NOERROR;
}

midi::MidiStatus sendLongMessage(App& app, WindowHandle owner, std::uint8_t* bytes, std::uint32_t length) {
    AppState& state = app.state;
    if (!state.output.header || state.midiOut == 0) {
        showMidiError(app, owner, midi::MMSYSERR_INVALHANDLE, MidiDirection::Output);
        return midi::MMSYSERR_INVALHANDLE;
    }
    // The header and its bytes belong to the port until it reports them done.
    if (refuseWhileSending(app, owner)) return midi::MIDIERR_STILLPLAYING;
    midi::MidiHeader& header = *state.output.header;
    header.lpData = bytes;
    header.dwBufferLength = length;
    header.dwFlags = 0;

    midi::MidiStatus status = app.midi.midiOutPrepareHeader(state.midiOut, header);
    if (status != midi::MMSYSERR_NOERROR) {
        showMidiError(app, owner, status, MidiDirection::Output);
        return status;
    }
    // A message the port did not take will never be reported done: say so rather than wait for it.
    status = app.midi.midiOutLongMsg(state.midiOut, header);
    if (status != midi::MMSYSERR_NOERROR) {
        app.midi.midiOutUnprepareHeader(state.midiOut, header);
        showMidiError(app, owner, status, MidiDirection::Output);
        return status;
    }
    state.output.inFlight = true;
    return midi::MMSYSERR_NOERROR;
}

void showMidiError(App& app, WindowHandle owner, midi::MidiStatus status, MidiDirection direction) {
    char text[midi::kErrorTextCapacity] = {};
    auto lookup = [&](midi::MidiStatus code) {
        return direction == MidiDirection::Input ? app.midi.midiInGetErrorText(code, text, sizeof text)
                                                 : app.midi.midiOutGetErrorText(code, text, sizeof text);
    };
    const midi::MidiStatus lookupStatus = lookup(status);
    if (lookupStatus != midi::MMSYSERR_NOERROR) lookup(lookupStatus);
    text[sizeof text - 1] = '\0';
    const char* caption = direction == MidiDirection::Input ? "MIDI Input Error" : "MIDI Output Error";
    app.windows.messageBox(owner, text, caption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void sendMidiReset(App& app) {
    if (app.state.midiOut == 0) return;
    app.midi.midiOutShortMsg(app.state.midiOut, 0xFF);
}

bool refuseWhileSending(App& app, WindowHandle owner) {
    if (app.state.portState != PortState::Running) {
        app.windows.messageBox(owner,
                               "The MIDI ports are closing.\n"
                               "Nothing more can be sent until they are open again.",
                               "MIDI Output Busy", MB_OK | MB_ICONWARNING);
        return true;
    }
    if (!app.state.output.inFlight) return false;
    app.windows.messageBox(owner,
                           "A message is still being sent to the MIDI output.\n"
                           "Try again when it has gone.",
                           "MIDI Output Busy", MB_OK | MB_ICONWARNING);
    return true;
}

void outputHeaderReturned(App& app) {
    OutputPort& output = app.state.output;
    output.inFlight = false;
    if (!output.header || (output.header->dwFlags & midi::MHDR_DAMAGED) == 0) return;
    output.header->dwFlags &= ~midi::MHDR_DAMAGED;
    output.lossPending = true;
}

void reportOutputLoss(App& app, WindowHandle owner) {
    OutputPort& output = app.state.output;
    // When the MIDI system itself went away, the box that says so covers the message too.
    if (app.state.lifecycle.midiLost != 0) output.lossPending = false;
    if (!output.lossPending || output.lossBoxOpen) return;
    output.lossPending = false;
    output.lossBoxOpen = true;
    app.windows.messageBox(owner,
                           "The MIDI system fell behind while sending, so part of what was sent may not "
                           "have reached the instrument. Send it again to be sure.",
                           "MIDI Output Error", MB_OK | MB_ICONWARNING);
    app.state.output.lossBoxOpen = false;
}

}  // namespace pelk
