#pragma once
// What a MIDI transport does under the one front (MidiFront) that implements the MIDI interface.
//
// The front keeps everything the interface promises: handles, header states, the close rule,
// the notifications, the output pacing and the input assembly, and the texts of errors. A
// transport only moves bytes through its system: it lists its devices by name, opens and closes
// one output and one input connection, sends what the front gives it, and hands what arrives to
// the front through its TransportHost.
//
// Output comes in one of three styles (TransportTraits::output):
// - Pushed: the front paces the message (OutputPacer) and calls sendPiece for each piece at its
//   time, from the caller's thread or from the front's own thread (ALSA).
// - Pulled: the front paces the message and calls sendTimedPiece for each piece no later than
//   its release, with that release; the transport keeps a copy and its own clocked callback
//   places it at the release plus a fixed latency (JACK's process cycle, one period later). The
//   cable counts from the release, so a message is done when its wire time has passed, whenever
//   the callback runs.
// - WholeMessages: the transport takes each message whole (sendWhole), does its own buffering,
//   and calls TransportHost::messageDone when it is done (a system with its own long-message
//   calls, and the simulated driver of the unit tests).
//
// Input: the transport calls TransportHost::deliver with a function that hands bytes and losses
// to the port's InputAssembler under the front's lock; the function says whether the transport
// still holds bytes back for want of room, and the front calls wake() once room is made. A
// transport whose system goes away calls TransportHost::systemLost once; one that connects its
// open ports to the same devices again when they return then calls TransportHost::systemBack.
// A transport whose ports are connected to devices that can go one at a time tells each port's
// loss and return alone (portsLost, portsBack).
//
// Threads and locks: list, open, close, sendShort and sendWhole come from the caller's thread,
// one at a time per direction; sendPiece and sendTimedPiece from the caller's or the front's
// thread, one at a time. The front calls sendPiece, sendTimedPiece and sendShort holding its
// output lock and calls no transport while holding its input lock: deliver, shortMessage,
// portsLost, portsBack and wakeFront may be called from anywhere (within sendPiece too);
// outputDamaged and messageDone from any thread but not from within sendPiece, sendTimedPiece or
// sendShort (sendWhole may call messageDone).
//
// Adding a transport: a folder in src/platform/ with a class implementing Transport (and its
// CMakeLists.txt), and one block in the chooser (src/platform/choose/ChooseMidi.cpp, with its
// library in src/platform/choose/CMakeLists.txt) that adds it to the front.

#include "core/Messages.h"
#include "core/MidiInterface.h"
#include "platform/driver/InputAssembler.h"
#include "platform/driver/OutputPacer.h"
#include "platform/driver/ShortMessage.h"
#include "platform/driver/WireClock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelk::driver {

