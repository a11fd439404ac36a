// The files of pelk-cli on Windows: the C library's descriptors opened by UTF-16 names, and the
// system's own calls for devices, folders and the console.

#include "Files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "platform/win32/Text.h"

namespace pelk::cli {

namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 100;
// 1 GiB for a single call: _read and _write take an unsigned count but return an int, so a larger
// request could not report its result.
constexpr unsigned kLargestTransfer = 1U << 30;

fs::path toPath(const std::string& name) { return fs::path(win32::wide(name)); }

std::string fromPath(const fs::path& path) { return win32::narrow(path.wstring()); }

bool statOf(const std::string& path, struct _stat64& status) {
    return ::_wstat64(win32::wide(path).c_str(), &status) == 0;
}

bool isFolder(const struct _stat64& status) { return (status.st_mode & _S_IFMT) == _S_IFDIR; }

bool isRegular(const struct _stat64& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }

int openFile(const std::string& path, int flags) {
    // Without _O_BINARY the C library would turn line ends around and take a Ctrl+Z byte as the
    // end of the file, which would spoil SysEx data. _O_NOINHERIT keeps the descriptor from child
    // processes.
    return ::_wopen(win32::wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool isCharacterDevice(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    // A disk file and a pipe have other types, so they fail this test even though they opened.
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR;
}

std::string describeType(const struct _stat64& status) {
    if (isFolder(status)) return "it is a folder";
    if ((status.st_mode & _S_IFMT) == _S_IFCHR) return "it is a device, not a regular file";
    return "it is not a regular file";
}

std::string randomLetters(std::size_t count) {
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random{std::random_device{}()};
    // Both bounds are included, so the upper one is the last index: 36 characters give 0 to 35.
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string letters;
    for (std::size_t i = 0; i < count; ++i) letters += kLetters[pick(random)];
    return letters;
}

// Why a new file cannot be made in folder, or nothing: found by making one that goes when closed.
std::optional<std::string> folderProblem(const fs::path& folder) {
    const std::string shown = printable(fromPath(folder));
    struct _stat64 status {};
    if (::_wstat64(folder.c_str(), &status) != 0) {
        return "its folder " + shown + " cannot be used (" + systemReason(errno) + ")";
    }
    if (!isFolder(status)) return shown + " is not a folder";
    // Starts as a name clash so that the first round runs. Only a further clash leads to another
    // name; any other error ends the loop and is the one reported.
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kNameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
        const fs::path probe = folder / fs::path(L"pelk-cli-" + win32::wide(randomLetters(8)) + L".tmp");
        // CREATE_NEW refuses a name that is taken, so the probe cannot touch an existing file.
        const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
            return std::nullopt;
        }
        error = ::GetLastError();
    }
    return "no new file can be made in " + shown + " (" + win32::systemMessage(error) + ")";
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes, std::uint64_t& written, int& error) {
    while (written < bytes.size()) {
        // A span of 2.5 GiB goes out in calls of at most 1 GiB, 1 GiB and 0.5 GiB, more if the
        // system takes less at a time.
        const auto count =
            static_cast<unsigned>(std::min<std::uint64_t>(bytes.size() - written, kLargestTransfer));
        const int wrote = ::_write(fd, bytes.data() + written, count);
        if (wrote <= 0) {
            // Zero bytes written sets no errno, so EIO is reported in its place.
            error = wrote < 0 ? errno : EIO;
            return false;
        }
        written += static_cast<std::uint64_t>(wrote);
    }
    return true;
}

}  // namespace

const bool kBackslashSeparatesFolders = true;

std::string absoluteName(const std::string& given) {
    const std::wstring name = win32::wide(given);
    // The call with no buffer returns the size needed with the closing null, the second one the
    // length without it. For C:\a\b that is 7, then 6.
    const DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (length == 0) return given;
    std::wstring full(length, L'\0');
    const DWORD used = ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
    // A result not below the buffer's size means the full name no longer fits, which can happen if
    // the current folder changes between the calls. The given name is then used.
    if (used == 0 || used >= length) return given;
    full.resize(used);
    return win32::narrow(full);
}

std::optional<PathFacts> lookAt(const std::string& path) {
    struct _stat64 status {};
    if (!statOf(path, status)) return std::nullopt;
    return PathFacts{isRegular(status), static_cast<std::uint64_t>(status.st_size)};
}

void removeFile(const std::string& path) { ::_wunlink(win32::wide(path).c_str()); }

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    // The call succeeds only for a console handle, so a redirected stream counts as no terminal.
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::_close(fd_);
}

// The source gives up the descriptor and holds -1, so its destructor closes nothing.
FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // A self-move would otherwise close the descriptor that it goes on holding.
    if (this == &other) return *this;
    if (fd_ >= 0) ::_close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
}

std::optional<OpenedSyx> openSyxFile(const std::string& path, std::string& reason) {
    struct _stat64 status {};
    // Looked at before opening because _wopen refuses a folder with a plain access error, which
    // would hide the real reason. If the look itself fails, the open below supplies the reason.
    if (statOf(path, status) && !isRegular(status)) {
        reason = describeType(status);
        return std::nullopt;
    }
    FileDescriptor file(openFile(path, _O_RDONLY));
    if (!file) {
        reason = systemReason(errno);
        return std::nullopt;
    }
    // A second look, now through the descriptor, since the name may have changed hands between the
    // first look and the open.
    if (::_fstat64(file.get(), &status) != 0) {
        reason = systemReason(errno);
        return std::nullopt;
    }
    if (!isRegular(status)) {
        reason = describeType(status);
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > kLargestSyxFile) {
        reason = "it is larger than the 2 GB a file may hold here";
        return std::nullopt;
    }
    return OpenedSyx{std::move(file), size};
}

