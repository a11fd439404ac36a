/*
 * Cuts a byte stream into System Exclusive messages and the stray stretches between them, and
 * names maker and model from the first bytes of a message. Bytes enter through feed, which carries
 * the offsets and a short copy of the message's start from one call to the next; begin opens an
 * entry, and emit closes it, adds it to the totals and hands it to the sink. The caller has to
 * call finish after the last feed, or an entry still open is not reported. listMessages runs that
 * sequence over a buffer held whole.
 */
#include "requests/MessageList.h"

#include <algorithm>
#include <utility>

#include "transmit/Remap.h"

namespace pelk::requests {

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
    // How many header bytes are compared; entries past it are padding. The M1 row has 3, so its
    // test reads message bytes 1 to 3 and needs 4 bytes in all.
    std::size_t length;
};

// Cannot clash with a real header value, since SysEx data bytes stay below 0x80.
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

// Kept apart from kIdentities because its test accepts alternatives and masks a nibble, which a
// row of exact bytes cannot express.
constexpr std::string_view kTx81z = "TX81Z";

bool isTx81z(std::span<const std::uint8_t> message) {
    if (message.size() < 4 || message[1] != 0x43) return false;
    // Drops the low nibble, so its value does not matter: F0 43 23 7E gives 0x20 and passes, while
    // an FB-01 header F0 43 75 gives 0x70 and fails.
    const std::uint8_t sub = message[2] & 0xF0;
    return (sub == 0x00 || sub == 0x20) && (message[3] == 0x04 || message[3] == 0x7E);
}

bool matches(const Identity& identity, std::span<const std::uint8_t> message) {
    // The extra one is the leading 0xF0, which header leaves out; without this check the loop
    // could read past a short message.
    if (message.size() < identity.length + 1) return false;
    for (std::size_t i = 0; i < identity.length; ++i) {
        if (identity.header[i] != kAny && identity.header[i] != message[i + 1]) return false;
    }
    return true;
}

std::string hex(std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// Real-time bytes may fall in the middle of a SysEx message without ending it, so feed has to tell
// them from other status bytes.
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

// Looks at no more than the ID itself, so the caller may pass the bytes that follow it as well.
std::string makerName(std::span<const std::uint8_t> id) {
    if (id.empty()) return {};
    if (id[0] != 0x00) {
        for (const Maker& maker : kMakers) {
            // Rows with an extended ID start with 00 and cannot match here, as id[0] is not zero.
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

std::optional<std::string_view> modelOf(std::span<const std::uint8_t> message) {
    for (const Identity& identity : kIdentities) {
        if (matches(identity, message)) return identity.model;
    }
    if (isTx81z(message)) return kTx81z;
    return std::nullopt;
}

std::vector<std::string> knownModels() {
    std::vector<std::string> models;
    for (const Identity& identity : kIdentities)
        models.push_back(std::string(identity.maker) + '/' + std::string(identity.model));
    // Recognised by isTx81z and not by a table row, so it has to be added by hand.
    models.push_back("Yamaha/" + std::string(kTx81z));
    return models;
}

MessageSplitter::MessageSplitter(Sink sink, bool describe) : sink_(std::move(sink)), describe_(describe) {}

// Opens an entry at position_ without advancing it; feed counts the byte afterwards. A stretch
// keeps no copy of its bytes, as it is given no maker or model.
void MessageSplitter::begin(std::uint8_t byte) {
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

// Closes the entry at position_, so whether the current byte belongs to it depends on whether feed
// has advanced yet.
void MessageSplitter::emit(MessageProblem problem) {
    ListedMessage message;
    message.offset = start_;
    message.length = position_ - start_;
    // A stretch overrides the problem passed in: feed passes None and finish passes MissingEnd,
    // and both become Stray.
    message.problem = inside_ == Inside::Stretch ? MessageProblem::Stray : problem;
    if (inside_ == Inside::Message && describe_) {
        const bool ended = problem == MessageProblem::None;
        const auto data = std::span<const std::uint8_t>(content_).first(contentLength_);
        message.maker = makerName(data.subspan(1));
        // content_ has one slot more than contentLength_ can reach, so the F7 fits even when eight
        // bytes are kept.
        if (ended) content_[contentLength_] = 0xF7;
        const auto content = std::span<const std::uint8_t>(content_).first(contentLength_ + (ended ? 1 : 0));
        message.model = modelOf(content).value_or(std::string_view{});
        // The remap looks at a file's first message; each message here is judged as if it were one.
        message.kind = remapKind(std::span<const std::uint8_t>(header_).first(headerLength_));
    }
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
            // Stops at real-time bytes too, which the code below then steps over. Both buffers
            // must be full first: a real-time byte among the first ones goes into header_ but not
            // content_, so header_ fills sooner.
            const std::uint8_t* stop = std::find_if(at, end, [](std::uint8_t b) { return b >= 0x80; });
            position_ += static_cast<std::size_t>(stop - at);
            at = stop;
            if (at == end) break;
        }
        const std::uint8_t byte = *at++;
        // Runs before position_ moves past the byte, so the F0 is left to the next entry. For 05
        // F0 42 F7 this sends offset 0, length 1, and the message follows with offset 1, length 3.
        if (inside_ == Inside::Stretch && byte == 0xF0) emit(MessageProblem::None);
        if (inside_ == Inside::Message && byte >= 0x80 && byte != 0xF7 && !isRealTime(byte))
            emit(MessageProblem::CutShort);
        // An entry just closed above leaves inside_ at Nothing, so the same byte opens the next
        // one: in F0 42 90 the 90 cuts the message to length 2 and starts a stretch at offset 2.
        if (inside_ == Inside::Nothing) {
            begin(byte);
        } else if (inside_ == Inside::Message) {
            if (headerLength_ < kHeaderKept) header_[headerLength_++] = byte;
            if (byte < 0x80 && contentLength_ < kHeaderKept) content_[contentLength_++] = byte;
        }
        ++position_;
        // Tested after position_ has moved, so that the length takes in the F7.
        if (inside_ == Inside::Message && byte == 0xF7) emit(MessageProblem::None);
    }
}

void MessageSplitter::finish() {
    // emit sets inside_ back to Nothing, so a second call sends nothing.
    if (inside_ != Inside::Nothing) emit(MessageProblem::MissingEnd);
}

MessageList listMessages(std::span<const std::uint8_t> bytes) {
    MessageList list;
    // Each message starts at an 0xF0: room for them all, and for a stray stretch or two.
    list.messages.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), std::uint8_t{0xF0})) + 2);
    MessageSplitter splitter([&list](const ListedMessage& message) { list.messages.push_back(message); });
    splitter.feed(bytes);
    splitter.finish();
    list.totals = splitter.totals();
    list.totals.bytes = bytes.size();
    return list;
}

}  // namespace pelk::requests
