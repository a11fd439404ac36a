#pragma once
// What the built-in instruments' messages are, written down once by hand and apart from their
// descriptions: the model a header names and the kind of dump Remap On Send takes it for. The
// tests check the descriptions' recognisers and remap rules against these.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelk::oracle {

// The model of the built-in instrument whose messages start so (F0 first); empty for none.
inline std::string_view modelOf(std::span<const std::uint8_t> m) {
    const auto is = [&m](std::size_t at, std::uint8_t value) { return at < m.size() && m[at] == value; };
    const auto has = [&m](std::size_t length) { return m.size() >= length; };
    if (is(1, 0x00) && is(2, 0x00) && is(3, 0x0E) && is(4, 0x11)) return "MIDIVerb 4";
    if (is(1, 0x18) && is(2, 0x04)) return "Proteus";
    if (is(1, 0x0F) && is(2, 0x40)) return "DP/2";
    if (is(1, 0x40) && is(4, 0x00) && is(5, 0x0A) && has(6)) return "K5000S";
    if (is(1, 0x42) && is(3, 0x19)) return "M1";
    if (is(1, 0x42) && is(3, 0x41)) return "Prophecy";
    if (is(1, 0x42) && is(3, 0x29)) return "S3 Rhythm Workstation";
    if (is(1, 0x42) && is(3, 0x28)) return "Wavestation";
    if (is(1, 0x10) && is(2, 0x06)) return "Matrix 6";
    if (is(1, 0x43) && is(2, 0x75)) return "FB-01";
    if (has(4) && m[1] == 0x43 && ((m[2] & 0xF0) == 0x00 || (m[2] & 0xF0) == 0x20) && (m[3] == 0x04 || m[3] == 0x7E))
        return "TX81Z";
    return {};
}

// The kind of dump Remap On Send retargets a file of this first message as; empty when it sends
// the file unchanged (no rule, or too short for the bytes its rule reads and writes). Bytes are
// compared as signed bytes, so 0x80 and above are below 0x10.
inline std::string_view remapKind(std::span<const std::uint8_t> m) {
    const auto at = [&m](std::size_t offset) { return static_cast<std::int8_t>(m[offset]); };
    const auto has = [&m](std::size_t offset) { return offset < m.size(); };
    const auto sized = [&m](std::size_t size, std::string_view kind) {
        return m.size() >= size ? kind : std::string_view{};
    };
    if (!has(2)) return {};
    switch (at(1)) {
    case 0x43:
        if (at(2) != 0x75 || !has(5)) return {};
        if (at(5) == 0x00) return sized(7, "FB-01 voice bank");
        if (at(5) == 0x01 || at(5) == 0x02) return sized(7, "FB-01 configuration");
        return {};
    case 0x10:
        if (at(2) != 0x06 || !has(3)) return {};
        if (at(3) == 0x01) return sized(5, "Matrix 6 preset");
        if (at(3) == 0x02) return sized(5, "Matrix 6 split");
        return {};
    case 0x18:
        if (at(2) != 0x04 || !has(4)) return {};
        return at(4) == 0x01 ? sized(7, "Proteus preset") : sized(5, "Proteus dump, remapped by channel");
    case 0x42:
        if (!has(4) || at(3) != 0x41) return {};
        if (at(4) == 0x4C) return sized(7, "Prophecy voice");
        if (at(4) != 0x69) return sized(5, "Prophecy dump, remapped by channel");
        if (!has(5)) return {};
        return at(5) < 0x10 ? sized(6, "Prophecy arpeggio pattern") : sized(5, "Prophecy dump, remapped by channel");
    default: return {};
    }
}

}  // namespace pelk::oracle
