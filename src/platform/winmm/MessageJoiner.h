#pragma once
// Chunks of a SysEx stream joined into whole messages, for a MIDI driver that makes every long
// message a SysEx message of its own (Wine's ALSA driver adds F0 and F7 to a piece that lacks
// them).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelk::winmm {

class MessageJoiner {
public:
    // A begun message longer than this goes out as it is.
    static constexpr std::size_t kLargestHeld = std::size_t{1} << 20;

    // The bytes to hand the driver for this chunk: what was held and the chunk, all but a message
    // begun and not yet ended (held for the next chunk, unless longer than kLargestHeld). Empty
    // when nothing before that message is left to send.
    std::vector<std::uint8_t> take(std::span<const std::uint8_t> chunk);
    // Forgets the bytes held (the port is closing).
    void clear() { held_.clear(); }
    std::size_t held() const { return held_.size(); }

private:
    std::vector<std::uint8_t> held_;
};

}  // namespace pelk::winmm
