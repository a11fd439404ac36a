// The JACK driver's output placement without a server: the records handed over with their
// releases land in a cycle at the frames those releases give one cycle later, several in one
// cycle, never before the cable has finished the record before, and in the order written.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/jack/OutputRing.h"

namespace pelk::jack {
namespace {

using Bytes = std::vector<std::uint8_t>;
using driver::WireTime;
using namespace std::chrono_literals;

struct RingDeleter {
    void operator()(jack_ringbuffer_t* ring) const { jack_ringbuffer_free(ring); }
};

struct Placed {
    std::uint32_t frame;
    Bytes bytes;
    bool operator==(const Placed&) const = default;
};

// Cycles of 100 frames, 10 microseconds each, the first one starting at 1 s.
class JackOutputPlacement : public ::testing::Test {
protected:
    static constexpr WireTime kFirstCycle = 1000000us;
    static constexpr WireTime kCycle = 1000us;

    void hand(const Bytes& bytes, WireTime release) {
        ASSERT_TRUE(writeOutputRecord(ring_.get(), bytes, release));
    }
    // Runs the cycle that starts `cycles` cycles after the first; room limits the events it takes.
    std::vector<Placed> cycle(int cycles, std::size_t room = 100) {
        std::vector<Placed> placed;
        const CycleWindow window{kFirstCycle + kCycle * cycles, kCycle, 100};
        placer_.place(ring_.get(), window, [&](std::uint32_t frame, std::span<const std::uint8_t> bytes) {
            if (placed.size() == room) return false;
            placed.push_back({frame, Bytes(bytes.begin(), bytes.end())});
            return true;
        });
        return placed;
    }

    std::unique_ptr<jack_ringbuffer_t, RingDeleter> ring_{jack_ringbuffer_create(4096)};
    OutputPlacer placer_;
};

TEST_F(JackOutputPlacement, PiecesOfOneCycleGetTheFramesTheirReleasesGive) {
    // Handed over during the cycle before, each one byte long (320 us on the cable).
    const WireTime before = kFirstCycle - kCycle;
    hand({0xF0}, before);
    hand({0x01}, before + 400us);
    hand({0x02}, before + 805us);  // between two frames: the later one
    hand({0xF7}, before + 1200us);  // falls into the next cycle
    EXPECT_EQ(cycle(0), (std::vector<Placed>{{0, {0xF0}}, {40, {0x01}}, {81, {0x02}}}));
    EXPECT_EQ(cycle(1), (std::vector<Placed>{{20, {0xF7}}}));
    EXPECT_TRUE(cycle(2).empty());
}

TEST_F(JackOutputPlacement, NoPieceLeavesBeforeTheCableHasFinishedTheOneBefore) {
    // Three pieces of 8 bytes (2560 us each) all released at once: the second and the third wait
    // for the cable, over the next cycles, at the frames where it becomes free.
    const WireTime release = kFirstCycle - kCycle + 100us;
    const Bytes piece = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    for (int i = 0; i < 3; ++i) hand(piece, release);
    EXPECT_EQ(cycle(0), (std::vector<Placed>{{10, piece}}));
    EXPECT_TRUE(cycle(1).empty());
    EXPECT_EQ(cycle(2), (std::vector<Placed>{{67, piece}}));  // 100 + 2560 us (and a slack) into it
    EXPECT_TRUE(cycle(3).empty());
    EXPECT_TRUE(cycle(4).empty());
    EXPECT_EQ(cycle(5), (std::vector<Placed>{{24, piece}}));
}

TEST_F(JackOutputPlacement, APieceHandedOverLateGoesAtOnceAndTheNextOnesKeepTheCablesPace) {
    // Released two cycles ago (the cycle that should have carried it has passed), then a second
    // piece released with the first: the first goes at the cycle's first frame, the second when
    // the cable is free after it, never at the frame its release alone would give.
    const WireTime release = kFirstCycle - kCycle * 2;
    hand({0xF0, 0x7E}, release);  // 640 us
    hand({0x7F, 0xF7}, release);
    EXPECT_EQ(cycle(0), (std::vector<Placed>{{0, {0xF0, 0x7E}}, {65, {0x7F, 0xF7}}}));
}

TEST_F(JackOutputPlacement, AFullCycleBufferLeavesTheRestInOrderForTheNextCycle) {
    const WireTime before = kFirstCycle - kCycle;
    hand({0xF8}, before);
    hand({0xFA}, before + 320us);
    hand({0xFC}, before + 640us);
    EXPECT_EQ(cycle(0, 1), (std::vector<Placed>{{0, {0xF8}}}));
    EXPECT_EQ(cycle(1), (std::vector<Placed>{{0, {0xFA}}, {33, {0xFC}}}));
}

TEST_F(JackOutputPlacement, ARecordIsWrittenWholeOrNotAtAll) {
    std::unique_ptr<jack_ringbuffer_t, RingDeleter> small{jack_ringbuffer_create(32)};  // 31 usable
    const Bytes eight(8, 0x01);
    EXPECT_TRUE(writeOutputRecord(small.get(), eight, 0us));
    EXPECT_FALSE(writeOutputRecord(small.get(), eight, 0us)) << "no room for a second one";
    EXPECT_EQ(jack_ringbuffer_read_space(small.get()), sizeof(OutputRecordHead) + eight.size());
    EXPECT_FALSE(writeOutputRecord(ring_.get(), Bytes{}, 0us));
    EXPECT_FALSE(writeOutputRecord(ring_.get(), Bytes(driver::kSysExPieceSize + 1, 0x01), 0us));
    EXPECT_TRUE(writeOutputRecord(ring_.get(), Bytes(driver::kSysExPieceSize, 0x01), 0us));
}

}  // namespace
}  // namespace pelk::jack
