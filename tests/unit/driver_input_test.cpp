// Input buffer filling: SysEx bytes into queued buffers, returns at F7 or when full, the queue
// for bytes that find no buffer, and what stop and reset hand back.

#include "platform/driver/HeaderRules.h"
#include "platform/driver/InputAssembler.h"
#include "platform/driver/InputStaging.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace pelk::driver {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes are copied at the moment of the return, while the header is kept by address so that
// its flags can be checked afterwards.
struct Returned {
    unsigned message;
    midi::MidiHeader* header;
    Bytes bytes;
};

class DriverInputTest : public ::testing::Test {
protected:
    // Makes a prepared buffer that lives as long as the fixture. The preparation matters because
    // addBuffer refuses a header without it.
    midi::MidiHeader& buffer(std::uint32_t size) {
        auto& storage = storage_.emplace_back(size);
        auto& header = headers_.emplace_back();
        header.lpData = storage.data();
        header.dwBufferLength = size;
        EXPECT_EQ(prepareHeader(header), midi::MMSYSERR_NOERROR);
        return header;
    }
    // Adding a buffer can hand it straight back through the callback when bytes are already
    // waiting, so returned may grow during this call.
    void queue(std::uint32_t size, int count = 1) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(input.addBuffer(buffer(size)), midi::MMSYSERR_NOERROR);
    }
    void feed(const Bytes& bytes, ByteOrigin origin = ByteOrigin::Stream) { input.receive(bytes, origin); }
    std::vector<Bytes> returnedBytes() const {
        std::vector<Bytes> all;
        for (const auto& r : returned) all.push_back(r.bytes);
        return all;
    }
    // Drops the borders between buffers, for tests that care about the order and completeness of
    // the bytes and not about how they were split.
    Bytes joined() const {
        Bytes all;
        for (const auto& r : returned) all.insert(all.end(), r.bytes.begin(), r.bytes.end());
        return all;
    }

    std::vector<Returned> returned;
    // The callback notes each return at once, with just the recorded bytes and not the full
    // buffer. The 16 is the number of bytes that may wait without a buffer; several tests below
    // are built around it.
    InputAssembler input{[this](unsigned message, midi::MidiHeader& header) {
                             returned.push_back(
                                 {message, &header, Bytes(header.lpData, header.lpData + header.dwBytesRecorded)});
                         },
                         16};

private:
    // A deque, because adding at its end leaves references to earlier elements valid. The
    // assembler and the notes in returned hold on to headers by address, and a growing vector
    // would move them.
    std::deque<Bytes> storage_;
    std::deque<midi::MidiHeader> headers_;
};

TEST_F(DriverInputTest, FillsBuffersAcrossPiecesInArrivalOrder) {
    queue(8, 3);
    input.start();
    feed({0xF0, 0x42, 0x30});
    EXPECT_TRUE(returned.empty());
    // Three bytes are in already, so the first five of these fill the buffer of eight and 0x04 and
    // 0x05 open the second. The next piece ends that one at F7 with four bytes, and the message
    // behind it starts in the third.
    feed({0x19, 0x4C, 0x01, 0x02, 0x03, 0x04, 0x05});
    feed({0x06, 0xF7, 0xF0, 0x01, 0xF7});
    EXPECT_EQ(returnedBytes(), (std::vector<Bytes>{{0xF0, 0x42, 0x30, 0x19, 0x4C, 0x01, 0x02, 0x03},
                                                   {0x04, 0x05, 0x06, 0xF7},
                                                   {0xF0, 0x01, 0xF7}}));
    for (const auto& r : returned) {
        EXPECT_EQ(r.message, MM_MIM_LONGDATA);
        // A returned buffer is marked done and no longer marked as queued; both bits are tested
        // together.
        EXPECT_EQ(r.header->dwFlags & (midi::MHDR_DONE | midi::MHDR_INQUEUE), midi::MHDR_DONE);
    }
}

