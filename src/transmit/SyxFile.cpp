#include "transmit/SyxFile.h"

#include "files/FileDialogs.h"
#include "files/ReadOnlyFile.h"
#include "files/SaveName.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace pelk {

namespace {

constexpr std::uint32_t kOpenFlags =
    OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_SHAREAWARE;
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
    const std::string start =
        files::initialFolder(transmit.folder, transmit.places.defaultFolder, transmit.places.home);
    record.initialDir = start.c_str();
    record.title = "Transmit SysEx File";
    record.flags = kOpenFlags;
    if (!windows.getOpenFileName(record)) return false;
    files::rememberChosenFolder(transmit.folder, record);

    const std::string path(files::chosenPath(record));
    // Opened without waiting, so that a pipe with no writer cannot hold the program up.
    files::ReadOnlyFile file(path);
    if (!file.opened()) {
        refuseFile(windows, owner, path, "it could not be opened (" + file.reason() + ")");
        return false;
    }
    files::FileKind kind = files::FileKind::Other;
    std::uint64_t fileSize = 0;
    if (!file.describe(kind, fileSize)) {
        refuseFile(windows, owner, path, "its size could not be found (" + file.reason() + ")");
        return false;
    }
    if (kind != files::FileKind::Regular) {
        refuseFile(windows, owner, path, notAFile(kind));
        return false;
    }
    if (fileSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        refuseFile(windows, owner, path, "it is larger than the 2 GB a file may hold here");
        return false;
    }
    const auto size = static_cast<std::int32_t>(fileSize);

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
        const std::size_t read = file.readUpTo(std::span(block.get(), static_cast<std::size_t>(size)));
        if (read != static_cast<std::size_t>(size)) {
            const std::string why = file.failed() ? file.reason() : "the file ended early";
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
