// `pelk-cli info`: splitting a .syx file into messages, makers, models and flags.

#include <gtest/gtest.h>

#include "Files.h"
#include "SyxInfo.h"
#include "requests_test_support.h"

namespace pelk::cli {
namespace {

using test::hex;

TEST(CliInfo, SplitsMessagesAndFlagsOnesWithoutTheirEnd) {
    const auto bytes = hex("F0 42 30 41 50 00 01 02 F7 F0 43 75 00 00 00 01 F0 10 06 01 05 F7 11 22 F0 18");
    const std::vector<SyxMessage> messages = analyseSyx(bytes);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].offset, 0u);
    EXPECT_EQ(messages[0].length, 9u);
    EXPECT_TRUE(messages[0].terminated);
    EXPECT_EQ(messages[0].maker, "Korg");
    EXPECT_EQ(messages[0].model, "Prophecy");
    EXPECT_EQ(messages[1].offset, 9u);
    EXPECT_EQ(messages[1].length, 7u);
    EXPECT_FALSE(messages[1].terminated);
    EXPECT_EQ(messages[1].model, "FB-01");
    EXPECT_EQ(messages[2].offset, 16u);
    EXPECT_EQ(messages[2].model, "Matrix 6");
    EXPECT_FALSE(messages[3].sysEx);
    EXPECT_EQ(messages[3].offset, 22u);
    EXPECT_EQ(messages[3].length, 2u);
    EXPECT_EQ(messages[4].length, 2u);
    EXPECT_FALSE(messages[4].terminated);
    EXPECT_EQ(messages[4].maker, "E-mu");
}

TEST(CliInfo, RealTimeBytesStayInsideTheirMessage) {
    const std::vector<SyxMessage> messages = analyseSyx(hex("F0 41 F8 10 FE 42 F7"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].length, 7u);
    EXPECT_TRUE(messages[0].terminated);
    EXPECT_EQ(messages[0].maker, "Roland");
}

TEST(CliInfo, MakerAndModelComeFromDataBytesOnly) {
    struct Case {
        const char* bytes;
        const char* maker;
        const char* model;
    };
    for (const Case& c : {Case{"F0 F7", "", ""}, Case{"F0 FF", "", ""}, Case{"F0 F8 43 75 00 F7", "Yamaha", "FB-01"},
                          Case{"F0 10 FE 06 01 F7", "Oberheim", "Matrix 6"}, Case{"F0 00 F7", "unknown (short extended ID)", ""}}) {
        const std::vector<SyxMessage> messages = analyseSyx(hex(c.bytes));
        ASSERT_EQ(messages.size(), 1u) << c.bytes;
        EXPECT_EQ(messages[0].maker, c.maker) << c.bytes;
        EXPECT_EQ(messages[0].model, c.model) << c.bytes;
    }
}

TEST(CliInfo, MakersByOneAndThreeByteIds) {
    struct Case {
        const char* id;
        const char* maker;
    };
    for (const Case& c :
         {Case{"01", "Sequential"}, Case{"06", "Lexicon"}, Case{"07", "Kurzweil"}, Case{"0F", "Ensoniq"},
          Case{"10", "Oberheim"}, Case{"18", "E-mu"}, Case{"40", "Kawai"}, Case{"41", "Roland"},
          Case{"42", "Korg"}, Case{"43", "Yamaha"}, Case{"44", "Casio"}, Case{"47", "Akai"},
          Case{"7E", "Universal Non-Real Time"}, Case{"7F", "Universal Real Time"},
          Case{"00 00 0E", "Alesis"}, Case{"23", "unknown (ID 23)"},
          Case{"00 01 02", "unknown (ID 00 01 02)"}, Case{"00 01", "unknown (short extended ID)"}}) {
        EXPECT_EQ(makerName(hex(c.id)), c.maker) << c.id;
    }
}

TEST(CliInfo, ModelsOfTheCatalogueInstruments) {
    struct Case {
        const char* message;
        const char* model;  // "" for none
    };
    for (const Case& c :
         {Case{"F0 00 00 0E 11 00 03 F7", "MIDIVerb 4"}, Case{"F0 18 04 00 01 05 01 F7", "Proteus"},
          Case{"F0 0F 40 02 00 22 F7", "DP/2"}, Case{"F0 40 00 20 00 0A 00 F7", "K5000S"},
          Case{"F0 42 30 19 50 00 F7", "M1"}, Case{"F0 42 31 29 4E F7", "S3 Rhythm Workstation"},
          Case{"F0 42 30 28 4C 00 F7", "Wavestation"}, Case{"F0 43 02 04 20 00 F7", "TX81Z"},
          Case{"F0 43 00 7E 13 0A F7", "TX81Z"}, Case{"F0 43 10 01 F7", ""}, Case{"F0 41 10 16 12 F7", ""},
          Case{"F0 42 30 F7", ""}}) {
        EXPECT_EQ(modelOf(hex(c.message)).value_or(""), c.model) << c.message;
    }
}

