#pragma once
// The settings store as the core sees it: keys under the current user, values with a type and size.

#include <cstdint>
#include <string_view>

namespace pelk {

using RegistryKey = std::uintptr_t;
using RegistryStatus = long;

inline constexpr RegistryStatus ERROR_SUCCESS = 0;
inline constexpr RegistryStatus ERROR_FILE_NOT_FOUND = 2;
inline constexpr RegistryStatus ERROR_ACCESS_DENIED = 5;
inline constexpr RegistryStatus ERROR_INVALID_HANDLE = 6;
inline constexpr RegistryStatus ERROR_WRITE_FAULT = 29;
inline constexpr RegistryStatus ERROR_INVALID_PARAMETER = 87;
inline constexpr RegistryStatus ERROR_MORE_DATA = 234;

inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_BINARY = 3;

class Registry {
public:
    virtual ~Registry() = default;
    // Opens an existing key under the current user for reading.
    virtual RegistryStatus openKey(std::string_view path, RegistryKey& key) = 0;
    // Opens the key, making it first when it does not exist, with full access.
    virtual RegistryStatus createKey(std::string_view path, RegistryKey& key) = 0;
    // Copies the value into data; ERROR_MORE_DATA when it is larger than size. size is set to
    // the value's size and type (when given) to its type on success.
    virtual RegistryStatus queryValue(RegistryKey key, std::string_view name, std::uint32_t* type,
                                      std::uint8_t* data, std::uint32_t& size) = 0;
    virtual RegistryStatus setValue(RegistryKey key, std::string_view name, std::uint32_t type,
                                    const std::uint8_t* data, std::uint32_t size) = 0;
    // Ends the use of a key; a key written to is stored by the time this returns.
    virtual RegistryStatus closeKey(RegistryKey key) = 0;
};

}  // namespace pelk
