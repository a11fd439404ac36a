/*
 * Turns a growing byte source into rows while reading ended entries only once. refresh feeds the
 * new bytes to a splitter, whose callback collects the entries that ended, lists the unfinished
 * tail afresh and returns both as a Change. Each Change must reach rows_ in order, through apply
 * or dropFrom and then append, because the next one counts on the rows it keeps. The totals move
 * with refresh itself, before the rows do.
 */
#include "platform/shell/MessageRows.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace pelk::shell {

namespace {

using requests::ListedMessage;
using requests::MessageProblem;

std::string counted(std::size_t count, const char* thing) {
    return std::to_string(count) + ' ' + thing + (count == 1 ? "" : "s");
}

}  // namespace

std::string messageHexLines(std::span<const std::uint8_t> bytes, std::size_t offset) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() / 16 * 60 + 60);
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        const std::size_t at = offset + line;
        // Eight digits hold the low 32 bits of the offset; higher bits are not shown.
        for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(at >> shift) & 0xF];
        text += ' ';
        const std::size_t end = std::min(bytes.size(), line + 16);
        for (std::size_t i = line; i < end; ++i) {
            text += ' ';
            text += kDigits[bytes[i] >> 4];
            text += kDigits[bytes[i] & 0xF];
        }
        text.append((line + 16 - end) * 3 + 2, ' ');
        for (std::size_t i = line; i < end; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        text += '\n';
    }
    return text;
}

MessageRows::MessageRows() { restart(); }

MessageRows::~MessageRows() = default;

// Leaves rows_ alone; the Change that follows has kept 0 and so clears them.
void MessageRows::restart() {
    splitter_ = std::make_unique<requests::MessageSplitter>([this](const ListedMessage& message) {
        ended_.push_back(message);
        endedBytes_ = message.offset + message.length;
    });
    ended_.clear();
    endedRows_ = 0;
    endedBytes_ = 0;
    fed_ = 0;
    messages_ = 0;
    problems_ = 0;
    listedOnce_ = false;
}

std::optional<MessageRows::Change> MessageRows::refresh(const MessageViewSource& source) {
    const std::size_t size = source.size ? source.size() : 0;
    Change change;
    if (size < fed_) {
        restart();
        change.restarted = true;
    }
    // The first call gives a Change even for an empty source.
    if (size == fed_ && listedOnce_) return std::nullopt;
    listedOnce_ = true;

    const std::vector<std::uint8_t> added = source.read ? source.read(fed_, size - fed_) : std::vector<std::uint8_t>{};
    splitter_->feed(added);
    // Counts the bytes actually read, so the rest of a short read is asked for next time.
    fed_ += added.size();

    // The entry under way has not ended: list it from its own bytes, read again.
    const std::vector<std::uint8_t> tailBytes =
        source.read ? source.read(endedBytes_, fed_ - endedBytes_) : std::vector<std::uint8_t>{};
    requests::MessageList tail = requests::listMessages(tailBytes);
    // The tail was listed from offset 0 of its own bytes; with endedBytes_ at 100, its first entry
    // moves from 0 to 100.
    for (ListedMessage& entry : tail.messages) entry.offset += endedBytes_;
    // A message still arriving is not yet missing its end.
    const bool arriving =
        source.follows && !tail.messages.empty() && tail.messages.back().problem == MessageProblem::MissingEnd;
    if (arriving) {
        tail.messages.back().problem = MessageProblem::None;
        // Keeps the problem total in step with the row just cleared.
        --tail.totals.problems;
    }

    messages_ = splitter_->totals().messages + tail.totals.messages;
    problems_ = splitter_->totals().problems + tail.totals.problems;

    change.added = std::exchange(ended_, {});
    change.kept = endedRows_;
    // Counts ended entries only, before the tail joins them, so the next Change replaces the
    // tail's rows. With 5 ended rows, 2 newly ended and 1 in the tail, kept is 5, added holds 3
    // and the next kept is 7.
    endedRows_ += change.added.size();
    change.added.insert(change.added.end(), std::make_move_iterator(tail.messages.begin()),
                        std::make_move_iterator(tail.messages.end()));
    return change;
}

// The smaller count is used because resize would otherwise add blank rows.
void MessageRows::dropFrom(std::size_t kept) { rows_.resize(std::min(kept, rows_.size())); }

void MessageRows::append(std::vector<ListedMessage> added) {
    if (rows_.empty()) {
        rows_ = std::move(added);
        return;
    }
    rows_.insert(rows_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

void MessageRows::apply(Change change) {
    dropFrom(change.kept);
    append(std::move(change.added));
}

std::string MessageRows::totalsText(const MessageViewSource& source) const {
    std::string text = counted(messages_, "message") + ", " + counted(fed_, "byte") + ", " + counted(problems_, "problem");
    if (source.midiFile) text += "; " + counted(source.ignoredEvents, "other event") + " of the MIDI file ignored";
    return text;
}

std::string MessageRows::hexText(const MessageViewSource& source, std::size_t row) const {
    if (row >= rows_.size() || !source.read) return {};
    const ListedMessage& entry = rows_[row];
    const std::size_t shown = std::min(entry.length, kHexLimit);
    const std::vector<std::uint8_t> bytes = source.read(entry.offset, shown);
    std::string text = messageHexLines(bytes, entry.offset);
    if (shown < entry.length) text += "(" + std::to_string(entry.length - shown) + " more bytes not shown)\n";
    return text;
}

}  // namespace pelk::shell
