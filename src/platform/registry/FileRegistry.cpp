#include "platform/registry/FileRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace pelk::registry {

namespace {

std::string readWholeFile(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaxSettingsFileSize) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

RegistryStatus statusOf(int error) {
    if (error == EACCES || error == EPERM || error == EROFS) return ERROR_ACCESS_DENIED;
    return ERROR_WRITE_FAULT;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

std::filesystem::path configFolderFor(const char* xdgConfigHome, const char* home) {
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        return std::filesystem::path(xdgConfigHome) / "pelk" / "";
    if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".config" / "pelk" / "";
    return {};
}

std::filesystem::path defaultConfigFolder() {
    return configFolderFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

FileRegistry::FileRegistry(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileRegistry::file() const { return folder_ / kSettingsFileName; }

void FileRegistry::reloadIfIdle() {
    if (!open_.empty()) return;
    contents_.clear();
    if (folder_.empty()) return;
    contents_ = parseRegistryText(readWholeFile(file()));
}

RegistryStatus FileRegistry::openKey(std::string_view path, RegistryKey& key) {
    reloadIfIdle();
    const auto found = contents_.find(path);
    if (found == contents_.end()) return ERROR_FILE_NOT_FOUND;
    key = nextKey_++;
    open_[key] = OpenKey{found->first, false, false};
    return ERROR_SUCCESS;
}

RegistryStatus FileRegistry::createKey(std::string_view path, RegistryKey& key) {
    if (!isStorableName(path)) return ERROR_INVALID_PARAMETER;
    reloadIfIdle();
    auto found = contents_.find(path);
    const bool made = found == contents_.end();
    if (made) found = contents_.emplace(std::string(path), KeyValues{}).first;
    key = nextKey_++;
    open_[key] = OpenKey{found->first, true, made};
    return ERROR_SUCCESS;
}

RegistryStatus FileRegistry::queryValue(RegistryKey key, std::string_view name, std::uint32_t* type,
                                        std::uint8_t* data, std::uint32_t& size) {
    const auto open = open_.find(key);
    if (open == open_.end()) return ERROR_INVALID_HANDLE;
    const KeyValues& values = contents_[open->second.path];
    const auto found = values.find(name);
    if (found == values.end()) return ERROR_FILE_NOT_FOUND;
    const StoredValue& value = found->second;
    const auto length = static_cast<std::uint32_t>(value.bytes.size());
    if (type != nullptr) *type = value.type;
    if (data != nullptr && length > size) {
        size = length;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr) std::copy(value.bytes.begin(), value.bytes.end(), data);
    size = length;
    return ERROR_SUCCESS;
}

RegistryStatus FileRegistry::setValue(RegistryKey key, std::string_view name, std::uint32_t type,
                                      const std::uint8_t* data, std::uint32_t size) {
    const auto open = open_.find(key);
    if (open == open_.end()) return ERROR_INVALID_HANDLE;
    if (!open->second.writable) return ERROR_ACCESS_DENIED;
    if ((data == nullptr && size != 0) || !isStorableName(name)) return ERROR_INVALID_PARAMETER;
    StoredValue value{type, std::vector<std::uint8_t>(data, data + size)};
    if (type == REG_SZ) {
        const auto end = std::find(value.bytes.begin(), value.bytes.end(), std::uint8_t{0});
        value.bytes.erase(end, value.bytes.end());
        value.bytes.push_back(0);
    }
    contents_[open->second.path][std::string(name)] = std::move(value);
    open->second.changed = true;
    return ERROR_SUCCESS;
}

RegistryStatus FileRegistry::closeKey(RegistryKey key) {
    const auto open = open_.find(key);
    if (open == open_.end()) return ERROR_INVALID_HANDLE;
    const bool changed = open->second.changed;
    open_.erase(open);
    if (!changed) return ERROR_SUCCESS;
    return store();
}

RegistryStatus FileRegistry::store() {
    if (folder_.empty()) return ERROR_FILE_NOT_FOUND;
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return statusOf(error.value());

    // A settings file kept as a link elsewhere stays a link: the file it names is replaced.
    std::filesystem::path target = file();
    if (std::filesystem::is_symlink(target, error)) {
        const std::filesystem::path resolved = std::filesystem::canonical(target, error);
        if (!error) target = resolved;
    }
    const std::filesystem::path targetFolder = target.parent_path();

    const std::string text = formatRegistryText(contents_);
    std::string temporary =
        (targetFolder / (std::string(".") + std::string(kSettingsFileName) + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return statusOf(errno);
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        return statusOf(written ? errno : writeError);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        return statusOf(renameError);
    }
    const int folderFd = ::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return ERROR_SUCCESS;
}

}  // namespace pelk::registry
