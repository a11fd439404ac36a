// The files of pelk-cli on POSIX systems: open(2), stat(2) and mkdtemp(3).

#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace pelk::cli {

namespace {

namespace fs = std::filesystem;

// Meant for files already known not to be regular; a character device gets the general last text.
std::string describeType(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return "it is a folder";
    if (S_ISFIFO(status.st_mode)) return "it is a FIFO, not a regular file";
    if (S_ISSOCK(status.st_mode)) return "it is a socket, not a regular file";
    if (S_ISBLK(status.st_mode)) return "it is a block device, not a regular file";
    return "it is not a regular file";
}

// Why a new file cannot be made in folder, or nothing.
std::optional<std::string> folderProblem(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return "its folder " + printable(folder.string()) + " cannot be used (" + systemReason(errno) + ")";
    }
    if (!S_ISDIR(status.st_mode)) return printable(folder.string()) + " is not a folder";
    // Making an entry in a folder takes both permissions: write to change it and search to reach
    // names inside it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "no new file can be made in " + printable(folder.string()) + " (" + systemReason(errno) + ")";
    }
    return std::nullopt;
}

// Goes on from written, which the caller must set first, and keeps it current, so that after a
// failure it tells how many bytes went out.
bool writeAll(int fd, std::span<const std::uint8_t> bytes, std::uint64_t& written, int& error) {
    while (written < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write of 0 bytes sets no errno, so EIO stands in for it; trying again could loop
            // without end.
            error = wrote < 0 ? errno : EIO;
            return false;
        }
        written += static_cast<std::uint64_t>(wrote);
    }
    return true;
}

}  // namespace

const bool kBackslashSeparatesFolders = false;

// The name is tidied as text only: from /home/x, "a/../b" becomes /home/x/b, whether or not a
// exists. If the current folder cannot be found, the name comes back as given.
std::string absoluteName(const std::string& given) {
    std::error_code error;
    const fs::path absolute = fs::absolute(given, error);
    return error ? given : absolute.lexically_normal().string();
}

// Follows symbolic links, so the facts are those of the target. Any failure of stat gives nothing,
// not just a missing file.
std::optional<PathFacts> lookAt(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return PathFacts{S_ISREG(status.st_mode), static_cast<std::uint64_t>(status.st_size)};
}

void removeFile(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so only one of the two objects closes the descriptor.
FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this == &other) return *this;
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
}

std::optional<OpenedSyx> openSyxFile(const std::string& path, std::string& reason) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        reason = systemReason(errno);
        return std::nullopt;
    }
    struct stat status {};
    // Asks the open descriptor and not the path, so type and size belong to the very file that
    // will be read, even if the name is given to another one meanwhile.
    if (::fstat(file.get(), &status) != 0) {
        reason = systemReason(errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = describeType(status);
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > kLargestSyxFile) {
        reason = "it is larger than the 2 GB a file may hold here";
        return std::nullopt;
    }
    // The flag was needed only for opening; the other status flags are kept as they are.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return OpenedSyx{std::move(file), size};
}

long readSome(int fd, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

// Fills the buffer unless the file ends first, so a short count means the end. pread leaves the
// descriptor's own position alone. An error gives -1 even when earlier rounds had read something.
long readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

DeviceCheck checkDevice(const std::string& given, std::string& reason) {
    struct stat status {};
    // The type is looked up before opening, so that a regular file is never opened for writing
    // here. reason is set only for Refused.
    if (::stat(given.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return DeviceCheck::NotADevice;
    const FileDescriptor device(::open(given.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (device) return DeviceCheck::Opens;
    reason = systemReason(errno);
    return DeviceCheck::Refused;
}

std::optional<std::string> fileTargetProblem(const Target& target) {
    const fs::path path(target.path);
    // True for a name that ends in a slash, such as "/tmp/out/".
    if (!path.has_filename()) return std::string("it names a folder, not a file");
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // A missing file is fine as long as its folder can take a new one; other errors, such as a
        // name that is too long, are final.
        if (errno != ENOENT) return systemReason(errno);
        return folderProblem(path.parent_path());
    }
    if (!S_ISREG(status.st_mode)) return describeType(status);
    if (::access(path.c_str(), W_OK) != 0) return "it cannot be written (" + systemReason(errno) + ")";
    return std::nullopt;
}

bool writeToDevice(const Target& target, std::span<const std::uint8_t> bytes, std::uint64_t& written,
                   std::string& reason) {
    written = 0;
    int error = 0;
    FileDescriptor device(::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!device) {
        reason = systemReason(errno);
        return false;
    }
    struct stat status {};
    // The path may have come to name something else since it was last looked at, so the opened
    // descriptor is checked before a byte is written.
    if (::fstat(device.get(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        reason = "it is no longer a character device";
        return false;
    }
    // Back to blocking writes, so that a slow device makes write() wait; writeAll would take
    // EAGAIN for a failure.
    const int flags = ::fcntl(device.get(), F_GETFL);
    if (flags >= 0) ::fcntl(device.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (!writeAll(device.get(), bytes, written, error)) {
        reason = systemReason(error);
        return false;
    }
    return true;
}

PrivateFolder::~PrivateFolder() {
    // An empty path_ means create() did not succeed, so there is nothing to remove.
    if (path_.empty() || kept_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

bool PrivateFolder::create(std::string& reason) {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "pelk-cli-XXXXXX").string();
    // mkdtemp writes the chosen letters over the six X's in place, hence a string of our own and
    // not a literal. The folder is open to its owner alone.
    if (::mkdtemp(pattern.data()) == nullptr) {
        reason = "no folder of its own could be made in " + printable(base.string()) + " (" +
                 systemReason(errno) + ")";
        return false;
    }
    path_ = pattern;
    return true;
}

std::string PrivateFolder::file(std::string_view name) const { return (fs::path(path_) / name).string(); }

// bytes is left untouched if the file cannot be opened; after a failed read it holds the part read
// so far.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        reason = systemReason(errno);
        return false;
    }
    bytes.clear();
    std::array<std::uint8_t, 65536> buffer{};
    for (;;) {
        const long got = readSome(file.get(), buffer);
        if (got < 0) {
            reason = systemReason(errno);
            return false;
        }
        if (got == 0) return true;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got));
    }
}

}  // namespace pelk::cli
