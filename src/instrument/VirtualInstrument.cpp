/*
 * Assembles a stream of MIDI bytes into SysEx messages and answers the ones it recognises with
 * generated dumps. receive() builds a message in current_ across calls and finishMessage() closes
 * it: parseRequest() tries the format table, dumpFor() builds the reply, and the extra answerer is
 * asked when the table has nothing. One pattern language serves both directions: match() reads
 * channel, number and variant from a request, and renderHeader() writes them into the dump's
 * headers. currentSize_ also counts bytes that current_ had no room for, and a message that lost
 * bytes is neither answered nor recorded.
 */
#include "instrument/VirtualInstrument.h"

#include <algorithm>

#include "instrument/RequestFormats.h"

namespace pelk::instrument {

namespace {

constexpr std::uint8_t kSysEx = 0xF0;
constexpr std::uint8_t kEndOfSysEx = 0xF7;
constexpr std::uint8_t kFirstRealTime = 0xF8;

struct Captures {
    unsigned channel = 0;
    unsigned number = 0;
    std::uint8_t variant = 0;
};

// Lower-case letters are refused on purpose of the pattern language: "ch" must be read as a
// channel token, not as something starting with the hex digit C.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Calls visit(token) for each two-letter token of a pattern.
template <typename Visit>
bool forEachToken(std::string_view pattern, Visit visit) {
    std::size_t at = 0;
    while (at < pattern.size()) {
        if (pattern[at] == ' ') {
            ++at;
            continue;
        }
        if (!visit(pattern.substr(at, 2))) return false;
        at += 2;
    }
    return true;
}

// A token stands for one byte, so this is also the length of the message the pattern describes.
std::size_t tokenCount(std::string_view pattern) {
    std::size_t count = 0;
    forEachToken(pattern, [&](std::string_view) {
        ++count;
        return true;
    });
    return count;
}

bool isDataByte(std::uint8_t byte) { return byte < 0x80; }

std::optional<Captures> match(std::string_view pattern, std::span<const std::uint8_t> message) {
    // The exact length is required up front, which keeps message[at++] in range for each token
    // below.
    if (tokenCount(pattern) != message.size()) return std::nullopt;
    Captures captures;
    std::size_t at = 0;
    const bool matched = forEachToken(pattern, [&](std::string_view token) {
        const std::uint8_t byte = message[at++];
        const int high = hexDigit(token[0]);
        const int low = hexDigit(token[1]);
        if (high >= 0 && low >= 0) return byte == high * 16 + low;
        // The fixed high nibble must match and the low one is the channel: "3x" takes 35 as
        // channel 5.
        if (high >= 0 && token[1] == 'x') {
            if ((byte >> 4) != high) return false;
            captures.channel = byte & 0x0F;
            return true;
        }
        // The remaining tokens stand for data bytes, so a status byte in their place fails the
        // match.
        if (!isDataByte(byte)) return false;
        if (token == "ch") {
            captures.channel = byte;
            return byte <= 0x0F;
        }
        if (token == "nn" || token == "lo") {
            captures.number |= byte;
            return true;
        }
        // The two halves are joined with OR, so "lo" and "hi" may come in either order: lo 05 and
        // hi 02 give 2 * 128 + 5 = 261.
        if (token == "hi") {
            captures.number |= static_cast<unsigned>(byte) << 7;
            return true;
        }
        if (token == "vv") {
            captures.variant = byte;
            return true;
        }
        // A token with no meaning in a request, "ii" among them, makes the whole pattern fail.
        return false;
    });
    if (!matched) return std::nullopt;
    return captures;
}

std::vector<std::uint8_t> renderHeader(std::string_view pattern, const Request& request, std::size_t index) {
    std::vector<std::uint8_t> header;
    forEachToken(pattern, [&](std::string_view token) {
        const int high = hexDigit(token[0]);
        const int low = hexDigit(token[1]);
        std::uint8_t byte = 0;
        if (high >= 0 && low >= 0) {
            byte = static_cast<std::uint8_t>(high * 16 + low);
        } else if (high >= 0 && token[1] == 'x') {
            byte = static_cast<std::uint8_t>(high * 16 + (request.channel & 0x0F));
        } else if (token == "ch") {
            byte = static_cast<std::uint8_t>(request.channel & 0x7F);
        } else if (token == "nn" || token == "lo") {
            byte = static_cast<std::uint8_t>(request.number & 0x7F);
        } else if (token == "hi") {
            byte = static_cast<std::uint8_t>((request.number >> 7) & 0x7F);
        } else if (token == "vv") {
            byte = request.variant;
        } else if (token == "ii") {
            // The index is cut to seven bits, so the 129th message of a series (index 128) carries
            // 0 again.
            byte = static_cast<std::uint8_t>(index & 0x7F);
        }
        header.push_back(byte);
        return true;
    });
    return header;
}

// A small deterministic generator of data bytes, seeded by the request's bytes.
class DataBytes {
public:
    explicit DataBytes(std::span<const std::uint8_t> seedBytes) {
        // FNV-1a over the request's bytes: the order of the bytes matters as well as their values.
        std::uint64_t hash = 0xCBF29CE484222325ULL;
        for (const std::uint8_t byte : seedBytes) {
            hash ^= byte;
            hash *= 0x100000001B3ULL;
        }
        // The shifts and XORs in next() would keep a zero state at zero forever, so zero is
        // replaced.
        state_ = hash == 0 ? 1 : hash;
    }

