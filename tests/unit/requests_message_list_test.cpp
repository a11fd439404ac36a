// The message list: bytes split into messages with their makers, models, kinds and problems,
// the same whether the bytes come whole or in pieces.

#include <gtest/gtest.h>

#include <algorithm>

#include "requests/Catalogue.h"
#include "requests/MessageList.h"
#include "requests_test_support.h"

namespace pelk::requests {
namespace {

using test::hex;

// Checks how a byte stream is cut into system exclusive messages and how each one is described.
// The tests compare two routes: listMessages, which takes all bytes at once, and MessageSplitter,
// which is fed pieces, reports through a callback and must be closed with finish. Further tables
// check the maker, model and kind read from the first data bytes, and one test ties the model
// names to the request catalogue.
struct Entry {
    std::size_t offset;
    std::size_t length;
    MessageProblem problem;
};

// The entries must tile the input: each begins where the one before it ended, and their lengths
// add up to the byte total.
struct SplitCase {
    const char* what;
    const char* bytes;
    std::vector<Entry> entries;
    MessageTotals totals;  // messages, bytes, problems
};

// Short names that let a case in the table below stay on one or two lines.
constexpr auto kWhole = MessageProblem::None;
constexpr auto kMissing = MessageProblem::MissingEnd;
constexpr auto kCut = MessageProblem::CutShort;
constexpr auto kStray = MessageProblem::Stray;

class MessageSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(MessageSplit, FindsEachMessageAndItsProblem) {
    const SplitCase& c = GetParam();
    const MessageList list = listMessages(hex(c.bytes));
    // The sizes have to agree before the loop indexes both lists.
    ASSERT_EQ(list.messages.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(list.messages[i].offset, c.entries[i].offset) << "#" << i;
        EXPECT_EQ(list.messages[i].length, c.entries[i].length) << "#" << i;
        EXPECT_EQ(list.messages[i].problem, c.entries[i].problem) << "#" << i;
        // A message counts as whole exactly when it has no problem, so the two must agree for
        // stray bytes as well.
        EXPECT_EQ(list.messages[i].whole(), c.entries[i].problem == kWhole) << "#" << i;
    }
    // A run of stray bytes adds to the bytes and the problems but not to the messages. For 01 02
    // F7 F0 41 F7 there are two entries but one message, six bytes and one problem.
    EXPECT_EQ(list.totals.messages, c.totals.messages);
    EXPECT_EQ(list.totals.bytes, c.totals.bytes);
    EXPECT_EQ(list.totals.problems, c.totals.problems);
}

// In StatusByteInside the 90 cuts the first message after three bytes, and 90 3C 40 then forms one
// stray run up to the next F0. Real-time bytes such as F8 and FE do not cut; they count towards
// the length.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageSplit,
    ::testing::Values(
        SplitCase{"WholeMessages", "F0 42 30 41 50 00 F7 F0 43 75 00 F7 F0 F7",
                  {{0, 7, kWhole}, {7, 5, kWhole}, {12, 2, kWhole}}, {3, 14, 0}},
        SplitCase{"MissingFinalF7", "F0 43 75 00 F7 F0 10 06 01", {{0, 5, kWhole}, {5, 4, kMissing}}, {2, 9, 1}},
        SplitCase{"BytesBeforeTheFirstF0", "01 02 F7 F0 41 F7", {{0, 3, kStray}, {3, 3, kWhole}}, {1, 6, 1}},
        SplitCase{"StrayBytesBetweenMessages", "F0 41 F7 11 22 F0 42 F7",
                  {{0, 3, kWhole}, {3, 2, kStray}, {5, 3, kWhole}}, {2, 8, 1}},
        SplitCase{"StatusByteInside", "F0 43 75 90 3C 40 F0 41 F7",
                  {{0, 3, kCut}, {3, 3, kStray}, {6, 3, kWhole}}, {2, 9, 2}},
        SplitCase{"F0InsideAMessage", "F0 43 F0 41 F7", {{0, 2, kCut}, {2, 3, kWhole}}, {2, 5, 1}},
        SplitCase{"RealTimeBytesInsideStayWhole", "F0 41 F8 10 FE F7", {{0, 6, kWhole}}, {1, 6, 0}},
        SplitCase{"EmptyFile", "", {}, {0, 0, 0}},
        SplitCase{"OneByteF0", "F0", {{0, 1, kMissing}}, {1, 1, 1}},
        SplitCase{"OneByteOther", "F7", {{0, 1, kStray}}, {0, 1, 1}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.what); });

// Any way of cutting the bytes into pieces finds the same list as the one call.
TEST(MessageList, PiecesOfAnySizeGiveTheSameList) {
    // 68 bytes that mix the cases: stray bytes at the front, between messages and near the end,
    // messages cut by F0 and by 90, real-time bytes inside, two F0 in a row, and a last F0 without
    // an end.
    const auto bytes =
        hex("11 F0 42 30 41 50 00 01 02 F7 F0 43 75 F8 00 00 00 01 F0 10 06 01 05 F7 F7 22 F0 18 04 "
            "00 01 05 01 F0 F0 F7 F0 00 00 0E 11 00 03 F7 F0 42 30 41 4C 00 05 00 01 02 03 04 05 06 07 "
            "08 09 0A 0B F8 0C 0D 90 F0");
    const MessageList whole = listMessages(bytes);
    ASSERT_EQ(whole.messages.size(), 12u);
    // Size 1 puts a boundary between any two bytes, 64 leaves a last piece of 4, and 1000 is
    // longer than the input and so feeds it in one call.
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 8u, 9u, 13u, 64u, 1000u}) {
        std::vector<ListedMessage> found;
        // The callback copies each message into found, which must outlive the splitter's last
        // call.
        MessageSplitter splitter([&found](const ListedMessage& message) { found.push_back(message); });
        for (std::size_t start = 0; start < bytes.size(); start += piece)
            splitter.feed(std::span(bytes).subspan(start, std::min(piece, bytes.size() - start)));
        // The F0 at the very end can be reported as missing its end only once the splitter knows
        // that no more bytes will come.
        splitter.finish();
        ASSERT_EQ(found.size(), whole.messages.size()) << piece;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const ListedMessage& a = found[i];
            const ListedMessage& b = whole.messages[i];
            EXPECT_EQ(a.offset, b.offset) << piece << " #" << i;
            EXPECT_EQ(a.length, b.length) << piece << " #" << i;
            EXPECT_EQ(a.problem, b.problem) << piece << " #" << i;
            EXPECT_EQ(a.maker, b.maker) << piece << " #" << i;
            EXPECT_EQ(a.model, b.model) << piece << " #" << i;
            EXPECT_EQ(a.kind, b.kind) << piece << " #" << i;
        }
        EXPECT_EQ(splitter.totals().messages, whole.totals.messages) << piece;
        EXPECT_EQ(splitter.totals().problems, whole.totals.problems) << piece;
        EXPECT_EQ(splitter.totals().bytes, bytes.size()) << piece;
    }
    // The Prophecy message is at index 1 because the stray 11 in front of it takes index 0.
    EXPECT_EQ(whole.messages[1].model, "Prophecy");
    EXPECT_EQ(whole.messages[2].length, 8u);  // the real-time byte stays inside
    EXPECT_EQ(whole.messages[2].problem, MessageProblem::CutShort);
    EXPECT_EQ(whole.messages[4].problem, MessageProblem::Stray);  // F7 22 after a whole message
    EXPECT_EQ(whole.messages[5].kind, "Proteus preset");
    EXPECT_EQ(whole.messages[8].model, "MIDIVerb 4");
    // A long message, its maker, model and kind from its first bytes; a note byte cuts it.
    EXPECT_EQ(whole.messages[9].kind, "Prophecy voice");
    EXPECT_EQ(whole.messages[9].length, 22u);
    EXPECT_EQ(whole.messages[9].problem, MessageProblem::CutShort);
    EXPECT_EQ(whole.messages[10].problem, MessageProblem::Stray);
    EXPECT_EQ(whole.messages[11].problem, MessageProblem::MissingEnd);
}