TEST_F(DriverInputTest, ReturnsAtEachF7OrWhenFull) {
    struct Case {
        std::size_t messageLength;
        std::vector<std::uint32_t> returnedSizes;
    };
    // With buffers of four bytes, a message of 4 fills one exactly, and its F7 causes no second,
    // empty return. A message of 5 leaves F7 alone in a second buffer.
    const Case cases[] = {{3, {3}}, {4, {4}}, {5, {4, 1}}, {8, {4, 4}}, {9, {4, 4, 1}}};
    for (const auto& c : cases) {
        returned.clear();
        input.reset();
        // The reset hands back the unused buffers of the case before, three of four after the
        // message of 3, and those returns must not count for the next case.
        returned.clear();
        queue(4, 4);
        input.start();
        Bytes message(c.messageLength, 0x11);
        message.front() = 0xF0;
        message.back() = 0xF7;
        feed(message);
        std::vector<std::uint32_t> sizes;
        for (const auto& r : returned) sizes.push_back(static_cast<std::uint32_t>(r.bytes.size()));
        EXPECT_EQ(sizes, c.returnedSizes) << "message of " << c.messageLength;
        EXPECT_EQ(joined(), message);
        EXPECT_EQ(returned.back().bytes.back(), 0xF7);
    }
}

TEST_F(DriverInputTest, LeavesOutRealTimeBytesAndShortMessages) {
    queue(32);
    input.start();
    // Note data, also the pair that follows without its own status byte, is not SysEx and leaves
    // no trace in the buffer.
    feed({0x90, 0x40, 0x7F, 0x40, 0x00, 0xF8});
    feed({0xF0, 0x43, 0xF8, 0x10, 0xFE, 0x01, 0xFF});
    // 0xFA is left out without ending the message, which closes at the first F7. The second F7
    // finds no open message and returns nothing.
    feed({0x02, 0xFA, 0xF7, 0xB0, 0x07, 0x64, 0xF7});
    EXPECT_EQ(returnedBytes(), (std::vector<Bytes>{{0xF0, 0x43, 0x10, 0x01, 0x02, 0xF7}}));
}

TEST_F(DriverInputTest, StatusByteEndsAnUnfinishedSysExWithoutCapturingWhatFollows) {
    queue(32);
    input.start();
    // 0x90 closes the message after three bytes. What follows is not taken in, and the F7 at the
    // end does not return the buffer either; it stays queued until stop.
    feed({0xF0, 0x01, 0x02, 0x90, 0x40, 0x7F, 0x03, 0xF7});
    EXPECT_TRUE(returned.empty());
    input.stop();
    EXPECT_EQ(returnedBytes(), (std::vector<Bytes>{{0xF0, 0x01, 0x02}}));
}

TEST_F(DriverInputTest, SysExEventsContinueWithoutTheirOwnF0) {
    queue(32);
    input.start();
    // Bytes from this origin are taken as SysEx even when no F0 opened the message. The last feed
    // brings the same kind of bytes as Stream, and there they are dropped.
    feed({0x01, 0x02}, ByteOrigin::SysExEvent);
    feed({0x03, 0xF7}, ByteOrigin::SysExEvent);
    feed({0x04, 0xF7}, ByteOrigin::Stream);
    EXPECT_EQ(returnedBytes(), (std::vector<Bytes>{{0x01, 0x02, 0x03, 0xF7}}));
}

TEST_F(DriverInputTest, BytesWithoutABufferWaitAndFlowInWhenOneIsQueued) {
    input.start();
    feed({0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7});
    // Ten bytes fit the waiting queue of 16, so nothing is lost. Two buffers of four then take
    // eight of them and leave 8 and F7 behind.
    EXPECT_EQ(input.pendingBytes(), 10u);
    queue(4);
    queue(4);
    EXPECT_EQ(returned.size(), 2u);
    feed({0xF0, 0xF7});  // must queue behind the waiting bytes
    // This buffer is returned with two bytes because F7 ends the first message; the second message
    // does not share it and goes into the last one.
    queue(4);
    queue(4);
    EXPECT_EQ(returnedBytes(), (std::vector<Bytes>{{0xF0, 1, 2, 3}, {4, 5, 6, 7}, {8, 0xF7}, {0xF0, 0xF7}}));
    EXPECT_EQ(input.pendingBytes(), 0u);
    EXPECT_EQ(input.lostBytes(), 0u);
}

