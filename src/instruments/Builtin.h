#pragma once
// The instruments Pelk knows without a file of the user's: descriptions in data/instruments/,
// compiled in as text and read by the same loader as any other.

#include <span>
#include <string_view>

#include "instruments/Loader.h"

namespace pelk::instruments {

struct BuiltinText {
    std::string_view file;  // its name in data/instruments/
    std::string_view text;
};

// Every built-in description's text, in the order of their file names.
std::span<const BuiltinText> builtinTexts();

// The built-in instruments, loaded once, by maker and then model; a built-in that does not load
// is a fault of the build, which the tests catch, and is left out here.
std::span<const Instrument> builtinInstruments();
// Loads them afresh, with their problems: what the tests and the benchmark read.
LoadedSet loadBuiltins();

}  // namespace pelk::instruments
