#pragma once
// The output port, its one OutputHeader, the one way to send a long message, MIDI Reset,
// and the MIDI error box both directions use.

#include "midi/Ports.h"

#include <cstdint>
#include <string>

namespace pelk {

// The program's own status for an output header that could not be had.
inline constexpr midi::MidiStatus kNoOutputHeader = 99;

// Opens output device `device` with its one header. Status 0 on success or when already open
// (the name is then not read); the interface's status, or kNoOutputHeader.
OpenedPort openOutput(const Ports& ports, WindowHandle owner, std::int16_t device);
// Hands length bytes at bytes to the port as one long message; 0 when it was handed over,
// otherwise the failed step's status after a box was shown (MIDIERR_STILLPLAYING, header
// untouched, while the previous message is still in flight).
midi::MidiStatus sendLongMessage(const Ports& ports, WindowHandle owner, std::uint8_t* bytes, std::uint32_t length);
// The interface's own text for status in a box captioned for the direction.
void showMidiError(const Ports& ports, WindowHandle owner, midi::MidiStatus status, MidiDirection direction);
// Command 40025: the System Reset short message 0xFF, when the port is open.
void sendMidiReset(const Ports& ports);
// True (after telling the user) when a message is still in flight or the ports are closing,
// so a new send must wait.
bool refuseWhileSending(const Ports& ports, WindowHandle owner);
// The box's words for a port whose device went away: it names the device and says Pelk
// reconnects to it when it returns.
std::string goneAwayText(const PortsState& state, MidiDirection direction);
// True (after a box that names the device) while the port of the direction is gone.
bool refuseWhileGone(const Ports& ports, WindowHandle owner, MidiDirection direction);
// Marks the header done, noting whether the driver says bytes of it may have been dropped, or
// that the system refused them; called first by the done notification's handler.
void outputHeaderReturned(const Ports& ports);
// Tells the user, once at a time, that a message may not have arrived whole, or in the system's
// words why it was refused ("MIDI Output Error"); called last by the done notification's
// handler, after the next chunk (if any) is on its way.
void reportOutputLoss(const Ports& ports, WindowHandle owner);

}  // namespace pelk
