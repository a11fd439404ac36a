#pragma once
// Opening both ports and their orderly close chain.
//
// Closing the window (Quitting) and MIDI Setup (Reconfiguring) reset the input port; the ports'
// own notifications then carry the chain: every input buffer comes back, the input closes, the
// pool and the capture are freed, the output closes once no message is in flight, the output
// side is released, and then the program ends or the dialog is shown and both ports reopen.

#include <cstdint>

#include "core/Messages.h"
#include "core/MidiInterface.h"
#include "midi/Ports.h"

namespace pelk {

struct App;

// State of the chain beyond portState.
struct LifecycleState {
    // The input has closed while an output message was in flight: the output is closed when
    // that message is reported done.
    bool waitingForOutput = false;
};

// Opens output device outDevice and names it in the client text and the settings; 0 on success
// or when already open; the interface's status, or kNoOutputHeader.
midi::MidiStatus openOutputPort(App& app, WindowHandle owner);
// Opens input device inDevice, names it in the client text and builds the pool. 0 when the port
// is open and its whole pool queued; the interface's status when the open failed; 1 when the pool
// could not be built. Input is not started.
int openInputPort(App& app, WindowHandle window);
// WM_CLOSE: with more than 8 unsaved bytes, first asks whether to save them (Cancel gives the
// close up: nothing is saved, no chain starts); then saves the settings and starts the chain
// towards the end of the program, or turns a MIDI Setup chain already running into one. The
// window is not destroyed. While a save dialog of the capture is open it waits for the answer.
void onCloseRequest(App& app, WindowHandle window);
// Command 40024: asks about unsaved bytes as WM_CLOSE does, then starts the chain towards MIDI
// Setup; does nothing while a chain runs.
void onMidiSetupCommand(App& app, WindowHandle window);
// MM_MIM_CLOSE: frees the pool; while closing, frees the capture and closes the output.
void onInputClosed(App& app, WindowHandle window);
// MM_MOM_CLOSE: releases the output header and any loaded file, then quits or reopens.
void onOutputClosed(App& app, WindowHandle window);
// Called after every done notification: a chain that waits for the output goes on.
void resumeCloseChain(App& app, WindowHandle window);

}  // namespace pelk
