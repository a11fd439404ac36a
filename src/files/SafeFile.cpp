/*
 * Replaces a file's contents while keeping what stood there recoverable if the write fails.
 * writeFileSafely first looks at what the path names, turning away everything but regular files
 * and, on request, character devices, and resolves links through finalTarget. Regular files then
 * take one of two routes: writeBeside fills a locked temporary and renames it over the target, and
 * writeInPlace rewrites the open file when a rename would split hard links or the folder stands in
 * the way. The temporary's lock is also what removeStaleTemporaries tests, so a sweep can tell a
 * running write from an abandoned one.
 */
#include "files/SafeFile.h"
#include "files/TemporaryName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>

namespace pelk::files {

namespace {

// finalTarget looks at 40 paths at most: a chain of 39 links still resolves, since the 40th look
// finds the file, while a chain of 40 ends in ELOOP.
constexpr int kMaxLinksFollowed = 40;
constexpr int kTemporaryNameAttempts = 100;
// Older contents up to this size are kept in memory so that a failed write in place puts them back.
constexpr off_t kMaxRestoredSize = 64 * 1024 * 1024;

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes now and says whether the system reported a late write error; 0 or the error.
    int close() {
        if (fd_ < 0) return 0;
        // release() comes first so that the destructor does not close the number again, when it
        // might already belong to another file. EINTR counts as success because the close must not
        // be repeated.
        const int result = ::close(release());
        return result == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_ = -1;
};

SafeWriteResult refused(int error) { return {SafeWriteOutcome::Refused, error, std::strerror(error), false}; }

SafeWriteResult refusedNotAFile(const struct stat& info) {
    SafeWriteResult result{SafeWriteOutcome::Refused, 0, {}, true};
    if (S_ISDIR(info.st_mode)) {
        result.error = EISDIR;
        result.reason = std::strerror(EISDIR);
    } else if (S_ISFIFO(info.st_mode)) {
        result.reason = "it is a pipe (FIFO), not a file";
    } else if (S_ISSOCK(info.st_mode)) {
        result.reason = "it is a socket, not a file";
    } else if (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode)) {
        result.reason = "it is a device, not a file";
    } else {
        result.reason = "it is not a file";
    }
    return result;
}

SafeWriteResult notWritten(int error) {
    if (error == 0) error = EIO;
    return {SafeWriteOutcome::NotWritten, error, std::strerror(error), false};
}

// Reads errno, so call it straight after the failing call, before a close or unlink can overwrite
// the value.
int errorOr(int fallback) { return errno != 0 ? errno : fallback; }

// Writes bytes at the descriptor's position; 0, or the error that stopped it.
int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    // write may take fewer bytes than asked: of 10 bytes it may accept 4, and the next round then
    // offers the remaining 6 from offset 4. A count of 0 is treated as EIO, since repeating it
    // could loop forever.
    std::size_t written = 0;
    while (written < bytes.size()) {
        errno = 0;
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errorOr(EIO);
        if (count == 0) return EIO;
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

int writePieces(int fd, Pieces pieces) {
    for (const std::span<const std::uint8_t> piece : pieces) {
        const int error = writeAll(fd, piece);
        if (error != 0) return error;
    }
    return 0;
}

int flushFile(int fd) {
    if (::fsync(fd) == 0) return 0;
    return errorOr(EIO);
}

// Flushes a folder's entries; a folder this user may not open, or a file system that cannot
// flush folders, is left to the system.
int flushFolder(const std::string& folder) {
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return 0;
    if (::fsync(fd.get()) == 0) return 0;
    if (errno == EINVAL || errno == ENOTSUP || errno == EROFS) return 0;
    return errorOr(EIO);
}

// "a.syx" gives ".", "/a.syx" gives "/" and "/x/a.syx" gives "/x"; the root is the one result that
// ends in a slash, which besideTarget allows for.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Temporary {
    Descriptor fd;
    std::string path;
};

// A new file named prefix and six letters or digits, locked while this write holds it.
Temporary createNamed(const std::string& prefix, mode_t mode, int& error) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string path = randomTemporaryName(prefix, random);
        // O_EXCL makes creation fail with EEXIST if anything, even a link, stands at the name, so
        // an existing file is not opened here. Only that error is worth another random name; after
        // 100 such collisions error is still EEXIST.
        Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid()) {
            ::flock(fd.get(), LOCK_EX | LOCK_NB);
            error = 0;
            return {std::move(fd), std::move(path)};
        }
        error = errorOr(EIO);
        if (error != EEXIST) return Temporary{};
    }
    return Temporary{};
}

