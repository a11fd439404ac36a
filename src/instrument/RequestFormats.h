#pragma once
// The request formats the rack's instruments understand, as data: what each instrument accepts
// and the dump it sends back. Used by the parser in VirtualInstrument.cpp.

#include <string_view>
#include <vector>

#include "instrument/VirtualInstrument.h"

namespace pelk::instrument {

// One kind of answer to a format, chosen by the variant byte: (variant AND mask) == value.
struct FormatVariant {
    std::uint8_t mask = 0;
    std::uint8_t value = 0;
    std::string_view what;
    std::vector<DumpSegment> dump;
};

// A request as the instrument reads it. The pattern uses the header tokens of DumpSegment: hex
// bytes must match, "3x"/"2x" carry the channel in the low nibble, "ch" is a channel or device ID
// (0-15), "nn"/"lo"/"hi" any data byte, "vv" the variant byte.
struct RequestFormat {
    Model model;
    std::string_view pattern;
    std::vector<FormatVariant> variants;
};

// Every format, in the order they are tried: the first that matches decides.
const std::vector<RequestFormat>& requestFormats();

}  // namespace pelk::instrument
