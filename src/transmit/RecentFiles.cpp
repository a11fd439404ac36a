/*
 * Keeps a short list of paths, newest first and without duplicates, and turns it into numbered
 * menu texts. The functions work on the caller's RecentFiles and hold no state, so an entry's
 * position in the list is both its menu number less one and the index forgetRecentFile takes.
 */
#include "transmit/RecentFiles.h"

#include <algorithm>

namespace pelk {

namespace {

std::string shortened(std::string_view path) {
    if (path.size() <= kRecentMenuWidth) return std::string(path);
    constexpr std::string_view kCut = "...";
    // Keeps the last 57 characters, which with the dots make 60; dropping a cut folder name can
    // only shorten that.
    std::string_view kept = path.substr(path.size() - (kRecentMenuWidth - kCut.size()));
    // Start at a folder's edge where one is near, so that no name is shown cut.
    if (const std::size_t separator = kept.find('/'); separator != std::string_view::npos && separator + 1 < kept.size())
        kept.remove_prefix(separator);
    return std::string(kCut) + std::string(kept);
}

}  // namespace

void rememberRecentFile(RecentFiles& recent, std::string_view path) {
    // The capacity counts a NUL, so the longest path accepted has 4095 characters.
    if (path.empty() || path.size() >= kRecentPathCapacity || path.find('\0') != std::string_view::npos) return;
    std::erase(recent.paths, path);
    recent.paths.insert(recent.paths.begin(), std::string(path));
    if (recent.paths.size() > kRecentFilesKept) recent.paths.resize(kRecentFilesKept);
}

void forgetRecentFile(RecentFiles& recent, std::size_t index) {
    if (index >= recent.paths.size()) return;
    recent.paths.erase(recent.paths.begin() + static_cast<std::ptrdiff_t>(index));
}

std::vector<std::string> recentMenuTexts(const RecentFiles& recent) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < recent.paths.size() && i < kRecentFilesKept; ++i) {
        std::string text = "&" + std::to_string(i + 1) + ' ';
        for (const char c : shortened(recent.paths[i])) {
            // Doubled after shortening, so a text can exceed the menu width.
            if (c == '&') text += '&';
            text += c;
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace pelk
