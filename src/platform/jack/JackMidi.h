#pragma once
// JACK as a MIDI transport: every JACK MIDI port of the running server is a device, named
// as JACK names it ("client:port"). One output and one input port may be open at a time.
// Output is paced like a MIDI cable and reaches the other clients one JACK period after it is
// handed over; input fills the queued buffers as events arrive. When the server runs late (an
// xrun), a message on its way out comes back marked MHDR_DAMAGED. A message partly taken in is
// ended by MM_MIM_LONGERROR where its bytes may be gone: cycles that went by without this client,
// a ring that overflowed; an xrun whose cycles all reached the client says
// nothing, and neither does a loss while idle or between messages.
// When the server goes away, or a port connected to leaves, what was taken in comes back,
// MM_MIDI_LOST (MIDIERR_LOST) is posted once, and the message on its way out comes back marked
// damaged. The open ports then wait for their targets: a new client is tried twice a second
// while the server is away, and once the ports of the same names are there the same ports
// connect to them again and MM_MIDI_BACK is posted.

#include "core/WindowSystem.h"
#include "core/MidiInterface.h"
#include "platform/driver/MidiFront.h"
#include "platform/driver/Transport.h"

#include <memory>
#include <string>

namespace pelk::jack {

struct JackClient;

// JACK as a transport, on a client of its own: output taken by the process cycle from the
// front's pacer, input written by the cycle into a ring that a thread of its own hands to the
// front; and whether a server answered.
struct JackOpening {
    std::unique_ptr<driver::Transport> transport;  // with empty device lists until a server runs
    bool connected = false;                        // a server answers and the client is open
};

// Makes the transport on a client named clientName, connected when a server answers. Starts no
// server.
JackOpening openJackTransport(std::string clientName = "Pelk");

// The MIDI interface on JACK alone.
class JackMidi final : public driver::MidiFront {
public:
    // Starts no server: with none running the device lists are empty until one runs.
    explicit JackMidi(MessageQueue& queue, std::string clientName = "Pelk");

    // True when a server answers; connects to it when not connected yet.
    bool connected();
    // The name JACK gave this program's client ("" when not connected).
    std::string clientName() const;

private:
    JackClient& client_;
};

// True when a JACK server answers; starts none.
bool jackServerAnswers();

}  // namespace pelk::jack
