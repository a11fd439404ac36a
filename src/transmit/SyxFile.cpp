#include "transmit/SyxFile.h"

#include "files/FileDialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace pelk {

namespace {

constexpr std::uint32_t kOpenFlags =
    OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_SHAREAWARE;
constexpr std::uint8_t kSysExStatus = 0xF0;

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Reads until bytes is full or the file ends; how many bytes came, with error set when reading failed.
std::size_t readUpTo(int fd, std::span<std::uint8_t> bytes, int& error) {
    std::size_t done = 0;
    error = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = errno;
            return done;
        }
        if (count == 0) return done;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::string notAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a pipe (FIFO), not a file";
    if (S_ISSOCK(mode)) return "it is a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    return "it is not a file";
}

std::string reasonFor(int error) {
    if (error == 0) return "the system gave no reason";
    return std::strerror(error);
}

void refuseFile(WindowSystem& windows, WindowHandle owner, std::string_view path, std::string_view why) {
    std::string text = "The file \"";
    text += path;
    text += "\" was not loaded: ";
    text += why;
    text += '.';
    windows.messageBox(owner, text, "File Error", MB_OK | MB_ICONERROR);
}

}  // namespace

void releaseLoadedFile(TransmitState& state) { state.loadedFile = LoadedFile{}; }

bool loadSyxFile(const Transmit& transmit, WindowHandle owner) {
    WindowSystem& windows = transmit.ports.windows;
    releaseLoadedFile(transmit.state);
    files::FilterList filterList{};
    OpenFileName record;
    files::fillFileDialogRecord(record, owner, filterList, transmit.state.openDialog, transmit.folder);
    record.flags = kOpenFlags;
    if (!windows.getOpenFileName(record)) return false;
    files::rememberChosenFolder(transmit.folder, record);

    const std::string path(files::chosenPath(record));
    // Opened without waiting, so that a pipe with no writer cannot hold the program up.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        refuseFile(windows, owner, path, "it could not be opened (" + reasonFor(errno) + ")");
        return false;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        refuseFile(windows, owner, path, "its size could not be found (" + reasonFor(errno) + ")");
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        refuseFile(windows, owner, path, notAFile(info.st_mode));
        return false;
    }
    if (info.st_size > static_cast<off_t>(std::numeric_limits<std::int32_t>::max())) {
        refuseFile(windows, owner, path, "it is larger than the 2 GB a file may hold here");
        return false;
    }
    const auto size = static_cast<std::int32_t>(info.st_size);

    std::unique_ptr<std::uint8_t[]> block;
    if (size > 0) {
        if (!transmit.ports.memory.admit(static_cast<std::size_t>(size))) {
            windows.messageBox(owner, "Could not allocate memory", "Memory Error", MB_OK | MB_ICONERROR);
            return false;
        }
        try {
            block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            windows.messageBox(owner, "Could not allocate memory", "Memory Error", MB_OK | MB_ICONERROR);
            return false;
        }
        int error = 0;
        const std::size_t read = readUpTo(file.get(), std::span(block.get(), static_cast<std::size_t>(size)), error);
        if (read != static_cast<std::size_t>(size)) {
            const std::string why = error != 0 ? reasonFor(error) : "the file ended early";
            refuseFile(windows, owner, path,
                       "only " + std::to_string(read) + " of its " + std::to_string(size) +
                           " bytes could be read (" + why + ")");
            return false;
        }
    }
    if (size == 0 || block[0] != kSysExStatus) {
        windows.messageBox(owner, "Not a Raw System Exclusive File", "File Type Error",
                           MB_OK | MB_ICONERROR);
        return false;
    }
    LoadedFile& loaded = transmit.state.loadedFile;
    loaded.block = std::move(block);
    loaded.data = loaded.block.get();
    loaded.size = size;
    return true;
}

}  // namespace pelk