// Real-time bytes are stepped over when the identity is read: F0 F8 43 75 still gives Yamaha and
// FB-01. A single 00 announces a three-byte ID that never arrives, so it gets its own text.
TEST(MessageList, MakerAndModelComeFromDataBytesOnly) {
    struct Case {
        const char* bytes;
        const char* maker;
        const char* model;
    };
    for (const Case& c : {Case{"F0 F7", "", ""}, Case{"F0 FF", "", ""}, Case{"F0 F8 43 75 00 F7", "Yamaha", "FB-01"},
                          Case{"F0 10 FE 06 01 F7", "Oberheim", "Matrix 6"},
                          Case{"F0 00 F7", "unknown (short extended ID)", ""}}) {
        const MessageList list = listMessages(hex(c.bytes));
        ASSERT_EQ(list.messages.size(), 1u) << c.bytes;
        EXPECT_EQ(list.messages[0].maker, c.maker) << c.bytes;
        EXPECT_EQ(list.messages[0].model, c.model) << c.bytes;
    }
}

// The IDs are passed without the leading F0. A first byte of 00 calls for two more: 00 00 0E is
// found as a whole, while 00 01 is too short to look up.
TEST(MessageList, MakersByOneAndThreeByteIds) {
    struct Case {
        const char* id;
        const char* maker;
    };
    for (const Case& c :
         {Case{"01", "Sequential"}, Case{"06", "Lexicon"}, Case{"07", "Kurzweil"}, Case{"0F", "Ensoniq"},
          Case{"10", "Oberheim"}, Case{"18", "E-mu"}, Case{"40", "Kawai"}, Case{"41", "Roland"},
          Case{"42", "Korg"}, Case{"43", "Yamaha"}, Case{"44", "Casio"}, Case{"47", "Akai"},
          Case{"7E", "Universal Non-Real Time"}, Case{"7F", "Universal Real Time"},
          Case{"00 00 0E", "Alesis"}, Case{"00 20 29", "Focusrite/Novation"}, Case{"23", "unknown (ID 23)"},
          Case{"00 01 02", "unknown (ID 00 01 02)"}, Case{"00 01", "unknown (short extended ID)"}}) {
        EXPECT_EQ(makerName(hex(c.id)), c.maker) << c.id;
    }
}

