#pragma once
// The MIDI interface on winmm: the system's devices, ports opened with a callback function that
// posts each notification to the window's queue, long messages and input buffers in the
// system's own headers. The port's done notification is the truth about sending; one long
// message is on its way out at a time. Under Wine, whose ALSA driver turns every long message
// into a whole SysEx message of its own, a chunk that ends inside a message is held and goes out
// joined with the rest of that message.

#include <map>
#include <memory>
#include <mutex>

#include "core/MidiInterface.h"
#include "core/WindowSystem.h"

namespace pelk::winmm {

class WinMmMidi final : public midi::MidiInterface {
public:
    explicit WinMmMidi(MessageQueue& queue);
    ~WinMmMidi() override;
    WinMmMidi(const WinMmMidi&) = delete;
    WinMmMidi& operator=(const WinMmMidi&) = delete;

    unsigned midiOutGetNumDevs() override;
    unsigned midiInGetNumDevs() override;
    midi::MidiStatus midiOutGetDevCaps(std::uint32_t device, midi::MidiOutCaps& caps) override;
    midi::MidiStatus midiInGetDevCaps(std::uint32_t device, midi::MidiInCaps& caps) override;

    midi::MidiStatus midiOutOpen(midi::MidiOutHandle& out, std::uint32_t device, WindowHandle window) override;
    midi::MidiStatus midiOutPrepareHeader(midi::MidiOutHandle out, midi::MidiHeader& header) override;
    midi::MidiStatus midiOutUnprepareHeader(midi::MidiOutHandle out, midi::MidiHeader& header) override;
    // STILLPLAYING while another long message is on its way out.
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

    struct Port;

private:
    Port* outPort(midi::MidiOutHandle handle) const;
    Port* inPort(midi::MidiInHandle handle) const;

    MessageQueue& queue_;
    bool joinMessages_ = false;  // the driver takes only whole SysEx messages
    std::map<std::uintptr_t, std::unique_ptr<Port>> ports_;
    // Closed ports stay until the end, since the system may still call back with their address.
    std::vector<std::unique_ptr<Port>> closed_;
};

}  // namespace pelk::winmm
