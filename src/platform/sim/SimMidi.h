#pragma once
// A deterministic MIDI driver: devices you name, faults you inject at any call, every
// notification posted to the queue on the calling thread, and the traffic recorded within a
// bound (or not at all, for long runs).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/WindowSystem.h"
#include "core/MidiInterface.h"

namespace pelk::sim {

enum class MidiCall {
    OutGetNumDevs,
    InGetNumDevs,
    OutGetDevCaps,
    InGetDevCaps,
    OutOpen,
    OutPrepareHeader,
    OutUnprepareHeader,
    OutLongMsg,
    OutShortMsg,
    OutClose,
    OutGetErrorText,
    InOpen,
    InPrepareHeader,
    InUnprepareHeader,
    InAddBuffer,
    InStart,
    InStop,
    InReset,
    InClose,
    InGetErrorText,
};

class SimMidi final : public midi::MidiInterface {
public:
    explicit SimMidi(MessageQueue& queue);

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
    bool outputInFlight() const;
    void completeOutput();
    // The next message reported done comes back marked as possibly damaged on the way out.
    void damageNextOutput();
    // The messages handed over that the record kept, in order.
    const std::vector<std::vector<std::uint8_t>>& longMessages() const;
    const std::vector<std::uint32_t>& shortMessages() const;
    // Called with each long message's bytes as it is handed over (an attached instrument).
    void setOutputListener(std::function<void(std::span<const std::uint8_t>)> listener);
    bool outputOpen() const;
    std::uint32_t openedOutputDevice() const;
    // Headers prepared and not unprepared since construction (output or input side): a header
    // freed while still prepared stays counted.
    std::size_t preparedOutputHeaders() const;
    std::size_t preparedInputHeaders() const;

    // Input. Bytes arrive as from a cable: while input is started they fill the queued buffers
    // in order, and a buffer returns (MM_MIM_LONGDATA) when it is full or its last byte is 0xF7.
    // Bytes that find no queued buffer, or arrive while input is stopped, are dropped and counted.
    void receive(std::span<const std::uint8_t> bytes);
    // A short message (status and data bytes packed low byte first) arrives: MM_MIM_DATA.
    void receiveShortMessage(std::uint32_t message);
    // Returns the first queued buffer with MM_MIM_LONGERROR, holding what it had received.
    void returnBufferWithError();
    std::size_t queuedInputBuffers() const;

    // The MIDI system goes away as a real one does: the partly filled input buffer comes back
    // (MM_MIM_LONGDATA), MM_MIDI_LOST with MIDIERR_LOST is posted once, and a message in flight
    // comes back marked possibly damaged. Until the output port is opened again, prepares fail
    // with MIDIERR_LOST and arriving bytes are dropped. Nothing happens while no port is open.
    void loseMidiSystem();
    bool midiSystemLost() const;
    std::size_t droppedInputBytes() const;
    bool inputOpen() const;
    bool inputStarted() const;
    std::uint32_t openedInputDevice() const;

    // midi::MidiInterface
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
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The simulated driver's device names: visibly virtual.
inline constexpr const char* kSimOutputName = "Pelk Virtual Out";
inline constexpr const char* kSimInputName = "Pelk Virtual In";

}  // namespace pelk::sim
