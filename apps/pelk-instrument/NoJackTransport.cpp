// Built without libjack: the JACK transport is not available.

#include "Transport.h"

namespace pelk::instrument_app {

std::unique_ptr<Transport> openJackTransport(const std::string&, const std::string&, std::string& error) {
    error = "this build has no JACK support";
    return nullptr;
}

}  // namespace pelk::instrument_app
