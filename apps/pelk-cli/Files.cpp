/*
 * Turns names into text a terminal can show, tells Standard MIDI Files from other opened files,
 * and decides where a capture may be saved. Functions that can fail return an empty optional and
 * leave words for the user in reason; a failed read passes errno through systemReason at once,
 * before another call can change it. checkTarget tries standard output, then a character device,
 * then a file, and the name it shows for the last two has been through printable.
 */
#include "Files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace pelk::cli {

namespace {

void appendEscaped(std::string& text, unsigned char byte) {
    std::array<char, 8> escaped{};
    std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
    text += escaped.data();
}

// The length of the well-formed UTF-8 sequence at the start of bytes, 0 when there is none.
std::size_t sequenceLength(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // These bounds hold for the second byte. After E0 it starts at A0 and after F0 at 90, since
    // lower values spell characters that have a shorter form; after ED it ends at 9F, which keeps
    // out surrogates, and after F4 at 8F, which stops at U+10FFFF. So E0 80 80 gives 0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (length == 0 || bytes.size() < length) return 0;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

bool isStandardOutputName(std::string_view given) {
    return given == "-" || given == "/dev/stdout" || given == "/dev/fd/1" || given == "/proc/self/fd/1";
}

}  // namespace

std::string systemReason(int error) {
    // strerror describes 0 as success or no error, which would mislead in a failure message.
    if (error == 0) return "the system gave no reason";
    return std::strerror(error);
}

std::string printable(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    std::size_t position = 0;
    while (position < name.size()) {
        const auto byte = static_cast<unsigned char>(name[position]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                appendEscaped(text, byte);
            } else if (byte == '\\' && !kBackslashSeparatesFolders) {
                text += "\\\\";
            } else {
                text += static_cast<char>(byte);
            }
            ++position;
            continue;
        }
        const std::size_t length = sequenceLength(name.substr(position));
        // C1 controls (U+0080 to U+009F) steer terminals as the ASCII ones do.
        const bool control =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[position + 1]) < 0xA0;
        if (length == 0 || control) {
            // A byte that starts no sequence is escaped alone, so good text right behind it
            // survives. A C1 control loses both its bytes: U+0085, stored as C2 85, prints as
            // \xC2\x85.
            const std::size_t count = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < count; ++i)
                appendEscaped(text, static_cast<unsigned char>(name[position + i]));
            position += count;
            continue;
        }
        text.append(name.substr(position, length));
        position += length;
    }
    return text;
}

std::optional<bool> isMidiFile(const std::string& path, const OpenedSyx& opened, std::string& reason) {
    if (files::hasMidiFileExtension(path)) return true;
    std::array<std::uint8_t, 4> start{};
    const long got = readAt(opened.file.get(), 0, start);
    if (got < 0) {
        reason = systemReason(errno);
        return std::nullopt;
    }
    // A file shorter than four bytes is no error: only the bytes read are compared, not the zeros
    // that fill start.
    return files::startsLikeMidiFile(std::span<const std::uint8_t>(start).first(static_cast<std::size_t>(got)));
}

std::optional<files::MidiFileContents> readMidiFile(const OpenedSyx& opened, std::string& reason) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(opened.size));
    const long got = readAt(opened.file.get(), 0, bytes);
    if (got < 0) {
        reason = systemReason(errno);
        return std::nullopt;
    }
    // Fewer bytes than opened.size may arrive if the file has shrunk since; the cut keeps filler
    // zeros from the parser.
    bytes.resize(static_cast<std::size_t>(got));
    std::string error;
    std::optional<files::MidiFileContents> contents = files::readStandardMidiFile(bytes, error);
    if (!contents) reason = "it is not a Standard MIDI File that can be read: " + error;
    return contents;
}

std::optional<Target> checkTarget(const std::string& given, std::string& reason) {
    if (given.empty()) {
        reason = "no file name was given";
        return std::nullopt;
    }
    if (isStandardOutputName(given)) return Target{TargetKind::StandardOutput, {}, "standard output"};

    switch (checkDevice(given, reason)) {
    case DeviceCheck::Opens: return Target{TargetKind::Device, given, printable(given)};
    case DeviceCheck::Refused: return std::nullopt;
    case DeviceCheck::NotADevice: break;
    }

    const std::string absolute = absoluteName(given);
    Target target{TargetKind::File, absolute, printable(absolute)};
    if (const std::optional<std::string> problem = fileTargetProblem(target)) {
        reason = *problem;
        return std::nullopt;
    }
    // Standard output and devices returned earlier, so they keep midiFile false whatever their
    // name.
    target.midiFile = files::hasMidiFileExtension(given);
    return target;
}

}  // namespace pelk::cli
