// Built without libasound: the ALSA transport is not available.

#include "Transport.h"

namespace pelk::instrument_app {

std::unique_ptr<Transport> openAlsaTransport(const std::string&, std::string& error) {
    error = "this build has no ALSA support";
    return nullptr;
}

}  // namespace pelk::instrument_app
