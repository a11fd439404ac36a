// The folder dumps are saved to at first: "SysEx Files" in the home folder, written with the
// home's own separator.

#include <gtest/gtest.h>

#include <string>

#include "app/Settings.h"

namespace pelk {
namespace {

TEST(AppDefaultFolder, SysExFilesInTheHomeWithTheHomesOwnSeparator) {
    const struct {
        const char* home;
        const char* folder;
    } cases[] = {
        {"/home/ann", "/home/ann/SysEx Files/"},
        {"/home/ann/", "/home/ann/SysEx Files/"},
        {"C:\\users\\ann\\Documents", "C:\\users\\ann\\Documents\\SysEx Files\\"},
        {"C:\\users\\ann\\Documents\\", "C:\\users\\ann\\Documents\\SysEx Files\\"},
        {"", "/SysEx Files/"},
    };
    for (const auto& entry : cases) {
        const files::FolderPath path = defaultReadWritePath(entry.home);
        EXPECT_EQ(std::string(path.data()), entry.folder) << entry.home;
    }
    // A home too long for the folder's room starts at the root.
    EXPECT_EQ(std::string(defaultReadWritePath(std::string(kPathCapacity, 'a')).data()), "/SysEx Files/");
}

}  // namespace
}  // namespace pelk
