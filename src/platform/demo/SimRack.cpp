#include "platform/demo/SimRack.h"

#include <algorithm>

namespace pelk::demo {

using namespace midi;
using driver::kWireTimePerByte;
using driver::WireTime;

SimRack::SimRack(MessageQueue& queue, Pace pace)
    : pace_(pace), ownClock_(std::make_unique<driver::SteadyClock>()), clock_(*ownClock_), sim_(queue) {
    sim_.setRecording(false);
    sim_.setOutputDevices({sim::kSimOutputName});
    sim_.setInputDevices({sim::kSimInputName});
    sim_.setAutoCompleteOutput(pace_ == Pace::Fast);
    if (pace_ == Pace::Wire) mover_ = std::thread([this] { run(); });
}

SimRack::SimRack(MessageQueue& queue, Pace pace, const driver::Clock& clock)
    : pace_(pace), clock_(clock), sim_(queue) {
    sim_.setRecording(false);
    sim_.setOutputDevices({sim::kSimOutputName});
    sim_.setInputDevices({sim::kSimInputName});
    sim_.setAutoCompleteOutput(pace_ == Pace::Fast);
}

SimRack::~SimRack() {
    if (!mover_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeup_.notify_one();
    mover_.join();
}

void SimRack::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const std::optional<WireTime> next = advanceLocked();
        if (stopping_) return;
        if (next) {
            wakeup_.wait_until(lock, driver::toSteady(*next));
        } else {
            wakeup_.wait(lock);
        }
    }
}

void SimRack::wake() {
    if (mover_.joinable()) wakeup_.notify_one();
}

std::optional<WireTime> SimRack::advance() {
    const std::lock_guard lock(mutex_);
    return advanceLocked();
}

std::size_t SimRack::pendingAnswerBytes() const {
    const std::lock_guard lock(mutex_);
    return answer_.size();
}

std::size_t SimRack::keptBytes() const {
    const std::lock_guard lock(mutex_);
    return sim_.recordedBytes() + instrument_.heldBytes();
}

void SimRack::arriveUntil(WireTime time) {
    if (arrived_ == answer_.size() || nextArrival_ > time) return;
    const auto due = static_cast<std::size_t>((time - nextArrival_) / kWireTimePerByte) + 1;
    const std::size_t count = std::min(due, answer_.size() - arrived_);
    arrived_ += count;
    nextArrival_ += kWireTimePerByte * static_cast<std::int64_t>(count);
}

void SimRack::hear(std::span<const std::uint8_t> bytes, WireTime at) {
    const std::vector<std::uint8_t> reply = instrument_.receive(bytes);
    if (reply.empty() || answer_.size() > kAnswerBacklogLimit) return;
    if (pace_ == Pace::Wire) {
        arriveUntil(at);
        const WireTime start = std::max(lastArrival_, at);
        if (arrived_ == answer_.size()) nextArrival_ = start + kWireTimePerByte;
        lastArrival_ = start + kWireTimePerByte * static_cast<std::int64_t>(reply.size());
    }
    answer_.insert(answer_.end(), reply.begin(), reply.end());
    if (pace_ == Pace::Fast) arrived_ = answer_.size();
}

// Bytes the next input buffer takes: up to its size, or through the next 0xF7.
std::size_t SimRack::pieceSize() const {
    const std::size_t limit = std::min(answer_.size(), bufferSize_);
    const auto first = answer_.begin();
    const auto end = std::find(first, first + static_cast<std::ptrdiff_t>(limit), 0xF7);
    if (end == first + static_cast<std::ptrdiff_t>(limit)) return limit;
    return static_cast<std::size_t>(end - first) + 1;
}

void SimRack::feed() {
    while (!answer_.empty() && sim_.inputStarted() && sim_.queuedInputBuffers() > 0) {
        const std::size_t size = pieceSize();
        if (size > arrived_) return;
        const auto end = answer_.begin() + static_cast<std::ptrdiff_t>(size);
        const std::vector<std::uint8_t> piece(answer_.begin(), end);
        answer_.erase(answer_.begin(), end);
        arrived_ -= size;
        sim_.receive(piece);
    }
}

std::optional<WireTime> SimRack::advanceLocked() {
    const WireTime now = clock_.now();
    while (!outgoing_.empty() && outgoing_.front().leaves <= now) {
        const Outgoing sent = std::move(outgoing_.front());
        outgoing_.pop_front();
        sim_.completeOutput();
        hear(sent.bytes, sent.leaves);
    }
    if (pace_ == Pace::Wire) arriveUntil(now);
    feed();

    std::optional<WireTime> next;
    if (!outgoing_.empty()) next = outgoing_.front().leaves;
    if (!answer_.empty() && sim_.inputStarted() && sim_.queuedInputBuffers() > 0) {
        const std::size_t need = pieceSize();
        if (need > arrived_) {
            const WireTime whole = nextArrival_ + kWireTimePerByte * static_cast<std::int64_t>(need - arrived_ - 1);
            next = next ? std::min(*next, whole) : whole;
        }
    }
    return next;
}

