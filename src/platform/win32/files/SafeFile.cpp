// Writing a user's file on Windows: a new file beside the target, flushed, then put in its place
// with ReplaceFile (which keeps the older file's attributes and security) or moved there when
// nothing stood at the name; files with other names (hard links) are rewritten in place.

#include "files/SafeFile.h"
#include "files/TemporaryName.h"

#include <windows.h>

#include <memory>
#include <random>

#include "platform/win32/Text.h"

namespace pelk::files {

namespace {

// Saves bytes to a path by one of three routes that writeFileSafely chooses from what it finds
// there: a new file put in the target's place, a rewrite through the handle already open, or plain
// writes to a character device. Low-level helpers return a Windows error code with 0 for success,
// and the routes turn that code into a SafeWriteResult. Refused and NotWritten differ in effect,
// since only certain Refused errors make writeFileSafely go on from the new file to the rewrite. A
// separate sweep removes temporary files that earlier writes left in a folder.
constexpr int kTemporaryNameAttempts = 100;
// 64 MiB, the most that writeInPlace holds in memory to put back after a failed rewrite.
constexpr std::uint64_t kMaxRestoredSize = 64 * 1024 * 1024;
// Shares everything, delete included, because writeFileSafely keeps its handle to the target open
// while ReplaceFileW swaps the file under that name.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a file handle when it goes out of scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The source is left invalid, so exactly one Handle closes the system handle.
    Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    // Closes now; 0 or the error the system reported.
    DWORD close() {
        if (!valid()) return 0;
        const BOOL closed = ::CloseHandle(handle_);
        // Cleared even when CloseHandle failed, so the destructor does not close the same value a
        // second time.
        handle_ = INVALID_HANDLE_VALUE;
        return closed ? 0 : ::GetLastError();
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Helpers here use 0 for success, so a failed call whose last error reads 0 must still yield a
// nonzero code. Call it straight after the failure, before another system call changes the last
// error.
DWORD lastErrorOr(DWORD fallback) {
    const DWORD error = ::GetLastError();
    return error != 0 ? error : fallback;
}

SafeWriteResult refused(DWORD error) {
    return {SafeWriteOutcome::Refused, static_cast<int>(error), win32::systemMessage(error), false};
}

// Unlike refused, it sets the last field to true and takes its own wording; error stays 0 where no
// system error describes the case, as with a pipe.
SafeWriteResult refusedNotAFile(std::string reason, DWORD error = 0) {
    return {SafeWriteOutcome::Refused, static_cast<int>(error), std::move(reason), true};
}

// Turns 0 into ERROR_WRITE_FAULT, so a failed write does not carry the code for success.
SafeWriteResult notWritten(DWORD error) {
    if (error == 0) error = ERROR_WRITE_FAULT;
    return {SafeWriteOutcome::NotWritten, static_cast<int>(error), win32::systemMessage(error), false};
}

DWORD writeAll(HANDLE file, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile counts in a 32-bit DWORD, so one call is asked for 1 GiB at most: 2.5 GiB goes
        // out as 1, 1 and 0.5 GiB. The loop also carries on after a short write, from the bytes
        // really taken.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD count = 0;
        if (!::WriteFile(file, bytes.data() + written, wanted, &count, nullptr)) return lastErrorOr(ERROR_WRITE_FAULT);
        // A write that succeeds but takes nothing would otherwise repeat for ever.
        if (count == 0) return ERROR_WRITE_FAULT;
        written += count;
    }
    return 0;
}

DWORD writePieces(HANDLE file, Pieces pieces) {
    for (const std::span<const std::uint8_t> piece : pieces) {
        const DWORD error = writeAll(file, piece);
        if (error != 0) return error;
    }
    return 0;
}

DWORD flushFile(HANDLE file) { return ::FlushFileBuffers(file) ? 0 : lastErrorOr(ERROR_WRITE_FAULT); }

// The separator is kept only for a root: "C:\a.txt" gives "C:\", since "C:" alone means the
// current folder of that drive, and "\a.txt" gives "\". Otherwise it is dropped, so "dir/a.txt"
// gives "dir", and a bare name gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos) return ".";
    if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
    return path.substr(0, separator);
}

std::string nameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// An empty folder would give "\name", which lies in the root of the current drive, so callers pass
// "." instead.
std::string joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
    return folder + "\\" + name;
}

struct Temporary {
    Handle file;
    std::wstring path;
};

