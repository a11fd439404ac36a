/*
 * Holds received bytes in a vector with a read position and passes them on in portions the
 * assembler can take. New bytes and losses go in at the end, and feed() reads from the head. Both
 * counters run over the whole stream, so a loss position stays right when the vector is moved up.
 */
#include "platform/driver/InputStaging.h"

#include <algorithm>

namespace pelk::driver {

InputStaging::InputStaging(std::size_t room) {
    bytes_.resize(room);
    bytes_.clear();
}

void InputStaging::append(std::span<const std::uint8_t> bytes) {
    // Moving waits until at least half the bytes are spent, so no more bytes are moved than were
    // fed since the last move.
    if (head_ > 0 && head_ >= bytes_.size() / 2) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    appended_ += bytes.size();
}

void InputStaging::markLoss() {
    if (losses_.empty() || losses_.back() != appended_) losses_.push_back(appended_);
}

std::size_t InputStaging::feed(InputAssembler& assembler, std::size_t limit, ByteOrigin origin) {
    std::size_t handed = 0;
    for (;;) {
        while (!losses_.empty() && losses_.front() == fed_) {
            losses_.pop_front();
            assembler.markLoss(0);
        }
        // The room is asked again each round, as receive() may have returned buffers.
        std::size_t count = std::min({limit, size(), assembler.room()});
        if (!losses_.empty()) count = std::min<std::size_t>(count, losses_.front() - fed_);
        if (count == 0) return handed;
        assembler.receive(std::span<const std::uint8_t>(bytes_.data() + head_, count), origin);
        head_ += count;
        fed_ += count;
        limit -= count;
        handed += count;
    }
}

void InputStaging::clear() {
    bytes_.clear();
    head_ = 0;
    // Cleared bytes count as fed, so the next loss position still matches.
    fed_ = appended_;
    losses_.clear();
}

}  // namespace pelk::driver
