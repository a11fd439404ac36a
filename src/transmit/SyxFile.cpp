/*
 * Gets a file from disk into the LoadedFile that the transmission sends from. chooseFileToOpen()
 * only yields a path, readFileBytes() turns a path into bytes, and loadFileAtPath() checks the
 * first byte and moves the block into the transmit state. A Standard MIDI File is replaced on the
 * way by its SysEx events joined together, so later steps see one kind of data. Each failure shows
 * its own message box where it is found, so callers only pass the result on.
 */
#include "transmit/SyxFile.h"

#include "files/FileDialogs.h"
#include "files/ReadOnlyFile.h"
#include "files/SaveName.h"
#include "files/StandardMidiFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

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

// The reason is placed between a colon and a full stop, so it should be a clause without its own
// capital or stop.
void refuseFile(WindowSystem& windows, WindowHandle owner, std::string_view path, std::string_view why) {
    std::string text = "The file \"";
    text += path;
    text += "\" was not loaded: ";
    text += why;
    text += '.';
    windows.messageBox(owner, text, "File Error", MB_OK | MB_ICONERROR);
}

}  // namespace

// Assigning an empty LoadedFile frees the block and clears the pointer and size together.
// bytesSent is not part of it and keeps its value.
void releaseLoadedFile(TransmitState& state) { state.loadedFile = LoadedFile{}; }

std::optional<std::string> chooseFileToOpen(const Transmit& transmit, WindowHandle owner) {
    files::FilterList filterList{};
    OpenFileName record;
    files::fillFileDialogRecord(record, owner, filterList, transmit.state.openDialog, transmit.folder);
    // The record keeps a bare pointer into this string, so the string must live until the dialog
    // has returned.
    const std::string start =
        files::initialFolder(transmit.folder, transmit.places.defaultFolder, transmit.places.home);
    record.initialDir = start.c_str();
    record.title = "Transmit SysEx File";
    record.flags = kOpenFlags;
    if (!transmit.ports.windows.getOpenFileName(record)) return std::nullopt;
    files::rememberChosenFolder(transmit.folder, record);
    return std::string(files::chosenPath(record));
}

std::optional<FileBytes> readFileBytes(const Ports& ports, WindowHandle owner, const std::string& path) {
    WindowSystem& windows = ports.windows;
    // Opened without waiting, so that a pipe with no writer cannot hold the program up.
    files::ReadOnlyFile file(path);
    if (!file.opened()) {
        refuseFile(windows, owner, path, "it could not be opened (" + file.reason() + ")");
        return std::nullopt;
    }
    files::FileKind kind = files::FileKind::Other;
    std::uint64_t fileSize = 0;
    if (!file.describe(kind, fileSize)) {
        refuseFile(windows, owner, path, "its size could not be found (" + file.reason() + ")");
        return std::nullopt;
    }
    // The kind is checked before the size, because a size means little for a folder, pipe or
    // device.
    if (kind != files::FileKind::Regular) {
        refuseFile(windows, owner, path, notAFile(kind));
        return std::nullopt;
    }
    // Sizes are held as signed 32-bit values from here on, so the limit is 2147483647 bytes and
    // the cast below cannot overflow.
    if (fileSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        refuseFile(windows, owner, path, "it is larger than the 2 GB a file may hold here");
        return std::nullopt;
    }
    const auto size = static_cast<std::int32_t>(fileSize);

    FileBytes contents;
    // An empty file is not an error here: it gives a null block and size 0, and loadFileAtPath()
    // turns it down.
    if (size > 0) {
        // The memory port may refuse a size before the allocation is tried; both cases give the
        // same box.
        if (!ports.memory.admit(static_cast<std::size_t>(size))) {
            windows.messageBox(owner, "Could not allocate memory", "Memory Error", MB_OK | MB_ICONERROR);
            return std::nullopt;
        }
        try {
            // The block starts uninitialised, so a short read must be refused, or leftover memory
            // would be sent as part of the file.
            contents.block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            windows.messageBox(owner, "Could not allocate memory", "Memory Error", MB_OK | MB_ICONERROR);
            return std::nullopt;
        }
        const std::size_t read = file.readUpTo(std::span(contents.block.get(), static_cast<std::size_t>(size)));
        if (read != static_cast<std::size_t>(size)) {
            const std::string why = file.failed() ? file.reason() : "the file ended early";
            refuseFile(windows, owner, path,
                       "only " + std::to_string(read) + " of its " + std::to_string(size) +
                           " bytes could be read (" + why + ")");
            return std::nullopt;
        }
    }
    contents.size = size;
    const std::span<const std::uint8_t> bytes = contents.bytes();
    // Either sign is enough. A file with a MIDI extension but other contents is therefore still
    // parsed and refused with the parser's reason, and a MIDI file under another name is still
    // recognised.
    if (!files::hasMidiFileExtension(path) && !files::startsLikeMidiFile(bytes)) return contents;

    try {
        std::string error;
        const std::optional<files::MidiFileContents> midiFile = files::readStandardMidiFile(bytes, error);
        if (!midiFile) {
            refuseFile(windows, owner, path, "it is not a whole Standard MIDI File (" + error + ")");
            return std::nullopt;
        }
        const std::vector<std::uint8_t> joined = files::joinedSysEx(*midiFile);
        if (joined.empty()) {
            refuseFile(windows, owner, path, "the Standard MIDI File holds no SysEx events");
            return std::nullopt;
        }
        // The events go into a new block, and the raw file in contents is freed on return.
        FileBytes events;
        events.block = std::make_unique_for_overwrite<std::uint8_t[]>(joined.size());
        std::copy(joined.begin(), joined.end(), events.block.get());
        events.size = static_cast<std::int32_t>(joined.size());
        events.midiFile = true;
        events.ignoredEvents = midiFile->ignoredEvents;
        return events;
    } catch (const std::bad_alloc&) {
        // Covers the parsed file and the joined copy as well as the new block, since each of them
        // can run out of memory.
        windows.messageBox(owner, "Could not allocate memory", "Memory Error", MB_OK | MB_ICONERROR);
        return std::nullopt;
    }
}

bool loadFileAtPath(const Transmit& transmit, WindowHandle owner, const std::string& path) {
    // Released before reading, so that the old file and the new one are not in memory together and
    // a failure leaves nothing held.
    releaseLoadedFile(transmit.state);
    std::optional<FileBytes> contents = readFileBytes(transmit.ports, owner, path);
    if (!contents) return false;
    // The size is tested first because an empty file has no block to look into. Only the first
    // byte is checked; the rest is taken as it is.
    if (contents->size == 0 || contents->block[0] != kSysExStatus) {
        transmit.ports.windows.messageBox(owner, "Not a Raw System Exclusive File", "File Type Error",
                                          MB_OK | MB_ICONERROR);
        return false;
    }
    LoadedFile& loaded = transmit.state.loadedFile;
    // data is taken from the block after the move, so that it points into what the state now owns.
    loaded.block = std::move(contents->block);
    loaded.data = loaded.block.get();
    loaded.size = contents->size;
    return true;
}

bool loadSyxFile(const Transmit& transmit, WindowHandle owner) {
    // Released before the dialog, so that a cancelled choice also leaves nothing loaded.
    releaseLoadedFile(transmit.state);
    const std::optional<std::string> path = chooseFileToOpen(transmit, owner);
    return path && loadFileAtPath(transmit, owner, *path);
}

}  // namespace pelk