// A new file named prefix and six letters or digits, held without sharing while this write runs.
Temporary createNamed(const std::string& prefix, DWORD& error) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::wstring path = win32::wide(randomTemporaryName(prefix, random));
        // CREATE_NEW fails when the name is taken, so a file that already exists is not opened or
        // overwritten.
        Handle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid()) {
            error = 0;
            return {std::move(file), std::move(path)};
        }
        error = lastErrorOr(ERROR_WRITE_FAULT);
        // Only a name clash is worth another random name; other errors, such as a denied folder,
        // would come back on each attempt. After 100 clashes the caller gets an invalid file and
        // the last clash as error.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Temporary{};
    }
    return Temporary{};
}

// A new file beside target, held without sharing while this write runs.
Temporary createTemporary(const std::string& target, DWORD& error) {
    return createNamed(joined(folderOf(target), temporaryPrefix(nameOf(target))), error);
}

// Copies the whole of the open file into a new one beside target, "<name>.old-" and six letters
// or digits, flushed; its path, or empty with error set.
std::wstring keepOlderCopy(HANDLE file, const std::string& target, DWORD& error) {
    Temporary copy = createNamed(joined(folderOf(target), olderCopyPrefix(nameOf(target))), error);
    if (!copy.file.valid()) return {};
    LARGE_INTEGER start{};
    // Copying moves the position of the caller's handle and leaves it at the end, so writeInPlace
    // seeks back to the start before it reads.
    error = ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ? 0 : lastErrorOr(ERROR_READ_FAULT);
    std::vector<std::uint8_t> chunk(64 * 1024);
    while (error == 0) {
        DWORD count = 0;
        if (!::ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr)) {
            error = lastErrorOr(ERROR_READ_FAULT);
            break;
        }
        if (count == 0) break;
        error = writeAll(copy.file.get(), std::span<const std::uint8_t>(chunk.data(), count));
    }
    // The copy must be flushed and closed without error before its path is returned, because the
    // caller starts overwriting the original as soon as it has that path.
    if (error == 0) error = flushFile(copy.file.get());
    if (error == 0) error = copy.file.close();
    if (error == 0) return copy.path;
    // The copy was opened without sharing, so DeleteFileW would fail while this handle is still
    // open.
    copy.file.reset();
    ::DeleteFileW(copy.path.c_str());
    return {};
}

// Reads size bytes from the current position, so the caller seeks to the start first. False means
// bytes must not be used for restoring: the file is over the limit, a read failed, or the file
// ended before size. An empty file gives true with no bytes, and restoring it cuts the file back
// to nothing.
bool readOlder(HANDLE file, std::uint64_t size, std::vector<std::uint8_t>& bytes) {
    if (size > kMaxRestoredSize) return false;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD count = 0;
        if (!::ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &count, nullptr)) return false;
        if (count == 0) return false;
        done += count;
    }
    return true;
}

// Overwrites from the start and only then cuts the file at the position reached: 4 new bytes over
// a file of 10 leave the position at 4, and SetEndOfFile drops the other 6. Without the cut, the
// older tail would follow the new contents.
DWORD rewrite(HANDLE file, Pieces pieces) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return lastErrorOr(ERROR_WRITE_FAULT);
    const DWORD error = writePieces(file, pieces);
    if (error != 0) return error;
    if (!::SetEndOfFile(file)) return lastErrorOr(ERROR_WRITE_FAULT);
    return flushFile(file);
}

SafeWriteResult refusedWithoutCopy(DWORD error) {
    SafeWriteResult result = refused(error);
    result.reason = "it has other names (hard links), so it is rewritten in place, and no copy of its contents "
                    "could be kept beside it meanwhile: " + result.reason;
    return result;
}

// Rewrites the open file from its start; the older contents are put back if that fails. A file
// with other names first gets a copy of its contents beside target, removed once the new
// contents are whole, so that a write cut short by a kill leaves the older ones there.
SafeWriteResult writeInPlace(Handle file, std::uint64_t size, Pieces pieces, const std::string* linkedTarget = nullptr) {
    std::wstring copy;
    if (linkedTarget != nullptr) {
        DWORD copyError = 0;
        copy = keepOlderCopy(file.get(), *linkedTarget, copyError);
        // Nothing in the target has changed yet, so this is a refusal and not a failed write.
        if (copy.empty()) return refusedWithoutCopy(copyError);
    }
    const auto dropCopy = [&copy] {
        if (!copy.empty()) ::DeleteFileW(copy.c_str());
    };
    LARGE_INTEGER start{};
    std::vector<std::uint8_t> older;
    // The older bytes must be in memory before rewrite touches the file. When they cannot be read,
    // or exceed the limit, the rewrite still goes ahead, but a failure then cannot be undone from
    // memory.
    const bool restorable =
        ::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) && readOlder(file.get(), size, older);
    const DWORD error = rewrite(file.get(), pieces);
    if (error != 0) {
        if (restorable) {
            const std::span<const std::uint8_t> whole(older);
            // The copy goes only once the older contents are back in full; if restoring fails too,
            // or was not possible, it stays beside the target as the remaining whole version. The
            // result is still NotWritten with the first error.
            if (rewrite(file.get(), Pieces(&whole, 1)) == 0) dropCopy();
        }
        return notWritten(error);
    }
    const DWORD closed = file.close();
    if (closed != 0) return notWritten(closed);
    // Dropped last, after the flush and close have both succeeded, so that the older contents
    // exist somewhere until the new ones are complete.
    dropCopy();
    return {};
}

