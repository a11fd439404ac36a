#pragma once
// The settings file's text: the registry export format, one section per key under
// HKEY_CURRENT_USER, one line per value ("Name"=hex:.., "Name"="text", "Name"=dword:..).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::registry {

// Orders names as the registry compares them: ASCII letters without regard to case.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const;
};

struct StoredValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const StoredValue&) const = default;
};

using KeyValues = std::map<std::string, StoredValue, NoCaseLess>;
using RegistryContents = std::map<std::string, KeyValues, NoCaseLess>;  // key path -> its values

inline constexpr std::string_view kRootName = "HKEY_CURRENT_USER";

// Reads every key and value it can understand; lines it cannot are passed over, so damaged
// text yields fewer values, never an error.
RegistryContents parseRegistryText(std::string_view text);

// Writes contents so that parseRegistryText gives them back unchanged.
std::string formatRegistryText(const RegistryContents& contents);

// True when a key path or value name can be written to the file as it stands.
bool isStorableName(std::string_view name);

}  // namespace pelk::registry
