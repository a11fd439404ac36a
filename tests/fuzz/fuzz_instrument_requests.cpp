// The virtual instrument on whatever it is sent (in the demo, any file): the request parser
// takes only a whole message of data bytes in a frame the rack knows, and the answer to it is
// well formed (messages of the sizes the dump names, 0xF0, data bytes, 0xF7); the instrument
// splits a stream the same way whatever the pieces it arrives in, records every byte, and answers
// exactly the requests among its complete messages.
// Input: a byte that picks the sizes of the pieces, then the bytes sent.

#include "instrument/VirtualInstrument.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

using namespace pelk::instrument;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool isData(std::uint8_t byte) { return byte < 0x80; }

// Checks a request the parser took and the answer to it; returns the answer's bytes.
std::vector<std::uint8_t> checkRequest(const Request& request, std::span<const std::uint8_t> message) {
    check(message.size() >= 2 && message.front() == 0xF0 && message.back() == 0xF7);
    check(std::all_of(message.begin() + 1, message.end() - 1, isData));
    check(request.channel <= 0x0F && request.number < 0x4000 && isData(request.variant));
    check(modelName(request.model) != "unknown instrument" && !request.what.empty() && !request.dump.empty());
    const auto dump = dumpFor(request, message);
    check(dump == dumpFor(request, message));
    check(dump.size() == request.replyMessages());
    std::vector<std::uint8_t> bytes;
    std::size_t index = 0;
    for (const DumpSegment& segment : request.dump) {
        for (std::size_t copy = 0; copy < segment.count; ++copy, ++index) {
            const auto& answer = dump[index];
            check(answer.size() == segment.messageSize && answer.size() >= 2);
            check(answer.front() == 0xF0 && answer.back() == 0xF7);
            check(std::all_of(answer.begin() + 1, answer.end() - 1, isData));
            bytes.insert(bytes.end(), answer.begin(), answer.end());
        }
    }
    check(bytes.size() == request.replySize());
    return bytes;
}

bool sameMessages(const std::vector<ReceivedMessage>& a, const std::vector<ReceivedMessage>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].bytes != b[i].bytes || a[i].complete != b[i].complete) return false;
        if (a[i].request.has_value() != b[i].request.has_value()) return false;
        if (a[i].request && (a[i].request->model != b[i].request->model || a[i].request->what != b[i].request->what))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t pieces = data[0];
    const std::span<const std::uint8_t> sent(data + 1, size - 1);

    if (const auto request = parseRequest(sent)) checkRequest(*request, sent);

    VirtualInstrument whole;
    const std::vector<std::uint8_t> reply = whole.receive(sent);
    check(whole.receivedBytes() == std::vector<std::uint8_t>(sent.begin(), sent.end()));
    check(whole.sentBytes() == reply);

    std::vector<std::uint8_t> answers;
    std::size_t unanswered = 0;
    std::size_t from = 0;  // the messages' bytes come from the stream, in order
    for (const ReceivedMessage& message : whole.receivedMessages()) {
        const auto& bytes = message.bytes;
        check(!bytes.empty() && bytes.front() == 0xF0);
        check(std::none_of(bytes.begin() + 1, bytes.end(), [](std::uint8_t b) { return b >= 0xF8 || b == 0xF0; }));
        if (message.complete) {
            check(bytes.size() >= 2 && bytes.back() == 0xF7);
            check(std::all_of(bytes.begin() + 1, bytes.end() - 1, isData));
        } else {
            check(std::all_of(bytes.begin() + 1, bytes.end(), isData));
        }
        for (const std::uint8_t byte : bytes) {
            while (from < sent.size() && sent[from] != byte) ++from;
            check(from < sent.size());
            ++from;
        }
        const auto parsed = message.complete ? parseRequest(bytes) : std::nullopt;
        check(parsed.has_value() == message.request.has_value());
        if (!message.request) {
            ++unanswered;
            continue;
        }
        check(parsed->model == message.request->model && parsed->what == message.request->what);
        const auto answer = checkRequest(*message.request, bytes);
        answers.insert(answers.end(), answer.begin(), answer.end());
    }
    check(answers == reply);
    check(whole.unansweredMessages() == unanswered);

    // The same bytes in pieces of 1 to 16 bytes, chosen by the first byte.
    VirtualInstrument split;
    std::vector<std::uint8_t> splitReply;
    unsigned state = pieces | 1u;
    for (std::size_t at = 0; at < sent.size();) {
        state = state * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(1 + (state >> 16) % 16, sent.size() - at);
        const auto part = split.receive(sent.subspan(at, piece));
        splitReply.insert(splitReply.end(), part.begin(), part.end());
        at += piece;
    }
    check(splitReply == reply);
    check(sameMessages(split.receivedMessages(), whole.receivedMessages()));

    split.clear();
    check(split.receivedBytes().empty() && split.receivedMessages().empty() && split.sentBytes().empty());
    return 0;
}
