#pragma once
// SysEx messages written on the command line as hex pairs ("F0 43 20 04 F7"), read and checked
// as whole messages before anything is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::cli {

// The bytes of text: hex pairs, in either case, with or without white space between them,
// forming whole SysEx messages (each begins with F0 and ends with F7, with no other status byte
// inside and nothing between or around the messages). Empty, with problem naming the first bad
// byte's place (byte number and character) and what is wrong with it, when text is not that.
std::optional<std::vector<std::uint8_t>> readSysExHex(std::string_view text, std::string& problem);

}  // namespace pelk::cli
