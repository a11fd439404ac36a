// `pelk-cli info`'s words for a message list: the report's lines, the hex dump and the JSON.

#include <gtest/gtest.h>

#include "Files.h"
#include "SyxInfo.h"
#include "cli_json.h"
#include "requests_test_support.h"

namespace pelk::cli {
namespace {

using pelk::test::hex;

TEST(CliInfo, ReportNamesEachMessageAndItsProblem) {
    // The 25 bytes split into 9 + 4 + 8 + 1 + 3: five lines but four messages, because the lone 01
    // has no F0 and is listed without being counted. A message cut short ends before the status
    // byte that cuts it.
    const std::string report = formatSyxReport(
        "dump.syx", hex("F0 42 30 41 4C 00 05 00 F7 F0 43 75 00 F0 00 00 0E 11 00 03 F7 01 F0 18 04"));
    EXPECT_EQ(report,
              "dump.syx: 25 bytes, 4 messages\n"
              "  offset 0, length 9: Korg Prophecy, Prophecy voice\n"
              "  offset 9, length 4: Yamaha FB-01 [cut short by a status byte]\n"
              "  offset 13, length 8: Alesis MIDIVerb 4\n"
              "  offset 21, length 1: not System Exclusive (no leading F0)\n"
              "  offset 22, length 3: E-mu Proteus [no F7 at the end]\n");
}

TEST(CliInfo, HexLinesHoldSixteenBytesAfterTheirOffset) {
    std::vector<std::uint8_t> bytes(33);
    // The cast wraps at 256: index 28 gives FC, index 29 gives 261, kept as 05. The 33 bytes fill
    // two lines and start a third, whose offset is 0x1F0 + 32 = 0x210.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 9);
    EXPECT_EQ(hexLines(bytes, 0x1F0),
              "    000001F0  00 09 12 1B 24 2D 36 3F 48 51 5A 63 6C 75 7E 87\n"
              "    00000200  90 99 A2 AB B4 BD C6 CF D8 E1 EA F3 FC 05 0E 17\n"
              "    00000210  20\n");
    EXPECT_EQ(hexLines({}, 0), "");
}

TEST(CliInfo, JsonStringsAreEscaped) {
    struct Case {
        const char* text;
        const char* json;
    };
    // FF is not valid UTF-8 and cannot stand in JSON, so it becomes the text \xFF, its backslash
    // escaped in turn; a reader gets back bad\xFF. Valid UTF-8 passes unchanged.
    for (const Case& c : {Case{"plain", "\"plain\""}, Case{"say \"hi\"", "\"say \\\"hi\\\"\""},
                          Case{"back\\slash", "\"back\\\\slash\""}, Case{"new\nline\x01", "\"new\\u000Aline\\u0001\""},
                          Case{"caf\xC3\xA9", "\"caf\xC3\xA9\""}, Case{"bad\xFF", "\"bad\\\\xFF\""},
                          Case{"del\x7F", "\"del\\u007F\""}}) {
        EXPECT_EQ(jsonString(c.text), c.json) << c.text;
        EXPECT_TRUE(test::JsonReader(jsonString(c.text)).document().has_value()) << c.json;
    }
}

TEST(CliInfo, JsonMessagesCarryEveryField) {
    const requests::MessageList list = requests::listMessages(hex("F0 42 30 41 4C 00 05 F7 11 F0 43 75"));
    ASSERT_EQ(list.messages.size(), 3u);
    const auto first = test::JsonReader(jsonMessage(list.messages[0])).document();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)["offset"].number, 0);
    EXPECT_EQ((*first)["length"].number, 8);
    EXPECT_EQ((*first)["maker"].text, "Korg");
    EXPECT_EQ((*first)["model"].text, "Prophecy");
    EXPECT_EQ((*first)["kind"].text, "Prophecy voice");
    EXPECT_TRUE((*first)["whole"].boolean);
    EXPECT_EQ((*first)["problem"].type, test::Json::Type::Null);
    const auto stray = test::JsonReader(jsonMessage(list.messages[1])).document();
    ASSERT_TRUE(stray.has_value());
    EXPECT_EQ((*stray)["maker"].type, test::Json::Type::Null);
    EXPECT_FALSE((*stray)["whole"].boolean);
    EXPECT_EQ((*stray)["problem"].text, "stray bytes");
    const auto last = test::JsonReader(jsonMessage(list.messages[2])).document();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ((*last)["problem"].text, "missing F7");
    EXPECT_EQ((*last)["model"].text, "FB-01");
    // Entries and messages are counted apart: 3 entries include the stray 11, while 2 begin with
    // F0. The problems are that stray byte and the last message's missing F7.
    const auto totals = test::JsonReader(jsonTotals(list.totals, list.messages.size())).document();
    ASSERT_TRUE(totals.has_value());
    EXPECT_EQ((*totals)["messages"].number, 3) << "as many as the entries listed";
    EXPECT_EQ((*totals)["sysExMessages"].number, 2);
    EXPECT_EQ((*totals)["bytes"].number, 12);
    EXPECT_EQ((*totals)["problems"].number, 2);
}

TEST(CliInfo, ProblemsAreCountedByKind) {
    ProblemCounts counts;
    // In order: F0 43 is cut by 90, 90 is stray, F0 43 is cut by F0, F0 41 F7 is whole, 11 is
    // stray, F0 F7 counts as no problem, 22 is stray and the last F0 never ends. Looping over the
    // data member itself keeps the returned list alive until the loop is done.
    for (const requests::ListedMessage& message :
         requests::listMessages(hex("F0 43 90 F0 43 F0 41 F7 11 F0 F7 22 F0")).messages)
        counts.add(message);
    EXPECT_EQ(problemsText(counts),
              "1 message without F7 at the end, 2 messages cut short by a status byte, 3 stretches of stray bytes");
    EXPECT_FALSE(ProblemCounts{}.any());
}

struct Shown {
    const char* name;
    const char* printed;
};

TEST(CliInfo, FileNamesArePrintedWithoutTheirControlCharacters) {
    // A terminal may obey ESC and the C1 controls, here C2 9B, so both are printed as hex, as is
    // each byte of malformed UTF-8: cut, overlong or surrogate. Where a backslash does not
    // separate folders it is doubled, so a name that really holds the text \x1B cannot pass for an
    // escaped one. The c1 literal is split because a hex escape takes every hex digit after it and
    // would swallow the 31.
    for (const Shown& c :
         {Shown{"plain dump.syx", "plain dump.syx"}, Shown{"caf\xC3\xA9.syx", "caf\xC3\xA9.syx"},
          Shown{"a\x1b[2Jb.syx", "a\\x1B[2Jb.syx"}, Shown{"new\nline", "new\\x0Aline"},
          Shown{"tab\t", "tab\\x09"}, Shown{"del\x7F", "del\\x7F"},
          Shown{"c1\xC2\x9B"
                "31m",
                "c1\\xC2\\x9B31m"},
          Shown{"bad\xFF\xFE", "bad\\xFF\\xFE"}, Shown{"cut\xE2\x82", "cut\\xE2\\x82"},
          Shown{"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
          Shown{"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
          Shown{"back\\slash", kBackslashSeparatesFolders ? "back\\slash" : "back\\\\slash"},
          Shown{"\xF0\x9F\x8E\xB9", "\xF0\x9F\x8E\xB9"}}) {
        EXPECT_EQ(printable(c.name), c.printed) << c.printed;
    }
    EXPECT_EQ(syxSummaryLine("x\x1b.syx", 3, 1), "x\\x1B.syx: 3 bytes, 1 message\n");
}

}  // namespace
}  // namespace pelk::cli
