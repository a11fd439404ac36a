#pragma once
// Opening both ports, their orderly close chain, and the MIDI Setup dialog.
//
// Closing the window (Quitting) and MIDI Setup (Reconfiguring) reset the input port; the ports'
// own notifications then carry the chain: every input buffer comes back, the input closes, the
// pool and the capture are freed, the output closes once no message is in flight, the output
// side is released, and then the program ends or the dialog is shown and both ports reopen.

#include <array>
#include <cstdint>
#include <string_view>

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

inline constexpr std::string_view kMidiSetupDialogName = "IDD_MIDIDEVICES_DIALOG";

// Control ids of the MIDI Setup dialog.
inline constexpr int kSetupInDeviceList = 1005;
inline constexpr int kSetupOutDeviceList = 1006;
inline constexpr int kSetupBufferCount = 1015;
inline constexpr int kSetupSpeedSlider = 1028;
inline constexpr int kSetupSpeedMaximum = 6;

struct BufferSizeButton {
    int id = 0;
    std::uint32_t bytes = 0;
};

// The size buttons and the inputBufferSize each stands for; a size matching none checks the last.
inline constexpr std::array<BufferSizeButton, 6> kBufferSizeButtons = {{
    {1007, 256},
    {1008, 512},
    {1009, 1024},
    {1010, 4096},
    {1011, 8192},
    {1012, 16384},
}};

// Opens output device outDevice and names it in the client text and the settings; 0 on success
// or when already open; the interface's status, or kNoOutputHeader.
midi::MidiStatus openOutputPort(App& app, WindowHandle owner);
// Opens input device inDevice, names it in the client text and builds the pool. 0 when the port
// is open and its whole pool queued; the interface's status when the open failed; 1 when the pool
// could not be built. Input is not started.
int openInputPort(App& app, WindowHandle window);
// At start and after MIDI Setup, before the ports open: moves each stored number to where its
// named device is now. While a stored device is gone, a box names it and MIDI Setup runs again.
// False when MIDI Setup was cancelled then; the caller ends the program.
bool settleStoredDevices(App& app, WindowHandle window);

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
// Runs the MIDI Setup dialog over the settings (both ports closed); 1 after OK, 0 otherwise.
// Cancel leaves every setting as it was when the dialog opened.
std::intptr_t showMidiSetupDialog(App& app, WindowHandle window);
// Called after every done notification: a chain that waits for the output goes on.
void resumeCloseChain(App& app, WindowHandle window);

}  // namespace pelk
