#pragma once
// Sending SysEx on a sequencer port, for our own clients that send to Pelk (the instrument
// client, the benchmarks, the tests), and the room at the clients that read from the port. The sequencer has no flow control of its
// own: an event delivered to a client whose input pool is full is not refused, the kernel empties
// that pool and the reader learns only that it lost something. A client that sends as fast as it
// can therefore asks before each event whether every reader of its port has room for it; that is
// as fast as the sequencer carries events without losing any.

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelk::alsa {

// True when every client subscribed to read from `port` of `seq` has room in its input pool for
// one SysEx event of `bytes` bytes (kernel clients, which keep no pool, always have room).
bool receiversHaveRoom(snd_seq_t* seq, int port, std::size_t bytes);

// Sends the bytes as one SysEx event from `port` straight to its subscribers; the library's
// status (negative: not sent).
int sendSysExDirect(snd_seq_t* seq, int port, std::span<const std::uint8_t> bytes);

}  // namespace pelk::alsa
