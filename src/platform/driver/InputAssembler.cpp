/*
 * Sorts the SysEx bytes out of what a transport delivers and copies them into the caller's
 * buffers. Accepted bytes go straight into the front buffer while input runs and nothing waits;
 * otherwise they join a ring, which drain() empties as soon as input runs and a buffer is queued.
 * Losses are kept as positions in the ring's stream, so one is reported only after the bytes
 * before it have been handed out. Buffers leave in queue order through returnFront(), which
 * reports each to the notify function.
 */
#include "platform/driver/InputAssembler.h"

#include "platform/driver/HeaderRules.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pelk::driver {

using namespace midi;

namespace {

// The number of bytes before the first status or real-time byte. It looks at eight bytes at a
// time: a driver thread runs this on every byte that arrives, and must outpace the sender.
std::size_t dataRun(std::span<const std::uint8_t> bytes) {
    // Status and real-time bytes have their top bit set, data bytes do not, so one AND tests eight
    // bytes at once. The byte order of the machine does not matter, because the loop after this
    // one finds the exact place.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* const end = begin + bytes.size();
    const std::uint8_t* at = begin;
    for (std::uint64_t word = 0; end - at >= 8; at += 8) {
        // Copying allows a start at any address; reading the word through a cast pointer would
        // need alignment.
        std::memcpy(&word, at, sizeof word);
        if ((word & kHighBits) != 0) break;
    }
    while (at != end && *at < 0x80) ++at;
    return static_cast<std::size_t>(at - begin);
}

}  // namespace

bool SysExFilter::accept(std::uint8_t byte, ByteOrigin origin) {
    // Real-time bytes may fall in the middle of a SysEx message, so they are turned away before
    // inSysEx_ is touched and the message goes on after them.
    if (byte >= 0xF8) return false;
    if (byte == 0xF0) {
        inSysEx_ = true;
        return true;
    }
    if (byte == 0xF7) {
        // A piece of a SysEx event may consist of the closing 0xF7 alone, so it counts even when
        // no start was seen. In a raw stream a stray 0xF7 is dropped.
        const bool ends = inSysEx_ || origin == ByteOrigin::SysExEvent;
        inSysEx_ = false;
        return ends;
    }
    if (byte >= 0x80) {
        inSysEx_ = false;
        return false;
    }
    // A data byte of a SysEx event opens the message by itself, so a piece without 0xF0 is
    // captured from its first byte.
    if (origin == ByteOrigin::SysExEvent) inSysEx_ = true;
    return inSysEx_;
}

InputAssembler::InputAssembler(Notify notify, std::size_t pendingCapacity)
    : notify_(std::move(notify)), pending_(pendingCapacity) {}

MidiStatus InputAssembler::addBuffer(MidiHeader& header) {
    if (const auto status = checkQueueable(header); status != MMSYSERR_NOERROR) return status;
    header.dwBytesRecorded = 0;
    markQueued(header);
    adoptBuffer(header);
    return MMSYSERR_NOERROR;
}

void InputAssembler::adoptBuffer(MidiHeader& header) {
    buffers_.push_back(&header);
    drain();
}

void InputAssembler::start() {
    started_ = true;
    drain();
}

void InputAssembler::stop() {
    started_ = false;
    // Buffers fill strictly from the front, so only the first can be partly filled; the others
    // stay queued for the next start.
    if (!buffers_.empty() && buffers_.front()->dwBytesRecorded > 0) returnFront(MM_MIM_LONGDATA);
}

void InputAssembler::reset() {
    started_ = false;
    filter_.reset();
    pendingHead_ = 0;
    pendingSize_ = 0;
    // Dropped bytes count as taken out. This keeps pendingIn_ - pendingOut_ equal to pendingSize_,
    // on which the gap positions rely.
    pendingOut_ = pendingIn_;
    gaps_.clear();
    while (!buffers_.empty()) returnFront(MM_MIM_LONGDATA);
}

void InputAssembler::finish() {
    finished_ = true;
    // The waiting bytes are older than the end of the stream, so they go into the buffers before
    // the last one is closed early.
    drain();
    returnPartlyFilled();
}

void InputAssembler::resume() {
    finished_ = false;
    filter_.reset();
}

void InputAssembler::receive(std::span<const std::uint8_t> bytes, ByteOrigin origin) {
    while (!bytes.empty()) {
        const auto byte = bytes.front();
        if (!filter_.accept(byte, origin)) {
            bytes = bytes.subspan(1);
            continue;
        }
        if (byte >= 0x80) {
            capture(byte);
            bytes = bytes.subspan(1);
            continue;
        }
        // Once one data byte is accepted, the data bytes after it are too.
        const std::size_t run = dataRun(bytes);
        // The byte just accepted is below 0x80, so the run holds at least one byte and the loop
        // moves forward.
        captureRun(bytes.first(run));
        bytes = bytes.subspan(run);
    }
    returnPartlyFilled();
}

