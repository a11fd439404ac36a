#pragma once
// Where the shells look for a user's and the packages' instrument descriptions, the first first.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::desktop {

// A variable of the environment; nullptr when it is not set.
using Environment = std::function<const char*(const char* name)>;

// $XDG_DATA_HOME/pelk/instruments (~/.local/share/pelk/instruments when it is not set or not an
// absolute path), then pelk/instruments in each absolute entry of $XDG_DATA_DIRS
// (/usr/local/share and /usr/share when it is not set or empty).
inline std::vector<std::string> xdgInstrumentFolders(const Environment& environment) {
    const auto absolute = [](std::string_view path) { return !path.empty() && path.front() == '/'; };
    const auto under = [](std::string folder) {
        if (!folder.empty() && folder.back() != '/') folder += '/';
        return folder + "pelk/instruments";
    };
    std::vector<std::string> folders;
    const char* dataHome = environment("XDG_DATA_HOME");
    const char* home = environment("HOME");
    if (dataHome != nullptr && absolute(dataHome)) {
        folders.push_back(under(dataHome));
    } else if (home != nullptr && absolute(home)) {
        folders.push_back(under(std::string(home) + "/.local/share"));
    }
    const char* dataDirs = environment("XDG_DATA_DIRS");
    std::string_view dirs = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share/:/usr/share/";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view entry = dirs.substr(0, colon);
        if (absolute(entry)) folders.push_back(under(std::string(entry)));
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return folders;
}

// %APPDATA%\Pelk\instruments; none when APPDATA is not set.
inline std::vector<std::string> windowsInstrumentFolders(const Environment& environment) {
    const char* appData = environment("APPDATA");
    if (appData == nullptr || *appData == '\0') return {};
    std::string folder = appData;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return {folder + "Pelk\\instruments"};
}

}  // namespace pelk::desktop
