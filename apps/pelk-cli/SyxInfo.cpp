#include "SyxInfo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "transmit/Remap.h"

namespace pelk::cli {

namespace {

struct Maker {
    std::array<std::uint8_t, 3> id;  // one byte, or 00 and two more
    std::string_view name;
};

// MIDI manufacturer IDs.
constexpr Maker kMakers[] = {
    {{0x01, 0, 0}, "Sequential"},
    {{0x04, 0, 0}, "Moog"},
    {{0x06, 0, 0}, "Lexicon"},
    {{0x07, 0, 0}, "Kurzweil"},
    {{0x0F, 0, 0}, "Ensoniq"},
    {{0x10, 0, 0}, "Oberheim"},
    {{0x18, 0, 0}, "E-mu"},
    {{0x3E, 0, 0}, "Waldorf"},
    {{0x40, 0, 0}, "Kawai"},
    {{0x41, 0, 0}, "Roland"},
    {{0x42, 0, 0}, "Korg"},
    {{0x43, 0, 0}, "Yamaha"},
    {{0x44, 0, 0}, "Casio"},
    {{0x47, 0, 0}, "Akai"},
    {{0x7D, 0, 0}, "non-commercial"},
    {{0x7E, 0, 0}, "Universal Non-Real Time"},
    {{0x7F, 0, 0}, "Universal Real Time"},
    {{0x00, 0x00, 0x0E}, "Alesis"},
    {{0x00, 0x20, 0x29}, "Focusrite/Novation"},
    {{0x00, 0x20, 0x33}, "Access"},
};

// The header bytes by which a catalogue instrument's messages are known; 0xFF marks a byte that
// carries a channel or anything else. Each row names an instrument of the request catalogue.
struct Identity {
    std::string_view maker;
    std::string_view model;
    std::array<std::uint8_t, 6> header;  // from offset 1
    std::size_t length;
};

constexpr std::uint8_t kAny = 0xFF;

constexpr Identity kIdentities[] = {
    {"Alesis", "MIDIVerb 4", {0x00, 0x00, 0x0E, 0x11, kAny, kAny}, 4},
    {"E-mu", "Proteus", {0x18, 0x04, kAny, kAny, kAny, kAny}, 2},
    {"Ensoniq", "DP/2", {0x0F, 0x40, kAny, kAny, kAny, kAny}, 2},
    {"Kawai", "K5000S", {0x40, kAny, kAny, 0x00, 0x0A, kAny}, 5},
    {"Korg", "M1", {0x42, kAny, 0x19, kAny, kAny, kAny}, 3},
    {"Korg", "Prophecy", {0x42, kAny, 0x41, kAny, kAny, kAny}, 3},
    {"Korg", "S3 Rhythm Workstation", {0x42, kAny, 0x29, kAny, kAny, kAny}, 3},
    {"Korg", "Wavestation", {0x42, kAny, 0x28, kAny, kAny, kAny}, 3},
    {"Oberheim", "Matrix 6", {0x10, 0x06, kAny, kAny, kAny, kAny}, 2},
    {"Yamaha", "FB-01", {0x43, 0x75, kAny, kAny, kAny, kAny}, 2},
};

bool isTx81z(std::span<const std::uint8_t> message) {
    if (message.size() < 4 || message[1] != 0x43) return false;
    const std::uint8_t sub = message[2] & 0xF0;
    return (sub == 0x00 || sub == 0x20) && (message[3] == 0x04 || message[3] == 0x7E);
}

bool matches(const Identity& identity, std::span<const std::uint8_t> message) {
    if (message.size() < identity.length + 1) return false;
    for (std::size_t i = 0; i < identity.length; ++i) {
        if (identity.header[i] != kAny && identity.header[i] != message[i + 1]) return false;
    }
    return true;
}

std::string hex(std::uint8_t byte) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%02X", byte);
    return text.data();
}

bool isRealTime(std::uint8_t byte) { return byte >= 0xF8; }

}  // namespace

std::string makerName(std::span<const std::uint8_t> id) {
    if (id.empty()) return {};
    if (id[0] != 0x00) {
        for (const Maker& maker : kMakers) {
            if (maker.id[0] == id[0]) return std::string(maker.name);
        }
        return "unknown (ID " + hex(id[0]) + ")";
    }
    if (id.size() < 3) return "unknown (short extended ID)";
    for (const Maker& maker : kMakers) {
        if (maker.id[0] == 0x00 && maker.id[1] == id[1] && maker.id[2] == id[2])
            return std::string(maker.name);
    }
    return "unknown (ID 00 " + hex(id[1]) + " " + hex(id[2]) + ")";
}

std::optional<std::string> modelOf(std::span<const std::uint8_t> message) {
    for (const Identity& identity : kIdentities) {
        if (matches(identity, message)) return std::string(identity.model);
    }
    if (isTx81z(message)) return std::string("TX81Z");
    return std::nullopt;
}

std::vector<SyxMessage> analyseSyx(std::span<const std::uint8_t> bytes) {
    std::vector<SyxMessage> messages;
    std::size_t position = 0;
    while (position < bytes.size()) {
        SyxMessage message;
        message.offset = position;
        if (bytes[position] != 0xF0) {
            message.sysEx = false;
            while (position < bytes.size() && bytes[position] != 0xF0) ++position;
            message.length = position - message.offset;
            messages.push_back(std::move(message));
            continue;
        }
        ++position;
        while (position < bytes.size()) {
            const std::uint8_t byte = bytes[position];
            if (byte == 0xF7) {
                message.terminated = true;
                ++position;
                break;
            }
            if (byte >= 0x80 && !isRealTime(byte)) break;
            ++position;
        }
        message.length = position - message.offset;
        const auto body = bytes.subspan(message.offset, message.length);
        // The maker and model are read from the message's own bytes: no real-time byte, no 0xF7.
        std::vector<std::uint8_t> content{0xF0};
        for (const std::uint8_t byte : body.subspan(1)) {
            if (byte < 0x80) content.push_back(byte);
        }
        message.maker = makerName(std::span(content).subspan(1));
        if (message.terminated) content.push_back(0xF7);
        if (std::optional<std::string> model = modelOf(content)) message.model = *model;
        // The remap looks at a file's first message; each message here is judged as if it were one.
        message.kind = std::string(remapKind(body));
        messages.push_back(std::move(message));
    }
    return messages;
}

std::string formatSyxReport(std::string_view fileName, std::span<const std::uint8_t> bytes) {
    const std::vector<SyxMessage> messages = analyseSyx(bytes);
    std::ostringstream out;
    const auto sysEx =
        std::count_if(messages.begin(), messages.end(), [](const SyxMessage& m) { return m.sysEx; });
    out << fileName << ": " << bytes.size() << " bytes, " << sysEx << (sysEx == 1 ? " message" : " messages")
        << '\n';
    for (const SyxMessage& message : messages) {
        out << "  offset " << message.offset << ", length " << message.length;
        if (!message.sysEx) {
            out << ": not System Exclusive (no leading F0)\n";
            continue;
        }
        out << ": " << (message.maker.empty() ? std::string("no maker ID") : message.maker);
        if (!message.model.empty()) out << ' ' << message.model;
        if (!message.kind.empty()) out << ", " << message.kind;
        if (!message.terminated) out << " [no F7 at the end]";
        out << '\n';
    }
    return out.str();
}

}  // namespace pelk::cli