long readSome(int fd, std::span<std::uint8_t> buffer) {
    // A larger buffer is not filled in one call; callers loop until they get 0, the end of the
    // file.
    const auto count = static_cast<unsigned>(std::min<std::size_t>(buffer.size(), kLargestTransfer));
    return ::_read(fd, buffer.data(), count);
}

long readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // Moves the descriptor's position, unlike a positioned read. Interleaved calls still work
    // because each one seeks first, but two threads must not share a descriptor here.
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
    std::size_t done = 0;
    while (done < buffer.size()) {
        const long got = readSome(fd, buffer.subspan(done));
        if (got < 0) return -1;
        // End of the file: the count returned is then smaller than the buffer, possibly 0.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

DeviceCheck checkDevice(const std::string& given, std::string& reason) {
    // Access 0 asks only for the right to query, so nothing is read or written.
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that it is judged by its type.
    const HANDLE handle = ::CreateFileW(win32::wide(given).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return DeviceCheck::NotADevice;
    const bool device = ::GetFileType(handle) == FILE_TYPE_CHAR;
    ::CloseHandle(handle);
    if (!device) return DeviceCheck::NotADevice;
    // Opened again for writing, since the first handle could only be queried. The descriptor
    // closes on return; this is a trial, and writeToDevice opens its own.
    const FileDescriptor opened(openFile(given, _O_WRONLY));
    if (opened) return DeviceCheck::Opens;
    reason = systemReason(errno);
    return DeviceCheck::Refused;
}

std::optional<std::string> fileTargetProblem(const Target& target) {
    const fs::path path = toPath(target.path);
    if (!path.has_filename()) return std::string("it names a folder, not a file");
    struct _stat64 status {};
    if (::_wstat64(path.c_str(), &status) != 0) {
        // Only a missing file leads on to the folder test, which tries to create a probe there; an
        // existing target is judged by its own type and access.
        if (errno != ENOENT) return systemReason(errno);
        return folderProblem(path.parent_path());
    }
    if (!isRegular(status)) return describeType(status);
    // Mode 2 asks for write permission. For _waccess that covers the read-only attribute, not the
    // file's access list, so a later open can still be refused.
    if (::_waccess(path.c_str(), 2) != 0) return "it cannot be written (" + systemReason(errno) + ")";
    return std::nullopt;
}

bool writeToDevice(const Target& target, std::span<const std::uint8_t> bytes, std::uint64_t& written,
                   std::string& reason) {
    written = 0;
    int error = 0;
    const FileDescriptor device(openFile(target.path, _O_WRONLY));
    if (!device) {
        reason = systemReason(errno);
        return false;
    }
    // Checked on the opened descriptor, because the name may no longer lead to the device that
    // checkDevice saw.
    if (!isCharacterDevice(device.get())) {
        reason = "it is no longer a character device";
        return false;
    }
    // On failure written still tells how many bytes the device took, so the caller can say how far
    // it got.
    if (!writeAll(device.get(), bytes, written, error)) {
        reason = systemReason(error);
        return false;
    }
    return true;
}

PrivateFolder::~PrivateFolder() {
    // Nothing is removed when create() failed or the folder is to be kept. Errors are dropped, as
    // a destructor has nobody to tell.
    if (path_.empty() || kept_) return;
    std::error_code ignored;
    fs::remove_all(toPath(path_), ignored);
}

bool PrivateFolder::create(std::string& reason) {
    std::array<wchar_t, MAX_PATH + 1> base{};
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(base.size()), base.data());
    // Zero is a failure; a length above the buffer's size is the size that would have been needed,
    // and the buffer then holds no usable path.
    if (length == 0 || length > base.size()) {
        reason = "the temporary folder is not known (" + win32::systemMessage(::GetLastError()) + ")";
        return false;
    }
    const fs::path folder(std::wstring(base.data(), length));
    DWORD error = ERROR_ALREADY_EXISTS;
    // A new name is tried only while the last one was taken, up to kNameAttempts times. An error
    // such as denied access ends the loop at once.
    for (int attempt = 0; attempt < kNameAttempts && error == ERROR_ALREADY_EXISTS; ++attempt) {
        const fs::path made = folder / fs::path(L"pelk-cli-" + win32::wide(randomLetters(6)));
        if (::CreateDirectoryW(made.c_str(), nullptr)) {
            // Set only after the folder was made here, so the destructor cannot remove somebody
            // else's.
            path_ = fromPath(made);
            return true;
        }
        error = ::GetLastError();
    }
    reason = "no folder of its own could be made in " + printable(fromPath(folder)) + " (" +
             win32::systemMessage(error) + ")";
    return false;
}

std::string PrivateFolder::file(std::string_view name) const {
    return fromPath(toPath(path_) / toPath(std::string(name)));
}

// Reads to the end without a size limit. A failed open leaves bytes as it was; a failed read
// leaves the part already read in it.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    const FileDescriptor file(openFile(path, _O_RDONLY));
    if (!file) {
        reason = systemReason(errno);
        return false;
    }
    bytes.clear();
    std::vector<std::uint8_t> buffer(65536);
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
