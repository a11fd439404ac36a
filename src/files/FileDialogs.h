#pragma once
// What the open and the save dialog share: their buffers, the record they are shown with, and
// the folder both start in.

#include "core/WindowSystem.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace pelk::files {

inline constexpr std::size_t kPathCapacity = 260;
inline constexpr std::size_t kFileNameCapacity = 512;
inline constexpr std::size_t kCustomFilterCapacity = 40;
inline constexpr std::string_view kAllFilesFilter = "All Files|*.*|";
// The save dialog's list: All Files, then the Standard MIDI File a capture may be saved as.
inline constexpr std::string_view kSaveFilters = "All Files|*.*|Standard MIDI File (*.mid)|*.mid|";
inline constexpr std::string_view kSysExCustomFilter = "SysEx Files|*.syx|";
inline constexpr const char* kSysExExtension = "syx";

// A NUL-terminated folder ending in a separator.
using FolderPath = std::array<char, kPathCapacity>;
using CustomFilterBuffer = std::array<char, kCustomFilterCapacity>;

// The custom filter as it is before its first use: "SysEx Files|*.syx|".
constexpr CustomFilterBuffer initialCustomFilter() {
    CustomFilterBuffer buffer{};
    for (std::size_t i = 0; i < kSysExCustomFilter.size(); ++i) buffer[i] = kSysExCustomFilter[i];
    return buffer;
}

// The buffers of one file dialog, kept for the whole run.
struct FileDialogBuffers {
    std::array<char, kFileNameCapacity> fileName{};
    CustomFilterBuffer customFilter = initialCustomFilter();
};

// The list of filters a dialog offers, built by fillFileDialogRecord.
using FilterList = std::array<char, kSaveFilters.size() + 1>;

// Turns every separator in text, up to and including its terminating NUL, into NUL.
void separatorsToNulls(char* text, char separator);
// Fills the shared parts of a file dialog's record: the filters (the "All Files" filter unless
// others are given, built in filterList), the custom filter, filter index 2, an emptied file
// name, folder as the initial folder, no title and the extension "syx".
void fillFileDialogRecord(OpenFileName& record, WindowHandle owner, FilterList& filterList,
                          FileDialogBuffers& buffers, const FolderPath& folder,
                          std::string_view filters = kAllFilesFilter);
// The chosen path as the dialog left it in record.file.
std::string_view chosenPath(const OpenFileName& record);
// Sets folder to the folder of the chosen file, separator included; a folder too long for it
// leaves it as it was.
void rememberChosenFolder(FolderPath& folder, const OpenFileName& record);

}  // namespace pelk::files
