#pragma once
// What `pelk-cli info` says about a .syx file: its messages, who made the instrument each one
// is for, and the model and kind of dump where Pelk knows them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// Splits a stream of bytes, fed in pieces of any size, into messages: each runs from 0xF0
// through 0xF7; a status byte other than a real-time one ends a message early (flagged
// unterminated), and bytes before a 0xF0 form a stretch of their own. Each message goes to the
// sink as soon as it ends; the splitter keeps only the first bytes of the message under way.
class SyxSplitter {
public:
    using Sink = std::function<void(const SyxMessage&)>;
    // describe: whether each message's maker, model and kind are found (not needed to count).
    explicit SyxSplitter(Sink sink, bool describe = true);
    void feed(std::span<const std::uint8_t> bytes);
    // Ends the message or stretch under way at the end of the stream.
    void finish();

private:
    enum class Inside { Nothing, Stretch, Message };
    // Enough of a message's start for its maker, model and kind.
    static constexpr std::size_t kHeaderKept = 8;

    void begin(std::uint8_t byte);
    void emit();

    Sink sink_;
    bool describe_ = true;
    Inside inside_ = Inside::Nothing;
    std::size_t position_ = 0;
    SyxMessage current_;
    std::array<std::uint8_t, kHeaderKept> header_{};  // the message's first bytes as they came
    // Its 0xF0 and first data bytes, real-time bytes left out: what the maker and model are read
    // from, with room for the closing 0xF7.
    std::array<std::uint8_t, kHeaderKept + 1> content_{};
    std::size_t contentLength_ = 0;
};

// The messages of bytes held whole, as SyxSplitter finds them.
std::vector<SyxMessage> analyseSyx(std::span<const std::uint8_t> bytes);
// The first line of the report: the file's name (made printable), size and message count.
std::string syxSummaryLine(std::string_view fileName, std::size_t bytes, std::size_t messages);
// The report's line for one message.
std::string syxMessageLine(const SyxMessage& message);
// The report as the tool prints it, for bytes held whole.
std::string formatSyxReport(std::string_view fileName, std::span<const std::uint8_t> bytes);

}  // namespace pelk::cli
