/*
 * Stands in for a MIDI driver in tests: SimMidi is the face a test uses, and SimTransport sits
 * under the driver front and holds the state both share. Output comes down from the front through
 * sendShort and sendWhole, is recorded, and goes back to the host as done, at once or on
 * completeOutput. Input goes the other way, from receive through the host's deliver into an
 * assembler. The front's calls pass through SimMidi::enter, where they are numbered and may be
 * made to fail.
 */
#include "platform/sim/SimMidi.h"

#include <array>
#include <deque>
#include <string_view>
#include <utility>

namespace pelk::sim {

using namespace midi;
using driver::TransportResult;

namespace {

// One injected failure, a window of call numbers for a single operation. With fromCall 3 and count
// 2 it strikes calls 3 and 4; a negative count leaves the window open at its end.
struct Fault {
    MidiStatus status = 0;
    int fromCall = 1;
    int count = 1;
};

constexpr std::string_view kLostText =
    "The virtual MIDI system went away. Pelk reconnects to its ports when it returns.";

}  // namespace

// The simulated system: named devices, whole messages recorded and completed at once or when the
// test says, and the bytes a test hands in. It also keeps the call counts and faults of the gate.
class SimTransport final : public driver::Transport {
public:
    void attach(driver::TransportHost& host) override { host_ = &host; }
    driver::TransportTraits traits() const override {
        driver::TransportTraits traits;
        traits.output = driver::OutputStyle::WholeMessages;
        return traits;
    }
    std::vector<std::string> outputNames() override { return outputs; }
    std::vector<std::string> inputNames() override { return inputs; }
    TransportResult openOutput(std::size_t) override {
        // Opening the output ends the lost state without systemBack being called; a later
        // restoreMidiSystem() then finds nothing to restore.
        lost = false;
        return TransportResult::success();
    }
    void closeOutput() override {}
    TransportResult openInput(std::size_t) override { return TransportResult::success(); }
    void closeInput() override {}
    TransportResult sendShort(const driver::ShortMessageBytes& message) override {
        std::uint32_t packed = 0;
        // The first byte lands in the lowest bits: 0x90, 0x3C, 0x40 becomes 0x00403C90.
        for (std::size_t i = 0; i < message.length; ++i) packed |= std::uint32_t{message.bytes[i]} << (8 * i);
        if (roomFor(sizeof packed)) shortMessages.push_back(packed);
        return TransportResult::success();
    }
    TransportResult sendWhole(MidiHeader& header) override {
        const std::span<const std::uint8_t> bytes(header.lpData, header.dwBufferLength);
        // The room asked for covers the vector object as well as its bytes, so even an empty
        // message uses up some of the limit.
        if (roomFor(sizeof(std::vector<std::uint8_t>) + bytes.size())) {
            longMessages.emplace_back(bytes.begin(), bytes.end());
        } else {
            ++unrecordedLong;
        }
        // The listener may answer at once; it gets a copy, since the header may be reused meanwhile.
        std::vector<std::uint8_t> sent;
        // The copy is made before done() hands the header back, and only when someone listens.
        if (listener) sent.assign(bytes.begin(), bytes.end());
        if (autoComplete) {
            done(header);
        } else {
            // The queue keeps only the pointer, so the header must stay alive and in place until
            // completeOutput() or loseMidiSystem() takes it out.
            inFlight.push_back(&header);
        }
        if (listener) listener(sent);
        return TransportResult::success();
    }
    // Nothing is held back here: a delivery moves the queued buffers in, and the waiting bytes
    // flow into them.
    void wake() override {
        host_->deliver([](driver::InputAssembler&) { return false; });
    }
    std::string_view ownText(MidiStatus status) const override {
        return status == MIDIERR_LOST ? kLostText : std::string_view{};
    }

    void done(MidiHeader& header) {
        const bool damaged = damageNext;
        // Both one-shot flags are lowered before the host is told, so a message sent from within
        // messageDone does not inherit them.
        damageNext = false;
        if (std::exchange(refuseNext, false)) header.dwFlags |= MHDR_FAILED;
        host_->messageDone(header, damaged);
    }

    // Counts the call and returns the status of a fault that strikes it, 0 when none does.
    MidiStatus enter(MidiCall call) {
        const auto index = static_cast<std::size_t>(call);
        // The count goes up even when the call fails or the log is full, so call numbers do not
        // depend on recording.
        const int number = ++calls[index];
        if (roomFor(sizeof(MidiCall))) log.push_back(call);
        // Faults are tried in the order they were injected, and the first whose window holds this
        // number decides the status.
        for (const Fault& fault : faults[index]) {
            if (number < fault.fromCall) continue;
            if (fault.count >= 0 && number >= fault.fromCall + fault.count) continue;
            return fault.status;
        }
        return MMSYSERR_NOERROR;
    }

    // Whether the records take bytes more; counts them in when they do.
    bool roomFor(std::size_t bytes) {
        // The middle test keeps the unsigned subtraction from wrapping. If the limit is lowered to
        // 50 after 100 bytes were recorded, 50 - 100 would come out huge and let everything in.
        if (!recording || recorded > recordLimit || recordLimit - recorded < bytes) return false;
        recorded += bytes;
        return true;
    }