TEST(CliInfo, KindsOfDumpTheRemapRulesRecognise) {
    struct Case {
        const char* message;
        const char* kind;  // "" for none
    };
    for (const Case& c :
         {Case{"F0 43 75 00 00 00 02 F7", "FB-01 voice bank"},
          Case{"F0 43 75 00 00 01 00 F7", "FB-01 configuration"}, Case{"F0 43 75 00 00 03 00 F7", ""},
          Case{"F0 10 06 01 05 F7", "Matrix 6 preset"}, Case{"F0 10 06 02 05 F7", "Matrix 6 split"},
          Case{"F0 10 06 03 F7", ""}, Case{"F0 18 04 00 01 05 01 F7", "Proteus preset"},
          Case{"F0 18 04 00 07 F7", "Proteus dump, remapped by channel"},
          Case{"F0 42 30 41 4C 00 05 F7", "Prophecy voice"},
          Case{"F0 42 30 41 69 05 00 F7", "Prophecy arpeggio pattern"},
          Case{"F0 42 30 41 69 10 00 F7", "Prophecy dump, remapped by channel"},
          Case{"F0 42 30 41 50 00 F7", "Prophecy dump, remapped by channel"},
          Case{"F0 42 30 19 50 00 F7", ""}, Case{"F0 43 75 00", ""}, Case{"F0 41 10 16 12 F7", ""}}) {
        const std::vector<SyxMessage> messages = analyseSyx(hex(c.message));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, c.kind) << c.message;
    }
}

TEST(CliInfo, ReportNamesEachMessage) {
    const std::string report =
        formatSyxReport("dump.syx", hex("F0 42 30 41 4C 00 05 00 F7 F0 43 75 00 F0 00 00 0E 11 00 03 F7 01"));
    EXPECT_EQ(report,
              "dump.syx: 22 bytes, 3 messages\n"
              "  offset 0, length 9: Korg Prophecy, Prophecy voice\n"
              "  offset 9, length 4: Yamaha FB-01 [no F7 at the end]\n"
              "  offset 13, length 8: Alesis MIDIVerb 4\n"
              "  offset 21, length 1: not System Exclusive (no leading F0)\n");
}

}  // namespace
}  // namespace pelk::cli

namespace pelk::cli {
namespace {

// Any way of cutting the stream into pieces finds the same messages as the whole.
TEST(CliInfo, TheSplitterFindsTheSameMessagesWhateverThePieces) {
    const auto bytes =
        hex("11 F0 42 30 41 50 00 01 02 F7 F0 43 75 F8 00 00 00 01 F0 10 06 01 05 F7 F7 22 F0 18 04 "
            "00 01 05 01 F0 F0 F7 F0 00 00 0E 11 00 03 F7 F0");
    const std::vector<SyxMessage> whole = analyseSyx(bytes);
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 8u, 9u, 13u, 64u}) {
        std::vector<SyxMessage> found;
        SyxSplitter splitter([&found](const SyxMessage& message) { found.push_back(message); });
        for (std::size_t start = 0; start < bytes.size(); start += piece)
            splitter.feed(std::span(bytes).subspan(start, std::min(piece, bytes.size() - start)));
        splitter.finish();
        ASSERT_EQ(found.size(), whole.size()) << piece;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(found[i].offset, whole[i].offset) << piece << " #" << i;
            EXPECT_EQ(found[i].length, whole[i].length) << piece << " #" << i;
            EXPECT_EQ(found[i].sysEx, whole[i].sysEx) << piece << " #" << i;
            EXPECT_EQ(found[i].terminated, whole[i].terminated) << piece << " #" << i;
            EXPECT_EQ(found[i].maker, whole[i].maker) << piece << " #" << i;
            EXPECT_EQ(found[i].model, whole[i].model) << piece << " #" << i;
            EXPECT_EQ(found[i].kind, whole[i].kind) << piece << " #" << i;
        }
    }
    ASSERT_EQ(whole.size(), 10u);
    EXPECT_EQ(whole[0].sysEx, false);
    EXPECT_EQ(whole[1].model, "Prophecy");
    EXPECT_EQ(whole[2].length, 8u);    // the real-time byte stays inside
    EXPECT_EQ(whole[4].sysEx, false);  // F7 F7 22 after a whole message
    EXPECT_EQ(whole[5].kind, "Proteus preset");
    EXPECT_EQ(whole[8].model, "MIDIVerb 4");
    EXPECT_FALSE(whole[9].terminated);
}

struct Shown {
    const char* name;
    const char* printed;
};

TEST(CliInfo, FileNamesArePrintedWithoutTheirControlCharacters) {
    for (const Shown& c :
         {Shown{"plain dump.syx", "plain dump.syx"}, Shown{"caf\xC3\xA9.syx", "caf\xC3\xA9.syx"},
          Shown{"a\x1b[2Jb.syx", "a\\x1B[2Jb.syx"}, Shown{"new\nline", "new\\x0Aline"},
          Shown{"tab\t", "tab\\x09"}, Shown{"del\x7F", "del\\x7F"},
          Shown{"c1\xC2\x9B"
                "31m",
                "c1\\xC2\\x9B31m"},
          Shown{"bad\xFF\xFE", "bad\\xFF\\xFE"}, Shown{"cut\xE2\x82", "cut\\xE2\\x82"},
          Shown{"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
          Shown{"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"}, Shown{"back\\slash", "back\\\\slash"},
          Shown{"\xF0\x9F\x8E\xB9", "\xF0\x9F\x8E\xB9"}}) {
        EXPECT_EQ(printable(c.name), c.printed) << c.printed;
    }
    EXPECT_EQ(syxSummaryLine("x\x1b.syx", 3, 1), "x\\x1B.syx: 3 bytes, 1 message\n");
}

}  // namespace
}  // namespace pelk::cli
