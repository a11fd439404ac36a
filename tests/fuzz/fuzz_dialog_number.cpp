// The dialog field readers against independent readings built on strtoll: same value (or the same
// refusal of a text that is no whole number) for every text, and no read past the end of the text.

#include "dialogs/SelectionDialogs.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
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

// A whole number alone: blanks around it, a sign, digits, and a value that fits in 32 bits.
std::optional<std::int32_t> referenceWholeNumber(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t last = text.find_last_not_of(" \t");
    std::string number(text.substr(first, last - first + 1));
    std::size_t digit = number[0] == '+' || number[0] == '-' ? 1 : 0;
    if (digit == number.size()) return std::nullopt;
    for (std::size_t i = digit; i < number.size(); ++i)
        if (number[i] < '0' || number[i] > '9') return std::nullopt;
    errno = 0;
    const long long value = std::strtoll(number.c_str(), nullptr, 10);
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (pelk::readDialogInteger(text) != referenceReading(text)) std::abort();
    if (pelk::readWholeNumber(text) != referenceWholeNumber(text)) std::abort();
    return 0;
}
