#pragma once
// What the ALSA driver's reading thread takes from a sequencer event: the bytes of a SysEx event
// addressed to its input port.

#include <alsa/asoundlib.h>

#include <cstdint>
#include <span>

namespace pelk::alsa {

// The SysEx bytes the event brings to port; empty for any other event, one for another port,
// or one whose data is not held outside the event.
std::span<const std::uint8_t> sysExBytesFor(const snd_seq_event_t& event, int port);

}  // namespace pelk::alsa
