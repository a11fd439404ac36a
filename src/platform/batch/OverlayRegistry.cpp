/*
 * Answers settings queries from values held in memory first and from the wrapped store second, and
 * counts writes without passing them on. The keys it hands out are its own numbers; open_ maps
 * each to the store's key and a write flag. Queries, writes and closes therefore need a key from
 * openKey or createKey that is not yet closed, and return ERROR_INVALID_HANDLE for others.
 */
#include "platform/batch/OverlayRegistry.h"

#include <algorithm>

namespace pelk::batch {

OverlayRegistry::OverlayRegistry(Registry& store) : store_(store) {}

void OverlayRegistry::overlay(std::string name, std::uint32_t type, std::vector<std::uint8_t> bytes) {
    // A second overlay of the same name replaces the first, type and bytes together.
    overlay_[std::move(name)] = Value{type, std::move(bytes)};
}

void OverlayRegistry::overlayInt16(std::string name, std::int16_t value) {
    // The unsigned copy makes the shift well defined for negatives: -2 becomes 0xFFFE and is
    // stored as FE FF.
    const auto bits = static_cast<std::uint16_t>(value);
    overlay(std::move(name), REG_BINARY,
            {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)});
}

RegistryStatus OverlayRegistry::openKey(std::string_view path, RegistryKey& key) {
    RegistryKey inner = 0;
    // A failure of whatever kind counts as a missing key, so the caller still gets a key under
    // which overlaid names can be read.
    if (store_.openKey(path, inner) != ERROR_SUCCESS) inner = 0;
    key = nextKey_++;
    open_[key] = OpenKey{inner, false};
    return ERROR_SUCCESS;
}

RegistryStatus OverlayRegistry::createKey(std::string_view path, RegistryKey& key) {
    // Goes through openKey, so nothing is created in the store.
    const RegistryStatus status = openKey(path, key);
    open_[key].writable = true;
    return status;
}

RegistryStatus OverlayRegistry::queryValue(RegistryKey key, std::string_view name, std::uint32_t* type,
                                           std::uint8_t* data, std::uint32_t& size) {
    const auto found = open_.find(key);
    if (found == open_.end()) return ERROR_INVALID_HANDLE;
    const auto value = overlay_.find(name);
    if (value == overlay_.end()) {
        if (found->second.inner == 0) return ERROR_FILE_NOT_FOUND;
        return store_.queryValue(found->second.inner, name, type, data, size);
    }
    const auto length = static_cast<std::uint32_t>(value->second.bytes.size());
    // With a buffer of 1 byte for a 2-byte value, size becomes 2 and neither data nor type is
    // written. A null data skips this test and gets size and type.
    if (data != nullptr && size < length) {
        size = length;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr) std::copy(value->second.bytes.begin(), value->second.bytes.end(), data);
    size = length;
    if (type != nullptr) *type = value->second.type;
    return ERROR_SUCCESS;
}

RegistryStatus OverlayRegistry::setValue(RegistryKey key, std::string_view, std::uint32_t,
                                         const std::uint8_t*, std::uint32_t) {
    const auto found = open_.find(key);
    if (found == open_.end()) return ERROR_INVALID_HANDLE;
    if (!found->second.writable) return ERROR_ACCESS_DENIED;
    ++discardedWrites_;
    return ERROR_SUCCESS;
}

RegistryStatus OverlayRegistry::closeKey(RegistryKey key) {
    const auto found = open_.find(key);
    if (found == open_.end()) return ERROR_INVALID_HANDLE;
    const RegistryKey inner = found->second.inner;
    open_.erase(found);
    if (inner != 0) store_.closeKey(inner);
    return ERROR_SUCCESS;
}

}  // namespace pelk::batch
