/*
 * Serves registry calls from a copy of the settings file held in memory. Opening or creating a key
 * rereads the file if no key is open; queries and writes then work on contents_ through the
 * handles in open_, and closing a changed key writes the whole of contents_ back. A reread throws
 * away what contents_ holds, so it has to wait until the last key is closed. With an empty folder
 * the store starts out empty and cannot be saved.
 */
#include "platform/registry/FileRegistry.h"

#include "files/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pelk::registry {

namespace {

// The file's text when it is a regular file of a settings file's size; empty otherwise. Opened
// without waiting, so a pipe or device put in its place cannot hold the program up.
std::string readWholeFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    struct stat info {};
    // Checked on the open descriptor, not on the path, so the file that passes is the one that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<std::uintmax_t>(info.st_size) <= kMaxSettingsFileSize) {
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t count = ::read(fd, text.data() + done, text.size() - done);
            // A signal can interrupt the read before a byte arrives; that is no failure, so the
            // same read is tried again.
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            done += static_cast<std::size_t>(count);
        }
        // When the file shrank or a read failed, this cuts off the zero bytes that the first
        // resize put in for the part not read.
        text.resize(done);
    }
    ::close(fd);
    return text;
}

RegistryStatus statusOf(int error) {
    if (error == EACCES || error == EPERM || error == EROFS) return ERROR_ACCESS_DENIED;
    return ERROR_WRITE_FAULT;
}

}  // namespace

// A relative xdgConfigHome is passed over in favour of home. The empty last component makes the
// result end in a separator: home "/home/u" gives "/home/u/.config/pelk/".
std::filesystem::path configFolderFor(const char* xdgConfigHome, const char* home) {
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        return std::filesystem::path(xdgConfigHome) / "pelk" / "";
    if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".config" / "pelk" / "";
    return {};
}

std::filesystem::path defaultConfigFolder() {
    return configFolderFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

FileRegistry::FileRegistry(std::filesystem::path folder) : folder_(std::move(folder)) { removeStaleTemporaryFiles(); }

void FileRegistry::removeStaleTemporaryFiles() const {
    if (folder_.empty()) return;
    files::removeStaleTemporaryFiles(folder_.string(), kSettingsFileName);
    // A store kept as a link to a file elsewhere writes its temporary files beside that file.
    int error = 0;
    const std::filesystem::path target = files::finalTarget(file().string(), error);
    // Without a link the target is the file itself, and its folder has been swept above.
    if (error != 0 || target == file()) return;
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    files::removeStaleTemporaryFiles(target.parent_path().string(), target.filename().string());
}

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
    // Neither writable nor changed: setValue refuses this key, and closing it saves nothing.
    open_[key] = OpenKey{found->first, false, false};
    return ERROR_SUCCESS;
}

RegistryStatus FileRegistry::createKey(std::string_view path, RegistryKey& key) {
    // A line break in the path would split the section line it is written on.
    if (!isStorableName(path)) return ERROR_INVALID_PARAMETER;
    reloadIfIdle();
    auto found = contents_.find(path);
    const bool made = found == contents_.end();
    if (made) found = contents_.emplace(std::string(path), KeyValues{}).first;
    key = nextKey_++;
    // A key just made counts as changed, so closing it saves it even with no value set. A key that
    // already existed is saved only after a setValue.
    open_[key] = OpenKey{found->first, true, made};
    return ERROR_SUCCESS;
}

// size is the room in data on entry and the value's length on return. For a 6-byte value and a
// size of 4, nothing is copied, size becomes 6 and the status is ERROR_MORE_DATA; with null data
// the same length comes back with ERROR_SUCCESS.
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
    // The bytes 'a', 'b', 0, 'c' are kept as 'a', 'b', 0. A string without a NUL gets one, and an
    // empty one becomes a single NUL.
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
    // The key goes before the save, so it is closed even when store fails, and closing it again
    // gives ERROR_INVALID_HANDLE. If no other key is open, the next open rereads the file and
    // drops the changes that could not be saved.
    open_.erase(open);
    if (!changed) return ERROR_SUCCESS;
    return store();
}

RegistryStatus FileRegistry::store() {
    if (folder_.empty()) return ERROR_FILE_NOT_FOUND;
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return statusOf(error.value());

    const std::string text = formatRegistryText(contents_);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const files::SafeWriteResult written =
        files::writeFileSafely(file().string(), std::span<const std::uint8_t>(bytes, text.size()));
    if (written.outcome == files::SafeWriteOutcome::Written) return ERROR_SUCCESS;
    if (written.notAFile) return ERROR_ACCESS_DENIED;
    return statusOf(written.error);
}

}  // namespace pelk::registry
