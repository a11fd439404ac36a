#pragma once
// A settings store held in memory, kept for as long as the program runs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Registry.h"
#include "platform/registry/RegistryText.h"

namespace pelk::registry {

class MemoryRegistry : public Registry {
public:
    void put(const std::string& key, const std::string& name, std::uint32_t type,
             std::vector<std::uint8_t> bytes);
    std::optional<StoredValue> get(const std::string& key, const std::string& name) const;
    bool hasKey(const std::string& key) const;
    std::size_t openKeys() const;  // keys opened and not yet closed

    RegistryStatus openKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus createKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus queryValue(RegistryKey key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                              std::uint32_t& size) override;
    RegistryStatus setValue(RegistryKey key, std::string_view name, std::uint32_t type,
                            const std::uint8_t* data, std::uint32_t size) override;
    RegistryStatus closeKey(RegistryKey key) override;

protected:
    // Stores a value setValue accepted (a writable key, sound data); what setValue returns.
    virtual RegistryStatus store(const std::string& key, const std::string& name, StoredValue value);

private:
    std::map<std::string, std::map<std::string, StoredValue>> keys_;
    struct OpenKey {
        std::string path;
        bool writable = false;  // made by createKey; openKey gives read access only
    };
    std::map<RegistryKey, OpenKey> open_;
    RegistryKey nextKey_ = 1;
};

}  // namespace pelk::registry
