/*
 * Cuts a stream of bytes into System Exclusive messages and stray stretches, and names each
 * message's maker, model and kind. MessageSplitter is a small state machine: feed looks at the
 * bytes, begin opens an entry, and emit closes it and hands it to the sink. An entry can span
 * several calls of feed, so finish must follow the last one to close what is still open.
 * listMessages runs all of this over one buffer and collects the entries.
 */
#include "requests/MessageList.h"

#include <algorithm>
#include <utility>

namespace pelk::requests {

namespace {

// A one-byte ID is filled up with zeros. makerName compares only as many bytes as the message's ID
// has, so 41 matches {41, 0, 0}.
struct Maker {
    std::array<std::uint8_t, 3> id;  // one byte, or 00 and two more
    std::string_view name;
};

// The makers of MIDI manufacturer IDs that no built-in description names.
constexpr Maker kOtherMakers[] = {
    {{0x01, 0, 0}, "Sequential"},
    {{0x04, 0, 0}, "Moog"},
    {{0x06, 0, 0}, "Lexicon"},
    {{0x07, 0, 0}, "Kurzweil"},
    {{0x3E, 0, 0}, "Waldorf"},
    {{0x41, 0, 0}, "Roland"},
    {{0x44, 0, 0}, "Casio"},
    {{0x47, 0, 0}, "Akai"},
    {{0x7D, 0, 0}, "non-commercial"},
    {{0x7E, 0, 0}, "Universal Non-Real Time"},
    {{0x7F, 0, 0}, "Universal Real Time"},
    {{0x00, 0x20, 0x29}, "Focusrite/Novation"},
    {{0x00, 0x20, 0x33}, "Access"},
};

// The manufacturer ID at the start of id, as one or three bytes; empty when it is cut short.
std::span<const std::uint8_t> manufacturerId(std::span<const std::uint8_t> id) {
    // id must not be empty; makerName checks that first. A leading 00 announces two more bytes, so
    // 00 20 29 gives all three and 00 20 alone gives nothing.
    if (id[0] != 0x00) return id.first(1);
    if (id.size() < 3) return {};
    return id.first(3);
}

std::string hex(std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// Real-time bytes may come in the middle of a System Exclusive message, so feed does not let them
// end one.
bool isRealTime(std::uint8_t byte) { return byte >= 0xF8; }

}  // namespace

std::string_view problemName(MessageProblem problem) {
    switch (problem) {
    case MessageProblem::None: return {};
    case MessageProblem::MissingEnd: return "missing F7";
    case MessageProblem::CutShort: return "cut short";
    case MessageProblem::Stray: return "stray bytes";
    }
    return {};
}

std::string makerName(std::span<const std::uint8_t> id, Instruments known) {
    if (id.empty()) return {};
    const std::span<const std::uint8_t> manufacturer = manufacturerId(id);
    if (manufacturer.empty()) return "unknown (short extended ID)";
    // The descriptions are asked before the table, so a maker's name in a description wins over
    // the one in kOtherMakers.
    for (const instruments::Instrument& instrument : known) {
        if (std::ranges::equal(instrument.identity.manufacturer, manufacturer)) return instrument.maker;
    }
    for (const Maker& maker : kOtherMakers) {
        if (std::ranges::equal(std::span(maker.id).first(manufacturer.size()), manufacturer))
            return std::string(maker.name);
    }
    if (manufacturer.size() == 1) return "unknown (ID " + hex(id[0]) + ")";
    return "unknown (ID 00 " + hex(id[1]) + " " + hex(id[2]) + ")";
}

std::optional<std::string_view> modelOf(std::span<const std::uint8_t> message, Instruments known) {
    const instruments::Recognised found = instruments::recognise(known, message);
    if (found.instrument == nullptr) return std::nullopt;
    // The view points into the description's own text and is good only as long as that description
    // lives.
    return found.instrument->model;
}

std::vector<std::string> knownModels(Instruments known) {
    std::vector<std::string> models;
    for (const instruments::Instrument& instrument : known) models.push_back(instrument.maker + '/' + instrument.model);
    return models;
}

MessageSplitter::MessageSplitter(Sink sink, bool describe, Instruments known)
    : sink_(std::move(sink)), describe_(describe), known_(known) {}

void MessageSplitter::begin(std::uint8_t byte) {
    // feed calls this before it counts the byte, so position_ is still the byte's own offset.
    start_ = position_;
    if (byte != 0xF0) {
        inside_ = Inside::Stretch;
        return;
    }
    header_[0] = byte;
    headerLength_ = 1;
    content_[0] = byte;
    contentLength_ = 1;
    inside_ = Inside::Message;
}

void MessageSplitter::emit(MessageProblem problem) {
    ListedMessage message;
    message.offset = start_;
    // position_ must stand just past the entry's last byte. feed therefore emits before counting a
    // byte that belongs to the next entry, but after counting a closing F7.
    message.length = position_ - start_;
    message.problem = inside_ == Inside::Stretch ? MessageProblem::Stray : problem;
    if (inside_ == Inside::Message && describe_) {
        const bool ended = problem == MessageProblem::None;
        const auto data = std::span<const std::uint8_t>(content_).first(contentLength_);
        message.maker = makerName(data.subspan(1), known_);
        // content_ has one place more than kHeaderKept, so the F7 fits even behind eight kept
        // bytes. A long message is thus recognised by its first eight bytes and an F7.
        if (ended) content_[contentLength_] = 0xF7;
        const auto content = std::span<const std::uint8_t>(content_).first(contentLength_ + (ended ? 1 : 0));
        message.model = modelOf(content, known_).value_or(std::string_view{});
        // The remap looks at a file's first message; each message here is judged as if it were one.
        const instruments::RemapRule* rule =
            instruments::remapRule(known_, std::span<const std::uint8_t>(header_).first(headerLength_));
        if (rule != nullptr) message.kind = rule->name;
    }
    // Reset before the sink runs, and only after the last use of inside_ above; feed then sees
    // that the byte at hand has to open a new entry.
    inside_ = Inside::Nothing;
    totals_.bytes = position_;
    if (message.sysEx()) ++totals_.messages;
    if (!message.whole()) ++totals_.problems;
    sink_(message);
}

void MessageSplitter::feed(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    const std::uint8_t* const end = at + bytes.size();
    while (at != end) {
        // The long middle of a message whose header is kept: data bytes need no look.
        if (inside_ == Inside::Message && headerLength_ == kHeaderKept && contentLength_ == kHeaderKept) {
            const std::uint8_t* stop = std::find_if(at, end, [](std::uint8_t b) { return b >= 0x80; });
            position_ += static_cast<std::size_t>(stop - at);
            at = stop;
            // The bytes may end inside the message; without this, the read below would go past
            // them.
            if (at == end) break;
        }
        const std::uint8_t byte = *at++;
        // Only an F0 ends a stray stretch; other status bytes, a lone F7 included, stay part of
        // it.
        if (inside_ == Inside::Stretch && byte == 0xF0) emit(MessageProblem::None);
        // The byte that cuts a message short is not part of it and opens the next entry below. In
        // F0 42 30 F0, the first entry has offset 0 and length 3, and the second starts at 3.
        if (inside_ == Inside::Message && byte >= 0x80 && byte != 0xF7 && !isRealTime(byte))
            emit(MessageProblem::CutShort);
        if (inside_ == Inside::Nothing) {
            begin(byte);
        } else if (inside_ == Inside::Message) {
            // begin has already stored an entry's first byte, so only later ones are added here.
            // header_ takes them all, while content_ takes data bytes only, so an F8 among them
            // does not shift the ID or what follows it.
            if (headerLength_ < kHeaderKept) header_[headerLength_++] = byte;
            if (byte < 0x80 && contentLength_ < kHeaderKept) content_[contentLength_++] = byte;
        }
        ++position_;
        // Comes after the count so that the F7 is part of the length: F0 42 F7 is 3 bytes long.
        if (inside_ == Inside::Message && byte == 0xF7) emit(MessageProblem::None);
    }
}

void MessageSplitter::finish() {
    // An open stretch is still reported as stray, since emit overrides the problem passed in. A
    // second call finds nothing open and does nothing.
    if (inside_ != Inside::Nothing) emit(MessageProblem::MissingEnd);
}

MessageList listMessages(std::span<const std::uint8_t> bytes, Instruments known) {
    MessageList list;
    // Each message starts at an 0xF0: room for them all, and for a stray stretch or two.
    list.messages.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), std::uint8_t{0xF0})) + 2);
    MessageSplitter splitter([&list](const ListedMessage& message) { list.messages.push_back(message); }, true,
                             known);
    splitter.feed(bytes);
    // Has to come before the totals are read, as an entry left open is counted only here.
    splitter.finish();
    list.totals = splitter.totals();
    list.totals.bytes = bytes.size();
    return list;
}

}  // namespace pelk::requests
