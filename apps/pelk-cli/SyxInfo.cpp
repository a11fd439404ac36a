#include "SyxInfo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "Files.h"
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

SyxSplitter::SyxSplitter(Sink sink, bool describe) : sink_(std::move(sink)), describe_(describe) {}

void SyxSplitter::begin(std::uint8_t byte) {
    current_ = SyxMessage{};
    current_.offset = position_;
    current_.length = 1;
    if (byte != 0xF0) {
        current_.sysEx = false;
        inside_ = Inside::Stretch;
        return;
    }
    header_[0] = byte;
    content_[0] = byte;
    contentLength_ = 1;
    inside_ = Inside::Message;
}

void SyxSplitter::emit() {
    if (inside_ == Inside::Message && describe_) {
        const auto body =
            std::span<const std::uint8_t>(header_).first(std::min(current_.length, kHeaderKept));
        // The maker and model are read from the message's own data bytes: no real-time byte, no 0xF7.
        const auto data = std::span<const std::uint8_t>(content_).first(contentLength_);
        current_.maker = makerName(data.subspan(1));
        if (current_.terminated) content_[contentLength_] = 0xF7;
        const auto content = std::span<const std::uint8_t>(content_).first(contentLength_ + (current_.terminated ? 1 : 0));
        if (std::optional<std::string> model = modelOf(content)) current_.model = *model;
        // The remap looks at a file's first message; each message here is judged as if it were one.
        current_.kind = std::string(remapKind(body));
    }
    inside_ = Inside::Nothing;
    sink_(current_);
}

void SyxSplitter::feed(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        if (inside_ == Inside::Stretch && byte == 0xF0) emit();
        if (inside_ == Inside::Message && byte >= 0x80 && byte != 0xF7 && !isRealTime(byte)) emit();
        if (inside_ == Inside::Nothing) {
            begin(byte);
        } else {
            if (inside_ == Inside::Message && current_.length < kHeaderKept) header_[current_.length] = byte;
            if (inside_ == Inside::Message && byte < 0x80 && contentLength_ < kHeaderKept) content_[contentLength_++] = byte;
            ++current_.length;
        }
        ++position_;
        if (inside_ == Inside::Message && byte == 0xF7) {
            current_.terminated = true;
            emit();
        }
    }
}

void SyxSplitter::finish() {
    if (inside_ != Inside::Nothing) emit();
}

std::vector<SyxMessage> analyseSyx(std::span<const std::uint8_t> bytes) {
    std::vector<SyxMessage> messages;
    SyxSplitter splitter([&messages](const SyxMessage& message) { messages.push_back(message); });
    splitter.feed(bytes);
    splitter.finish();
    return messages;
}

std::string syxSummaryLine(std::string_view fileName, std::size_t bytes, std::size_t messages) {
    return printable(fileName) + ": " + std::to_string(bytes) + " bytes, " + std::to_string(messages) +
           (messages == 1 ? " message\n" : " messages\n");
}

std::string syxMessageLine(const SyxMessage& message) {
    std::string line =
        "  offset " + std::to_string(message.offset) + ", length " + std::to_string(message.length);
    if (!message.sysEx) return line + ": not System Exclusive (no leading F0)\n";
    line += ": ";
    line += message.maker.empty() ? std::string("no maker ID") : message.maker;
    if (!message.model.empty()) line += ' ' + message.model;
    if (!message.kind.empty()) line += ", " + message.kind;
    if (!message.terminated) line += " [no F7 at the end]";
    line += '\n';
    return line;
}

std::string formatSyxReport(std::string_view fileName, std::span<const std::uint8_t> bytes) {
    const std::vector<SyxMessage> messages = analyseSyx(bytes);
    const auto sysEx = static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(), [](const SyxMessage& m) { return m.sysEx; }));
    std::string report = syxSummaryLine(fileName, bytes.size(), sysEx);
    for (const SyxMessage& message : messages) report += syxMessageLine(message);
    return report;
}

}  // namespace pelk::cli
