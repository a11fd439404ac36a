#pragma once
// What the capture tests share: SysEx bytes, and the scratch folders and files of the support library.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/Files.h"

namespace pelk::capture_test {

// A SysEx message of length bytes: 0xF0, data bytes below 0x80, 0xF7.
inline std::vector<std::uint8_t> sysEx(std::size_t length, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 0x80);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// length bytes of a message still arriving: 0xF0 and data bytes, no 0xF7.
inline std::vector<std::uint8_t> sysExWithoutEnd(std::size_t length, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 5 + seed) % 0x80);
    bytes.front() = 0xF0;
    return bytes;
}

inline void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// The number of SysEx messages the bytes hold when they are whole messages back to back (each
// 0xF0, data bytes, 0xF7); nothing when a message is cut or anything else is in between.
inline std::optional<std::size_t> wholeMessages(const std::vector<std::uint8_t>& bytes) {
    std::size_t count = 0;
    bool inside = false;
    for (const std::uint8_t byte : bytes) {
        if (byte == 0xF0) {
            if (inside) return std::nullopt;
            inside = true;
            continue;
        }
        if (!inside) return std::nullopt;
        if (byte == 0xF7) {
            inside = false;
            ++count;
            continue;
        }
        if (byte >= 0x80) return std::nullopt;
    }
    if (inside) return std::nullopt;
    return count;
}

// A NUL-terminated folder path as the settings hold it.
inline std::array<char, 260> folderPath(const std::string& text) {
    std::array<char, 260> path{};
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), path.size() - 1), path.begin());
    return path;
}

using test_support::readFile;
using test_support::ScratchFolder;
using test_support::writeFile;

}  // namespace pelk::capture_test
