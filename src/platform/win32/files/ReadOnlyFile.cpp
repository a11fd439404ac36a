/*
 * Opens one path for reading through the Win32 file calls and hands out its kind, its size and its
 * bytes. The constructor does the opening, and a failure there stores no handle, so opened() has
 * to be checked before describe or readUpTo. A failing call keeps the system's code in error_,
 * which reason() later turns into text.
 */
#include "files/ReadOnlyFile.h"

#include <windows.h>

#include "platform/win32/Text.h"

namespace pelk::files {

namespace {

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    // Backup semantics let the call open a folder too, so that describe can report it as one.
    // Sharing read, write and delete leaves other programs free to change or rename the file
    // meanwhile.
    const HANDLE file = ::CreateFileW(win32::wide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = ::GetLastError();
        failed_ = true;
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (opened()) ::CloseHandle(asHandle(handle_));
}

bool ReadOnlyFile::opened() const { return handle_ != -1; }

bool ReadOnlyFile::describe(FileKind& kind, std::uint64_t& size) {
    const HANDLE file = asHandle(handle_);
    size = 0;
    switch (::GetFileType(file)) {
    case FILE_TYPE_CHAR: kind = FileKind::Device; return true;
    case FILE_TYPE_PIPE: kind = FileKind::Pipe; return true;
    case FILE_TYPE_DISK: break;
    default: kind = FileKind::Other; return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        error_ = ::GetLastError();
        failed_ = true;
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = FileKind::Folder;
        return true;
    }
    kind = FileKind::Regular;
    size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

std::size_t ReadOnlyFile::readUpTo(std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    failed_ = false;
    error_ = 0;
    while (done < bytes.size()) {
        // ReadFile takes a 32-bit count, so a 3 GiB buffer is filled in pieces of at most 1 GiB.
        const std::size_t wanted = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        DWORD count = 0;
        if (!::ReadFile(asHandle(handle_), bytes.data() + done, static_cast<DWORD>(wanted), &count, nullptr)) {
            error_ = ::GetLastError();
            // A pipe whose writer has closed its end fails with ERROR_BROKEN_PIPE; that counts as
            // the end of the data.
            if (error_ == ERROR_HANDLE_EOF || error_ == ERROR_BROKEN_PIPE) {
                error_ = 0;
                return done;
            }
            failed_ = true;
            return done;
        }
        if (count == 0) return done;
        done += count;
    }
    return done;
}

std::string ReadOnlyFile::reason() const {
    if (error_ == 0) return "the system gave no reason";
    return win32::systemMessage(error_);
}

}  // namespace pelk::files
