/*
 * Answers a message with an invented dump when one of the described requests produces exactly that
 * message. The message is read back into field values and the request rendered again from them; a
 * byte-for-byte match is answered in the shape the request's reply declares. One seed, computed
 * from the message, runs through all the data bytes of the answer, so the same message and
 * descriptions give the same dump.
 */
#include "instrument/DescribedAnswers.h"

#include <algorithm>

namespace pelk::instrument {

namespace {

constexpr std::size_t kMessageSize = 32;
constexpr std::size_t kUnknownSize = 64;

// F0, the manufacturer ID, data bytes, F7: size bytes in all (never fewer than the ID needs).
std::vector<std::uint8_t> dumpMessage(const instruments::Identity& identity, std::size_t size, std::uint32_t& seed) {
    std::vector<std::uint8_t> message;
    // F0 and F7 are the two bytes added to the ID, so a size too small for the frame still gets a
    // whole one.
    message.reserve(std::max(size, identity.manufacturer.size() + 2));
    message.push_back(0xF0);
    for (std::uint8_t byte : identity.manufacturer) message.push_back(byte);
    // Stops one byte short of size to leave room for F7: with size 32 and a one-byte ID, 29 data
    // bytes follow F0 and the ID.
    while (message.size() + 1 < size) {
        // The seed is the caller's, so the next message of the same dump carries on the sequence
        // instead of repeating this one.
        seed = seed * 1103515245u + 12345u;
        message.push_back(static_cast<std::uint8_t>((seed >> 16) & 0x7F));
    }
    message.push_back(0xF7);
    return message;
}

// The end pattern's bytes with its free bits clear, closed with F7 when it is not.
std::vector<std::uint8_t> endMessage(const instruments::Pattern& end) {
    std::vector<std::uint8_t> message;
    for (std::size_t i = 0; i < end.value.size(); ++i)
        message.push_back(static_cast<std::uint8_t>(end.value[i] & end.mask[i]));
    if (message.empty() || message.back() != 0xF7) message.push_back(0xF7);
    return message;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> describedAnswer(std::span<const instruments::Instrument> instruments,
                                                       std::span<const std::uint8_t> message) {
    for (const instruments::Instrument& instrument : instruments) {
        for (const instruments::Request& request : instrument.requests) {
            // Equal lengths keep the comparison below inside message, because a successful render
            // is as long as request.bytes.
            if (request.bytes.size() != message.size()) continue;
            const instruments::FieldValues values = instruments::readFields(request, message);
            const instruments::Rendered rendered = instruments::render(request, values);
            // Bits that no field covers come from the template, so a message differing there fails
            // here even though its fields could be read.
            if (!rendered.ok() || !std::equal(rendered.bytes.begin(), rendered.bytes.end(), message.begin())) continue;
            std::uint32_t seed = 26;
            for (std::uint8_t byte : message) seed = seed * 31u + byte;
            std::vector<std::vector<std::uint8_t>> dump;
            const instruments::Reply& reply = request.reply;
            switch (reply.kind) {
            case instruments::ReplyKind::Fixed:
            case instruments::ReplyKind::ByField: {
                // replySize gives 0 when no size is listed for the field's value; the answer then
                // has kUnknownSize bytes.
                const std::int32_t size = instruments::replySize(request, values);
                dump.push_back(dumpMessage(instrument.identity, size > 0 ? static_cast<std::size_t>(size) : kUnknownSize,
                                           seed));
                break;
            }
            case instruments::ReplyKind::Messages:
                for (std::int32_t i = 0; i < reply.messages; ++i)
                    dump.push_back(dumpMessage(instrument.identity, kMessageSize, seed));
                break;
            case instruments::ReplyKind::EndsWith:
                dump.push_back(dumpMessage(instrument.identity, kMessageSize, seed));
                dump.push_back(endMessage(reply.end));
                break;
            case instruments::ReplyKind::Unknown: dump.push_back(dumpMessage(instrument.identity, kUnknownSize, seed)); break;
            }
            return dump;
        }
    }
    return {};
}

std::size_t longestRequest(std::span<const instruments::Instrument> instruments) {
    std::size_t longest = 0;
    for (const instruments::Instrument& instrument : instruments) {
        for (const instruments::Request& request : instrument.requests) longest = std::max(longest, request.bytes.size());
    }
    return longest;
}

}  // namespace pelk::instrument