bool allowsNoNewFile(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

// Writes a new file beside target and puts it in target's place; Refused when the folder takes
// no new file, so that the caller writes in place instead.
SafeWriteResult writeBeside(const std::string& target, bool replacing, Pieces pieces) {
    DWORD error = 0;
    Temporary temporary = createTemporary(target, error);
    if (!temporary.file.valid()) return refused(error);
    const auto discard = [&temporary] {
        // Closed first, since the unshared handle would block the deletion.
        temporary.file.reset();
        ::DeleteFileW(temporary.path.c_str());
    };
    error = writePieces(temporary.file.get(), pieces);
    if (error == 0) error = flushFile(temporary.file.get());
    if (error != 0) {
        discard();
        return notWritten(error);
    }
    // Must come before the placing step: the handle shares nothing, so ReplaceFileW or MoveFileExW
    // would meet a sharing violation. Closing can also report a late write error, which ends the
    // write before the target is touched.
    error = temporary.file.close();
    if (error != 0) {
        ::DeleteFileW(temporary.path.c_str());
        return notWritten(error);
    }
    const std::wstring wideTarget = win32::wide(target);
    // ReplaceFileW needs a file at the target and MoveFileExW, without its replace flag, needs
    // none. A file that appears at the name after writeFileSafely looked is therefore not
    // overwritten; the move fails instead. The merge flag lets the swap proceed when attributes or
    // access lists cannot be carried over.
    const BOOL placed =
        replacing ? ::ReplaceFileW(wideTarget.c_str(), temporary.path.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                   nullptr, nullptr)
                  : ::MoveFileExW(temporary.path.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!placed) {
        error = lastErrorOr(ERROR_WRITE_FAULT);
        ::DeleteFileW(temporary.path.c_str());
        if (allowsNoNewFile(error) || error == ERROR_SHARING_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED)
            return refused(error);
        return notWritten(error);
    }
    return {};
}

// A device has no contents to keep, so the pieces are written in order with no seek, cut, flush or
// copy.
SafeWriteResult writeDevice(Handle device, Pieces pieces) {
    const DWORD error = writePieces(device.get(), pieces);
    if (error != 0) return notWritten(error);
    const DWORD closed = device.close();
    if (closed != 0) return notWritten(closed);
    return {};
}

}  // namespace

