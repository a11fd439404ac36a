#pragma once
// A rack of the eleven instruments Pelk asks for dumps, seen from the instruments' side: each
// incoming SysEx message is matched against the request formats the instruments understand, and
// a recognised request is answered with a dump of the size that instrument sends, framed as its
// dumps are (0xF0, maker, header, data bytes, 0xF7; a series of messages where it sends several).
// Dump contents are pseudo-random data bytes seeded by the request, so the same request always
// gets the same answer. Plain C++: the clients that carry the bytes do the pacing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::instrument {

enum class Model {
    AlesisMidiverb4,
    EmuProteus,
    EnsoniqDp2,
    KawaiK5000s,
    KorgM1,
    KorgProphecy,
    KorgS3,
    KorgWavestation,
    OberheimMatrix6,
    YamahaFb01,
    YamahaTx81z,
};

// The instrument's name as a musician knows it ("Korg Prophecy").
std::string_view modelName(Model model);

// One message of a dump, or a series of messages alike but for their index. The header is a
// pattern: hex bytes, "3x" (high nibble 3, channel below), "ch" (channel or device ID), "nn" (the
// number asked for), "lo"/"hi" (a 14-bit number), "vv" (the request's variant byte), "ii" (the
// message's index in the series).
struct DumpSegment {
    std::string_view header;
    std::size_t messageSize = 0;  // from 0xF0 through 0xF7
    std::size_t count = 1;
};

// A request the instrument understood.
struct Request {
    Model model = Model::KorgM1;
    std::string_view what;     // the dump asked for, e.g. "All Data"
    unsigned channel = 0;      // 0-based channel or device ID; 0 where the request has none
    unsigned number = 0;       // program, bank, pattern or preset; 0 where the request has none
    std::uint8_t variant = 0;  // the byte that picks among kinds (bank flags, unit type), or 0
    std::span<const DumpSegment> dump;

    // Bytes the whole answer has.
    std::size_t replySize() const;
    // Messages the answer has.
    std::size_t replyMessages() const;
};

// Recognises one complete SysEx message (0xF0 through 0xF7); nothing when no instrument of the
// rack would answer it: unknown maker or model, unknown function, a byte out of place or range,
// wrong length.
std::optional<Request> parseRequest(std::span<const std::uint8_t> message);

// The dump an instrument sends for request, one vector per SysEx message, seeded by the request's
// bytes (message).
std::vector<std::vector<std::uint8_t>> dumpFor(const Request& request, std::span<const std::uint8_t> message);

struct ReceivedMessage {
    std::vector<std::uint8_t> bytes;  // from its 0xF0; ends with 0xF7 when complete and kept whole
    bool complete = false;            // false: cut off by a status byte
    std::optional<Request> request;   // what it was taken for; nothing: not answered
    std::size_t size = 0;             // bytes the message had; bytes holds fewer when not kept whole
};

// What the instrument keeps of the traffic for a test or a recording to look at afterwards.
// Each record keeps the traffic from the start until it holds limitBytes; the counts go on.
struct Recording {
    static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;
    bool received = true;  // receivedBytes()
    bool messages = true;  // receivedMessages()
    bool sent = true;      // sentBytes()
    std::size_t limitBytes = kDefaultLimit;
};

// Nothing kept: for an instrument that runs for hours.
inline constexpr Recording kRecordNothing{false, false, false, 0};

// How fast a client hands the answer to its transport.
enum class Pace {
    Wire,  // no faster than a MIDI cable: 320 microseconds a byte
    Fast,  // as fast as the transport carries
};

inline constexpr std::chrono::microseconds kWireTimePerByte{320};

// The time a MIDI cable takes to carry bytes.
constexpr std::chrono::microseconds wireTime(std::size_t bytes) {
    return kWireTimePerByte * static_cast<std::int64_t>(bytes);
}

// Reads "wire" or "fast".
std::optional<Pace> parsePace(std::string_view text);

// The rack at the end of a cable: it takes bytes as they arrive and answers the requests among
// them, keeping what its Recording asks for and no more.
class VirtualInstrument {
public:
    explicit VirtualInstrument(Recording recording = {});

    // Takes bytes as they arrive, in any pieces; returns the bytes of the dumps it answers with
    // (empty when nothing was answered). Real-time bytes inside a message are ignored; any other
    // status byte ends the message, which is then taken as cut off. A message longer than any
    // request is not answered, and only its start is held while it arrives.
    std::vector<std::uint8_t> receive(std::span<const std::uint8_t> bytes);
    // Called with each SysEx message as it ends, recorded or not.
    void setMessageObserver(std::function<void(const ReceivedMessage&)> observer);
    // Answers the requests none of the rack's own formats takes (a description's, when a
    // description is tried): the messages of the dump, none to leave the request unanswered.
    // longestRequest: the most bytes such a request has.
    using ExtraAnswers = std::function<std::vector<std::vector<std::uint8_t>>(std::span<const std::uint8_t>)>;
    void setExtraAnswers(ExtraAnswers answers, std::size_t longestRequest);

    // The bytes received, in arrival order, short messages and real-time bytes included.
    const std::vector<std::uint8_t>& receivedBytes() const { return receivedBytes_; }
    // The SysEx messages received, answered or not, in arrival order.
    const std::vector<ReceivedMessage>& receivedMessages() const { return messages_; }
    // The bytes answered.
    const std::vector<std::uint8_t>& sentBytes() const { return sentBytes_; }
    // Counts of all the traffic, recorded or not.
    std::size_t receivedByteCount() const { return receivedCount_; }
    std::size_t sentByteCount() const { return sentCount_; }
    std::size_t messageCount() const { return messageCount_; }
    std::size_t unansweredMessages() const { return unanswered_; }
    // True when a record was asked for and something was left out of it for the bound.
    bool recordTruncated() const { return truncated_; }
    // What the records and the message being received take now, in bytes.
    std::size_t heldBytes() const;
    // Forgets what was received and sent.
    void clear();

private:
    void finishMessage(bool complete, std::vector<std::uint8_t>& reply);
    void keepByte(std::uint8_t byte);
    void record(std::vector<std::uint8_t>& into, bool wanted, std::span<const std::uint8_t> bytes);

    Recording recording_;
    std::size_t parseWindow_ = 0;
    std::function<void(const ReceivedMessage&)> observer_;
    ExtraAnswers extraAnswers_;
    std::vector<std::uint8_t> receivedBytes_;
    std::vector<std::uint8_t> sentBytes_;
    std::vector<ReceivedMessage> messages_;
    std::size_t messageBytes_ = 0;
    std::vector<std::uint8_t> current_;
    std::size_t currentSize_ = 0;
    bool inSysEx_ = false;
    std::size_t receivedCount_ = 0;
    std::size_t sentCount_ = 0;
    std::size_t messageCount_ = 0;
    std::size_t unanswered_ = 0;
    bool truncated_ = false;
};

}  // namespace pelk::instrument
