#pragma once
// An in-memory settings store with a log of every write and faults on request.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Memory.h"
#include "core/Registry.h"

namespace pelk::sim {

struct StoredValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

struct ValueWrite {
    std::string key;
    std::string name;
    StoredValue value;
};

class MemoryRegistry final : public Registry {
public:
    void put(const std::string& key, const std::string& name, std::uint32_t type,
             std::vector<std::uint8_t> bytes);
    std::optional<StoredValue> get(const std::string& key, const std::string& name) const;
    bool hasKey(const std::string& key) const;
    const std::vector<ValueWrite>& writes() const;  // in the order they were made
    void failOpen(RegistryStatus status);           // every openKey fails
    void failCreate(RegistryStatus status);         // every createKey fails
    void failWrites(RegistryStatus status);         // every setValue fails
    std::size_t openKeys() const;                   // keys opened and not yet closed

    RegistryStatus openKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus createKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus queryValue(RegistryKey key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                              std::uint32_t& size) override;
    RegistryStatus setValue(RegistryKey key, std::string_view name, std::uint32_t type,
                            const std::uint8_t* data, std::uint32_t size) override;
    RegistryStatus closeKey(RegistryKey key) override;

private:
    std::map<std::string, std::map<std::string, StoredValue>> keys_;
    struct OpenKey {
        std::string path;
        bool writable = false;  // made by createKey; openKey gives read access only
    };
    std::map<RegistryKey, OpenKey> open_;
    RegistryKey nextKey_ = 1;
    std::vector<ValueWrite> writes_;
    RegistryStatus openFault_ = ERROR_SUCCESS;
    RegistryStatus createFault_ = ERROR_SUCCESS;
    RegistryStatus writeFault_ = ERROR_SUCCESS;
};

// A memory gate that refuses the nth request (1-based, counted since construction) and the
// count - 1 after it (count -1: every later one).
class SimMemory final : public MemoryGate {
public:
    void failFrom(int nthRequest, int count = 1);
    int requests() const { return requests_; }
    bool admit(std::size_t bytes) override;

private:
    int requests_ = 0;
    int failFrom_ = 0;
    int failCount_ = 0;
};

}  // namespace pelk::sim