    // Set by attach(). The input, completion and loss paths use it unchecked, so the transport
    // must be attached before them.
    driver::TransportHost* host_ = nullptr;
    std::vector<std::string> outputs{kSimOutputName};
    std::vector<std::string> inputs{kSimInputName};
    std::array<int, driver::kMidiCallKinds> calls{};
    std::vector<MidiCall> log;
    std::array<std::vector<Fault>, driver::kMidiCallKinds> faults{};
    bool recording = true;
    std::size_t recordLimit = SimMidi::kDefaultRecordLimit;
    std::size_t recorded = 0;
    std::size_t unrecordedLong = 0;
    std::vector<std::vector<std::uint8_t>> longMessages;
    std::vector<std::uint32_t> shortMessages;
    std::function<void(std::span<const std::uint8_t>)> listener;
    bool autoComplete = true;
    bool damageNext = false;
    bool refuseNext = false;
    bool lost = false;
    std::deque<MidiHeader*> inFlight;
    std::size_t dropped = 0;
};

namespace {

SimTransport& addSimTransport(driver::MidiFront& front) {
    // The front takes ownership and the reference stays behind for SimMidi. The cast relies on
    // addTransport returning the very object it was given.
    return static_cast<SimTransport&>(front.addTransport(std::make_unique<SimTransport>()));
}

}  // namespace

SimMidi::SimMidi(MessageQueue& queue)
    : MidiFront(queue, driver::FrontOptions{nullptr, false}), sim_(addSimTransport(*this)) {
    // The gate is set in the body, once sim_ is bound, because enter() goes straight to sim_.
    setCallGate(this);
}

// The base class is destroyed after this object's own part, so the gate is taken away first and no
// late call reaches enter() here.
SimMidi::~SimMidi() { setCallGate(nullptr); }

MidiStatus SimMidi::enter(MidiCall call) { return sim_.enter(call); }

void SimMidi::setOutputDevices(std::vector<std::string> names) { sim_.outputs = std::move(names); }
void SimMidi::setInputDevices(std::vector<std::string> names) { sim_.inputs = std::move(names); }

void SimMidi::injectFault(MidiCall call, MidiStatus status, int fromCall, int count) {
    // Numbers count from construction, not from this call: after five calls, a fault with the
    // default fromCall 1 and count 1 has already passed and does not strike.
    sim_.faults[static_cast<std::size_t>(call)].push_back({status, fromCall, count});
}

int SimMidi::callCount(MidiCall call) const { return sim_.calls[static_cast<std::size_t>(call)]; }
const std::vector<MidiCall>& SimMidi::callLog() const { return sim_.log; }

void SimMidi::setRecording(bool on, std::size_t limitBytes) {
    // What is already recorded stays and still counts against the new limit; only later traffic is
    // affected.
    sim_.recording = on;
    sim_.recordLimit = limitBytes;
}

std::size_t SimMidi::recordedBytes() const { return sim_.recorded; }
std::size_t SimMidi::unrecordedLongMessages() const { return sim_.unrecordedLong; }

void SimMidi::setAutoCompleteOutput(bool on) { sim_.autoComplete = on; }

void SimMidi::completeOutput() {
    if (sim_.inFlight.empty()) return;
    MidiHeader* header = sim_.inFlight.front();
    // The header leaves the queue before it is reported, so a send or completion made during the
    // report sees the queue without it. Messages complete oldest first, one for each call.
    sim_.inFlight.pop_front();
    sim_.done(*header);
}

void SimMidi::damageNextOutput() { sim_.damageNext = true; }

void SimMidi::refuseNextOutput() { sim_.refuseNext = true; }

const std::vector<std::vector<std::uint8_t>>& SimMidi::longMessages() const { return sim_.longMessages; }
const std::vector<std::uint32_t>& SimMidi::shortMessages() const { return sim_.shortMessages; }
void SimMidi::setOutputListener(std::function<void(std::span<const std::uint8_t>)> listener) {
    sim_.listener = std::move(listener);
}

void SimMidi::loseMidiSystem() {
    if (sim_.lost || (!inputOpen() && !outputOpen())) return;
    sim_.lost = true;
    // The queue is emptied before the host hears of the loss, so a later completeOutput() cannot
    // report these headers a second time.
    sim_.inFlight.clear();
    sim_.host_->systemLost();
}

void SimMidi::restoreMidiSystem() {
    if (!sim_.lost) return;
    sim_.lost = false;
    sim_.host_->systemBack();
}

bool SimMidi::midiSystemLost() const { return sim_.lost; }

void SimMidi::receive(std::span<const std::uint8_t> bytes) {
    const bool taken = sim_.host_->deliver([bytes](driver::InputAssembler& assembler) {
        assembler.receive(bytes, driver::ByteOrigin::Stream);
        return false;
    });
    // A delivery the host turns down counts as lost in full; bytes lost after it was accepted are
    // in the front's lostInputBytes(), and droppedInputBytes() adds the two.
    if (!taken) sim_.dropped += bytes.size();
}

void SimMidi::receiveShortMessage(std::uint32_t message) { sim_.host_->shortMessage(message); }

void SimMidi::returnBufferWithError() {
    sim_.host_->deliver([](driver::InputAssembler& assembler) {
        assembler.markLoss(0);
        return false;
    });
}

std::size_t SimMidi::droppedInputBytes() const { return sim_.dropped + static_cast<std::size_t>(lostInputBytes()); }

}  // namespace pelk::sim
