#pragma once
// The MIDI interface on the ALSA sequencer: every port other programs and devices offer is a
// device (the sequencer's own System client and this program's client left out), named by its
// port name. One output and one input port may be open at a time. Output goes out as SysEx
// events of at most 256 bytes sent direct, paced like a MIDI cable.

#include "core/WindowSystem.h"
#include "core/MidiInterface.h"

#include <memory>
#include <string>

namespace pelk::alsa {

class AlsaMidi final : public midi::MidiInterface {
public:
    // Opens a sequencer client; without a sequencer the device lists stay empty.
    explicit AlsaMidi(MessageQueue& queue, std::string clientName = "Pelk");
    ~AlsaMidi() override;
    AlsaMidi(const AlsaMidi&) = delete;
    AlsaMidi& operator=(const AlsaMidi&) = delete;

    // True when the sequencer client is open.
    bool available() const;
    // Why the sequencer client could not be opened, in ALSA's words; empty when it is open or
    // when there is no sequencer at all.
    const std::string& openProblem() const;
    // This program's sequencer client number, -1 without a sequencer.
    int clientId() const;

    unsigned midiOutGetNumDevs() override;
    unsigned midiInGetNumDevs() override;
    midi::MidiStatus midiOutGetDevCaps(std::uint32_t device, midi::MidiOutCaps& caps) override;
    midi::MidiStatus midiInGetDevCaps(std::uint32_t device, midi::MidiInCaps& caps) override;
    midi::MidiStatus midiOutOpen(midi::MidiOutHandle& out, std::uint32_t device, WindowHandle window) override;
    midi::MidiStatus midiOutPrepareHeader(midi::MidiOutHandle out, midi::MidiHeader& header) override;
    midi::MidiStatus midiOutUnprepareHeader(midi::MidiOutHandle out, midi::MidiHeader& header) override;
    midi::MidiStatus midiOutLongMsg(midi::MidiOutHandle out, midi::MidiHeader& header) override;
    midi::MidiStatus midiOutShortMsg(midi::MidiOutHandle out, std::uint32_t message) override;
    midi::MidiStatus midiOutClose(midi::MidiOutHandle out) override;
    midi::MidiStatus midiOutGetErrorText(midi::MidiStatus status, char* text, unsigned capacity) override;
    midi::MidiStatus midiInOpen(midi::MidiInHandle& in, std::uint32_t device, WindowHandle window) override;
    midi::MidiStatus midiInPrepareHeader(midi::MidiInHandle in, midi::MidiHeader& header) override;
    midi::MidiStatus midiInUnprepareHeader(midi::MidiInHandle in, midi::MidiHeader& header) override;
    midi::MidiStatus midiInAddBuffer(midi::MidiInHandle in, midi::MidiHeader& header) override;
    midi::MidiStatus midiInStart(midi::MidiInHandle in) override;
    midi::MidiStatus midiInStop(midi::MidiInHandle in) override;
    midi::MidiStatus midiInReset(midi::MidiInHandle in) override;
    midi::MidiStatus midiInClose(midi::MidiInHandle in) override;
    midi::MidiStatus midiInGetErrorText(midi::MidiStatus status, char* text, unsigned capacity) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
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
