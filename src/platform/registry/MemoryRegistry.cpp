/*
 * Keeps keys and their values in nested maps, and hands out numbered handles that refer to a key
 * by its path. Reads and writes through a handle look the path up again on each call, so a value
 * set through one handle is seen at once through the others. Paths and names match exactly, letter
 * case included. Closing a handle only forgets it, since a written value is already in the maps.
 */
#include "platform/registry/MemoryRegistry.h"

#include <algorithm>
#include <cstring>

namespace pelk::registry {

// Needs no handle and skips the checks in setValue and the virtual store; a missing key is made,
// and a value of the same name is replaced.
void MemoryRegistry::put(const std::string& key, const std::string& name, std::uint32_t type,
                         std::vector<std::uint8_t> bytes) {
    keys_[key][name] = StoredValue{type, std::move(bytes)};
}

std::optional<StoredValue> MemoryRegistry::get(const std::string& key, const std::string& name) const {
    const auto found = keys_.find(key);
    if (found == keys_.end()) return std::nullopt;
    const auto value = found->second.find(name);
    if (value == found->second.end()) return std::nullopt;
    return value->second;
}

bool MemoryRegistry::hasKey(const std::string& key) const { return keys_.count(key) != 0; }

RegistryStatus MemoryRegistry::openKey(std::string_view path, RegistryKey& key) {
    const std::string name(path);
    if (!hasKey(name)) return ERROR_FILE_NOT_FOUND;
    key = nextKey_++;
    open_[key] = OpenKey{name, false};
    return ERROR_SUCCESS;
}

RegistryStatus MemoryRegistry::createKey(std::string_view path, RegistryKey& key) {
    const std::string name(path);
    // The lookup alone makes a missing key, with no values; an existing key keeps the ones it has.
    keys_[name];
    key = nextKey_++;
    open_[key] = OpenKey{name, true};
    return ERROR_SUCCESS;
}

RegistryStatus MemoryRegistry::queryValue(RegistryKey key, std::string_view name, std::uint32_t* type,
                                          std::uint8_t* data, std::uint32_t& size) {
    const auto open = open_.find(key);
    if (open == open_.end()) return ERROR_INVALID_HANDLE;
    const auto& values = keys_[open->second.path];
    const auto found = values.find(std::string(name));
    if (found == values.end()) return ERROR_FILE_NOT_FOUND;
    const StoredValue& value = found->second;
    const auto length = static_cast<std::uint32_t>(value.bytes.size());
    // The type is given even when the data turns out not to fit, so a caller can learn type and
    // length in one call.
    if (type != nullptr) *type = value.type;
    if (data == nullptr) {
        size = length;
        return ERROR_SUCCESS;
    }
    if (length > size) {
        size = length;
        return ERROR_MORE_DATA;
    }
    std::copy(value.bytes.begin(), value.bytes.end(), data);
    size = length;
    return ERROR_SUCCESS;
}

RegistryStatus MemoryRegistry::setValue(RegistryKey key, std::string_view name, std::uint32_t type,
                                        const std::uint8_t* data, std::uint32_t size) {
    const auto open = open_.find(key);
    if (open == open_.end()) return ERROR_INVALID_HANDLE;
    if (!open->second.writable) return ERROR_ACCESS_DENIED;
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    // The copy is made here, so the caller's buffer is free again after the call. Null data with
    // size 0 gets this far and stores an empty value.
    return store(open->second.path, std::string(name),
                 StoredValue{type, std::vector<std::uint8_t>(data, data + size)});
}

RegistryStatus MemoryRegistry::store(const std::string& key, const std::string& name, StoredValue value) {
    keys_[key][name] = std::move(value);
    return ERROR_SUCCESS;
}

RegistryStatus MemoryRegistry::closeKey(RegistryKey key) {
    if (open_.erase(key) == 0) return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

std::size_t MemoryRegistry::openKeys() const { return open_.size(); }

}  // namespace pelk::registry
