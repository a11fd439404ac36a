/*
 * Implements the registry interface on the current user's hive. Opening or creating a key puts its
 * handle in open_, and the value calls and closeKey refuse a handle that is not there. Successful
 * writes also mark the handle in written_, which tells closeKey to flush it. Names and text are
 * converted between UTF-8 and UTF-16 on the way through.
 */
#include "platform/win32/Win32Registry.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/Text.h"

namespace pelk::win32 {

namespace {

HKEY asKey(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

Win32Registry::~Win32Registry() {
    // Keys still open here are closed without the explicit flush that closeKey gives written ones.
    for (const RegistryKey key : open_) ::RegCloseKey(asKey(key));
}

RegistryStatus Win32Registry::openKey(std::string_view path, RegistryKey& key) {
    HKEY opened = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_READ, &opened);
    // On failure the caller's key is left as it was and nothing is recorded.
    if (status != ERROR_SUCCESS) return status;
    key = reinterpret_cast<RegistryKey>(opened);
    open_.insert(key);
    return ERROR_SUCCESS;
}

RegistryStatus Win32Registry::createKey(std::string_view path, RegistryKey& key) {
    HKEY opened = nullptr;
    const LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &opened, nullptr);
    if (status != ERROR_SUCCESS) return status;
    key = reinterpret_cast<RegistryKey>(opened);
    open_.insert(key);
    return ERROR_SUCCESS;
}

RegistryStatus Win32Registry::queryValue(RegistryKey key, std::string_view name, std::uint32_t* type,
                                         std::uint8_t* data, std::uint32_t& size) {
    if (open_.count(key) == 0) return ERROR_INVALID_HANDLE;
    const std::wstring valueName = wide(name);
    DWORD storedType = 0;
    DWORD storedSize = 0;
    // The first query measures the stored value and the second reads it. The caller's buffer
    // cannot be used directly, because text changes size when converted.
    LSTATUS status = ::RegQueryValueExW(asKey(key), valueName.c_str(), nullptr, &storedType, nullptr, &storedSize);
    if (status != ERROR_SUCCESS) return status;
    std::vector<std::uint8_t> stored(storedSize);
    status = ::RegQueryValueExW(asKey(key), valueName.c_str(), nullptr, &storedType, stored.data(), &storedSize);
    if (status != ERROR_SUCCESS) return status;
    stored.resize(storedSize);
    std::vector<std::uint8_t> value;
    if (storedType == REG_SZ || storedType == REG_EXPAND_SZ) {
        // The division drops an odd last byte, which cannot form a UTF-16 unit.
        std::wstring text(stored.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), stored.data(), text.size() * sizeof(wchar_t));
        // Stored text may have no terminator or several, so it is cut at the first one and exactly
        // one is added back. "Hi" stored as 6 bytes comes back as 3.
        if (const std::size_t end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
        const std::string utf8 = narrow(text);
        value.assign(utf8.begin(), utf8.end());
        value.push_back(0);
    } else {
        value = std::move(stored);
    }
    if (type != nullptr) *type = storedType;
    const auto needed = static_cast<std::uint32_t>(value.size());
    // With no buffer the call is a size query, answered in converted bytes.
    if (data == nullptr) {
        size = needed;
        return ERROR_SUCCESS;
    }
    // Nothing is copied when the buffer is too small; size tells the caller how much to bring.
    if (needed > size) {
        size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.data(), value.size());
    size = needed;
    return ERROR_SUCCESS;
}

RegistryStatus Win32Registry::setValue(RegistryKey key, std::string_view name, std::uint32_t type,
                                       const std::uint8_t* data, std::uint32_t size) {
    if (open_.count(key) == 0) return ERROR_INVALID_HANDLE;
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    const std::wstring valueName = wide(name);
    LSTATUS status = ERROR_SUCCESS;
    if (type == REG_SZ) {
        std::string_view text(reinterpret_cast<const char*>(data), size);
        // The terminator is optional in the input: "Hi" with size 2 or 3 is stored as the same 6
        // bytes, since the write below adds its own.
        if (const std::size_t end = text.find('\0'); end != std::string_view::npos) text = text.substr(0, end);
        const std::wstring stored = wide(text);
        status = ::RegSetValueExW(asKey(key), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                                  static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t)));
    } else {
        status = ::RegSetValueExW(asKey(key), valueName.c_str(), 0, type, data, size);
    }
    if (status == ERROR_SUCCESS) written_.insert(key);
    return status;
}

RegistryStatus Win32Registry::closeKey(RegistryKey key) {
    // Erasing first also rejects an unknown handle or a second close.
    if (open_.erase(key) == 0) return ERROR_INVALID_HANDLE;
    LSTATUS flushed = ERROR_SUCCESS;
    // The flush needs a handle that is still open, so it comes before the close. The key is closed
    // even if the flush fails, and the flush error is then the one returned.
    if (written_.erase(key) != 0) flushed = ::RegFlushKey(asKey(key));
    const LSTATUS closed = ::RegCloseKey(asKey(key));
    return flushed != ERROR_SUCCESS ? flushed : closed;
}

}  // namespace pelk::win32
