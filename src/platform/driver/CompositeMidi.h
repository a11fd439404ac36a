#pragma once
// One MIDI interface over several drivers: their devices one after the other (ALSA's, then
// JACK's), device numbers being positions in the joined lists.

#include "core/MidiInterface.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelk::driver {

class CompositeMidi final : public midi::MidiInterface {
public:
    explicit CompositeMidi(std::vector<std::unique_ptr<midi::MidiInterface>> drivers);

    // Each count asks every driver afresh; the numbers that follow refer to that listing.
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
    // The words of the driver that holds the open port (output first), which may have its own.
    midi::MidiStatus midiOutGetErrorText(midi::MidiStatus status, char* text, unsigned capacity) override;

    midi::MidiStatus midiInOpen(midi::MidiInHandle& in, std::uint32_t device, WindowHandle window) override;
    midi::MidiStatus midiInPrepareHeader(midi::MidiInHandle in, midi::MidiHeader& header) override;
    midi::MidiStatus midiInUnprepareHeader(midi::MidiInHandle in, midi::MidiHeader& header) override;
    midi::MidiStatus midiInAddBuffer(midi::MidiInHandle in, midi::MidiHeader& header) override;
    midi::MidiStatus midiInStart(midi::MidiInHandle in) override;
    midi::MidiStatus midiInStop(midi::MidiInHandle in) override;
    midi::MidiStatus midiInReset(midi::MidiInHandle in) override;
    midi::MidiStatus midiInClose(midi::MidiInHandle in) override;
    // The words of the driver that holds the open port (input first).
    midi::MidiStatus midiInGetErrorText(midi::MidiStatus status, char* text, unsigned capacity) override;

private:
    struct Route {
        midi::MidiInterface* driver;
        std::uint32_t device;
    };
    std::optional<Route> route(std::uint32_t device, bool output);
    midi::MidiInterface* outOwner(midi::MidiOutHandle out) const;
    midi::MidiInterface* inOwner(midi::MidiInHandle in) const;

    std::vector<std::unique_ptr<midi::MidiInterface>> drivers_;
    std::vector<unsigned> outCounts_;
    std::vector<unsigned> inCounts_;
    std::map<midi::MidiOutHandle, midi::MidiInterface*> outOwners_;
    std::map<midi::MidiInHandle, midi::MidiInterface*> inOwners_;
};

}  // namespace pelk::driver