    std::uint8_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        // The top byte of the product is used, cut to seven bits so that it cannot be mistaken for
        // a status byte.
        return static_cast<std::uint8_t>(((state_ * 0x2545F4914F6CDD1DULL) >> 56) & 0x7F);
    }

private:
    std::uint64_t state_ = 1;
};

}  // namespace

std::string_view modelName(Model model) {
    switch (model) {
    case Model::AlesisMidiverb4: return "Alesis MIDIVerb 4";
    case Model::EmuProteus: return "E-mu Proteus";
    case Model::EnsoniqDp2: return "Ensoniq DP/2";
    case Model::KawaiK5000s: return "Kawai K5000S";
    case Model::KorgM1: return "Korg M1";
    case Model::KorgProphecy: return "Korg Prophecy";
    case Model::KorgS3: return "Korg S3 Rhythm Workstation";
    case Model::KorgWavestation: return "Korg Wavestation";
    case Model::OberheimMatrix6: return "Oberheim Matrix 6";
    case Model::YamahaFb01: return "Yamaha FB-01";
    case Model::YamahaTx81z: return "Yamaha TX81Z";
    }
    return "unknown instrument";
}

std::size_t Request::replySize() const {
    std::size_t total = 0;
    for (const DumpSegment& segment : dump) total += segment.messageSize * segment.count;
    return total;
}

std::size_t Request::replyMessages() const {
    std::size_t total = 0;
    for (const DumpSegment& segment : dump) total += segment.count;
    return total;
}

