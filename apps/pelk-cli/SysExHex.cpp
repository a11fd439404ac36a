/*
 * Turns hex text into bytes in two passes: readPairs() pairs up the digits, then readSysExHex()
 * checks that the bytes form whole SysEx messages. Each byte carries the position of its first
 * digit from the first pass to the second, so both can point at the place in the text. The first
 * problem ends the reading.
 */
#include "SysExHex.h"

#include <array>
#include <cstdio>

#include "Files.h"

namespace pelk::cli {

namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string hexByte(std::uint8_t byte) {
    // Two digits and the closing zero need three of the four places.
    std::array<char, 4> text{};
    std::snprintf(text.data(), text.size(), "%02X", byte);
    return text.data();
}

// The length of the character that begins at text[at]: a whole UTF-8 sequence, or one byte.
std::size_t characterLength(std::string_view text, std::size_t at) {
    // The lead byte gives the length, but a sequence that is cut off or has a wrong continuation
    // byte counts as one byte. So the result never reaches past the end and is at least 1: E2 82
    // AC gives 3, E2 82 at the end gives 1.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead >= 0xC0) length = 2;
    if (lead >= 0xE0) length = 3;
    if (lead >= 0xF0) length = 4;
    if (at + length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// The place of a byte in the words of the messages: "byte 3 (character 7)".
std::string place(std::size_t byteNumber, std::size_t character) {
    return "byte " + std::to_string(byteNumber) + " (character " + std::to_string(character) + ")";
}

// A byte read from the text, with the character its first digit is.
struct ReadByte {
    std::uint8_t value = 0;
    std::size_t character = 0;
};

// The bytes the digits give; false with problem at the first character that is no part of a pair.
bool readPairs(std::string_view text, std::vector<ReadByte>& bytes, std::string& problem) {
    // Counts characters from 1, not bytes, so positions match what the user sees. In "F0 4G" the G
    // is reported as byte 2 (character 5).
    std::size_t character = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = characterLength(text, at);
        ++character;
        const char c = text[at];
        if (length == 1 && isSpace(c)) {
            ++at;
            continue;
        }
        const int high = length == 1 ? hexValue(c) : -1;
        if (high < 0) {
            problem = place(bytes.size() + 1, character) + ": \"" + printable(text.substr(at, length)) +
                      "\" is not a hex digit";
            return false;
        }
        // A pair may not be split by a space: "F 0" stops at the F as a lone digit, while "F043"
        // needs no space between its pairs.
        const bool more = at + 1 < text.size() && !isSpace(text[at + 1]);
        const int low = more ? hexValue(text[at + 1]) : -1;
        if (more && low < 0) {
            problem = place(bytes.size() + 1, character + 1) + ": \"" +
                      printable(text.substr(at + 1, characterLength(text, at + 1))) + "\" is not a hex digit";
            return false;
        }
        if (low < 0) {
            problem = place(bytes.size() + 1, character) + ": \"" + std::string(1, c) +
                      "\" is a lone hex digit (a byte is two)";
            return false;
        }
        bytes.push_back({static_cast<std::uint8_t>(high * 16 + low), character});
        at += 2;
        // Counts the second digit; the first was counted at the top of the loop.
        ++character;
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> readSysExHex(std::string_view text, std::string& problem) {
    std::vector<ReadByte> read;
    if (!readPairs(text, read, problem)) return std::nullopt;
    if (read.empty()) {
        problem = "no bytes given (write whole SysEx messages as hex pairs, e.g. \"F0 43 20 04 F7\")";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(read.size());
    std::size_t messageStart = 0;  // the byte number of the message under way; 0 between messages
    for (const ReadByte& byte : read) {
        // Byte numbers start at 1, which leaves 0 free to mean that no message is open.
        const std::size_t number = bytes.size() + 1;
        const std::string where = place(number, byte.character) + ": " + hexByte(byte.value);
        // Also catches an F7 with no message open.
        if (messageStart == 0 && byte.value != kSysExStart) {
            problem = where + " is outside a SysEx message (each begins with F0)";
            return std::nullopt;
        }
        // A second F0 is refused here too, so F0 43 F0 stops at byte 3, and so are real-time bytes
        // such as F8.
        if (messageStart != 0 && byte.value >= 0x80 && byte.value != kSysExEnd) {
            problem = where + " is a status byte inside the SysEx message begun at byte " +
                      std::to_string(messageStart) + " (only F7 may end it)";
            return std::nullopt;
        }
        if (byte.value == kSysExStart) messageStart = number;
        if (byte.value == kSysExEnd) messageStart = 0;
        bytes.push_back(byte.value);
    }
    // Text that ends inside a message is reported one past the last byte: F0 43 20 04 gives byte
    // 5.
    if (messageStart != 0) {
        problem = "byte " + std::to_string(bytes.size() + 1) +
                  " (the end): the SysEx message begun at byte " + std::to_string(messageStart) +
                  " ends without F7";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace pelk::cli
