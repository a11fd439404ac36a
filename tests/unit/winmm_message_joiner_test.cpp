// Chunks joined into whole SysEx messages for a driver that takes nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/winmm/MessageJoiner.h"

namespace pelk::winmm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds a MessageJoiner with SysEx streams cut at arbitrary places and checks what it hands on.
// take() gives back the bytes ready for the driver, or nothing while a message is still open, and
// held() tells how many bytes wait for their end. The stream built here has known messages, each
// starting with 0xF0 and ending with 0xF7, with data bytes below 0x80 between them. The single
// tests cover stray bytes, clear() and a message that never ends.
Bytes message(std::uint8_t id, std::size_t length) {
    Bytes bytes{0xF0, id};
    for (std::size_t i = 2; i + 1 < length; ++i) bytes.push_back(static_cast<std::uint8_t>(i & 0x7F));
    bytes.push_back(0xF7);
    return bytes;
}

// Feeds the stream in chunks of `size`, as the transmission does; returns what the driver got.
std::vector<Bytes> sendInChunks(MessageJoiner& joiner, const Bytes& stream, std::size_t size) {
    std::vector<Bytes> handed;
    for (std::size_t at = 0; at < stream.size(); at += size) {
        // The last chunk is cut to what is left of the stream, since subspan() must not reach past
        // its end.
        const std::size_t count = std::min(size, stream.size() - at);
        Bytes whole = joiner.take(std::span(stream).subspan(at, count));
        if (!whole.empty()) handed.push_back(std::move(whole));
    }
    return handed;
}

struct ChunkCase {
    const char* name;
    std::size_t chunk;
};

class WinmmMessageJoinerChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(WinmmMessageJoinerChunks, ReachTheDriverAsWholeMessagesInOrderWithNothingLostOrAdded) {
    Bytes stream;
    for (std::uint8_t id = 1; id <= 5; ++id) {
        // The messages are 40, 77, 114, 151 and 188 bytes long, 570 together, so even chunks of
        // 512 end inside one.
        const Bytes one = message(id, 3 + id * 37);
        stream.insert(stream.end(), one.begin(), one.end());
    }
    MessageJoiner joiner;
    const std::vector<Bytes> handed = sendInChunks(joiner, stream, GetParam().chunk);
    Bytes joined;
    for (const Bytes& piece : handed) {
        // A piece may hold several messages, so only its two ends are checked here; the joined
        // bytes prove the rest.
        EXPECT_EQ(piece.front(), 0xF0);
        EXPECT_EQ(piece.back(), 0xF7);
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(joined, stream);
    EXPECT_EQ(joiner.held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, WinmmMessageJoinerChunks,
                         ::testing::Values(ChunkCase{"Eight", 8}, ChunkCase{"SixtyFour", 64},
                                           ChunkCase{"FiveTwelve", 512}, ChunkCase{"WholeFile", 100000},
                                           ChunkCase{"OneByte", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WinmmMessageJoiner, AChunkInsideAMessageIsHeldUntilItsEnd) {
    MessageJoiner joiner;
    const Bytes first{0xF0, 0x43, 0x20};
    EXPECT_TRUE(joiner.take(first).empty());
    EXPECT_EQ(joiner.held(), 3u);
    const Bytes rest{0x04, 0xF7, 0xF0, 0x41};
    EXPECT_EQ(joiner.take(rest), (Bytes{0xF0, 0x43, 0x20, 0x04, 0xF7}));
    // The chunk ended one message and began another: the first goes out at once, and F0 41 stays
    // behind.
    EXPECT_EQ(joiner.held(), 2u);
    joiner.clear();
    EXPECT_EQ(joiner.held(), 0u);
}

TEST(WinmmMessageJoiner, BytesOutsideAMessageAreNotHeld) {
    MessageJoiner joiner;
    const Bytes stray{0x90, 0x40, 0x7F};
    EXPECT_EQ(joiner.take(stray), stray);
    // The byte after 0xF7 belongs to no message and goes out with the one before it.
    const Bytes afterAnEnd{0xF0, 0x01, 0xF7, 0x22};
    EXPECT_EQ(joiner.take(afterAnEnd), afterAnEnd);
    EXPECT_EQ(joiner.held(), 0u);
}

TEST(WinmmMessageJoiner, AMessageThatNeverEndsGoesOutOnceItIsTooLongToHold) {
    MessageJoiner joiner;
    Bytes start{0xF0};
    // The start byte counts too, so exactly kLargestHeld bytes are held. One more byte passes the
    // limit, and everything goes out without an 0xF7.
    start.resize(MessageJoiner::kLargestHeld, 0x11);
    EXPECT_TRUE(joiner.take(start).empty());
    const Bytes more{0x12};
    const Bytes handed = joiner.take(more);
    EXPECT_EQ(handed.size(), MessageJoiner::kLargestHeld + 1);
    EXPECT_EQ(joiner.held(), 0u);
}

}  // namespace
}  // namespace pelk::winmm
