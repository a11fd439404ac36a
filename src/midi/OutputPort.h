#pragma once
// The output port, its one OutputHeader, the one way to send a long message, MIDI Reset,
// and the MIDI error box both directions use.

#include "core/Messages.h"
#include "core/MidiInterface.h"

#include <cstdint>
#include <memory>

namespace pelk {

struct App;

// The program's own status for an output header that could not be had.
inline constexpr midi::MidiStatus kNoOutputHeader = 99;

enum class MidiDirection { Input, Output };

struct OutputPort {
    std::unique_ptr<midi::MidiHeader> header;  // the OutputHeader: from open to close notification
    bool inFlight = false;                     // handed to the port and not yet reported done
    bool lossPending = false;                  // a message came back marked possibly damaged
    bool lossBoxOpen = false;                  // the user is being told of it
};

// 0 on success or when already open; the interface's status, or kNoOutputHeader.
midi::MidiStatus openOutputPort(App& app, WindowHandle owner);
// Hands length bytes at bytes to the port as one long message; 0 when it was handed over,
// otherwise the failed step's status after a box was shown (MIDIERR_STILLPLAYING, header
// untouched, while the previous message is still in flight).
midi::MidiStatus sendLongMessage(App& app, WindowHandle owner, std::uint8_t* bytes, std::uint32_t length);
// The interface's own text for status in a box captioned for the direction.
void showMidiError(App& app, WindowHandle owner, midi::MidiStatus status, MidiDirection direction);
// Command 40025: the System Reset short message 0xFF, when the port is open.
void sendMidiReset(App& app);
// True (after telling the user) when a message is still in flight or the ports are closing,
// so a new send must wait.
bool refuseWhileSending(App& app, WindowHandle owner);
// Marks the header done, noting whether the driver says bytes of it may have been dropped;
// called first by the done notification's handler.
void outputHeaderReturned(App& app);
// Tells the user, once at a time, that a message may not have arrived whole; called last by the
// done notification's handler, after the next chunk (if any) is on its way.
void reportOutputLoss(App& app, WindowHandle owner);

}  // namespace pelk
