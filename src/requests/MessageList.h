#pragma once
// The messages in a run of System Exclusive bytes: where each starts, how long it is, who made
// the instrument it is for, the model and kind of dump where Pelk knows them, and what is wrong
// with it. The one model behind the message view and `pelk-cli info`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/Builtin.h"

namespace pelk::requests {

enum class MessageProblem : std::uint8_t {
    None,        // whole: 0xF0, data (and real-time) bytes, 0xF7
    MissingEnd,  // the bytes ran out before its 0xF7
    CutShort,    // a status byte came before its 0xF7
    Stray,       // bytes between messages: no leading 0xF0
};

struct ListedMessage {
    std::size_t offset = 0;
    std::size_t length = 0;
    MessageProblem problem = MessageProblem::None;
    std::string maker;  // from the manufacturer ID; empty when the message is too short
    std::string model;  // the model of the instrument whose description recognises it; empty for none
    std::string kind;   // what that description's remap rule calls it; empty when none would remap it

    bool whole() const { return problem == MessageProblem::None; }
    // False for a stretch of stray bytes.
    bool sysEx() const { return problem != MessageProblem::Stray; }
};

struct MessageTotals {
    std::size_t messages = 0;  // SysEx messages, whole or not; stray stretches are not counted
    std::size_t bytes = 0;     // every byte fed
    std::size_t problems = 0;  // entries that are not whole, stray stretches included
};

struct MessageList {
    std::vector<ListedMessage> messages;
    MessageTotals totals;
};

// A short name for a problem ("missing F7", "cut short", "stray bytes"); empty for none.
std::string_view problemName(MessageProblem problem);
using Instruments = std::span<const instruments::Instrument>;

// The maker an ID names (one byte, or 00 and two more bytes): that of the first description whose
// identity carries it, else the maker the ID was given to; "unknown (...)" otherwise.
std::string makerName(std::span<const std::uint8_t> id, Instruments known = instruments::builtinInstruments());
// The model of the instrument whose description recognises a message's header, or nothing.
std::optional<std::string_view> modelOf(std::span<const std::uint8_t> message,
                                        Instruments known = instruments::builtinInstruments());
// The instruments modelOf can name, as "Maker/Model".
std::vector<std::string> knownModels(Instruments known = instruments::builtinInstruments());

// Splits bytes fed in pieces of any size into messages: each runs from 0xF0 through 0xF7; a
// status byte other than a real-time one ends a message early (cut short), and bytes before a
// 0xF0 form a stray stretch of their own. Each entry goes to the sink as soon as it ends; the
// splitter keeps only the first bytes of the message under way.
class MessageSplitter {
public:
    using Sink = std::function<void(const ListedMessage&)>;
    // describe: whether each message's maker, model and kind are found (not needed to count), by
    // the descriptions of known, which outlive the splitter.
    explicit MessageSplitter(Sink sink, bool describe = true, Instruments known = instruments::builtinInstruments());
    void feed(std::span<const std::uint8_t> bytes);
    // Ends the entry under way at the end of the bytes.
    void finish();
    // The totals of the entries sent so far.
    const MessageTotals& totals() const { return totals_; }

private:
    enum class Inside : std::uint8_t { Nothing, Stretch, Message };
    // Enough of a message's start for its maker, model and kind.
    static constexpr std::size_t kHeaderKept = 8;

    void begin(std::uint8_t byte);
    void emit(MessageProblem problem);

    Sink sink_;
    bool describe_ = true;
    Instruments known_;
    Inside inside_ = Inside::Nothing;
    std::size_t position_ = 0;
    std::size_t start_ = 0;
    MessageTotals totals_;
    std::array<std::uint8_t, kHeaderKept> header_{};  // the message's first bytes as they came
    std::size_t headerLength_ = 0;
    // Its 0xF0 and first data bytes, real-time bytes left out, with room for the closing 0xF7.
    std::array<std::uint8_t, kHeaderKept + 1> content_{};
    std::size_t contentLength_ = 0;
};

// The messages and totals of bytes held whole, as MessageSplitter finds them.
MessageList listMessages(std::span<const std::uint8_t> bytes, Instruments known = instruments::builtinInstruments());

}  // namespace pelk::requests
