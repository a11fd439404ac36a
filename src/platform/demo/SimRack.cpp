#include "platform/demo/SimRack.h"

#include "platform/sim/SimMidi.h"

#include "instrument/VirtualInstrument.h"

#include <algorithm>
#include <deque>

namespace pelk::demo {

namespace {

using namespace midi;

// The simulated driver with the stand-in at the end of the cable. The stand-in's answer waits in
// the cable and goes in as the program queues input buffers, at most a buffer (or up to a message
// end) at a time, as bytes from a real cable keep coming while buffers come back.
class SimCable final : public MidiInterface {
public:
    explicit SimCable(MessageQueue& queue) : sim_(queue) {
        sim_.setOutputDevices({sim::kSimOutputName});
        sim_.setInputDevices({sim::kSimInputName});
        sim_.setOutputListener([this](std::span<const std::uint8_t> bytes) {
            const std::vector<std::uint8_t> answer = instrument_.receive(bytes);
            pending_.insert(pending_.end(), answer.begin(), answer.end());
        });
    }

    unsigned midiOutGetNumDevs() override { return sim_.midiOutGetNumDevs(); }
    unsigned midiInGetNumDevs() override { return sim_.midiInGetNumDevs(); }
    MidiStatus midiOutGetDevCaps(std::uint32_t device, MidiOutCaps& caps) override {
        return sim_.midiOutGetDevCaps(device, caps);
    }
    MidiStatus midiInGetDevCaps(std::uint32_t device, MidiInCaps& caps) override {
        return sim_.midiInGetDevCaps(device, caps);
    }
    MidiStatus midiOutOpen(MidiOutHandle& out, std::uint32_t device, WindowHandle window) override {
        return sim_.midiOutOpen(out, device, window);
    }
    MidiStatus midiOutPrepareHeader(MidiOutHandle out, MidiHeader& header) override {
        return sim_.midiOutPrepareHeader(out, header);
    }
    MidiStatus midiOutUnprepareHeader(MidiOutHandle out, MidiHeader& header) override {
        return sim_.midiOutUnprepareHeader(out, header);
    }
    MidiStatus midiOutLongMsg(MidiOutHandle out, MidiHeader& header) override {
        const MidiStatus status = sim_.midiOutLongMsg(out, header);
        feed();
        return status;
    }
    MidiStatus midiOutShortMsg(MidiOutHandle out, std::uint32_t message) override {
        return sim_.midiOutShortMsg(out, message);
    }
    MidiStatus midiOutClose(MidiOutHandle out) override { return sim_.midiOutClose(out); }
    MidiStatus midiOutGetErrorText(MidiStatus status, char* text, unsigned capacity) override {
        return sim_.midiOutGetErrorText(status, text, capacity);
    }
    MidiStatus midiInOpen(MidiInHandle& in, std::uint32_t device, WindowHandle window) override {
        return sim_.midiInOpen(in, device, window);
    }
    MidiStatus midiInPrepareHeader(MidiInHandle in, MidiHeader& header) override {
        return sim_.midiInPrepareHeader(in, header);
    }
    MidiStatus midiInUnprepareHeader(MidiInHandle in, MidiHeader& header) override {
        return sim_.midiInUnprepareHeader(in, header);
    }
    MidiStatus midiInAddBuffer(MidiInHandle in, MidiHeader& header) override {
        const MidiStatus status = sim_.midiInAddBuffer(in, header);
        if (status == MMSYSERR_NOERROR) bufferSize_ = std::max<std::size_t>(1, header.dwBufferLength);
        feed();
        return status;
    }
    MidiStatus midiInStart(MidiInHandle in) override {
        const MidiStatus status = sim_.midiInStart(in);
        feed();
        return status;
    }
    MidiStatus midiInStop(MidiInHandle in) override { return sim_.midiInStop(in); }
    MidiStatus midiInReset(MidiInHandle in) override { return sim_.midiInReset(in); }
    MidiStatus midiInClose(MidiInHandle in) override { return sim_.midiInClose(in); }
    MidiStatus midiInGetErrorText(MidiStatus status, char* text, unsigned capacity) override {
        return sim_.midiInGetErrorText(status, text, capacity);
    }

private:
    void feed() {
        while (!pending_.empty() && sim_.inputStarted() && sim_.queuedInputBuffers() > 0) {
            std::size_t size = std::min(pending_.size(), bufferSize_);
            const auto end =
                std::find(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size), 0xF7);
            if (end != pending_.begin() + static_cast<std::ptrdiff_t>(size)) {
                size = static_cast<std::size_t>(end - pending_.begin()) + 1;
            }
            const std::vector<std::uint8_t> piece(pending_.begin(),
                                                  pending_.begin() + static_cast<std::ptrdiff_t>(size));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
            sim_.receive(piece);
        }
    }

    sim::SimMidi sim_;
    instrument::VirtualInstrument instrument_;
    std::deque<std::uint8_t> pending_;
    std::size_t bufferSize_ = 1;
};

}  // namespace

std::unique_ptr<midi::MidiInterface> makeSimRack(MessageQueue& queue) {
    return std::make_unique<SimCable>(queue);
}

}  // namespace pelk::demo
