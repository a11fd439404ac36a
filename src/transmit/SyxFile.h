#pragma once
// Raw .syx files: loading one into the LoadedFile, and what the open and save dialogs share.

#include "core/Messages.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelk {

struct App;
struct OpenFileName;

struct LoadedFile {
    std::unique_ptr<std::uint8_t[]> block;
    std::uint8_t* data = nullptr;  // set exactly while a file is held
    std::int32_t size = 0;
};

inline constexpr std::size_t kFileNameCapacity = 512;
inline constexpr std::size_t kCustomFilterCapacity = 40;
inline constexpr std::string_view kAllFilesFilter = "All Files|*.*|";
// The save dialog's list: All Files, then the Standard MIDI File a capture may be saved as.
inline constexpr std::string_view kSaveFilters = "All Files|*.*|Standard MIDI File (*.mid)|*.mid|";
inline constexpr std::string_view kSysExCustomFilter = "SysEx Files|*.syx|";
inline constexpr const char* kSysExExtension = "SYX";

using CustomFilterBuffer = std::array<char, kCustomFilterCapacity>;

// The custom filter as it is before its first use: "SysEx Files|*.syx|".
constexpr CustomFilterBuffer initialCustomFilter() {
    CustomFilterBuffer buffer{};
    for (std::size_t i = 0; i < kSysExCustomFilter.size(); ++i) buffer[i] = kSysExCustomFilter[i];
    return buffer;
}

// The buffers of the open and the save dialog, each kept for the whole run.
struct FileDialogBuffers {
    std::array<char, kFileNameCapacity> openFileName{};
    CustomFilterBuffer openCustomFilter = initialCustomFilter();
    std::array<char, kFileNameCapacity> saveFileName{};
    CustomFilterBuffer saveCustomFilter = initialCustomFilter();
};

// What a file holds for sending: its bytes, or for a Standard MIDI File its SysEx events back to back.
struct FileBytes {
    std::unique_ptr<std::uint8_t[]> block;
    std::int32_t size = 0;
    bool midiFile = false;
    std::size_t ignoredEvents = 0;  // the MIDI file's other events
    std::span<const std::uint8_t> bytes() const { return {block.get(), static_cast<std::size_t>(size)}; }
};

// Shows the open dialog and loads the chosen file; true only when a file starting with 0xF0 is
// now held. Any file held before the call has been released, whatever the outcome.
bool loadSyxFile(App& app, WindowHandle owner);
// Shows the open dialog; the chosen path, its folder remembered for the next dialog, or nothing
// when it was cancelled.
std::optional<std::string> chooseFileToOpen(App& app, WindowHandle owner);
// Reads the whole file at path (a Standard MIDI File, by its name or its first bytes, as its SysEx
// events); nothing, after a box that says why, when it cannot be read or is not a whole MIDI file.
std::optional<FileBytes> readFileBytes(App& app, WindowHandle owner, const std::string& path);
// Loads the file at path as loadSyxFile loads the chosen one; the file held before is released.
bool loadFileAtPath(App& app, WindowHandle owner, const std::string& path);
// Releases the LoadedFile when one is held.
void releaseLoadedFile(App& app);
// Turns every separator in text, up to and including its terminating NUL, into NUL.
void separatorsToNulls(char* text, char separator);
// Fills the shared parts of a file dialog's record: the filters (the "All Files" filter unless
// others are given, built in filterList), the custom filter, filter index 2, an emptied file
// name, readWritePath as the initial folder, no title and the extension "SYX".
void fillFileDialogRecord(App& app, OpenFileName& record, WindowHandle owner, std::span<char> filterList,
                          CustomFilterBuffer& customFilter, std::span<char> fileName,
                          std::string_view filters = kAllFilesFilter);
// The chosen path as the dialog left it in record.file.
std::string_view chosenPath(const OpenFileName& record);
// Sets readWritePath to the folder of the chosen file, separator included; a folder too long for
// it leaves it as it was.
void rememberChosenFolder(App& app, const OpenFileName& record);

}  // namespace pelk
