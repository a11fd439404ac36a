/*
 * Works out what a save dialog should suggest. proposedDumpName turns a request's name and a date
 * into a file name, and unusedName can then number that name until nothing in the folder bears it.
 * initialFolder picks the starting folder and touches the disk only for the default one.
 */
#include "files/SaveName.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace pelk::files {

namespace {

constexpr std::string_view kUnnamedDump = "Capture";
constexpr std::string_view kForbidden = "/\\:*?\"<>|";
// A folder with this many files of one proposed name gets that name again, and the dialog asks.
constexpr int kMostNumberedNames = 10000;

std::string twoDigits(int value) {
    std::string text = std::to_string(value);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

}  // namespace

LocalDate localToday() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return {};
    return {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday};
}

// Bytes from 0x80 up pass unchanged, so UTF-8 names survive; the cast keeps them from looking
// negative and hence below 0x20. "A/B" on day 5 of month 1 in 1970 gives "A-B 1970-01-05.syx".
std::string proposedDumpName(std::string_view what, const LocalDate& date) {
    std::string name(what.empty() ? kUnnamedDump : what);
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || kForbidden.find(c) != std::string_view::npos; },
        '-');
    name += ' ' + std::to_string(date.year) + '-' + twoDigits(date.month) + '-' + twoDigits(date.day) + ".syx";
    return name;
}

std::string unusedName(std::string_view folder, std::string_view name) {
    const std::filesystem::path where(folder.empty() ? std::string_view(".") : folder);
    const auto taken = [&where](const std::string& candidate) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(where / candidate, error);
        // Only a definite not_found counts as free. A dangling link is taken because links are not
        // followed, and so is a name whose status cannot be read.
        return status.type() != std::filesystem::file_type::not_found;
    };
    const std::string whole(name);
    if (!taken(whole)) return whole;
    const std::size_t dot = whole.rfind('.');
    // A leading dot starts no extension: ".syx" becomes ".syx 2", while "Capture.syx" becomes
    // "Capture 2.syx".
    const std::size_t split = dot == std::string::npos || dot == 0 ? whole.size() : dot;
    const std::string stem = whole.substr(0, split);
    const std::string extension = whole.substr(split);
    for (int count = 2; count < kMostNumberedNames; ++count) {
        std::string candidate = stem + ' ' + std::to_string(count) + extension;
        if (!taken(candidate)) return candidate;
    }
    return whole;
}

std::string initialFolder(const FolderPath& folder, const FolderPath& defaultFolder, std::string_view home) {
    const std::string chosen(folder.data());
    if (chosen != defaultFolder.data()) return chosen;
    std::error_code error;
    const std::filesystem::path path(chosen);
    if (std::filesystem::is_directory(path, error)) return chosen;
    // Makes the last folder of the path only, so a missing parent leads to home.
    std::filesystem::create_directory(path, error);
    if (!error && std::filesystem::is_directory(path, error)) return chosen;
    return std::string(home);
}

}  // namespace pelk::files
