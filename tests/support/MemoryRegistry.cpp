/*
 * Puts switchable faults and a write log in front of the in-memory registry, and counts memory
 * requests so that a chosen run of them is refused.
 */
#include "support/MemoryRegistry.h"

namespace pelk::sim {

RegistryStatus MemoryRegistry::openKey(std::string_view path, RegistryKey& key) {
    if (openFault_ != ERROR_SUCCESS) return openFault_;
    return registry::MemoryRegistry::openKey(path, key);
}

RegistryStatus MemoryRegistry::createKey(std::string_view path, RegistryKey& key) {
    if (createFault_ != ERROR_SUCCESS) return createFault_;
    return registry::MemoryRegistry::createKey(path, key);
}

RegistryStatus MemoryRegistry::store(const std::string& key, const std::string& name, StoredValue value) {
    if (writeFault_ != ERROR_SUCCESS) return writeFault_;
    // Logged only once the fault check has passed, and copied before the value is moved on.
    writes_.push_back(ValueWrite{key, name, value});
    return registry::MemoryRegistry::store(key, name, std::move(value));
}

void SimMemory::failFrom(int nthRequest, int count) {
    failFrom_ = nthRequest;
    failCount_ = count;
}

bool SimMemory::admit(std::size_t) {
    const int number = ++requests_;
    if (failFrom_ <= 0 || number < failFrom_) return true;
    // failFrom(3, 2) refuses requests 3 and 4 and admits 5; a negative count skips this line.
    if (failCount_ >= 0 && number >= failFrom_ + failCount_) return true;
    return false;
}

}  // namespace pelk::sim
