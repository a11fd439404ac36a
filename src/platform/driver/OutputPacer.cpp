/*
 * Queues caller-owned headers and works out when each slice of them may leave, without sending
 * anything itself. A caller asks nextPiece for a slice, transmits it and reports it with
 * pieceSent, which moves cableFree_ forward; takeDone then hands back finished headers in
 * submission order. The queue keeps bare pointers, so a header and its data must stay alive and
 * unchanged until takeDone or takeAll returns it.
 */
#include "platform/driver/OutputPacer.h"

#include "platform/driver/HeaderRules.h"

#include <algorithm>

namespace pelk::driver {

using namespace midi;

// A piece size of 0 is raised to 1, since empty pieces would never complete a message.
OutputPacer::OutputPacer(std::size_t maxPiece, WireTime perByte)
    : maxPiece_(std::max<std::size_t>(maxPiece, 1)), perByte_(perByte) {}

MidiStatus OutputPacer::submit(MidiHeader& header, WireTime now) {
    if (const auto status = checkQueueable(header); status != MMSYSERR_NOERROR) return status;
    markQueued(header);
    queue_.push_back(Entry{&header, 0, now, {}});
    return MMSYSERR_NOERROR;
}

const OutputPacer::Entry* OutputPacer::sending() const {
    // Fully sent entries stay queued until their done time, so the one being sent may sit behind
    // them.
    const auto found = std::find_if(queue_.begin(), queue_.end(), [](const Entry& e) { return !e.complete(); });
    return found == queue_.end() ? nullptr : &*found;
}

std::optional<OutputPiece> OutputPacer::nextPiece(WireTime horizon) const {
    const auto* entry = sending();
    if (entry == nullptr) return std::nullopt;
    const auto release = std::max(cableFree_, entry->handedOver);
    if (release > horizon) return std::nullopt;
    const auto length = std::min<std::size_t>(maxPiece_, entry->header->dwBufferLength - entry->sent);
    return OutputPiece{std::span<const std::uint8_t>(entry->header->lpData + entry->sent, length), release};
}

void OutputPacer::pieceSent(WireTime at) {
    auto found = std::find_if(queue_.begin(), queue_.end(), [](const Entry& e) { return !e.complete(); });
    if (found == queue_.end()) return;
    // Must match the length nextPiece computed: with maxPiece_ 256, 600 bytes go as 256, 256 and
    // 88.
    const auto length = std::min<std::size_t>(maxPiece_, found->header->dwBufferLength - found->sent);
    // A piece reported early is still charged from when the cable frees up: at 900, cableFree_
    // 1000 and 10 bytes of 320 give 4200.
    const auto left = std::max({at, cableFree_, found->handedOver});
    cableFree_ = left + perByte_ * static_cast<WireTime::rep>(length);
    found->sent += length;
    if (found->complete()) found->done = cableFree_;
}

std::optional<WireTime> OutputPacer::doneTime() const {
    if (queue_.empty() || !queue_.front().complete()) return std::nullopt;
    return queue_.front().done;
}

std::optional<WireTime> OutputPacer::nextWake() const {
    std::optional<WireTime> wake = doneTime();
    if (const auto* entry = sending(); entry != nullptr) {
        const auto release = std::max(cableFree_, entry->handedOver);
        wake = wake ? std::min(*wake, release) : release;
    }
    return wake;
}

MidiHeader* OutputPacer::takeDone(WireTime now) {
    const auto done = doneTime();
    if (!done || *done > now) return nullptr;
    auto* header = queue_.front().header;
    queue_.pop_front();
    markReturned(*header);
    return header;
}

void OutputPacer::markDamaged() {
    for (auto& entry : queue_) entry.header->dwFlags |= MHDR_DAMAGED;
}

// cableFree_ is kept, so a message submitted afterwards still waits for the bytes already charged.
std::vector<MidiHeader*> OutputPacer::takeAll() {
    std::vector<MidiHeader*> headers;
    for (auto& entry : queue_) {
        markReturned(*entry.header);
        headers.push_back(entry.header);
    }
    queue_.clear();
    return headers;
}

bool OutputPacer::allSent(const MidiHeader& header) const {
    for (const auto& entry : queue_) {
        if (entry.header == &header) return entry.complete();
    }
    // A header not in the queue, including one already taken back, gives false.
    return false;
}

}  // namespace pelk::driver