// A call to a function the caller keeps alive for the call's length; it allocates nothing.
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>>>
    FunctionRef(F&& function)  // NOLINT: binds any callable, as a parameter
        : object_(const_cast<void*>(static_cast<const void*>(&function))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

// What an open or a send came to: a status and, when it failed, the system's own words.
struct TransportResult {
    midi::MidiStatus status = midi::MMSYSERR_NOERROR;
    std::string reason;

    bool ok() const { return status == midi::MMSYSERR_NOERROR; }
    static TransportResult success() { return {}; }
    static TransportResult failure(midi::MidiStatus status, std::string reason = {}) {
        return {status, std::move(reason)};
    }
};

enum class OutputStyle { Pushed, Pulled, WholeMessages };

// What a Pushed transport says of a piece it was handed.
enum class PieceOutcome {
    Sent,    // on its way from now on
    Busy,    // the system has no room now; the same piece is offered again after retryAfter
    Failed,  // the system refused it (refusalReason says why): the message ends there
};

struct TransportTraits {
    OutputStyle output = OutputStyle::Pushed;
    std::size_t maxPiece = kSysExPieceSize;  // Pushed and Pulled: the largest piece it carries
    WireTime perByte = kWireTimePerByte;     // Pushed and Pulled: the cable's time per byte
    WireTime retryAfter{1000};               // Pushed and Pulled: the wait after PieceOutcome::Busy
};

// The front's side, as one transport sees it. Every call is safe from any thread.
class TransportHost {
public:
    // Runs take with the open input port's assembler under the port's lock; take returns true
    // when the transport still holds bytes it could not hand over (the assembler had no room).
    // Does nothing (take is not run) while no input port of this transport is open, or after
    // the system was lost; returns whether take ran.
    virtual bool deliver(FunctionRef<bool(InputAssembler&)> take) = 0;
    // A short message arrived on the open input port: MM_MIM_DATA while input runs.
    virtual void shortMessage(std::uint32_t message) = 0;

    // The system fell behind (an xrun): the messages on their way out may be damaged.
    virtual void outputDamaged() = 0;
    // WholeMessages: the message handed over in header is done (damaged: it may not have left
    // whole). May be called from within sendWhole.
    virtual void messageDone(midi::MidiHeader& header, bool damaged) = 0;

    // The devices of the named open ports (kMidiLostOutput, kMidiLostInput) went away: for the
    // input, what was taken in comes back; for the output, the messages on their way out come
    // back marked damaged (a WholeMessages transport forgets them: the front returns them); and
    // MM_MIDI_LOST is posted once with the ports newly lost. Until the port opens again or comes
    // back, sending fails with MIDIERR_LOST, or input is dropped. A port not open on this
    // transport, or lost already, is passed over. What went, when it was less than the whole
    // system (a device the ports were connected to), is said in the transport's words in `what`,
    // and MIDIERR_LOST's text is then those words; with none it is the transport's own text
    // (ownText) as for the system's loss. Called again while the loss lasts, it only replaces the
    // words (the system went after the device).
    virtual void portsLost(LParam ports, std::string_view what) = 0;
    void portsLost(LParam ports) { portsLost(ports, {}); }
    // The transport connected the named ports it lost to their devices again (by their names):
    // input flows into the queued buffers as before, sending works again, and MM_MIDI_BACK is
    // posted once with the ports back. A port that was not lost is passed over.
    virtual void portsBack(LParam ports) = 0;
    // The whole system went away under the open ports, or came back: every port of this transport.
    void systemLost(std::string_view what = {}) { portsLost(kMidiLostOutput | kMidiLostInput, what); }
    void systemBack() { portsBack(kMidiLostOutput | kMidiLostInput); }
    // The transport has timed work (service) due earlier than the front knows of.
    virtual void wakeFront() = 0;

protected:
    ~TransportHost() = default;
};

class Transport {
public:
    virtual ~Transport() = default;

    // Called once, before any other call, with the host that outlives the transport's use.
    virtual void attach(TransportHost& host) = 0;
    virtual TransportTraits traits() const = 0;

    // The names of the devices that take output, and of those that give input, listed afresh.
    virtual std::vector<std::string> outputNames() = 0;
    virtual std::vector<std::string> inputNames() = 0;

    // Connects to the device at that position of the last listing.
    virtual TransportResult openOutput(std::size_t device) = 0;
    // Disconnects; nothing is queued then. Sends nothing more.
    virtual void closeOutput() = 0;
    virtual TransportResult openInput(std::size_t device) = 0;
    // Disconnects; delivers nothing more once it returns.
    virtual void closeInput() = 0;

    // Pushed: sends one piece of a long message now.
    virtual PieceOutcome sendPiece(std::span<const std::uint8_t> piece) {
        (void)piece;
        return PieceOutcome::Sent;
    }
    // Pulled: takes a copy of one piece of a long message that leaves at release plus the
    // transport's latency, after what it was handed before; Busy when it has no room now.
    virtual PieceOutcome sendTimedPiece(std::span<const std::uint8_t> piece, WireTime release) {
        (void)piece;
        (void)release;
        return PieceOutcome::Sent;
    }
    // Sends a short message (bytes unpacked, length 1 to 3) as soon as it can.
    virtual TransportResult sendShort(const ShortMessageBytes& message) = 0;
    // WholeMessages: takes a whole message; the transport calls messageDone for it later (or
    // within the call). The bytes stay in place until then.
    virtual TransportResult sendWhole(midi::MidiHeader& header) {
        (void)header;
        return TransportResult::failure(midi::MMSYSERR_NOTSUPPORTED);
    }

    // The front made room for input (a buffer queued while bytes wait, input started or reset):
    // the transport soon calls deliver, from its own thread or within this call, with what it
    // holds back.
    virtual void wake() {}
    // Delivers, from the caller's thread and before it returns, what has arrived so far (input
    // is about to stop or be reset).
    virtual void flush() {}
    // Timed work of the transport's own, done at now by the thread that services the front;
    // returns when it next has work, nothing when none waits on time.
    virtual std::optional<WireTime> service(WireTime now) {
        (void)now;
        return std::nullopt;
    }

    // Pushed and Pulled: the system's words for why it refused the last piece answered with
    // PieceOutcome::Failed.
    virtual std::string refusalReason() const { return {}; }

    // The system's label before its devices' names where a front joins several systems
    // ("ALSA", "JACK"); empty for none.
    virtual std::string_view label() const { return {}; }

    // Words of the transport's own for a status (such as the loss of its system); empty for the
    // front's words.
    virtual std::string_view ownText(midi::MidiStatus status) const {
        (void)status;
        return {};
    }
};

}  // namespace pelk::driver
