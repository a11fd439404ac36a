#pragma once
// UTF-8 and the system's UTF-16 text, and the system's words for its error codes.

#include <string>
#include <string_view>

namespace pelk::win32 {

// UTF-16 text of UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::wstring wide(std::string_view text);
// UTF-8 text of UTF-16 text.
std::string narrow(std::wstring_view text);
// The system's message for a Win32 error code, without its line end; the code itself when the
// system has no words for it.
std::string systemMessage(unsigned long error);

}  // namespace pelk::win32