std::optional<Request> parseRequest(std::span<const std::uint8_t> message) {
    // The size test comes first because front() and back() need a message that is not empty.
    if (message.size() < 2 || message.front() != kSysEx || message.back() != kEndOfSysEx) return std::nullopt;
    for (const RequestFormat& format : requestFormats()) {
        const std::optional<Captures> captures = match(format.pattern, message);
        if (!captures) continue;
        for (const FormatVariant& variant : format.variants) {
            // A variant with mask 0 and value 0 takes whatever byte was captured, so it acts as
            // the default and has to stand after the specific ones.
            if ((captures->variant & variant.mask) != variant.value) continue;
            // The result's text and dump are views into the format table, not copies, so the table
            // must stay unchanged while a Request is in use.
            return Request{format.model,     variant.what,      captures->channel,
                           captures->number, captures->variant, variant.dump};
        }
        // The first pattern that matches settles the matter: without a fitting variant the request
        // is unknown, and later formats are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::vector<std::uint8_t>> dumpFor(const Request& request,
                                               std::span<const std::uint8_t> message) {
    // One generator serves the whole series, so each message continues the data where the previous
    // one stopped.
    DataBytes data(message);
    std::vector<std::vector<std::uint8_t>> messages;
    messages.reserve(request.replyMessages());
    for (const DumpSegment& segment : request.dump) {
        for (std::size_t index = 0; index < segment.count; ++index) {
            std::vector<std::uint8_t> dump = renderHeader(segment.header, request, index);
            // messageSize counts the header and F7: a 5-byte header in a 10-byte message leaves 4
            // data bytes.
            dump.reserve(segment.messageSize);
            while (dump.size() + 1 < segment.messageSize) dump.push_back(data.next());
            dump.push_back(kEndOfSysEx);
            messages.push_back(std::move(dump));
        }
    }
    return messages;
}

std::optional<Pace> parsePace(std::string_view text) {
    if (text == "wire") return Pace::Wire;
    if (text == "fast") return Pace::Fast;
    return std::nullopt;
}

VirtualInstrument::VirtualInstrument(Recording recording) : recording_(recording) {
    for (const RequestFormat& format : requestFormats()) {
        // Messages up to the longest pattern must be held in full to be matched, whatever the
        // recording limits say.
        parseWindow_ = std::max(parseWindow_, tokenCount(format.pattern));
    }
}

void VirtualInstrument::setMessageObserver(std::function<void(const ReceivedMessage&)> observer) {
    observer_ = std::move(observer);
}

void VirtualInstrument::record(std::vector<std::uint8_t>& into, bool wanted,
                               std::span<const std::uint8_t> bytes) {
    if (!wanted) return;
    // The min keeps the unsigned subtraction from wrapping. With a limit of 10 and 8 bytes held, 5
    // new bytes leave room for 2, and the record is marked truncated.
    const std::size_t room = recording_.limitBytes - std::min(recording_.limitBytes, into.size());
    const std::size_t taken = std::min(room, bytes.size());
    if (taken < bytes.size()) truncated_ = true;
    into.insert(into.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
}

void VirtualInstrument::keepByte(std::uint8_t byte) {
    // Counted even when the byte is dropped below; finishMessage() compares this count with the
    // bytes held to tell whether the message is whole.
    ++currentSize_;
    std::size_t keep = parseWindow_;
    if (recording_.messages && messageBytes_ < recording_.limitBytes) {
        // While messages are recorded, one may grow to what is left of the limit: with a window of
        // 10, a limit of 100 and 30 used, 70 bytes are held.
        keep = std::max(keep, recording_.limitBytes - messageBytes_);
    }
    if (current_.size() < keep) current_.push_back(byte);
}

std::vector<std::uint8_t> VirtualInstrument::receive(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> reply;
    receivedCount_ += bytes.size();
    record(receivedBytes_, recording_.received, bytes);
    for (const std::uint8_t byte : bytes) {
        // Real-time bytes may arrive in the middle of a SysEx message, so they are skipped before
        // anything can end it.
        if (byte >= kFirstRealTime) continue;
        if (byte == kSysEx) {
            // A new F0 cuts off the message in progress. finishMessage() clears inSysEx_, so the
            // flag has to be set after it.
            if (inSysEx_) finishMessage(false, reply);
            inSysEx_ = true;
            current_.clear();
            currentSize_ = 0;
            keepByte(byte);
            continue;
        }
        if (!inSysEx_) continue;
        if (byte == kEndOfSysEx) {
            keepByte(byte);
            finishMessage(true, reply);
            continue;
        }
        if (!isDataByte(byte)) {
            // The status byte that cuts the message off is not made part of it, and the data bytes
            // after it are ignored until the next F0.
            finishMessage(false, reply);
            continue;
        }
        keepByte(byte);
    }
    return reply;
}

void VirtualInstrument::setExtraAnswers(ExtraAnswers answers, std::size_t longestRequest) {
    extraAnswers_ = std::move(answers);
    // The window only grows. A request longer than it could lose bytes on arrival and would then
    // not reach the extra answerer.
    parseWindow_ = std::max(parseWindow_, longestRequest);
}

void VirtualInstrument::finishMessage(bool complete, std::vector<std::uint8_t>& reply) {
    inSysEx_ = false;
    ReceivedMessage received{std::move(current_), complete, std::nullopt, currentSize_};
    // A moved-from vector has no promised contents, so it is cleared before the next message uses
    // it.
    current_.clear();
    currentSize_ = 0;
    const bool whole = received.bytes.size() == received.size;
    if (complete && whole) received.request = parseRequest(received.bytes);
    ++messageCount_;
    std::vector<std::vector<std::uint8_t>> extra;
    if (!received.request && complete && whole && extraAnswers_) extra = extraAnswers_(received.bytes);
    if (!extra.empty()) {
        // reply may already hold answers to earlier messages of the same receive() call; only what
        // is added from here on is counted and recorded.
        const std::size_t before = reply.size();
        for (const std::vector<std::uint8_t>& dump : extra) reply.insert(reply.end(), dump.begin(), dump.end());
        // The span is taken after the inserts, since they can move the vector's storage.
        const std::span<const std::uint8_t> answer = std::span(reply).subspan(before);
        sentCount_ += answer.size();
        record(sentBytes_, recording_.sent, answer);
    } else if (received.request) {
        const std::size_t before = reply.size();
        for (const std::vector<std::uint8_t>& dump : dumpFor(*received.request, received.bytes)) {
            reply.insert(reply.end(), dump.begin(), dump.end());
        }
        const std::span<const std::uint8_t> answer = std::span(reply).subspan(before);
        sentCount_ += answer.size();
        record(sentBytes_, recording_.sent, answer);
    } else {
        ++unanswered_;
    }
    // Runs before the message is moved into the record, so the observer sees it intact even when
    // it is not kept.
    if (observer_) observer_(received);
    if (!recording_.messages) return;
    // The structure's own size is charged too, so a flood of tiny messages also reaches the limit.
    const std::size_t cost = sizeof(ReceivedMessage) + received.bytes.size();
    if (!whole || messageBytes_ + cost > recording_.limitBytes) {
        truncated_ = true;
        return;
    }
    messageBytes_ += cost;
    messages_.push_back(std::move(received));
}

std::size_t VirtualInstrument::heldBytes() const {
    // Capacities are added rather than sizes, because vectors keep their storage when their
    // contents are cleared.
    return receivedBytes_.capacity() + sentBytes_.capacity() + messageBytes_ + current_.capacity();
}

// The recording settings, parse window, observer and extra answerer stay. A half-received message
// is dropped, and the rest of its bytes are ignored until the next F0.
void VirtualInstrument::clear() {
    receivedBytes_.clear();
    sentBytes_.clear();
    messages_.clear();
    messageBytes_ = 0;
    current_.clear();
    currentSize_ = 0;
    inSysEx_ = false;
    receivedCount_ = 0;
    sentCount_ = 0;
    messageCount_ = 0;
    unanswered_ = 0;
    truncated_ = false;
}

}  // namespace pelk::instrument
