#pragma once
// Reading instrument descriptions: the text of one file becomes one Instrument, or a list of what
// is wrong with it, each at its line and column. A description with a problem is refused whole;
// the others of a set load on their own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/Instrument.h"

namespace pelk::instruments {

inline constexpr std::size_t kMaxDescriptionBytes = 1024 * 1024;
inline constexpr std::size_t kMaxTemplateBytes = 256;
inline constexpr std::size_t kMaxRequests = 512;

struct Problem {
    std::string file;
    std::uint32_t line = 0;  // from 1; 0 when it concerns the whole file
    std::uint32_t column = 0;
    std::string what;

    // "file:line:column: what", or "file: what" without a place.
    std::string text() const;
};

struct Loaded {
    std::optional<Instrument> instrument;  // set exactly when problems is empty
    std::vector<Problem> problems;
};

// Reads one description; file names it in the problems and becomes the instrument's source.
Loaded loadDescription(std::string_view text, std::string_view file);
// Reads the description in a file: a file that cannot be read, is not a regular file or is larger
// than a description may be is refused with the system's reason or its size.
Loaded loadDescriptionFile(const std::string& path);

struct DescriptionText {
    std::string file;
    std::string text;
};

struct LoadedSet {
    std::vector<Instrument> instruments;  // by maker, then model
    std::vector<Problem> problems;
    std::size_t refused = 0;  // descriptions that did not load
};

// Reads every description; one whose id an earlier one already took is refused.
LoadedSet loadDescriptions(std::span<const DescriptionText> texts);

}  // namespace pelk::instruments
