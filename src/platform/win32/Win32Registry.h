#pragma once
// The settings store on the Windows registry, under HKEY_CURRENT_USER. Text values are UTF-8 to
// the core and UTF-16 in the registry; other values keep every byte.

#include <set>

#include "core/Registry.h"

namespace pelk::win32 {

class Win32Registry final : public Registry {
public:
    Win32Registry() = default;
    ~Win32Registry() override;
    Win32Registry(const Win32Registry&) = delete;
    Win32Registry& operator=(const Win32Registry&) = delete;

    RegistryStatus openKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus createKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus queryValue(RegistryKey key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                              std::uint32_t& size) override;
    RegistryStatus setValue(RegistryKey key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                            std::uint32_t size) override;
    // Flushes a key that was written before closing it.
    RegistryStatus closeKey(RegistryKey key) override;

private:
    std::set<RegistryKey> open_;
    std::set<RegistryKey> written_;
};

}  // namespace pelk::win32
