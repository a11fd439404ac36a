#pragma once
// The requests' state and what the request functions work with.

#include "dialogs/SelectionDialogs.h"
#include "midi/Ports.h"
#include "requests/RequestTemplates.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pelk {

struct RequestState {
    RequestTemplates templates;
    std::int32_t prophecyBankMode = 0;
    // The working templates of the requests whose descriptions name no dialog of the program's own,
    // by "instrument/request" (the request whose template it shares); each is what was last sent.
    std::map<std::string, std::vector<std::uint8_t>> describedTemplates;
};

// The requests' state with the ports they are sent through and the selection their dialogs edit.
struct Requests {
    Ports ports;
    Selection& selection;
    RequestState& state;
};

}  // namespace pelk