TEST_F(DriverInputTest, BytesWaitWhileStoppedAndFlowOnStart) {
    queue(8);
    // A queued buffer is not filled before start: the bytes wait just as they would without one.
    feed({0xF0, 1, 2, 0xF7});
    EXPECT_TRUE(returned.empty());
    input.start();
    EXPECT_EQ(returnedBytes(), (std::vector<Bytes>{{0xF0, 1, 2, 0xF7}}));
}

TEST_F(DriverInputTest, OverflowOfTheWaitingQueueIsReportedOnTheBufferBeforeTheGap) {
    input.start();
    Bytes first{0xF0};
    for (int i = 1; i < 20; ++i) first.push_back(static_cast<std::uint8_t>(i));
    feed(first);  // 16 wait, 4 are lost
    EXPECT_EQ(input.lostBytes(), 4u);
    EXPECT_EQ(input.pendingBytes(), 16u);
    queue(32);
    ASSERT_EQ(returned.size(), 1u);
    // Sixteen bytes are neither a full buffer nor a finished message. The buffer comes back
    // because the gap follows, and the message number tells of the loss.
    EXPECT_EQ(returned[0].message, MM_MIM_LONGERROR);
    EXPECT_EQ(returned[0].bytes, Bytes(first.begin(), first.begin() + 16));
    queue(32);
    // The overflow does not end the message: the bytes after the gap are still taken in without a
    // new F0, as a normal return in a fresh buffer.
    feed({0x50, 0xF7});
    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(returned[1].message, MM_MIM_LONGDATA);
    EXPECT_EQ(returned[1].bytes, (Bytes{0x50, 0xF7}));
}

TEST_F(DriverInputTest, ALossReportedByTheTransportReturnsTheCurrentBuffer) {
    queue(32, 2);
    input.start();
    feed({0xF0, 1, 2});
    // The number given here is added to the lost bytes. The bytes after the loss must not share a
    // buffer with those before it, so 3 and F7 land in the second one.
    input.markLoss(100);
    feed({3, 0xF7});
    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(returned[0].message, MM_MIM_LONGERROR);
    EXPECT_EQ(returned[0].bytes, (Bytes{0xF0, 1, 2}));
    EXPECT_EQ(returned[1].message, MM_MIM_LONGDATA);
    EXPECT_EQ(returned[1].bytes, (Bytes{3, 0xF7}));
    EXPECT_EQ(input.lostBytes(), 100u);
}

TEST_F(DriverInputTest, StagedBytesReachTheBuffersInBatchesWithTheTransportsLossAtItsPlace) {
    queue(32, 3);
    input.start();
    InputStaging staged;
    staged.append(Bytes{0xF0, 1, 2, 3});
    // Marked twice at the same place, yet it leads to one error return: just two buffers come back
    // in the whole test.
    staged.markLoss();
    staged.markLoss();
    staged.append(Bytes{4, 5, 0xF7});

    staged.feed(input, 2, ByteOrigin::SysExEvent);
    EXPECT_TRUE(returned.empty());
    EXPECT_EQ(staged.size(), 5u);
    // The first batch left five of seven bytes. This one moves 2 and 3 and so reaches the mark,
    // which returns the buffer before 4 can enter it.
    staged.feed(input, 2, ByteOrigin::SysExEvent);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].message, MM_MIM_LONGERROR);
    EXPECT_EQ(returned[0].bytes, (Bytes{0xF0, 1, 2, 3}));
    staged.feed(input, 100, ByteOrigin::SysExEvent);
    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(returned[1].message, MM_MIM_LONGDATA);
    EXPECT_EQ(returned[1].bytes, (Bytes{4, 5, 0xF7}));
    EXPECT_TRUE(staged.empty());
}

