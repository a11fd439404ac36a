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

#include <memory>
#include <string>

namespace pelk::jack {

class JackMidi final : public midi::MidiInterface {
public:
    // Starts no server: with none running the device lists are empty until one runs.
    explicit JackMidi(MessageQueue& queue, std::string clientName = "Pelk");
    ~JackMidi() override;
    JackMidi(const JackMidi&) = delete;
    JackMidi& operator=(const JackMidi&) = delete;

    // True when a server answers; connects to it when not connected yet.
    bool connected();
    // The name JACK gave this program's client ("" when not connected).
    std::string clientName() const;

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

// True when a JACK server answers; starts none.
bool jackServerAnswers();

}  // namespace pelk::jack
