#pragma once
// The in-memory settings store with a log of every write and faults on request, and a memory
// gate that refuses on request.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Memory.h"
#include "platform/registry/MemoryRegistry.h"

namespace pelk::sim {

using registry::StoredValue;

struct ValueWrite {
    std::string key;
    std::string name;
    StoredValue value;
};

class MemoryRegistry final : public registry::MemoryRegistry {
public:
    const std::vector<ValueWrite>& writes() const { return writes_; }  // in the order they were made
    void failOpen(RegistryStatus status) { openFault_ = status; }      // every openKey fails
    void failCreate(RegistryStatus status) { createFault_ = status; }  // every createKey fails
    void failWrites(RegistryStatus status) { writeFault_ = status; }   // every setValue fails

    RegistryStatus openKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus createKey(std::string_view path, RegistryKey& key) override;

private:
    RegistryStatus store(const std::string& key, const std::string& name, StoredValue value) override;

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
