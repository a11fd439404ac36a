#pragma once
// What `pelk-cli info` says about a file of SysEx: its messages as the message list finds them,
// as text, as a hex dump or as JSON for scripts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Options.h"
#include "Session.h"
#include "requests/MessageList.h"

namespace pelk::cli {

using requests::ListedMessage;
using requests::MessageProblem;
using requests::MessageTotals;

// The first line of the report: the file's name (made printable), size and message count.
std::string syxSummaryLine(std::string_view fileName, std::size_t bytes, std::size_t messages);
// The report's line for one message.
std::string syxMessageLine(const ListedMessage& message);
// The report as the tool prints it, for bytes held whole.
std::string formatSyxReport(std::string_view fileName, std::span<const std::uint8_t> bytes);

// Bytes as hex, 16 a line, each line led by the offset of its first byte (8 hex digits):
// "    00000010  F0 43 75 ...". offset is that of bytes[0].
std::string hexLines(std::span<const std::uint8_t> bytes, std::size_t offset);

// text as a JSON string, quotes included; bytes that are not UTF-8 are written as \\xNN.
std::string jsonString(std::string_view text);
// One message as a JSON object: offset, length, maker, model, kind, whole, problem.
std::string jsonMessage(const ListedMessage& message);
// The totals as a JSON object: messages (the entries listed, stray stretches among them, so as
// many as the list holds), sysExMessages (those that are SysEx, whole or not), bytes, problems.
std::string jsonTotals(const MessageTotals& totals, std::size_t entries);

// How many entries have each problem.
struct ProblemCounts {
    std::size_t missingEnd = 0;
    std::size_t cutShort = 0;
    std::size_t stray = 0;
    void add(const ListedMessage& message);
    bool any() const { return missingEnd + cutShort + stray > 0; }
};
// "1 message without F7 at the end, 2 cut short by a status byte, 1 stretch of stray bytes".
std::string problemsText(const ProblemCounts& counts);

// The name `info` reads standard input by.
inline constexpr std::string_view kStandardInputName = "-";

// `pelk-cli info`: the file's messages as text (with --hex, each one's bytes after its line) or as
// JSON. Fails when the file cannot be read, holds nothing, does not begin with F0, or a message
// is not whole.
int describeFile(const Options& options, Console& console);

}  // namespace pelk::cli