std::string besideTarget(const std::string& target, const std::string& name) {
    const std::string folder = folderOf(target);
    return (folder == "/" ? std::string("/") : folder + "/") + name;
}

// A new file beside target with a name of its own, locked while this write holds it.
Temporary createTemporary(const std::string& target, mode_t mode, int& error) {
    return createNamed(besideTarget(target, temporaryPrefix(nameOf(target))), mode, error);
}

// Gives the new file the owner and group of the one it replaces; false when this user may not.
bool takeOwnership(int fd, const struct stat& original) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    // To fchown, -1 means leave this id as it is, so only a differing one is asked for. A file of
    // the same owner but another group passes (-1, group), which a member of that group may do.
    const uid_t owner = mine.st_uid == original.st_uid ? static_cast<uid_t>(-1) : original.st_uid;
    const gid_t group = mine.st_gid == original.st_gid ? static_cast<gid_t>(-1) : original.st_gid;
    if (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) return true;
    return ::fchown(fd, owner, group) == 0;
}

// The whole of a file opened for reading; false when it cannot be had.
bool readOlder(const std::string& target, off_t size, std::vector<std::uint8_t>& bytes) {
    if (size > kMaxRestoredSize) return false;
    const Descriptor fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return false;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// Truncation follows the writing, so the length is cut to what was really written: 4 new bytes
// over 10 old ones leave the position at 4, and ftruncate drops the last 6. The position on entry
// does not matter, which lets writeInPlace call this again to put the older contents back.
int rewrite(int fd, Pieces pieces) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return errorOr(EIO);
    const int error = writePieces(fd, pieces);
    if (error != 0) return error;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd, end) != 0) return errorOr(EIO);
    return flushFile(fd);
}

