// The message list on arbitrary bytes: fed in pieces of any size it finds what the one call over
// the whole finds; the entries cover the bytes in order with nothing left out; a SysEx message
// starts at 0xF0 and holds only data and real-time bytes up to its 0xF7, or up to the status byte
// or end of the bytes that cuts it off; a stray stretch holds no 0xF0; the maker and model come
// from the message's data bytes; and the totals count what the entries say.
//
// The first input byte picks how the rest is cut into pieces.

#include "requests/MessageList.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>
#include <vector>

namespace {

using pelk::requests::ListedMessage;
using pelk::requests::MessageProblem;

void check(bool condition) {
    if (!condition) std::abort();
}

bool isRealTime(std::uint8_t byte) { return byte >= 0xF8; }
bool isStatus(std::uint8_t byte) { return byte >= 0x80 && !isRealTime(byte); }

bool same(const ListedMessage& a, const ListedMessage& b) {
    return a.offset == b.offset && a.length == b.length && a.problem == b.problem && a.maker == b.maker &&
           a.model == b.model && a.kind == b.kind;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t cut = data[0];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const pelk::requests::MessageList list = pelk::requests::listMessages(bytes);

    std::vector<ListedMessage> streamed;
    pelk::requests::MessageSplitter splitter([&streamed](const ListedMessage& m) { streamed.push_back(m); });
    std::size_t piece = 1 + cut % 17;
    for (std::size_t start = 0; start < bytes.size(); start += piece, piece = 1 + (piece * 7 + cut) % 23)
        splitter.feed(bytes.subspan(start, std::min(piece, bytes.size() - start)));
    splitter.finish();
    check(streamed.size() == list.messages.size());
    for (std::size_t i = 0; i < streamed.size(); ++i) check(same(streamed[i], list.messages[i]));
    check(splitter.totals().messages == list.totals.messages && splitter.totals().problems == list.totals.problems &&
          splitter.totals().bytes == list.totals.bytes);

    std::size_t next = 0;
    std::size_t sysEx = 0;
    std::size_t problems = 0;
    bool previousStray = false;
    for (const ListedMessage& message : list.messages) {
        check(message.offset == next && message.length > 0 && message.length <= bytes.size() - next);
        next += message.length;
        const auto body = bytes.subspan(message.offset, message.length);
        if (!message.whole()) ++problems;
        check(message.sysEx() == (body.front() == 0xF0));
        if (!message.sysEx()) {
            check(!previousStray);
            check(std::find(body.begin(), body.end(), std::uint8_t{0xF0}) == body.end());
            check(message.maker.empty() && message.model.empty() && message.kind.empty());
            previousStray = true;
            continue;
        }
        previousStray = false;
        ++sysEx;
        const bool ended = body.size() >= 2 && body.back() == 0xF7;
        check(message.whole() == ended);
        const auto inside = ended ? body.subspan(1, body.size() - 2) : body.subspan(1);
        check(std::none_of(inside.begin(), inside.end(), isStatus));
        if (message.problem == MessageProblem::MissingEnd) check(next == bytes.size());
        if (message.problem == MessageProblem::CutShort) check(next < bytes.size() && isStatus(bytes[next]));

        std::vector<std::uint8_t> dataBytes;
        std::copy_if(inside.begin(), inside.end(), std::back_inserter(dataBytes),
                     [](std::uint8_t byte) { return byte < 0x80; });
        check(message.maker == pelk::requests::makerName(dataBytes));
        std::vector<std::uint8_t> content{0xF0};
        content.insert(content.end(), dataBytes.begin(), dataBytes.end());
        if (ended) content.push_back(0xF7);
        check(message.model == pelk::requests::modelOf(content).value_or(""));
    }
    check(next == bytes.size());
    check(list.totals.messages == sysEx && list.totals.problems == problems && list.totals.bytes == bytes.size());
    return 0;
}
