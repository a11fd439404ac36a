#pragma once
// The settings store as the command-line tool uses it: the window's store read as it is, with
// values the command line gives laid over it, and every write discarded, so that the tool never
// changes the settings the window keeps.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Registry.h"

namespace pelk::batch {

class OverlayRegistry final : public Registry {
public:
    explicit OverlayRegistry(Registry& store);

    // Queries of name under any key read these bytes instead of the store's.
    void overlay(std::string name, std::uint32_t type, std::vector<std::uint8_t> bytes);
    // The same for a 16-bit number, stored little-endian as the settings are.
    void overlayInt16(std::string name, std::int16_t value);
    // Writes the program attempted (and discarded).
    int discardedWrites() const { return discardedWrites_; }

    // Opens the store's key for reading; a key the store lacks opens empty (createKey too).
    RegistryStatus openKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus createKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus queryValue(RegistryKey key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                              std::uint32_t& size) override;
    // Accepted and dropped.
    RegistryStatus setValue(RegistryKey key, std::string_view name, std::uint32_t type,
                            const std::uint8_t* data, std::uint32_t size) override;
    RegistryStatus closeKey(RegistryKey key) override;

private:
    struct Value {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> bytes;
    };
    struct OpenKey {
        RegistryKey inner = 0;  // 0: the store has no such key
        bool writable = false;
    };

    Registry& store_;
    std::map<std::string, Value, std::less<>> overlay_;
    std::map<RegistryKey, OpenKey> open_;
    RegistryKey nextKey_ = 1;
    int discardedWrites_ = 0;
};

}  // namespace pelk::batch