// Copies the whole of target into a new file beside it, "<name>.old-" and six letters or digits,
// flushed with its folder; its path, or empty with error set.
std::string keepOlderCopy(const std::string& target, int& error) {
    const Descriptor from(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!from.valid()) {
        error = errorOr(EIO);
        return {};
    }
    // Mode 0600 keeps the copy to its owner whatever the target allows. Its random letters follow
    // a '-', not a '.', so temporaryTargetOf does not match it and the stale-file sweep leaves it
    // alone.
    Temporary copy = createNamed(besideTarget(target, olderCopyPrefix(nameOf(target))), S_IRUSR | S_IWUSR, error);
    if (!copy.fd.valid()) return {};
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (;;) {
        const ssize_t count = ::read(from.get(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) error = errorOr(EIO);
        if (count > 0) error = writeAll(copy.fd.get(), std::span(chunk.data(), static_cast<std::size_t>(count)));
        if (count <= 0 || error != 0) break;
    }
    if (error == 0) error = flushFile(copy.fd.get());
    if (error == 0) error = copy.fd.close();
    if (error == 0) error = flushFolder(folderOf(target));
    if (error == 0) return copy.path;
    copy.fd.reset();
    ::unlink(copy.path.c_str());
    return {};
}

SafeWriteResult refusedWithoutCopy(int error) {
    SafeWriteResult result = refused(error);
    result.reason = "it has other names (hard links), so it is rewritten in place, and no copy of its contents "
                    "could be kept beside it meanwhile: " + result.reason;
    return result;
}

// Rewrites the file open at fd from its start; the older contents are put back if that fails.
// A file with other names first gets a copy of its contents beside it, which is removed once
// the new contents are whole, so that a write cut short by a kill leaves the older ones there.
SafeWriteResult writeInPlace(Descriptor fd, const std::string& target, const struct stat& info, Pieces pieces) {
    std::string copy;
    if (info.st_nlink > 1) {
        int copyError = 0;
        copy = keepOlderCopy(target, copyError);
        if (copy.empty()) return refusedWithoutCopy(copyError);
    }
    const auto dropCopy = [&copy] {
        if (!copy.empty()) ::unlink(copy.c_str());
    };
    std::vector<std::uint8_t> older;
    const bool restorable = readOlder(target, info.st_size, older);
    const int error = rewrite(fd.get(), pieces);
    if (error != 0) {
        if (restorable) {
            const std::span<const std::uint8_t> whole(older);
            // The copy, if one was made, goes only once the older contents are back. If they could
            // not be read, exceeded 64 MiB or could not be written back, it stays beside the
            // target as the remaining whole version.
            if (rewrite(fd.get(), Pieces(&whole, 1)) == 0) dropCopy();
        }
        return notWritten(error);
    }
    const int closed = fd.close();
    if (closed != 0) return notWritten(closed);
    dropCopy();
    return {};
}

// Errors that mean permissions stand in the way rather than the disk, so rewriting the file in
// place may still work; a full disk (ENOSPC) is not among them.
bool allowsNoNewFile(int error) { return error == EACCES || error == EPERM; }

// Writes a new file beside target and renames it over; Refused when the folder would take no new
// file or the result would not keep the owner, so that the caller writes in place instead.
SafeWriteResult writeBeside(const std::string& target, const struct stat* original, Pieces pieces) {
    int error = 0;
    // A replacement starts at 0600 so that its contents are not open to others before the final
    // mode is set; a brand-new file asks for 0666, from which the umask takes its share, for
    // example 0644 under umask 022.
    Temporary temporary = createTemporary(target, original != nullptr ? S_IRUSR | S_IWUSR : 0666, error);
    if (!temporary.fd.valid()) return refused(error);
    const auto discard = [&temporary] {
        temporary.fd.reset();
        ::unlink(temporary.path.c_str());
    };
    if (original != nullptr && !takeOwnership(temporary.fd.get(), *original)) {
        discard();
        return refused(EPERM);
    }
    error = writePieces(temporary.fd.get(), pieces);
    if (error == 0) error = flushFile(temporary.fd.get());
    // The mode is set after both fchown and the writing, because either may clear the set-user-ID
    // and set-group-ID bits, which 07777 includes.
    if (error == 0 && original != nullptr && ::fchmod(temporary.fd.get(), original->st_mode & 07777) != 0)
        error = errorOr(EIO);
    if (error != 0) {
        discard();
        return notWritten(error);
    }
    // Closing before the rename lets a late write error show while the target still holds its old
    // contents. It also drops the lock, so from here until the rename the file's recent change
    // time is what keeps a sweep away.
    Descriptor held = std::move(temporary.fd);
    error = held.close();
    if (error != 0) {
        ::unlink(temporary.path.c_str());
        return notWritten(error);
    }
    if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
        error = errorOr(EIO);
        ::unlink(temporary.path.c_str());
        if (allowsNoNewFile(error) || error == EBUSY) return refused(error);
        return notWritten(error);
    }
    error = flushFolder(folderOf(target));
    if (error != 0) return notWritten(error);
    return {};
}

SafeWriteResult writeDevice(const std::string& path, Pieces pieces) {
    // The type is checked again on the open descriptor because the name may stand for something
    // else since stat looked. O_NONBLOCK keeps the open from waiting and is then cleared, so that
    // a slow device makes write wait rather than fail with EAGAIN.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return refused(errorOr(EIO));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return refused(errorOr(EIO));
    if (!S_ISCHR(info.st_mode)) return refusedNotAFile(info);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    const int error = writePieces(fd.get(), pieces);
    if (error != 0) return notWritten(error);
    const int closed = fd.close();
    if (closed != 0) return notWritten(closed);
    return {};
}

SafeWriteResult writeRegular(const std::string& target, Pieces pieces) {
    // Opening for writing proves that this user may change the file, which a rename would not ask:
    // that needs rights on the folder alone. Nothing is truncated yet, and the same descriptor
    // later serves writeInPlace.
    Descriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return refused(errorOr(EIO));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return refused(errorOr(EIO));
    if (!S_ISREG(info.st_mode)) return refusedNotAFile(info);
    // A rename would give this name a new inode and leave the other names with the old contents.
    if (info.st_nlink > 1) return writeInPlace(std::move(fd), target, info, pieces);
    SafeWriteResult beside = writeBeside(target, &info, pieces);
    const bool besideImpossible =
        beside.outcome == SafeWriteOutcome::Refused && (allowsNoNewFile(beside.error) || beside.error == EBUSY);
    if (!besideImpossible) return beside;
    return writeInPlace(std::move(fd), target, info, pieces);
}

}  // namespace

