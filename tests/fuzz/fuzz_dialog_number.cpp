// The dialog field reader against an independent reading built on strtoll: same value for every
// text, and no read past the end of the text.

#include "dialogs/SelectionDialogs.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

std::int32_t referenceReading(std::string_view text) {
    const std::string terminated(text.substr(0, text.find('\0')));
    std::size_t at = terminated.find_first_not_of(" \t");
    if (at == std::string::npos) return 0;
    std::size_t digit = at;
    if (terminated[digit] == '+' || terminated[digit] == '-') ++digit;
    if (digit >= terminated.size() || terminated[digit] < '0' || terminated[digit] > '9') return 0;
    errno = 0;
    const long long value = std::strtoll(terminated.c_str() + at, nullptr, 10);
    if (errno == ERANGE) return 0;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (pelk::readDialogInteger(text) != referenceReading(text)) std::abort();
    return 0;
}
