/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into UTF-8 messages. Both
 * converters call the system twice, first to measure and then to fill a string of that size, and
 * systemMessage passes its result through narrow.
 */
#include "platform/win32/Text.h"

#include <windows.h>

namespace pelk::win32 {

std::wstring wide(std::string_view text) {
    // Empty text returns early because the system call treats a length of 0 as an error.
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    // An explicit length was passed in, so the count has no terminator in it: the two bytes of "é"
    // give one unit.
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    if (length <= 0) return {};
    std::string result(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                          nullptr);
    return result;
}

std::string systemMessage(unsigned long error) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, which LocalFree must release; inserts are ignored because
    // no arguments are supplied for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return "system error " + std::to_string(error);
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return narrow(text);
}

}  // namespace pelk::win32
