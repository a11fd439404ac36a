#pragma once
// The requests' state and what the request functions work with.

#include "dialogs/SelectionDialogs.h"
#include "midi/Ports.h"
#include "requests/RequestTemplates.h"

#include <cstdint>

namespace pelk {

struct RequestState {
    RequestTemplates templates;
    std::int32_t prophecyBankMode = 0;
};

// The requests' state with the ports they are sent through and the selection their dialogs edit.
struct Requests {
    Ports ports;
    Selection& selection;
    RequestState& state;
};

}  // namespace pelk
