#pragma once
// winmm as a transport of the MIDI front: the system's devices, long messages handed over whole
// (the port's done notification is the truth about sending), input taken in through the
// system's long-data buffers. Under Wine, whose ALSA driver turns every long message into a
// whole SysEx message of its own, a chunk that ends inside a message is held and goes out
// joined with the rest of that message.

#include "platform/driver/Transport.h"

#include <memory>

namespace pelk::winmm {

// A transport on the system's winmm devices.
std::unique_ptr<driver::Transport> makeWinMmTransport();

// Called once every port is closed and no transport is left, as the program ends. Under Wine it
// frees the ALSA MIDI driver, whose thread for the ports' notices then ends in order: left to the
// process's ending, that thread may fault after it has run the ports' callbacks, and the program
// ends in a crash instead of its exit status. Elsewhere it does nothing.
void endWineMidiDriver();

}  // namespace pelk::winmm
