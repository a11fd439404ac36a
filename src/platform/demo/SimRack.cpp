/*
 * Runs a simulated instrument behind a front, with the time its bytes need on the cable. A piece
 * sent goes straight to the instrument, its reply is appended to one answer buffer, and service,
 * wake or flush count the bytes that have arrived by the clock and hand them to the front's input.
 * At Pace::Fast the same path runs with no waiting time. The transport's mutex guards the buffer,
 * its counters and the instrument: the public calls that touch them lock it, and the private
 * helpers expect it held.
 */
#include "platform/demo/SimRack.h"

#include "instrument/DescribedAnswers.h"
#include "platform/sim/SimMidi.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace pelk::demo {

using namespace midi;
using driver::kWireTimePerByte;
using driver::TransportResult;
using driver::WireTime;

namespace {

// At most this many bytes arrive between two hand-overs to the input at the cable's pace, unless
// a message ends sooner: a buffer comes back no later than ten milliseconds after its last byte.
constexpr std::size_t kArrivalBatch = 32;

}  // namespace

// The simulated cable pair with the stand-in at its far end.
class RackTransport final : public driver::Transport {
public:
    // Without a clock from outside, clock_ refers to this object's own steady_.
    RackTransport(Pace pace, const driver::Clock* clock) : pace_(pace), clock_(clock != nullptr ? *clock : steady_) {}

    void attach(driver::TransportHost& host) override { host_ = &host; }
    driver::TransportTraits traits() const override {
        driver::TransportTraits traits;
        traits.output = driver::OutputStyle::Pushed;
        traits.perByte = pace_ == Pace::Wire ? kWireTimePerByte : WireTime(0);
        return traits;
    }
    std::vector<std::string> outputNames() override { return {sim::kSimOutputName}; }
    std::vector<std::string> inputNames() override { return {sim::kSimInputName}; }
    TransportResult openOutput(std::size_t) override { return TransportResult::success(); }
    void closeOutput() override {}
    TransportResult openInput(std::size_t) override { return TransportResult::success(); }
    void closeInput() override {}
    // Short messages are accepted and dropped; the instrument hears only what comes through
    // sendPiece.
    TransportResult sendShort(const driver::ShortMessageBytes&) override { return TransportResult::success(); }

    driver::PieceOutcome sendPiece(std::span<const std::uint8_t> piece) override {
        const std::lock_guard lock(mutex_);
        const auto cable = pace_ == Pace::Wire ? kWireTimePerByte : WireTime(0);
        // The request counts as heard when its last byte has crossed the cable: 10 bytes at
        // Pace::Wire put that 3200 microseconds from now.
        hear(piece, clock_.now() + cable * static_cast<std::int64_t>(piece.size()));
        return driver::PieceOutcome::Sent;
    }

    std::optional<WireTime> service(WireTime now) override {
        const std::lock_guard lock(mutex_);
        return deliverUntil(now);
    }
    void wake() override {
        const std::lock_guard lock(mutex_);
        (void)deliverUntil(clock_.now());
    }
    // Takes no lock of its own, since wake locks the mutex and it is not recursive.
    void flush() override { wake(); }

    std::size_t heldAnswerBytes() const {
        const std::lock_guard lock(mutex_);
        return answer_.size() - head_;
    }
    std::size_t keptBytes() const {
        const std::lock_guard lock(mutex_);
        return instrument_.heldBytes();
    }
    void answerDescriptions(std::vector<instruments::Instrument> described) {
        const std::lock_guard lock(mutex_);
        described_ = std::move(described);
        // The callback reads described_ whenever the instrument receives bytes, which happens
        // under the same mutex, so the list cannot be replaced while an answer is being made.
        instrument_.setExtraAnswers(
            [this](std::span<const std::uint8_t> message) { return instrument::describedAnswer(described_, message); },
            instrument::longestRequest(described_));
    }

private:
    std::size_t waiting() const { return answer_.size() - head_; }

    // Moves the boundary between arrived and travelling bytes up to time. With time 700
    // microseconds past nextArrival_, 700 / 320 + 1 gives 3 bytes due, and nextArrival_ moves on
    // by 960.
    void arriveUntil(WireTime time) {
        if (pace_ == Pace::Fast) {
            arrived_ = waiting();
            return;
        }
        if (arrived_ == waiting() || nextArrival_ > time) return;
        const auto due = static_cast<std::size_t>((time - nextArrival_) / kWireTimePerByte) + 1;
        const std::size_t count = std::min(due, waiting() - arrived_);
        arrived_ += count;
        nextArrival_ += kWireTimePerByte * static_cast<std::int64_t>(count);
    }

