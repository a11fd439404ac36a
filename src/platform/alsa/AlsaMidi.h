#pragma once
// The MIDI interface on the ALSA sequencer: every port other programs and devices offer is a
// device (the sequencer's own System client and this program's client left out), named by its
// port name. One output and one input port may be open at a time. Output goes out as SysEx
// events of at most 256 bytes sent direct, paced like a MIDI cable.

#include "core/WindowSystem.h"
#include "core/MidiInterface.h"
#include "platform/driver/MidiFront.h"
#include "platform/driver/Transport.h"

#include <memory>
#include <string>

namespace pelk::alsa {

// The sequencer as a transport: a client of its own, a port made for each connection, SysEx
// events sent direct, and a reading thread that copies what the kernel holds and hands the
// front only what it can take without a loss.
class AlsaTransport final : public driver::Transport {
public:
    // Opens a sequencer client; without a sequencer the device lists stay empty.
    explicit AlsaTransport(std::string clientName = "Pelk");
    ~AlsaTransport() override;
    AlsaTransport(const AlsaTransport&) = delete;
    AlsaTransport& operator=(const AlsaTransport&) = delete;

    // True when the sequencer client is open.
    bool available() const;
    // Why the sequencer client could not be opened, in ALSA's words; empty when it is open or
    // when there is no sequencer at all.
    const std::string& openProblem() const;
    // This program's sequencer client number, -1 without a sequencer.
    int clientId() const;

    void attach(driver::TransportHost& host) override;
    driver::TransportTraits traits() const override;
    std::vector<std::string> outputNames() override;
    std::vector<std::string> inputNames() override;
    driver::TransportResult openOutput(std::size_t device) override;
    void closeOutput() override;
    driver::TransportResult openInput(std::size_t device) override;
    void closeInput() override;
    driver::PieceOutcome sendPiece(std::span<const std::uint8_t> piece) override;
    driver::TransportResult sendShort(const driver::ShortMessageBytes& message) override;
    void wake() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The MIDI interface on the ALSA sequencer alone.
class AlsaMidi final : public driver::MidiFront {
public:
    explicit AlsaMidi(MessageQueue& queue, std::string clientName = "Pelk");

    bool available() const { return transport_.available(); }
    const std::string& openProblem() const { return transport_.openProblem(); }
    int clientId() const { return transport_.clientId(); }

private:
    AlsaTransport& transport_;
};

inline constexpr const char* kSequencerDevice = "/dev/snd/seq";

// What a look at the sequencer device found.
struct SequencerProbe {
    bool present = false;  // the device is there (or cannot even be looked at)
    bool usable = false;   // it opens for reading and writing
    std::string problem;   // when present and not usable: why, with the system's reason
};

// Looks at the sequencer device without keeping it open.
SequencerProbe probeSequencer(const char* device = kSequencerDevice);
// True when the ALSA sequencer device can be opened.
bool alsaSequencerAvailable();

}  // namespace pelk::alsa
