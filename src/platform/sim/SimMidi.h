#pragma once
// A deterministic MIDI driver: devices you name, faults you inject at any call, every
// notification posted to the queue on the calling thread, and the traffic recorded within a
// bound (or not at all, for long runs).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/MidiInterface.h"
#include "core/WindowSystem.h"
#include "platform/driver/MidiFront.h"

namespace pelk::sim {

using MidiCall = driver::MidiCall;

class SimTransport;

// The MIDI interface on the simulated transport: the front every driver runs on, so input is
// held back while no buffer is queued or input is stopped, as a real driver holds it.
class SimMidi final : public driver::MidiFront, private driver::CallGate {
public:
    explicit SimMidi(MessageQueue& queue);
    ~SimMidi() override;

    void setOutputDevices(std::vector<std::string> names);
    void setInputDevices(std::vector<std::string> names);

    // From the fromCall-th call (1-based, counted since construction) of the operation on, count
    // calls fail with status (count -1: every later call). The failing call changes nothing; a
    // failing device count reports 0 devices. Several faults may be set on one operation.
    void injectFault(MidiCall call, midi::MidiStatus status, int fromCall = 1, int count = 1);
    int callCount(MidiCall call) const;
    const std::vector<MidiCall>& callLog() const;  // the calls recorded, in order

    // The records (call log, long and short messages) keep the traffic from the start until they
    // hold limitBytes together; later traffic is counted but not kept. Off: nothing is kept.
    // Recording is on by default, with kDefaultRecordLimit.
    static constexpr std::size_t kDefaultRecordLimit = std::size_t{64} << 20;
    void setRecording(bool on, std::size_t limitBytes = kDefaultRecordLimit);
    // What the records take now, in bytes: the messages with their entries, and the call log.
    std::size_t recordedBytes() const;
    // Long messages handed over that the record did not keep (recording off or full).
    std::size_t unrecordedLongMessages() const;

    // Output. By default a long message is reported done at once (MM_MOM_DONE posted when it is
    // handed over); with auto-completion off it stays in flight until completeOutput().
    void setAutoCompleteOutput(bool on);
    void completeOutput();
    // The next message reported done comes back marked as possibly damaged on the way out.
    void damageNextOutput();
    // The next message reported done comes back refused by the system (MHDR_FAILED).
    void refuseNextOutput();
    // The messages handed over that the record kept, in order.
    const std::vector<std::vector<std::uint8_t>>& longMessages() const;
    const std::vector<std::uint32_t>& shortMessages() const;
    // Called with each long message's bytes as it is handed over (an attached instrument).
    void setOutputListener(std::function<void(std::span<const std::uint8_t>)> listener);

    // Input. Bytes arrive as from a cable: while input is started they fill the queued buffers
    // in order, and a buffer returns (MM_MIM_LONGDATA) when it is full or its last byte is 0xF7.
    // Bytes that find no queued buffer, or arrive while input is stopped, wait for one; only
    // bytes beyond the port's waiting room, or arriving while no input port is open, are
    // dropped and counted.
    void receive(std::span<const std::uint8_t> bytes);
    // A short message (status and data bytes packed low byte first) arrives: MM_MIM_DATA.
    void receiveShortMessage(std::uint32_t message);
    // Returns the first queued buffer with MM_MIM_LONGERROR, holding what it had received.
    void returnBufferWithError();

    // The MIDI system goes away as a real one does: the partly filled input buffer comes back
    // (MM_MIM_LONGDATA), MM_MIDI_LOST with MIDIERR_LOST is posted once, and a message in flight
    // comes back marked possibly damaged. Until the output port is opened again, prepares fail
    // with MIDIERR_LOST and arriving bytes are dropped. Nothing happens while no port is open.
    void loseMidiSystem();
    // The MIDI system returns with the same devices: the ports lost carry MIDI again, and
    // MM_MIDI_BACK is posted once. Nothing happens unless the system was lost.
    void restoreMidiSystem();
    bool midiSystemLost() const;
    std::size_t droppedInputBytes() const;

private:
    midi::MidiStatus enter(MidiCall call) override;

    SimTransport& sim_;
};

// The simulated driver's device names: visibly virtual.
inline constexpr const char* kSimOutputName = "Pelk Virtual Out";
inline constexpr const char* kSimInputName = "Pelk Virtual In";

}  // namespace pelk::sim
