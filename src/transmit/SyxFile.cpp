#include "transmit/SyxFile.h"

#include "app/App.h"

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
constexpr unsigned kSysExFilterIndex = 2;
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

void refuseFile(App& app, WindowHandle owner, std::string_view path, std::string_view why) {
    std::string text = "The file \"";
    text += path;
    text += "\" was not loaded: ";
    text += why;
    text += '.';
    app.windows.messageBox(owner, text, "File Error", MB_OK | MB_ICONERROR);
}

}  // namespace

void separatorsToNulls(char* text, char separator) {
    if (text == nullptr) return;
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i <= length; ++i)
        if (text[i] == separator) text[i] = '\0';
}

void fillFileDialogRecord(App& app, OpenFileName& record, WindowHandle owner, std::span<char> filterList,
                          CustomFilterBuffer& customFilter, std::span<char> fileName) {
    std::fill(filterList.begin(), filterList.end(), '\0');
    std::copy_n(kAllFilesFilter.begin(), std::min(kAllFilesFilter.size(), filterList.size() - 1),
                filterList.begin());
    separatorsToNulls(filterList.data(), '|');
    customFilter.back() = '\0';
    separatorsToNulls(customFilter.data(), '|');
    fileName.front() = '\0';

    record = OpenFileName{};
    record.owner = owner;
    record.filter = filterList.data();
    record.customFilter = customFilter.data();
    record.customFilterCapacity = customFilter.size();
    record.filterIndex = kSysExFilterIndex;
    record.file = fileName.data();
    record.fileCapacity = fileName.size();
    record.initialDir = app.state.settings.readWritePath.data();
    record.title = nullptr;
    record.defaultExtension = kSysExExtension;
}

std::string_view chosenPath(const OpenFileName& record) {
    if (record.file == nullptr || record.fileCapacity == 0) return {};
    const char* end = std::find(record.file, record.file + record.fileCapacity, '\0');
    return std::string_view(record.file, static_cast<std::size_t>(end - record.file));
}

void rememberChosenFolder(App& app, const OpenFileName& record) {
    const std::string_view path = chosenPath(record);
    std::size_t folderLength = record.fileOffset;
    if (folderLength == 0 || folderLength > path.size()) {
        const std::size_t separator = path.find_last_of("/\\");
        folderLength = separator == std::string_view::npos ? 0 : separator + 1;
    }
    auto& folder = app.state.settings.readWritePath;
    if (folderLength >= folder.size()) return;
    std::fill(folder.begin(), folder.end(), '\0');
    std::copy_n(path.begin(), folderLength, folder.begin());
}

void releaseLoadedFile(App& app) { app.state.loadedFile = LoadedFile{}; }

bool loadSyxFile(App& app, WindowHandle owner) {
    releaseLoadedFile(app);
    FileDialogBuffers& buffers = app.state.fileDialogs;
    std::array<char, kAllFilesFilter.size() + 1> filterList{};
    OpenFileName record;
    fillFileDialogRecord(app, record, owner, filterList, buffers.openCustomFilter, buffers.openFileName);
    record.flags = kOpenFlags;
    if (!app.windows.getOpenFileName(record)) return false;
    rememberChosenFolder(app, record);

    const std::string path(chosenPath(record));
    // Opened without waiting, so that a pipe with no writer cannot hold the program up.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        refuseFile(app, owner, path, "it could not be opened (" + reasonFor(errno) + ")");
        return false;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        refuseFile(app, owner, path, "its size could not be found (" + reasonFor(errno) + ")");
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        refuseFile(app, owner, path, notAFile(info.st_mode));
        return false;
    }
    if (info.st_size > static_cast<off_t>(std::numeric_limits<std::int32_t>::max())) {
        refuseFile(app, owner, path, "it is larger than the 2 GB a file may hold here");
        return false;
    }
    const auto size = static_cast<std::int32_t>(info.st_size);

    std::unique_ptr<std::uint8_t[]> block;
    if (size > 0) {
        if (!app.memory.admit(static_cast<std::size_t>(size))) {
            app.windows.messageBox(owner, "Could not allocate memory", "Memory Error", MB_OK | MB_ICONERROR);
            return false;
        }
        try {
            block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            app.windows.messageBox(owner, "Could not allocate memory", "Memory Error", MB_OK | MB_ICONERROR);
            return false;
        }
        int error = 0;
        const std::size_t read = readUpTo(file.get(), std::span(block.get(), static_cast<std::size_t>(size)), error);
        if (read != static_cast<std::size_t>(size)) {
            const std::string why = error != 0 ? reasonFor(error) : "the file ended early";
            refuseFile(app, owner, path,
                       "only " + std::to_string(read) + " of its " + std::to_string(size) +
                           " bytes could be read (" + why + ")");
            return false;
        }
    }
    if (size == 0 || block[0] != kSysExStatus) {
        app.windows.messageBox(owner, "Not a Raw System Exclusive File", "File Type Error",
                               MB_OK | MB_ICONERROR);
        return false;
    }
    LoadedFile& loaded = app.state.loadedFile;
    loaded.block = std::move(block);
    loaded.data = loaded.block.get();
    loaded.size = size;
    return true;
}

}  // namespace pelk