std::string finalTarget(std::string_view path, int& error) {
    std::string current(path);
    error = 0;
    for (int followed = 0; followed < kMaxLinksFollowed; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            // Nothing stands here yet: for a dangling link this is the place it points to, so the
            // new file is created there and the link survives.
            if (errno == ENOENT) return current;
            error = errorOr(EIO);
            return {};
        }
        if (!S_ISLNK(info.st_mode)) return current;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length < 0) {
            error = errorOr(EIO);
            return {};
        }
        link.resize(static_cast<std::size_t>(length));
        if (link.empty()) {
            error = ENOENT;
            return {};
        }
        if (link.front() == '/') {
            current = std::move(link);
            continue;
        }
        // A relative link counts from the folder holding it: /x/a pointing to ../b becomes
        // /x/../b.
        const std::size_t slash = current.find_last_of('/');
        current = slash == std::string::npos ? link : current.substr(0, slash + 1) + link;
    }
    error = ELOOP;
    return {};
}

SafeWriteResult writeFileSafely(std::string_view path, Pieces pieces, DeviceTargets devices) {
    const std::string name(path);
    if (name.empty()) return refused(ENOENT);
    struct stat info {};
    // stat follows links, so the checks see the file at the end of the chain, and ENOENT covers
    // both a free name and a dangling link.
    const bool exists = ::stat(name.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return refused(errorOr(EIO));
    if (exists && !S_ISREG(info.st_mode)) {
        if (S_ISCHR(info.st_mode) && devices == DeviceTargets::WriteCharacterDevices)
            return writeDevice(name, pieces);
        return refusedNotAFile(info);
    }
    int error = 0;
    const std::string target = finalTarget(name, error);
    if (error != 0) return refused(error);
    if (exists) return writeRegular(target, pieces);
    return writeBeside(target, nullptr, pieces);
}

SafeWriteResult writeFileSafely(std::string_view path, std::span<const std::uint8_t> bytes, DeviceTargets devices) {
    return writeFileSafely(path, Pieces(&bytes, 1), devices);
}

int removeStaleTemporaryFiles(std::string_view folder, std::string_view target, int minimumAgeSeconds) {
    const std::string prefix = temporaryPrefix(target);
    return removeStaleTemporaries(
        folder, [&prefix](std::string_view named) { return '.' + std::string(named) + '.' == prefix; }, minimumAgeSeconds);
}

int removeStaleTemporaries(std::string_view folder, const std::function<bool(std::string_view target)>& isTarget,
                           int minimumAgeSeconds) {
    const std::string where = folder.empty() ? std::string(".") : std::string(folder);
    const Descriptor folderFd(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) return 0;
    // fdopendir takes over the descriptor and closedir closes it, so the listing gets a duplicate
    // and folderFd stays usable for openat and unlinkat.
    const int listFd = ::dup(folderFd.get());
    if (listFd < 0) return 0;
    DIR* list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return 0;
    }
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(list)) {
        const std::string_view name(entry->d_name);
        const std::string_view target = temporaryTargetOf(name);
        if (target.empty() || !isTarget(target)) continue;
        const Descriptor fd(
            ::openat(folderFd.get(), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (!fd.valid()) continue;
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        // With the default of 2, a file changed 1 second ago is passed over and one changed 2
        // seconds ago goes on to the lock test. The age covers the moments when a live temporary
        // has no lock: between its creation and flock, and between its close and rename.
        if (now - info.st_mtime < minimumAgeSeconds) continue;
        // A write that is still running holds its file locked.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // The name may have passed to another file since it was opened, so it is unlinked only if
        // device and inode still match the file that was checked and locked.
        struct stat named {};
        if (::fstatat(folderFd.get(), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (named.st_dev != info.st_dev || named.st_ino != info.st_ino) continue;
        if (::unlinkat(folderFd.get(), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(list);
    return removed;
}

}  // namespace pelk::files
