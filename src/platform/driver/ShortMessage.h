#pragma once
// The bytes of a packed short message (status in the low byte, then the data bytes).

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelk::driver {

struct ShortMessageBytes {
    std::array<std::uint8_t, 3> bytes{};
    std::size_t length = 0;  // 0: not a message that can be sent alone
};

// Unpacks a short message; length 0 for a data byte, SysEx framing or an undefined status.
constexpr ShortMessageBytes unpackShortMessage(std::uint32_t message) {
    const auto status = static_cast<std::uint8_t>(message & 0xFF);
    ShortMessageBytes out;
    out.bytes = {status, static_cast<std::uint8_t>((message >> 8) & 0x7F),
                 static_cast<std::uint8_t>((message >> 16) & 0x7F)};
    if (status < 0x80) return out;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2) {
        out.length = 3;
    } else if (status < 0xE0 || status == 0xF1 || status == 0xF3) {
        out.length = 2;
    } else if (status == 0xF6 || status >= 0xF8) {
        out.length = status == 0xF9 || status == 0xFD ? 0 : 1;
    }
    return out;
}

}  // namespace pelk::driver
