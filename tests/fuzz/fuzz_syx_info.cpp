// The message splitter behind `pelk-cli info` on arbitrary file contents: the pieces cover the
// bytes in order with nothing left out; a SysEx message starts at 0xF0 and holds only data and
// real-time bytes up to its 0xF7, or up to the status byte or end of file that cuts it off; a
// stretch outside any message holds no 0xF0; the maker and model come from the message's data
// bytes; and the report names every piece.

#include "SyxInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// The one call into the splitter, so that the checks below stay as they are when it changes.
std::vector<pelk::cli::SyxMessage> split(std::span<const std::uint8_t> bytes) { return pelk::cli::analyseSyx(bytes); }

bool isRealTime(std::uint8_t byte) { return byte >= 0xF8; }
bool isStatus(std::uint8_t byte) { return byte >= 0x80 && !isRealTime(byte); }

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::vector<pelk::cli::SyxMessage> messages = split(bytes);

    std::size_t next = 0;
    std::size_t sysEx = 0;
    bool previousOutside = false;
    for (const pelk::cli::SyxMessage& message : messages) {
        check(message.offset == next && message.length > 0 && message.length <= size - next);
        next += message.length;
        const auto body = bytes.subspan(message.offset, message.length);
        check(message.sysEx == (body.front() == 0xF0));
        if (!message.sysEx) {
            check(!previousOutside);
            check(std::find(body.begin(), body.end(), std::uint8_t{0xF0}) == body.end());
            check(!message.terminated && message.maker.empty() && message.model.empty());
            previousOutside = true;
            continue;
        }
        previousOutside = false;
        ++sysEx;
        check(message.terminated == (body.size() >= 2 && body.back() == 0xF7));
        const auto inside = message.terminated ? body.subspan(1, body.size() - 2) : body.subspan(1);
        check(std::none_of(inside.begin(), inside.end(), isStatus));
        // A message without its 0xF7 was cut off by a status byte or by the end of the file.
        if (!message.terminated) check(next == size || isStatus(bytes[next]));

        std::vector<std::uint8_t> dataBytes;
        std::copy_if(inside.begin(), inside.end(), std::back_inserter(dataBytes),
                     [](std::uint8_t byte) { return byte < 0x80; });
        check(message.maker == pelk::cli::makerName(dataBytes));
        std::vector<std::uint8_t> content{0xF0};
        content.insert(content.end(), dataBytes.begin(), dataBytes.end());
        if (message.terminated) content.push_back(0xF7);
        check(message.model == pelk::cli::modelOf(content).value_or(""));
    }
    check(next == size);

    const std::string report = pelk::cli::formatSyxReport("input.syx", bytes);
    check(occurrences(report, "\n  offset ") == messages.size());
    check(report.rfind("input.syx: " + std::to_string(size) + " bytes, " + std::to_string(sysEx), 0) == 0);
    return 0;
}
