/*
 * Prepares the record a file dialog is shown with and reads the result back out of it.
 * fillFileDialogRecord points the record into buffers the caller owns, so these must outlive the
 * dialog; afterwards rememberChosenFolder uses chosenPath to keep the folder for the next one.
 */
#include "files/FileDialogs.h"

#include <algorithm>
#include <cstring>

namespace pelk::files {

namespace {

constexpr unsigned kSysExFilterIndex = 2;

}  // namespace

void separatorsToNulls(char* text, char separator) {
    if (text == nullptr) return;
    // The length is taken first, since each replacement would end the string early for strlen.
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i <= length; ++i)
        if (text[i] == separator) text[i] = '\0';
}

void fillFileDialogRecord(OpenFileName& record, WindowHandle owner, FilterList& filterList,
                          FileDialogBuffers& buffers, const FolderPath& folder, std::string_view filters) {
    std::fill(filterList.begin(), filterList.end(), '\0');
    // At least one zero stays behind the copied text, so "All Files|*.*|" ends in the two NULs
    // that close the list.
    std::copy_n(filters.begin(), std::min(filters.size(), filterList.size() - 1), filterList.begin());
    separatorsToNulls(filterList.data(), '|');
    CustomFilterBuffer& customFilter = buffers.customFilter;
    // The dialog writes into this buffer, so its end is forced before strlen runs over it.
    customFilter.back() = '\0';
    separatorsToNulls(customFilter.data(), '|');
    buffers.fileName.front() = '\0';

    record = OpenFileName{};
    record.owner = owner;
    record.filter = filterList.data();
    record.customFilter = customFilter.data();
    record.customFilterCapacity = customFilter.size();
    record.filterIndex = kSysExFilterIndex;
    record.file = buffers.fileName.data();
    record.fileCapacity = buffers.fileName.size();
    record.initialDir = folder.data();
    record.title = nullptr;
    record.defaultExtension = kSysExExtension;
}

std::string_view chosenPath(const OpenFileName& record) {
    if (record.file == nullptr || record.fileCapacity == 0) return {};
    const char* end = std::find(record.file, record.file + record.fileCapacity, '\0');
    return std::string_view(record.file, static_cast<std::size_t>(end - record.file));
}

void rememberChosenFolder(FolderPath& folder, const OpenFileName& record) {
    const std::string_view path = chosenPath(record);
    std::size_t folderLength = record.fileOffset;
    // Without a usable offset the last separator decides: "/a/b.syx" gives length 3, hence "/a/".
    if (folderLength == 0 || folderLength > path.size()) {
        const std::size_t separator = path.find_last_of("/\\");
        folderLength = separator == std::string_view::npos ? 0 : separator + 1;
    }
    // Equal length is too long as well, because the terminating NUL needs a place.
    if (folderLength >= folder.size()) return;
    std::fill(folder.begin(), folder.end(), '\0');
    std::copy_n(path.begin(), folderLength, folder.begin());
}

}  // namespace pelk::files
