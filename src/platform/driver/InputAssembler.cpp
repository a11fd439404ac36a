#include "platform/driver/InputAssembler.h"

#include "platform/driver/HeaderRules.h"

#include <utility>

namespace pelk::driver {

using namespace midi;

bool SysExFilter::accept(std::uint8_t byte, ByteOrigin origin) {
    if (byte >= 0xF8) return false;
    if (byte == 0xF0) {
        inSysEx_ = true;
        return true;
    }
    if (byte == 0xF7) {
        const bool ends = inSysEx_ || origin == ByteOrigin::SysExEvent;
        inSysEx_ = false;
        return ends;
    }
    if (byte >= 0x80) {
        inSysEx_ = false;
        return false;
    }
    if (origin == ByteOrigin::SysExEvent) inSysEx_ = true;
    return inSysEx_;
}

InputAssembler::InputAssembler(Notify notify, std::size_t pendingCapacity)
    : notify_(std::move(notify)), pending_(pendingCapacity) {}

MidiStatus InputAssembler::addBuffer(MidiHeader& header) {
    if (const auto status = checkQueueable(header); status != MMSYSERR_NOERROR) return status;
    header.dwBytesRecorded = 0;
    markQueued(header);
    buffers_.push_back(&header);
    drain();
    return MMSYSERR_NOERROR;
}

void InputAssembler::start() {
    started_ = true;
    drain();
}

void InputAssembler::stop() {
    started_ = false;
    if (!buffers_.empty() && buffers_.front()->dwBytesRecorded > 0) returnFront(MM_MIM_LONGDATA);
}

void InputAssembler::reset() {
    started_ = false;
    filter_.reset();
    pendingHead_ = 0;
    pendingSize_ = 0;
    pendingOut_ = pendingIn_;
    gaps_.clear();
    while (!buffers_.empty()) returnFront(MM_MIM_LONGDATA);
}

void InputAssembler::receive(std::span<const std::uint8_t> bytes, ByteOrigin origin) {
    for (const auto byte : bytes) {
        if (filter_.accept(byte, origin)) capture(byte);
    }
}

void InputAssembler::markLoss(std::uint64_t bytesLost) {
    lostBytes_ += bytesLost;
    if (flowing()) {
        returnFront(MM_MIM_LONGERROR);
        return;
    }
    markGap();
}

void InputAssembler::capture(std::uint8_t byte) {
    if (flowing()) {
        store(byte);
        return;
    }
    enqueue(byte);
}

void InputAssembler::store(std::uint8_t byte) {
    auto& header = *buffers_.front();
    header.lpData[header.dwBytesRecorded++] = byte;
    if (byte == 0xF7 || header.dwBytesRecorded == header.dwBufferLength) returnFront(MM_MIM_LONGDATA);
}

void InputAssembler::enqueue(std::uint8_t byte) {
    if (pendingSize_ == pending_.size()) {
        ++lostBytes_;
        markGap();
        return;
    }
    pending_[(pendingHead_ + pendingSize_) % pending_.size()] = byte;
    ++pendingSize_;
    ++pendingIn_;
}

void InputAssembler::markGap() {
    if (gaps_.empty() || gaps_.back() != pendingIn_) gaps_.push_back(pendingIn_);
}

void InputAssembler::drain() {
    while (started_ && !buffers_.empty()) {
        if (!gaps_.empty() && gaps_.front() == pendingOut_) {
            gaps_.pop_front();
            returnFront(MM_MIM_LONGERROR);
            continue;
        }
        if (pendingSize_ == 0) return;
        const auto byte = pending_[pendingHead_];
        pendingHead_ = (pendingHead_ + 1) % pending_.size();
        --pendingSize_;
        ++pendingOut_;
        store(byte);
    }
}

void InputAssembler::returnFront(unsigned message) {
    auto* header = buffers_.front();
    buffers_.pop_front();
    markReturned(*header);
    notify_(message, *header);
}

}  // namespace pelk::driver