    void hear(std::span<const std::uint8_t> bytes, WireTime at) {
        const std::vector<std::uint8_t> reply = instrument_.receive(bytes);
        // The instrument has already taken the bytes in; only its reply is dropped, and always
        // whole, so no cut message enters the buffer. The test comes before the append, so the
        // last reply accepted may pass the limit.
        if (reply.empty() || waiting() + inAssembler_ > SimRack::kAnswerBacklogLimit) return;
        if (pace_ == Pace::Wire) {
            // Brings the count up to the time of the request first, so that the test below can
            // tell an idle cable from a busy one.
            arriveUntil(at);
            // A reply queues behind the one still travelling. On an idle cable a 10-byte reply to
            // a request heard at 1000 microseconds has its first byte in at 1320 and its last at
            // 4200.
            const WireTime start = std::max(lastArrival_, at);
            if (arrived_ == waiting()) nextArrival_ = start + kWireTimePerByte;
            lastArrival_ = start + kWireTimePerByte * static_cast<std::int64_t>(reply.size());
        }
        // Drops the bytes handed over only once they fill half the buffer, which keeps the moving
        // of the rest cheap. arrived_ counts from head_, so it stays right.
        if (head_ > 0 && head_ >= answer_.size() / 2) {
            answer_.erase(answer_.begin(), answer_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        answer_.insert(answer_.end(), reply.begin(), reply.end());
    }

    // Hands the input what has arrived by now, as much as it takes; returns when the next batch
    // will have arrived, nothing while all has arrived or the input has no room.
    std::optional<WireTime> deliverUntil(WireTime now) {
        arriveUntil(now);
        bool holding = false;
        {
            const bool listening = host_->deliver([this, &holding](driver::InputAssembler& assembler) {
                // Never more than the input has room for; the rest stays counted in arrived_ for a
                // later call.
                const std::size_t count = std::min(arrived_, assembler.room());
                assembler.receive(std::span<const std::uint8_t>(answer_.data() + head_, count),
                                  driver::ByteOrigin::Stream);
                head_ += count;
                arrived_ -= count;
                inAssembler_ = assembler.pendingBytes();
                holding = arrived_ > 0;
                return holding;
            });
            if (!listening) holding = true;
        }
        // Bytes waiting for room have no due time, so none is given even if more are still
        // travelling.
        if (holding || arrived_ == waiting() || pace_ == Pace::Fast) return std::nullopt;
        const auto first = answer_.begin() + static_cast<std::ptrdiff_t>(head_ + arrived_);
        const std::size_t limit = std::min(kArrivalBatch, waiting() - arrived_);
        const auto end = std::find(first, first + static_cast<std::ptrdiff_t>(limit), std::uint8_t{0xF7});
        const std::size_t need = end == first + static_cast<std::ptrdiff_t>(limit)
                                     ? limit
                                     : static_cast<std::size_t>(end - first) + 1;
        // With 0xF7 as the fifth byte still to come, need is 5 and the time is 1280 microseconds
        // after nextArrival_; a full batch of 32 without one gives 9920.
        return nextArrival_ + kWireTimePerByte * static_cast<std::int64_t>(need - 1);
    }

    mutable std::mutex mutex_;
    Pace pace_;
    driver::SteadyClock steady_;
    const driver::Clock& clock_;
    driver::TransportHost* host_ = nullptr;
    instrument::VirtualInstrument instrument_{instrument::kRecordNothing};
    std::vector<instruments::Instrument> described_;
    // Three stretches in order: bytes handed over, arrived_ bytes ready for the input, and bytes
    // still on the cable.
    std::vector<std::uint8_t> answer_;
    std::size_t head_ = 0;            // answer bytes handed to the input
    std::size_t arrived_ = 0;         // bytes after head_ that have reached the input end of the cable
    std::size_t inAssembler_ = 0;     // answer bytes the input held when last handed some
    WireTime nextArrival_{};          // when the first byte not arrived arrives
    WireTime lastArrival_{};          // when the last byte of the answer arrives
};

namespace {

RackTransport& addRack(driver::MidiFront& front, Pace pace, const driver::Clock* clock) {
    // The cast relies on addTransport returning the very transport it was given.
    return static_cast<RackTransport&>(front.addTransport(std::make_unique<RackTransport>(pace, clock)));
}

}  // namespace

// The MidiFront base is complete before rack_ is set, so the transport can be added to it here.
SimRack::SimRack(MessageQueue& queue, Pace pace)
    : MidiFront(queue, driver::FrontOptions{nullptr, pace == Pace::Wire}), rack_(addRack(*this, pace, nullptr)) {}

SimRack::SimRack(MessageQueue& queue, Pace pace, const driver::Clock& clock)
    : MidiFront(queue, driver::FrontOptions{&clock, false}), rack_(addRack(*this, pace, &clock)) {}

// Bytes the input has taken but not yet put in a buffer have left the transport's count, so the
// front's count is added.
std::size_t SimRack::pendingAnswerBytes() const { return rack_.heldAnswerBytes() + waitingInputBytes(); }

std::size_t SimRack::keptBytes() const { return rack_.keptBytes(); }

void SimRack::answerDescriptions(std::vector<instruments::Instrument> described) {
    rack_.answerDescriptions(std::move(described));
}

std::unique_ptr<MidiInterface> makeSimRack(MessageQueue& queue, Pace pace) {
    return std::make_unique<SimRack>(queue, pace);
}

}  // namespace pelk::demo