void InputAssembler::markLoss(std::uint64_t bytesLost) {
    lostBytes_ += bytesLost;
    // While bytes flow, the front buffer stands exactly at the loss and is returned at once, even
    // with nothing recorded. Otherwise the loss waits as a gap behind the bytes in the ring.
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

void InputAssembler::captureRun(std::span<const std::uint8_t> run) {
    while (!run.empty()) {
        // Tested again each round, because returning the last buffer ends the flow. With 4 bytes
        // free in the only buffer, a run of 10 puts 4 there and the other 6 into the ring.
        if (!flowing()) {
            enqueueRun(run);
            return;
        }
        auto& header = *buffers_.front();
        const auto count = std::min<std::size_t>(run.size(), header.dwBufferLength - header.dwBytesRecorded);
        std::memcpy(header.lpData + header.dwBytesRecorded, run.data(), count);
        header.dwBytesRecorded += static_cast<std::uint32_t>(count);
        run = run.subspan(count);
        if (header.dwBytesRecorded == header.dwBufferLength) returnFront(MM_MIM_LONGDATA);
    }
}

void InputAssembler::store(std::uint8_t byte) {
    auto& header = *buffers_.front();
    header.lpData[header.dwBytesRecorded++] = byte;
    // Only this path needs the test for 0xF7, since the runs given to captureRun() hold data bytes
    // alone.
    if (byte == 0xF7 || header.dwBytesRecorded == header.dwBufferLength) returnFront(MM_MIM_LONGDATA);
}

void InputAssembler::enqueue(std::uint8_t byte) { enqueueRun(std::span(&byte, 1)); }

void InputAssembler::enqueueRun(std::span<const std::uint8_t> run) {
    const std::size_t capacity = pending_.size();
    // When the ring is full the newest bytes are dropped and the waiting ones kept. A ring without
    // capacity gives a count of 0, which also skips the modulo below.
    const std::size_t count = std::min(run.size(), capacity - pendingSize_);
    if (count > 0) {
        const std::size_t tail = (pendingHead_ + pendingSize_) % capacity;
        // The copy may wrap round the end. With capacity 8, head 6 and 1 byte waiting, a run of 3
        // starts at index 7: first is 1, and the other 2 go to indexes 0 and 1.
        const std::size_t first = std::min(count, capacity - tail);
        std::memcpy(pending_.data() + tail, run.data(), first);
        std::memcpy(pending_.data(), run.data() + first, count - first);
        pendingSize_ += count;
        pendingIn_ += count;
    }
    if (count == run.size()) return;
    lostBytes_ += run.size() - count;
    markGap();
}

void InputAssembler::markGap() {
    // Losses with no queued byte between them share one position and cost the caller one error
    // buffer.
    if (gaps_.empty() || gaps_.back() != pendingIn_) gaps_.push_back(pendingIn_);
}

void InputAssembler::drain() {
    while (started_ && !buffers_.empty()) {
        // Asked before the test for an empty ring, because a loss may lie right after the last
        // waiting byte.
        if (!gaps_.empty() && gaps_.front() == pendingOut_) {
            gaps_.pop_front();
            returnFront(MM_MIM_LONGERROR);
            continue;
        }
        if (pendingSize_ == 0) {
            returnPartlyFilled();
            return;
        }
        auto& header = *buffers_.front();
        // One copy stops at the nearest limit: the waiting bytes, the end of the ring's storage,
        // the buffer's free room, or the next gap. With pendingOut_ at 100 and a gap at 103, at
        // most 3 bytes are copied, and the next round finds the gap.
        std::size_t count = std::min({pendingSize_, pending_.size() - pendingHead_,
                                      static_cast<std::size_t>(header.dwBufferLength - header.dwBytesRecorded)});
        if (!gaps_.empty()) count = std::min<std::size_t>(count, gaps_.front() - pendingOut_);
        const std::uint8_t* from = pending_.data() + pendingHead_;
        const std::uint8_t* end = std::find(from, from + count, std::uint8_t{0xF7});
        const bool ends = end != from + count;
        // The 0xF7 belongs to the message, so it is copied too; what follows it goes into the next
        // buffer.
        if (ends) count = static_cast<std::size_t>(end - from) + 1;
        std::memcpy(header.lpData + header.dwBytesRecorded, from, count);
        header.dwBytesRecorded += static_cast<std::uint32_t>(count);
        pendingHead_ = (pendingHead_ + count) % pending_.size();
        pendingSize_ -= count;
        pendingOut_ += count;
        if (ends || header.dwBytesRecorded == header.dwBufferLength) returnFront(MM_MIM_LONGDATA);
    }
}

void InputAssembler::returnPartlyFilled() {
    if (finished_ && started_ && !buffers_.empty() && buffers_.front()->dwBytesRecorded > 0)
        returnFront(MM_MIM_LONGDATA);
}

void InputAssembler::returnFront(unsigned message) {
    auto* header = buffers_.front();
    // The buffer leaves the queue before the notification, so the queue no longer counts it when
    // the handler runs.
    buffers_.pop_front();
    markReturned(*header);
    notify_(message, *header);
}

}  // namespace pelk::driver
