/*
 * Gathers incoming chunks and splits them at the last SysEx start with no end after it: the bytes
 * before it are returned, the rest wait.
 */
#include "platform/winmm/MessageJoiner.h"

#include <algorithm>

namespace pelk::winmm {

std::vector<std::uint8_t> MessageJoiner::take(std::span<const std::uint8_t> chunk) {
    held_.insert(held_.end(), chunk.begin(), chunk.end());
    const auto marker = std::find_if(held_.rbegin(), held_.rend(),
                                     [](std::uint8_t byte) { return byte == 0xF0 || byte == 0xF7; });
    std::size_t end = held_.size();
    if (marker != held_.rend() && *marker == 0xF0) {
        // F0 at index 3 of 5 bytes gives begin 3, leaving 2 held.
        const auto begin = static_cast<std::size_t>(held_.rend() - marker) - 1;
        if (held_.size() - begin <= kLargestHeld) end = begin;
    }
    const auto split = held_.begin() + static_cast<std::ptrdiff_t>(end);
    std::vector<std::uint8_t> whole(held_.begin(), split);
    held_.erase(held_.begin(), split);
    return whole;
}

}  // namespace pelk::winmm
