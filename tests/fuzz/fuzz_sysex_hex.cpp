// The hex reader behind `pelk-cli send-hex` on arbitrary text: what it accepts is whole SysEx
// messages (F0, data bytes, F7, one after another) written by exactly the text's hex digits, and
// reads back the same from its own upper-case writing; what it refuses names a byte, or says that
// the text held nothing but white space.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SysExHex.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    const auto bytes = pelk::cli::readSysExHex(text, problem);

    bool onlySpace = true;
    std::size_t digits = 0;
    bool onlyHex = true;
    for (const char c : text) {
        if (isSpace(c)) continue;
        onlySpace = false;
        digits += isHexDigit(c) ? 1 : 0;
        onlyHex = onlyHex && isHexDigit(c);
    }

    if (!bytes) {
        check(!problem.empty());
        check(onlySpace == (problem.rfind("no bytes given", 0) == 0));
        check(onlySpace || problem.rfind("byte ", 0) == 0);
        return 0;
    }
    check(onlyHex);
    check(!bytes->empty());
    check(digits == 2 * bytes->size());
    bool inside = false;
    for (const std::uint8_t byte : *bytes) {
        if (!inside) {
            check(byte == 0xF0);
            inside = true;
            continue;
        }
        check(byte < 0x80 || byte == 0xF7);
        inside = byte != 0xF7;
    }
    check(!inside);

    std::string written;
    for (const std::uint8_t byte : *bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        written += pair;
    }
    std::string again;
    const auto reread = pelk::cli::readSysExHex(written, again);
    check(reread && *reread == *bytes);
    return 0;
}
