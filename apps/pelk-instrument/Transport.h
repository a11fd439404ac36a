#pragma once
// What the instrument client needs of a MIDI transport: descriptors to wait on, the bytes that
// arrived, and pieces of bytes handed over as the transport carries them.

#include <poll.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pelk::instrument_app {

enum class SendResult {
    Sent,
    Busy,    // the transport holds as much as it can take: try again when it has room
    Failed,  // the transport refused the bytes for good
};

class Transport {
public:
    virtual ~Transport() = default;

    // How other programs name this client's port(s), for the ready line.
    virtual std::string address() const = 0;
    // Connects to the named port in every direction it allows; false with a reason otherwise.
    virtual bool connect(const std::string& target, std::string& error) = 0;
    // Descriptors that become readable when input arrived or room for output appeared.
    virtual std::vector<pollfd> pollDescriptors() = 0;
    // Appends every byte that has arrived since the last call, without waiting, and the size of
    // each piece the transport delivered them in.
    virtual void readInput(std::vector<std::uint8_t>& into, std::vector<std::size_t>& pieces) = 0;
    // Largest piece send() takes.
    virtual std::size_t maxPiece() const = 0;
    // Hands one piece over.
    virtual SendResult send(std::span<const std::uint8_t> piece) = 0;
    // Sends one real-time byte (0xF8-0xFF) on its own, between pieces, as a cable carries it
    // even inside a SysEx message.
    virtual SendResult sendRealTime(std::uint8_t status) = 0;
    // True once everything handed over has left.
    virtual bool drained() = 0;
    // How often input arrived faster than this client read it and some was lost.
    virtual std::size_t inputOverflows() const = 0;
};

// Opens a client named name with one duplex port of the same name; nothing (with a reason)
// when there is no sequencer.
std::unique_ptr<Transport> openAlsaTransport(const std::string& name, std::string& error);

// Opens a client on the named JACK server (empty: the default) with ports "in" and "out".
std::unique_ptr<Transport> openJackTransport(const std::string& name, const std::string& server,
                                             std::string& error);

}  // namespace pelk::instrument_app