// An empty text stands for no model, whether the maker is known but the message matches no model,
// or the message ends before its model byte, as in F0 42 30 F7.
TEST(MessageList, ModelsOfTheCatalogueInstruments) {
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

// Every model the list can name is an instrument of the request catalogue, and every
// instrument of the catalogue can be named.
TEST(MessageList, TheModelsAreTheCatalogueInstruments) {
    std::vector<std::string> catalogue;
    for (const RequestRowInfo& row : requestRows()) {
        const std::string name = std::string(row.maker) + '/' + std::string(row.model);
        // Several rows share one instrument, so a name is added only the first time it is met.
        if (std::find(catalogue.begin(), catalogue.end(), name) == catalogue.end()) catalogue.push_back(name);
    }
    // Both lists are sorted because their order does not matter here. The catalogue side holds no
    // duplicates, so a model listed twice on the known side would fail too.
    std::vector<std::string> known = knownModels();
    std::sort(catalogue.begin(), catalogue.end());
    std::sort(known.begin(), known.end());
    EXPECT_EQ(known, catalogue);
}

// The kind hangs on a byte after the model. For the FB-01 the sixth byte decides: 00 is a voice
// bank, 01 a configuration, and 03 gives no kind. The same 50 that marks a Prophecy dump means
// nothing for an M1.
TEST(MessageList, KindsOfDumpTheRemapRulesRecognise) {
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
        const MessageList list = listMessages(hex(c.message));
        ASSERT_EQ(list.messages.size(), 1u);
        EXPECT_EQ(list.messages[0].kind, c.kind) << c.message;
    }
}

// Without descriptions the splitter still finds every message and problem (what info counts by).
TEST(MessageList, CountingWithoutDescriptionsFindsTheSameTotals) {
    // Four entries: a whole message, the stray 11, F0 43 cut by the next F0, and F0 10 06 without
    // an end. That makes three messages and three problems.
    const auto bytes = hex("F0 42 30 41 4C 00 05 F7 11 F0 43 F0 10 06");
    std::size_t entries = 0;
    // The false passed as the second argument turns descriptions off, so maker, model and kind
    // arrive empty in the callback.
    MessageSplitter counter(
        [&entries](const ListedMessage& message) {
            ++entries;
            EXPECT_TRUE(message.maker.empty() && message.model.empty() && message.kind.empty());
        },
        false);
    counter.feed(bytes);
    // Without this the unfinished F0 10 06 would be absent from the totals.
    counter.finish();
    const MessageList list = listMessages(bytes);
    EXPECT_EQ(entries, list.messages.size());
    EXPECT_EQ(counter.totals().messages, 3u);
    EXPECT_EQ(counter.totals().problems, 3u);
    EXPECT_EQ(list.totals.problems, 3u);
}

}  // namespace
}  // namespace pelk::requests