// Opening the path follows links, and the handle then tells the real name. A path where nothing is
// found comes back unchanged with error 0; other open failures return an empty string with error
// set.
std::string finalTarget(std::string_view path, int& error) {
    error = 0;
    const std::wstring name = win32::wide(path);
    // Access 0 asks only for information about the file, and the backup flag lets a folder be
    // opened too.
    const Handle file(::CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
    if (!file.valid()) {
        const DWORD failure = ::GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return std::string(path);
        error = static_cast<int>(failure);
        return {};
    }
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
    // On success the length excludes the closing null; when the buffer is too small it is the size
    // needed, null included. So 259 fits the first buffer of 260, while 300 means a second call
    // with 301.
    if (length >= final.size()) {
        final.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
    }
    if (length == 0 || length >= final.size()) return std::string(path);
    final.resize(length);
    // The UNC form is tested first because it also begins with the shorter prefix:
    // "\\?\UNC\server\share\a" becomes "\\server\share\a", and "\\?\C:\a" becomes "C:\a".
    if (final.starts_with(L"\\\\?\\UNC\\")) final = L"\\\\" + final.substr(8);
    else if (final.starts_with(L"\\\\?\\")) final = final.substr(4);
    return win32::narrow(final);
}

SafeWriteResult writeFileSafely(std::string_view path, Pieces pieces, DeviceTargets devices) {
    const std::string name(path);
    if (name.empty()) return refused(ERROR_INVALID_NAME);
    const std::wstring wideName = win32::wide(name);
    Handle existing(::CreateFileW(wideName.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!existing.valid()) {
        // Saved before GetFileAttributesW, which may replace the last error. The attributes are
        // asked for because opening a folder for writing can fail with an error that does not say
        // it is a folder.
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(wideName.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return refusedNotAFile("it is a folder, not a file", ERROR_DIRECTORY);
        // Only a missing file leads to a new one. A missing parent folder gives
        // ERROR_PATH_NOT_FOUND and is refused, so no folders are made here.
        if (error != ERROR_FILE_NOT_FOUND) return refused(error);
        return writeBeside(name, false, pieces);
    }
    const DWORD type = ::GetFileType(existing.get());
    if (type == FILE_TYPE_CHAR) {
        if (devices == DeviceTargets::WriteCharacterDevices) return writeDevice(std::move(existing), pieces);
        return refusedNotAFile("it is a device, not a file");
    }
    if (type == FILE_TYPE_PIPE) return refusedNotAFile("it is a pipe, not a file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(existing.get(), &info)) return refused(lastErrorOr(ERROR_WRITE_FAULT));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return refusedNotAFile("it is a folder, not a file", ERROR_DIRECTORY);
    // Joins the two 32-bit halves: high 1 and low 0 make 4 GiB.
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Putting a new file at this name would detach it from the others, which would keep the older
    // contents; writing through the handle changes what all of them show.
    if (info.nNumberOfLinks > 1) return writeInPlace(std::move(existing), size, pieces, &name);

    int error = 0;
    // The link is resolved first so that the file it leads to is replaced and the link itself
    // stays.
    const std::string target = finalTarget(name, error);
    if (error != 0) return refused(static_cast<DWORD>(error));
    SafeWriteResult beside = writeBeside(target, true, pieces);
    // Only these errors say that a new file cannot be made or put there while the open file may
    // still be writable. Other results, success and a full disk among them, are returned as they
    // are.
    const bool besideImpossible =
        beside.outcome == SafeWriteOutcome::Refused &&
        (allowsNoNewFile(static_cast<DWORD>(beside.error)) || beside.error == ERROR_SHARING_VIOLATION ||
         beside.error == ERROR_UNABLE_TO_REMOVE_REPLACED);
    if (!besideImpossible) return beside;
    // Uses the handle opened at the start, so the fallback does not depend on opening the file
    // again.
    return writeInPlace(std::move(existing), size, pieces);
}

SafeWriteResult writeFileSafely(std::string_view path, std::span<const std::uint8_t> bytes, DeviceTargets devices) {
    // The one-piece list points at the parameter itself, which lives until the call returns.
    return writeFileSafely(path, Pieces(&bytes, 1), devices);
}

int removeStaleTemporaryFiles(std::string_view folder, std::string_view target, int minimumAgeSeconds) {
    const std::string prefix = temporaryPrefix(target);
    // The name recovered from each file is wrapped in dots and compared with the whole prefix for
    // target, so temporaries of other targets in the folder stay.
    return removeStaleTemporaries(
        folder, [&prefix](std::string_view named) { return '.' + std::string(named) + '.' == prefix; }, minimumAgeSeconds);
}

int removeStaleTemporaries(std::string_view folder, const std::function<bool(std::string_view target)>& isTarget,
                           int minimumAgeSeconds) {
    const std::string where = folder.empty() ? std::string(".") : std::string(folder);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(win32::wide(joined(where, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FILETIME nowTime{};
    ::GetSystemTimeAsFileTime(&nowTime);
    // FILETIME counts units of 100 nanoseconds in two halves; joined, they can be compared and
    // subtracted.
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    const std::uint64_t now = ticks(nowTime);
    // One second is 10,000,000 units, so 60 seconds become 600,000,000. A negative age counts as 0
    // and does not wrap to a huge unsigned value.
    const std::uint64_t minimumAge = static_cast<std::uint64_t>(minimumAgeSeconds > 0 ? minimumAgeSeconds : 0) * 10000000u;
    int removed = 0;
    do {
        // Folders and links are passed over; continue in this loop still runs FindNextFileW, so
        // the search moves on.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        const std::string name = win32::narrow(found.cFileName);
        const std::string_view target = temporaryTargetOf(name);
        if (target.empty() || !isTarget(target)) continue;
        const std::uint64_t changed = ticks(found.ftLastWriteTime);
        // A file dated in the future is kept; without the first test the unsigned subtraction
        // would wrap and make it look very old.
        if (now < changed || now - changed < minimumAge) continue;
        // A write that is still running holds its file unshared, so that it cannot be removed.
        if (::DeleteFileW(win32::wide(joined(where, name)).c_str())) ++removed;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return removed;
}

}  // namespace pelk::files
