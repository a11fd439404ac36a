#pragma once
// The requests of descriptions that name none of the program's own dialogs (a user's): a dialog
// built from the request's fields, each value checked against its range before anything is sent,
// and the bytes its description renders.

#include "core/Messages.h"
#include "instruments/Instrument.h"
#include "requests/Requests.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelk {

// Shows the request's dialog (none for a request without fields or with dialog = "none"), sends
// what it renders; the reply size to arm once it was sent, nothing otherwise. A value outside its
// field's range is named in a box and the dialog stays open.
std::optional<std::int32_t> sendDescribedRequest(const Requests& requests, WindowHandle owner,
                                                 const instruments::Instrument& instrument,
                                                 const instruments::Request& request);
// Runs the request's dialog alone, over its working template and the selection (what a remap
// retargets a dump through), titled title: on OK the values go into both; 1 after OK, 0 otherwise.
std::intptr_t runDescribedDialog(const Requests& requests, WindowHandle owner,
                                 const instruments::Instrument& instrument, const instruments::Request& request,
                                 std::string_view title);
// The name a dump the request brought is saved under: "Roland SC-55 Master Volume".
std::string describedDumpName(const instruments::Instrument& instrument, const instruments::Request& request);
// The request's working template in the requests' state, its stored bytes the first time.
std::vector<std::uint8_t>& describedTemplate(RequestState& state, const instruments::Instrument& instrument,
                                             const instruments::Request& request);

}  // namespace pelk
