// The list of recent files: order, limits and the menu texts made from it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transmit/RecentFiles.h"

namespace pelk {
namespace {

using Paths = std::vector<std::string>;

TEST(TransmitRecentFiles, TheNewestComesFirstAPathIsListedOnceAndTheNinthOldestGoes) {
    RecentFiles recent;
    for (int i = 1; i <= 9; ++i) rememberRecentFile(recent, "/d/" + std::to_string(i) + ".syx");
    ASSERT_EQ(recent.paths.size(), 8u);
    EXPECT_EQ(recent.paths.front(), "/d/9.syx");
    EXPECT_EQ(recent.paths.back(), "/d/2.syx") << "the oldest went";

    // A path already in the list moves to the front and its old place closes up, so the length
    // stays at 8.
    rememberRecentFile(recent, "/d/5.syx");
    EXPECT_EQ(recent.paths, (Paths{"/d/5.syx", "/d/9.syx", "/d/8.syx", "/d/7.syx", "/d/6.syx", "/d/4.syx",
                                   "/d/3.syx", "/d/2.syx"}));

    rememberRecentFile(recent, "");
    // A path of exactly the capacity is too long, so the longest one kept is a character shorter.
    rememberRecentFile(recent, std::string(kRecentPathCapacity, 'x'));
    // The explicit length keeps the NUL inside the string. Without it the path would end at "/d/a"
    // and be accepted.
    rememberRecentFile(recent, std::string("/d/a\0b", 6));
    EXPECT_EQ(recent.paths.size(), 8u);
    EXPECT_EQ(recent.paths.front(), "/d/5.syx") << "nothing unfit was kept";
}

TEST(TransmitRecentFiles, ForgettingTakesOneEntryOut) {
    RecentFiles recent{{"/a.syx", "/b.syx", "/c.syx"}};
    forgetRecentFile(recent, 1);
    EXPECT_EQ(recent.paths, (Paths{"/a.syx", "/c.syx"}));
    // Two entries are left, so index 2 is one past the end and is ignored.
    forgetRecentFile(recent, 2);
    EXPECT_EQ(recent.paths, (Paths{"/a.syx", "/c.syx"}));
}

// Menus read a single ampersand as the mark of the access key, so those in a path are doubled. A
// long path loses its leading folders and keeps its end.
TEST(TransmitRecentFiles, MenuTextsAreNumberedAsAcceleratorsWithAmpersandsDoubledAndLongPathsCut) {
    const std::string longPath = "/home/pelk/" + std::string(80, 'f') + "/Korg M1/all & more.syx";
    RecentFiles recent{{"/sysex/Bass & Drums.syx", longPath, "/x.mid"}};
    const std::vector<std::string> texts = recentMenuTexts(recent);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "&1 /sysex/Bass && Drums.syx");
    EXPECT_EQ(texts[1], "&2 .../Korg M1/all && more.syx");
    EXPECT_EQ(texts[2], "&3 /x.mid");
}

}  // namespace
}  // namespace pelk
