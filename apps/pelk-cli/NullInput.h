#pragma once
// A MIDI interface for a job that never reads MIDI input (send): the system's driver, with one
// input device of its own added when the system has none, so that the core's start-up, which
// insists on an input device, opens a port that never receives anything.

#include <deque>
#include <memory>
#include <string_view>

#include "core/WindowSystem.h"
#include "core/MidiInterface.h"

namespace pelk::cli {

// The name the added input device goes by.
inline constexpr std::string_view kNullInputName = "No MIDI input (not needed to send)";

class WithNullInput final : public midi::MidiInterface {
public:
    // inner: the system's driver; queue: where the added port posts its notifications.
    WithNullInput(std::unique_ptr<midi::MidiInterface> inner, MessageQueue& queue);

    // True when the input device is the added one.
    bool addsInput() const { return addsInput_; }

    unsigned midiOutGetNumDevs() override;
    unsigned midiInGetNumDevs() override;
    midi::MidiStatus midiOutGetDevCaps(std::uint32_t device, midi::MidiOutCaps& caps) override;
    midi::MidiStatus midiInGetDevCaps(std::uint32_t device, midi::MidiInCaps& caps) override;
    midi::MidiStatus midiOutOpen(midi::MidiOutHandle& out, std::uint32_t device,
                                 WindowHandle window) override;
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

private:
    bool isNull(midi::MidiInHandle in) const { return addsInput_ && in != 0 && in == handle_; }

    std::unique_ptr<midi::MidiInterface> inner_;
    MessageQueue& queue_;
    bool addsInput_ = false;
    midi::MidiInHandle handle_ = 0;  // the added port while it is open
    WindowHandle window_ = 0;
    std::deque<midi::MidiHeader*> queued_;
};

}  // namespace pelk::cli
