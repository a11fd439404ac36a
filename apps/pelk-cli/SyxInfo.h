#pragma once
// What `pelk-cli info` says about a .syx file: its messages, who made the instrument each one
// is for, and the model and kind of dump where Pelk knows them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::cli {

struct SyxMessage {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool sysEx = true;        // false: bytes outside any message (no leading 0xF0)
    bool terminated = false;  // ends with 0xF7
    std::string maker;        // from the manufacturer ID; empty when the message is too short
    std::string model;        // a model Pelk's catalogue has; empty when not recognised
    std::string kind;         // what the remap rules take it for; empty when none
};

// The maker an ID names: one byte, or 00 and two more bytes; "unknown (...)" otherwise.
std::string makerName(std::span<const std::uint8_t> id);
// The catalogue instrument a message's header names, or nothing.
std::optional<std::string> modelOf(std::span<const std::uint8_t> message);
// Splits bytes into messages: each runs from 0xF0 through 0xF7; a status byte other than a
// real-time one ends a message early (flagged unterminated), and bytes before a 0xF0 form a
// stretch of their own.
std::vector<SyxMessage> analyseSyx(std::span<const std::uint8_t> bytes);
// The report as the tool prints it.
std::string formatSyxReport(std::string_view fileName, std::span<const std::uint8_t> bytes);

}  // namespace pelk::cli
