/*
 * Wraps the POSIX calls for opening, describing and reading one file, whose descriptor the object
 * owns from constructor to destructor. A failing call leaves its errno value in error_, which
 * reason() puts into words; check opened() before describe or readUpTo.
 */
#include "files/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelk::files {

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = static_cast<unsigned long>(errno);
        failed_ = true;
        return;
    }
    handle_ = fd;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool ReadOnlyFile::opened() const { return handle_ >= 0; }

bool ReadOnlyFile::describe(FileKind& kind, std::uint64_t& size) {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0) {
        error_ = static_cast<unsigned long>(errno);
        failed_ = true;
        return false;
    }
    const mode_t mode = info.st_mode;
    kind = S_ISREG(mode)                    ? FileKind::Regular
           : S_ISDIR(mode)                  ? FileKind::Folder
           : S_ISFIFO(mode)                 ? FileKind::Pipe
           : S_ISSOCK(mode)                 ? FileKind::Socket
           : S_ISCHR(mode) || S_ISBLK(mode) ? FileKind::Device
                                            : FileKind::Other;
    size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return true;
}

std::size_t ReadOnlyFile::readUpTo(std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    // An earlier failure is forgotten, so failed() speaks of this call alone.
    failed_ = false;
    error_ = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error_ = static_cast<unsigned long>(errno);
            failed_ = true;
            // Bytes read before the error are still counted and stay in the buffer.
            return done;
        }
        // A count of zero is the end of the file, so a short result with failed() false is normal.
        if (count == 0) return done;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::string ReadOnlyFile::reason() const {
    if (error_ == 0) return "the system gave no reason";
    return std::strerror(static_cast<int>(error_));
}

}  // namespace pelk::files
