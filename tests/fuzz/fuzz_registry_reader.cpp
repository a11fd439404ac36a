// The settings file reader takes any bytes without failing, and what it reads it writes back
// so that reading again gives the same keys and values.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/RegistryText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const pelk::registry::RegistryContents contents = pelk::registry::parseRegistryText(text);
    const std::string written = pelk::registry::formatRegistryText(contents);
    if (pelk::registry::parseRegistryText(written) != contents) std::abort();
    return 0;
}