unsigned SimRack::midiOutGetNumDevs() {
    const std::lock_guard lock(mutex_);
    return sim_.midiOutGetNumDevs();
}

unsigned SimRack::midiInGetNumDevs() {
    const std::lock_guard lock(mutex_);
    return sim_.midiInGetNumDevs();
}

MidiStatus SimRack::midiOutGetDevCaps(std::uint32_t device, MidiOutCaps& caps) {
    const std::lock_guard lock(mutex_);
    return sim_.midiOutGetDevCaps(device, caps);
}

MidiStatus SimRack::midiInGetDevCaps(std::uint32_t device, MidiInCaps& caps) {
    const std::lock_guard lock(mutex_);
    return sim_.midiInGetDevCaps(device, caps);
}

MidiStatus SimRack::midiOutOpen(MidiOutHandle& out, std::uint32_t device, WindowHandle window) {
    const std::lock_guard lock(mutex_);
    return sim_.midiOutOpen(out, device, window);
}

MidiStatus SimRack::midiOutPrepareHeader(MidiOutHandle out, MidiHeader& header) {
    const std::lock_guard lock(mutex_);
    return sim_.midiOutPrepareHeader(out, header);
}

MidiStatus SimRack::midiOutUnprepareHeader(MidiOutHandle out, MidiHeader& header) {
    const std::lock_guard lock(mutex_);
    return sim_.midiOutUnprepareHeader(out, header);
}

MidiStatus SimRack::midiOutLongMsg(MidiOutHandle out, MidiHeader& header) {
    const std::lock_guard lock(mutex_);
    const MidiStatus status = sim_.midiOutLongMsg(out, header);
    if (status != MMSYSERR_NOERROR) return status;
    std::vector<std::uint8_t> bytes(header.lpData, header.lpData + header.dwBufferLength);
    const WireTime now = clock_.now();
    if (pace_ == Pace::Fast) {
        hear(bytes, now);
        feed();
        return status;
    }
    outputFree_ = std::max(now, outputFree_) + kWireTimePerByte * static_cast<std::int64_t>(bytes.size());
    outgoing_.push_back(Outgoing{std::move(bytes), outputFree_});
    wake();
    return status;
}

MidiStatus SimRack::midiOutShortMsg(MidiOutHandle out, std::uint32_t message) {
    const std::lock_guard lock(mutex_);
    return sim_.midiOutShortMsg(out, message);
}

MidiStatus SimRack::midiOutClose(MidiOutHandle out) {
    const std::lock_guard lock(mutex_);
    return sim_.midiOutClose(out);
}

MidiStatus SimRack::midiOutGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    const std::lock_guard lock(mutex_);
    return sim_.midiOutGetErrorText(status, text, capacity);
}

MidiStatus SimRack::midiInOpen(MidiInHandle& in, std::uint32_t device, WindowHandle window) {
    const std::lock_guard lock(mutex_);
    return sim_.midiInOpen(in, device, window);
}

MidiStatus SimRack::midiInPrepareHeader(MidiInHandle in, MidiHeader& header) {
    const std::lock_guard lock(mutex_);
    return sim_.midiInPrepareHeader(in, header);
}

MidiStatus SimRack::midiInUnprepareHeader(MidiInHandle in, MidiHeader& header) {
    const std::lock_guard lock(mutex_);
    return sim_.midiInUnprepareHeader(in, header);
}

MidiStatus SimRack::midiInAddBuffer(MidiInHandle in, MidiHeader& header) {
    const std::lock_guard lock(mutex_);
    const MidiStatus status = sim_.midiInAddBuffer(in, header);
    if (status != MMSYSERR_NOERROR) return status;
    bufferSize_ = std::max<std::size_t>(1, header.dwBufferLength);
    feed();
    wake();
    return status;
}

MidiStatus SimRack::midiInStart(MidiInHandle in) {
    const std::lock_guard lock(mutex_);
    const MidiStatus status = sim_.midiInStart(in);
    feed();
    wake();
    return status;
}

MidiStatus SimRack::midiInStop(MidiInHandle in) {
    const std::lock_guard lock(mutex_);
    return sim_.midiInStop(in);
}

MidiStatus SimRack::midiInReset(MidiInHandle in) {
    const std::lock_guard lock(mutex_);
    return sim_.midiInReset(in);
}

MidiStatus SimRack::midiInClose(MidiInHandle in) {
    const std::lock_guard lock(mutex_);
    return sim_.midiInClose(in);
}

MidiStatus SimRack::midiInGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    const std::lock_guard lock(mutex_);
    return sim_.midiInGetErrorText(status, text, capacity);
}

std::unique_ptr<MidiInterface> makeSimRack(MessageQueue& queue, Pace pace) {
    return std::make_unique<SimRack>(queue, pace);
}

}  // namespace pelk::demo