TEST_F(DriverInputTest, ALossStagedBeforeAnyByteReturnsTheBufferThatHoldsTheBytesBeforeIt) {
    queue(32, 2);
    input.start();
    feed({0xF0, 1});
    InputStaging staged;
    staged.markLoss();
    // A mark counts as something held even without bytes, so a caller that feeds until empty still
    // delivers the loss.
    EXPECT_FALSE(staged.empty());
    staged.feed(input, 100, ByteOrigin::SysExEvent);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].message, MM_MIM_LONGERROR);
    EXPECT_EQ(returned[0].bytes, (Bytes{0xF0, 1}));
    EXPECT_TRUE(staged.empty());
}

TEST_F(DriverInputTest, StagedBytesTheAssemblerCannotTakeStayStagedUntilBuffersComeAndNoneIsLost) {
    Bytes stream(40);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i);
    stream.front() = 0xF0;
    stream.back() = 0xF7;
    InputStaging staged;
    staged.append(stream);

    // feed returns how many bytes it moved. Of 40 it moves 16 and keeps 24 back, instead of
    // pushing on and making the assembler lose them.
    EXPECT_EQ(staged.feed(input, 100, ByteOrigin::SysExEvent), 16u);  // the waiting queue's capacity
    EXPECT_EQ(staged.size(), 24u);
    EXPECT_EQ(staged.feed(input, 100, ByteOrigin::SysExEvent), 0u);
    EXPECT_EQ(input.lostBytes(), 0u);

    // Two buffers of eight take exactly the 16 waiting bytes, which makes the whole waiting queue
    // free again.
    queue(8, 2);
    input.start();  // the waiting bytes fill both buffers
    EXPECT_EQ(input.room(), 16u);
    // Each new buffer drains eight waiting bytes and so makes room for the next feed. The loop
    // ends when a feed moves nothing.
    while (staged.feed(input, 100, ByteOrigin::SysExEvent) > 0) {
        if (input.queuedBuffers() == 0) queue(8);
    }
    EXPECT_TRUE(staged.empty());
    EXPECT_EQ(input.lostBytes(), 0u);
    // Empty staging does not mean that the bytes have reached a buffer. The last ones still wait
    // in the assembler and need these before the streams can be compared.
    queue(8, 2);
    EXPECT_EQ(joined(), stream);
    for (const auto& r : returned) EXPECT_EQ(r.message, MM_MIM_LONGDATA);
}

TEST_F(DriverInputTest, ALongStagedStreamArrivesByteExactAndClearForgetsWhatIsHeld) {
    // 64 buffers of 256 hold 16384 bytes, more than the 12000 of the stream, so a shortage of
    // buffers cannot hold anything up here.
    queue(256, 64);
    input.start();
    Bytes stream(12000);
    // The remainder stays below 0x7F, so no data byte can be mistaken for a status byte that would
    // end the message.
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i % 0x7F);
    stream.front() = 0xF0;
    stream.back() = 0xF7;
    InputStaging staged;
    for (std::size_t at = 0; at < stream.size(); at += 256) {
        staged.append(std::span(stream).subspan(at, std::min<std::size_t>(256, stream.size() - at)));
        // Each four steps add 1024 bytes but at most 700 leave, so the backlog grows and batches
        // cross the borders of the appended pieces. The loop after this one drains the rest.
        if (at % 1024 == 0) staged.feed(input, 700, ByteOrigin::SysExEvent);
    }
    while (!staged.empty()) staged.feed(input, 700, ByteOrigin::SysExEvent);
    EXPECT_EQ(joined(), stream);

    staged.append(Bytes{0xF0, 1});
    staged.markLoss();
    staged.clear();
    EXPECT_TRUE(staged.empty());
    const auto before = returned.size();
    staged.feed(input, 100, ByteOrigin::SysExEvent);
    // clear forgets the loss mark together with the bytes, so feeding afterwards returns nothing,
    // not even an error.
    EXPECT_EQ(returned.size(), before);
}

