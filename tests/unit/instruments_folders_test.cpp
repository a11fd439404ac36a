// Where the shells look for instrument descriptions: the XDG data folders, the first first, and
// %APPDATA% on Windows, for a table of environments.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/desktop/InstrumentFolders.h"

namespace pelk {
namespace {

using Variables = std::map<std::string, std::string>;

desktop::Environment environment(const Variables& variables) {
    return [&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}

TEST(InstrumentFolders, TheXdgDataFoldersInTheirOrder) {
    struct Case {
        Variables variables;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {{{"HOME", "/home/ann"}},
         {"/home/ann/.local/share/pelk/instruments", "/usr/local/share/pelk/instruments", "/usr/share/pelk/instruments"}},
        {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data/ann"}, {"XDG_DATA_DIRS", "/opt/share:/usr/share/"}},
         {"/data/ann/pelk/instruments", "/opt/share/pelk/instruments", "/usr/share/pelk/instruments"}},
        // A relative XDG_DATA_HOME or entry is left out; an empty XDG_DATA_DIRS is the default.
        {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "data"}, {"XDG_DATA_DIRS", "share::/usr/share"}},
         {"/home/ann/.local/share/pelk/instruments", "/usr/share/pelk/instruments"}},
        {{{"HOME", "/home/ann"}, {"XDG_DATA_DIRS", ""}},
         {"/home/ann/.local/share/pelk/instruments", "/usr/local/share/pelk/instruments", "/usr/share/pelk/instruments"}},
        {{{"XDG_DATA_DIRS", "/usr/share"}}, {"/usr/share/pelk/instruments"}},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop::xdgInstrumentFolders(environment(c.variables)), c.folders);
}

TEST(InstrumentFolders, TheApplicationDataFolderOnWindows) {
    const Variables set{{"APPDATA", "C:\\Users\\ann\\AppData\\Roaming"}};
    EXPECT_EQ(desktop::windowsInstrumentFolders(environment(set)),
              std::vector<std::string>{"C:\\Users\\ann\\AppData\\Roaming\\Pelk\\instruments"});
    EXPECT_TRUE(desktop::windowsInstrumentFolders(environment({})).empty());
}

}  // namespace
}  // namespace pelk
