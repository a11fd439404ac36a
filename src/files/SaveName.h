#pragma once
// The names and folders the file dialogs propose: a dump's name with its date, and the default
// folder made on first use.

#include "files/FileDialogs.h"

#include <functional>
#include <string>
#include <string_view>

namespace pelk::files {

struct LocalDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

// Today's date on the local clock.
LocalDate localToday();

// Where the file dialogs start and the clock that dates a proposed name; tests set their own.
struct DialogPlaces {
    FolderPath defaultFolder{};  // the folder of a first run, made on first use
    std::string home;            // where a dialog starts when that folder cannot be made
    std::function<LocalDate()> today = localToday;
};
// "<what> YYYY-MM-DD.syx", where what is the request's name, or "Capture" when empty; every
// character a file name cannot hold becomes '-'.
std::string proposedDumpName(std::string_view what, const LocalDate& date);
// name when nothing stands at it in folder, otherwise the first free one of "<stem> 2<ext>",
// "<stem> 3<ext>"..., so that a proposed name never replaces a file.
std::string unusedName(std::string_view folder, std::string_view name);
// The folder a file dialog starts in: folder itself, except that the default folder is made
// when it is missing, and home is used when it cannot be made.
std::string initialFolder(const FolderPath& folder, const FolderPath& defaultFolder, std::string_view home);

}  // namespace pelk::files