TEST_F(DriverInputTest, StopReturnsOnlyThePartlyFilledBuffer) {
    queue(8, 3);
    input.start();
    // Stopping with nothing recorded returns no buffer. All three stay queued and are used after
    // the next start.
    input.stop();
    EXPECT_TRUE(returned.empty());
    input.start();
    feed({0xF0, 1, 2});
    input.stop();
    EXPECT_EQ(returnedBytes(), (std::vector<Bytes>{{0xF0, 1, 2}}));
    // Of three buffers just the one with bytes has left the queue. The rest of the message then
    // waits and opens a new buffer on start.
    EXPECT_EQ(input.queuedBuffers(), 2u);
    feed({3, 0xF7});  // the message goes on arriving while stopped
    input.start();
    EXPECT_EQ(returnedBytes(), (std::vector<Bytes>{{0xF0, 1, 2}, {3, 0xF7}}));
}

// The transport has ended (its server went away): the part of a message already taken in comes
// back at once, and so does what was still waiting for buffers, as buffers come.
TEST_F(DriverInputTest, AfterTheTransportEndsEveryByteTakenInComesBack) {
    queue(8, 1);
    input.start();
    feed({0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});  // 3 bytes wait: no buffer for them
    ASSERT_EQ(returned.size(), 1u);
    input.finish();
    EXPECT_EQ(returned.size(), 1u) << "no buffer is queued";
    // The first of these takes the three waiting bytes and comes back at once, although it is
    // neither full nor ended by F7, because the input has finished. The second finds nothing to
    // hold and stays queued.
    queue(8, 2);
    EXPECT_EQ(returnedBytes(), (std::vector<Bytes>{{0xF0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10}}));
    EXPECT_EQ(input.queuedBuffers(), 1u);
    EXPECT_EQ(returned.back().message, MM_MIM_LONGDATA);
}

TEST_F(DriverInputTest, FinishingReturnsThePartlyFilledBufferAndKeepsTheEmptyOnes) {
    queue(8, 3);
    input.start();
    input.finish();
    EXPECT_TRUE(returned.empty()) << "an empty buffer is not handed back";
    input.stop();
    input.start();
    EXPECT_TRUE(returned.empty());
}

TEST_F(DriverInputTest, TellsWhetherAMessageIsPartlyTakenInAtThePointReached) {
    queue(8, 3);
    input.start();
    EXPECT_FALSE(input.inMessage());
    feed({0xF0, 1});
    EXPECT_TRUE(input.inMessage());
    // The state follows the bytes taken in, across feeds: open after F0 and 1, closed again by the
    // F7 of this piece.
    feed({2, 0xF7});
    EXPECT_FALSE(input.inMessage());
    feed({0xF0, 3, 0x90});  // a status byte ends an unfinished message
    EXPECT_FALSE(input.inMessage());
}

