#pragma once
// The instruments Pelk knows at a time: the built-in descriptions and those of the places a shell
// names (the user's folders, then the packages'), read afresh at start and on every reload.

#include <span>
#include <string>

#include "instruments/Loader.h"

namespace pelk::instruments {

// The command numbers given to the requests of descriptions that carry none (a user's).
struct CommandRange {
    unsigned first = 0;
    unsigned last = 0;  // included
};

// The built-ins, then the descriptions in places, the first place first: a folder's *.toml files in
// the order of their names (a folder that does not exist has none), or a file. A description with a
// built-in's id replaces it; one whose id an earlier place gave is left out for that one; one that
// does not load, or whose id its own place gave twice, is refused alone with its problems. The
// built-ins stand first in their order, the others after them by maker and model, their requests
// numbered from the range's first on in that order (a request past its last is refused).
LoadedSet loadInstruments(std::span<const std::string> places, CommandRange commands);

// The instrument and request of a command number; nullptrs when none has it.
struct Found {
    const Instrument* instrument = nullptr;
    const Request* request = nullptr;
};
Found findCommand(std::span<const Instrument> instruments, unsigned command);

}  // namespace pelk::instruments
