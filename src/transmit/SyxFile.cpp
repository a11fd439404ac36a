#include "transmit/SyxFile.h"

#include "app/App.h"

#include "files/ReadOnlyFile.h"

#include <algorithm>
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

std::string notAFile(files::FileKind kind) {
    switch (kind) {
    case files::FileKind::Folder: return "it is a folder, not a file";
    case files::FileKind::Pipe: return "it is a pipe (FIFO), not a file";
    case files::FileKind::Socket: return "it is a socket, not a file";
    case files::FileKind::Device: return "it is a device, not a file";
    default: return "it is not a file";
    }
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
    files::ReadOnlyFile file(path);
    if (!file.opened()) {
        refuseFile(app, owner, path, "it could not be opened (" + file.reason() + ")");
        return false;
    }
    files::FileKind kind = files::FileKind::Other;
    std::uint64_t fileSize = 0;
    if (!file.describe(kind, fileSize)) {
        refuseFile(app, owner, path, "its size could not be found (" + file.reason() + ")");
        return false;
    }
    if (kind != files::FileKind::Regular) {
        refuseFile(app, owner, path, notAFile(kind));
        return false;
    }
    if (fileSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        refuseFile(app, owner, path, "it is larger than the 2 GB a file may hold here");
        return false;
    }
    const auto size = static_cast<std::int32_t>(fileSize);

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
        const std::size_t read = file.readUpTo(std::span(block.get(), static_cast<std::size_t>(size)));
        if (read != static_cast<std::size_t>(size)) {
            const std::string why = file.failed() ? file.reason() : "the file ended early";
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
