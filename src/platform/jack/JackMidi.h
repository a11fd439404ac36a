#pragma once
// The MIDI interface on JACK: every JACK MIDI port of the running server is a device, named
// as JACK names it ("client:port"). One output and one input port may be open at a time.
// Output is paced like a MIDI cable and reaches the other clients one JACK period after it is
// handed over; input fills the queued buffers as events arrive. When the server runs late (an
// xrun), a message on its way out comes back marked MHDR_DAMAGED, and a message partly taken in
// is ended by MM_MIM_LONGERROR at that point; idle, or between messages, an xrun says nothing.
// When the server goes away, what was taken in comes back, MM_MIDI_LOST (MIDIERR_LOST) is
// posted once, and the message on its way out comes back marked damaged.

#include "core/WindowSystem.h"
#include "core/MidiInterface.h"
#include "platform/driver/MidiFront.h"
#include "platform/driver/Transport.h"

#include <memory>
#include <string>

namespace pelk::jack {

// JACK as a transport: a client of its own, a port registered for each connection, output
// taken by the process cycle from the front's pacer, input written by the cycle into a ring that
// a thread of its own hands to the front.
class JackTransport final : public driver::Transport {
public:
    // Starts no server: with none running the device lists are empty until one runs.
    explicit JackTransport(std::string clientName = "Pelk");
    ~JackTransport() override;
    JackTransport(const JackTransport&) = delete;
    JackTransport& operator=(const JackTransport&) = delete;

    // True when a server answers; connects to it when not connected yet.
    bool connected();
    // The name JACK gave this program's client ("" when not connected).
    std::string clientName() const;

    void attach(driver::TransportHost& host) override;
    driver::TransportTraits traits() const override;
    std::vector<std::string> outputNames() override;
    std::vector<std::string> inputNames() override;
    driver::TransportResult openOutput(std::size_t device) override;
    void closeOutput() override;
    driver::TransportResult openInput(std::size_t device) override;
    void closeInput() override;
    driver::TransportResult sendShort(const driver::ShortMessageBytes& message) override;
    void wake() override;
    void flush() override;
    std::string_view ownText(midi::MidiStatus status) const override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The MIDI interface on JACK alone.
class JackMidi final : public driver::MidiFront {
public:
    explicit JackMidi(MessageQueue& queue, std::string clientName = "Pelk");

    bool connected() { return transport_.connected(); }
    std::string clientName() const { return transport_.clientName(); }

private:
    JackTransport& transport_;
};

// True when a JACK server answers; starts none.
bool jackServerAnswers();

}  // namespace pelk::jack
