#pragma once
// Room at the clients that read from a sequencer port. The sequencer has no flow control of its
// own: an event delivered to a client whose input pool is full is not refused, the kernel empties
// that pool and the reader learns only that it lost something. A client that sends as fast as it
// can therefore asks before each event whether every reader of its port has room for it; that is
// as fast as the sequencer carries events without losing any.

#include <alsa/asoundlib.h>

#include <cstddef>

namespace pelk::alsa {

// True when every client subscribed to read from `port` of `seq` has room in its input pool for
// one SysEx event of `bytes` bytes (kernel clients, which keep no pool, always have room).
bool receiversHaveRoom(snd_seq_t* seq, int port, std::size_t bytes);

}  // namespace pelk::alsa
