#pragma once
// The files last transmitted or saved, most recent first, as the foot of the Transmit File menu
// lists them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelk {

inline constexpr std::size_t kRecentFilesKept = 8;
// The longest path kept, its NUL included; a longer one is not listed.
inline constexpr std::size_t kRecentPathCapacity = 4096;

struct RecentFiles {
    std::vector<std::string> paths;  // at most kRecentFilesKept, no path twice
};

// Puts path first, taking it out of where it stood; the oldest beyond kRecentFilesKept goes.
// An empty path, or one too long to keep, leaves the list as it was.
void rememberRecentFile(RecentFiles& recent, std::string_view path);
// Takes the entry at index out; an index past the end changes nothing.
void forgetRecentFile(RecentFiles& recent, std::size_t index);
// The menu text of each entry: "&1 " and the path, with its '&' doubled and, when longer than
// kRecentMenuWidth, its start cut to "..." so that the file's own name stays.
inline constexpr std::size_t kRecentMenuWidth = 60;
std::vector<std::string> recentMenuTexts(const RecentFiles& recent);

}  // namespace pelk