TEST_F(DriverInputTest, ResetReturnsEveryQueuedBufferWithWhatItHoldsAndDropsWaitingBytes) {
    queue(8, 3);
    input.start();
    feed({0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(returned.size(), 1u);
    input.reset();
    // Eight bytes had filled the first buffer before the reset. The reset returns the second with
    // the remaining two and the third empty, in the order they were queued.
    EXPECT_EQ(returnedBytes(), (std::vector<Bytes>{{0xF0, 1, 2, 3, 4, 5, 6, 7}, {8, 9}, {}}));
    EXPECT_EQ(input.queuedBuffers(), 0u);
    for (const auto& r : returned) EXPECT_EQ(r.message, MM_MIM_LONGDATA);
    // Without an open message these bytes are ordinary stream data, so they are dropped and do not
    // wait.
    feed({10, 11, 0xF7});  // the reset also ended the message
    EXPECT_EQ(input.pendingBytes(), 0u);

    // Now with the input stopped and no buffers: the bytes fed here wait, and the reset must throw
    // them away.
    input.start();
    input.stop();
    feed({0xF0, 1});
    input.reset();
    EXPECT_EQ(input.pendingBytes(), 0u);
}

// A long stream through few buffers handed back one at a time: the waiting queue wraps round
// many times, and every byte comes out once, in order, or the loss is reported where it happened.
TEST_F(DriverInputTest, ALongStreamWaitsAndFlowsByteExactThroughTheWrappingQueue) {
    Bytes stream{0xF0};
    // The mask keeps the data below 0x80, so nothing inside the stream can end the message early.
    for (int i = 0; i < 3000; ++i) stream.push_back(static_cast<std::uint8_t>((i * 7) & 0x7F));
    stream.push_back(0xF7);
    queue(5, 2);
    input.start();
    std::size_t fed = 0;
    // The piece sizes run from 1 to 13 and start over. The inner loop leaves at most three bytes
    // waiting, and 3 + 13 = 16 just fits, so no byte may be lost.
    for (std::size_t piece = 1; fed < stream.size(); piece = piece % 13 + 1) {
        const std::size_t size = std::min(piece, stream.size() - fed);
        input.receive(std::span(stream).subspan(fed, size), ByteOrigin::SysExEvent);
        fed += size;
        while (input.pendingBytes() > 3) queue(5);  // leaves room for the longest piece
    }
    while (input.pendingBytes() > 0) queue(5);
    input.stop();
    EXPECT_EQ(joined(), stream);
    EXPECT_EQ(input.lostBytes(), 0u);
    for (const auto& r : returned) EXPECT_EQ(r.message, MM_MIM_LONGDATA);
}

// Bytes that overflow the queue in the middle of a piece: what waits comes out, the loss is
// reported on the buffer before the gap, and the bytes after the gap follow in their own buffers.
TEST_F(DriverInputTest, AnOverflowInsideAPieceIsReportedAtItsPlace) {
    input.start();
    Bytes piece{0xF0};
    for (int i = 1; i < 24; ++i) piece.push_back(static_cast<std::uint8_t>(i));
    feed(piece, ByteOrigin::SysExEvent);  // 16 wait, 8 are lost
    // Of the 16 waiting bytes ten fill the first buffer, which is an ordinary return, and six go
    // into the second, which comes back early as the one before the gap. The third stays for the
    // bytes fed next.
    queue(10, 3);
    feed({0x40, 0x41, 0xF7}, ByteOrigin::SysExEvent);
    ASSERT_EQ(returned.size(), 3u);
    EXPECT_EQ(returned[0].bytes, Bytes(piece.begin(), piece.begin() + 10));
    EXPECT_EQ(returned[0].message, MM_MIM_LONGDATA);
    EXPECT_EQ(returned[1].bytes, Bytes(piece.begin() + 10, piece.begin() + 16));
    EXPECT_EQ(returned[1].message, MM_MIM_LONGERROR);
    EXPECT_EQ(returned[2].bytes, (Bytes{0x40, 0x41, 0xF7}));
    EXPECT_EQ(returned[2].message, MM_MIM_LONGDATA);
    EXPECT_EQ(input.lostBytes(), 8u);
}

TEST_F(DriverInputTest, RefusesBuffersThatAreUnpreparedOrAlreadyQueued) {
    auto& header = buffer(8);
    // The helper hands out prepared headers, so the preparation is undone first to reach the
    // refusal.
    ASSERT_EQ(unprepareHeader(header), midi::MMSYSERR_NOERROR);
    EXPECT_EQ(input.addBuffer(header), midi::MIDIERR_UNPREPARED);
    ASSERT_EQ(prepareHeader(header), midi::MMSYSERR_NOERROR);
    EXPECT_EQ(input.addBuffer(header), midi::MMSYSERR_NOERROR);
    // The second attempt must leave the queue alone, as the count of one below confirms; otherwise
    // the same memory would be filled twice.
    EXPECT_EQ(input.addBuffer(header), midi::MIDIERR_STILLPLAYING);
    // While a buffer is queued the assembler may still write to it, so its preparation cannot be
    // taken away.
    EXPECT_EQ(unprepareHeader(header), midi::MIDIERR_STILLPLAYING);
    EXPECT_EQ(input.queuedBuffers(), 1u);
}

}  // namespace
}  // namespace pelk::driver
