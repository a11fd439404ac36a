#pragma once
// The one implementation of the MIDI interface, over any number of transports: their devices
// one after the other (a device number is a position in the joined lists), one output and one
// input port open at a time. It keeps the handles and header states, refuses to close a port
// that still holds a header (MIDIERR_STILLPLAYING), posts every notification to the window's
// queue (wParam the port's handle), paces output like a MIDI cable, fills the input buffers in
// arrival order and holds back what arrives while none is queued, and gives error texts that
// carry the transport's reason for the last failure ("...: Connection refused"). Device names are
// the transports' own, or with their labels first ("JACK: Synth:in") when the front is made so.

#include "core/MidiInterface.h"
#include "core/WindowSystem.h"
#include "platform/driver/Transport.h"
#include "platform/driver/WireClock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace pelk::driver {

// The interface's calls, as a gate before them sees them.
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

inline constexpr std::size_t kMidiCallKinds = static_cast<std::size_t>(MidiCall::InGetErrorText) + 1;

// Sees every call first; a status other than NOERROR fails the call with it and changes nothing
// (a failing device count reports 0 devices).
class CallGate {
public:
    virtual midi::MidiStatus enter(MidiCall call) = 0;

protected:
    ~CallGate() = default;
};

struct FrontOptions {
    // The clock pieces are paced on; the steady clock when none. It must outlive the front.
    const Clock* clock = nullptr;
    // A thread of the front's own sends the pieces at their times, posts the messages done and
    // runs the transports' timed work. Without it the caller does, with service().
    bool ownThread = true;
    // Each device's name begins with its transport's label (Transport::label), which tells the
    // same instrument reached through two systems apart.
    bool labelDevices = false;
};

class MidiFront : public midi::MidiInterface {
public:
    explicit MidiFront(MessageQueue& queue, FrontOptions options = {});
    ~MidiFront() override;
    MidiFront(const MidiFront&) = delete;
    MidiFront& operator=(const MidiFront&) = delete;

    // Adds a transport whose devices follow those of the ones added before; returns it.
    Transport& addTransport(std::unique_ptr<Transport> transport);
    std::size_t transportCount() const;
    // The gate that sees every call first; nullptr for none. It must outlive its use.
    void setCallGate(CallGate* gate);

    // Sends the pieces that are due, posts the messages that are done and runs the transports'
    // timed work; returns when something is due next, nothing when nothing waits on time.
    std::optional<WireTime> service();

    bool outputOpen() const;
    bool outputInFlight() const;
    std::uint32_t openedOutputDevice() const;
    bool inputOpen() const;
    bool inputStarted() const;
    std::uint32_t openedInputDevice() const;
    // Input buffers in the port's hands.
    std::size_t queuedInputBuffers() const;
    // Bytes taken in that wait for a buffer.
    std::size_t waitingInputBytes() const;
    // Bytes the input port lost for want of room since it opened.
    std::uint64_t lostInputBytes() const;
    // Headers prepared and not unprepared since construction (a header freed while still
    // prepared stays counted).
    std::size_t preparedOutputHeaders() const;
    std::size_t preparedInputHeaders() const;

    unsigned midiOutGetNumDevs() final;
    unsigned midiInGetNumDevs() final;
    midi::MidiStatus midiOutGetDevCaps(std::uint32_t device, midi::MidiOutCaps& caps) final;
    midi::MidiStatus midiInGetDevCaps(std::uint32_t device, midi::MidiInCaps& caps) final;
    midi::MidiStatus midiOutOpen(midi::MidiOutHandle& out, std::uint32_t device, WindowHandle window) final;
    midi::MidiStatus midiOutPrepareHeader(midi::MidiOutHandle out, midi::MidiHeader& header) final;
    midi::MidiStatus midiOutUnprepareHeader(midi::MidiOutHandle out, midi::MidiHeader& header) final;
    midi::MidiStatus midiOutLongMsg(midi::MidiOutHandle out, midi::MidiHeader& header) final;
    midi::MidiStatus midiOutShortMsg(midi::MidiOutHandle out, std::uint32_t message) final;
    midi::MidiStatus midiOutClose(midi::MidiOutHandle out) final;
    // The status's words (the transport's own where it has them), with the transport's reason
    // when the status is that of the last failed output call.
    midi::MidiStatus midiOutGetErrorText(midi::MidiStatus status, char* text, unsigned capacity) final;
    midi::MidiStatus midiInOpen(midi::MidiInHandle& in, std::uint32_t device, WindowHandle window) final;
    midi::MidiStatus midiInPrepareHeader(midi::MidiInHandle in, midi::MidiHeader& header) final;
    midi::MidiStatus midiInUnprepareHeader(midi::MidiInHandle in, midi::MidiHeader& header) final;
    midi::MidiStatus midiInAddBuffer(midi::MidiInHandle in, midi::MidiHeader& header) final;
    midi::MidiStatus midiInStart(midi::MidiInHandle in) final;
    midi::MidiStatus midiInStop(midi::MidiInHandle in) final;
    midi::MidiStatus midiInReset(midi::MidiInHandle in) final;
    midi::MidiStatus midiInClose(midi::MidiInHandle in) final;
    // As midiOutGetErrorText, with the reason of the last failed input call.
    midi::MidiStatus midiInGetErrorText(midi::MidiStatus status, char* text, unsigned capacity) final;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelk::driver
