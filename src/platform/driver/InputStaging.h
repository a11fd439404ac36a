#pragma once
// The bytes a driver's reading thread has taken from its transport and not yet handed to the
// input assembler, with the points where the transport reported a loss. Reading into it is a
// copy and nothing else, so the thread empties the transport's own small store quickly and fills
// the buffers in bounded batches between reads. Not thread-safe: the reading thread owns it.

#include "platform/driver/InputAssembler.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace pelk::driver {

class InputStaging {
public:
    // Takes room for bytes at once and touches it, so that holding them later allocates nothing.
    explicit InputStaging(std::size_t room = 0);

    // Keeps the bytes in arrival order after those already held.
    void append(std::span<const std::uint8_t> bytes);
    // Records that the transport lost bytes after those already held.
    void markLoss();

    // Hands at most limit bytes (and every loss reached on the way) to the assembler, oldest
    // first, and never more than it can take without a loss: the rest stays here. Returns how
    // many bytes it handed over.
    std::size_t feed(InputAssembler& assembler, std::size_t limit, ByteOrigin origin);
    // Forgets everything held (nobody listens).
    void clear();

    std::size_t size() const { return bytes_.size() - head_; }
    bool empty() const { return size() == 0 && losses_.empty(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t head_ = 0;
    std::uint64_t appended_ = 0;        // bytes ever appended
    std::uint64_t fed_ = 0;             // bytes ever fed or cleared
    std::deque<std::uint64_t> losses_;  // positions in the appended stream
};

}  // namespace pelk::driver
