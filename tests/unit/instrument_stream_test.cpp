// The virtual instrument as the far end of a cable: bytes in any pieces, real-time bytes and
// short messages mixed in, messages cut off by status bytes, and everything recorded.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "instrument/VirtualInstrument.h"

namespace {

using pelk::instrument::Pace;
using pelk::instrument::parsePace;
using pelk::instrument::VirtualInstrument;
using pelk::instrument::wireTime;
using Bytes = std::vector<std::uint8_t>;

// Sent repeatedly in the recording tests at the end, whose totals rest on its 7 bytes out and 479
// back.
const Bytes kMasterData = {0xF0, 0x10, 0x06, 0x04, 0x03, 0x00, 0xF7};  // 479 bytes back
const Bytes kVoiceBank = {0xF0, 0x43, 0x20, 0x04, 0xF7};               // 4104 bytes back

TEST(InstrumentStream, PiecesOfAnySizeGiveTheSameAnswer) {
    VirtualInstrument whole;
    const Bytes expected = whole.receive(kMasterData);
    ASSERT_EQ(expected.size(), 479u);
    // A piece size of 7 passes the request whole and 1 passes it byte by byte; a fresh instrument
    // each time keeps one size from affecting the next.
    for (std::size_t piece = 1; piece <= kMasterData.size(); ++piece) {
        VirtualInstrument instrument;
        Bytes reply;
        for (std::size_t at = 0; at < kMasterData.size(); at += piece) {
            const std::size_t size = std::min(piece, kMasterData.size() - at);
            const Bytes part = instrument.receive(std::span(kMasterData).subspan(at, size));
            // Appending whatever each call returns leaves open which call answers, yet the joined
            // bytes must match the reply to the unbroken request.
            reply.insert(reply.end(), part.begin(), part.end());
        }
        EXPECT_EQ(reply, expected) << "pieces of " << piece;
    }
}

TEST(InstrumentStream, RealTimeBytesInsideAMessageAreIgnoredAndRecorded) {
    Bytes stream = {0xF0, 0x10, 0xF8, 0x06, 0x04, 0xFE, 0x03, 0x00, 0xF8, 0xF7};
    VirtualInstrument instrument;
    EXPECT_EQ(instrument.receive(stream).size(), 479u);
    EXPECT_EQ(instrument.receivedBytes(), stream);
    ASSERT_EQ(instrument.receivedMessages().size(), 1u);
    // Parsing works on the message without its real-time bytes, or F8 at index 2 would be taken
    // for the model.
    EXPECT_EQ(instrument.receivedMessages()[0].bytes, kMasterData);
}

TEST(InstrumentStream, ShortMessagesAreRecordedButNotAnswered) {
    // The bytes before the request end with a finished program change, so F0 starts cleanly; the
    // note-off added after the request must not disturb its answer.
    Bytes stream = {0x90, 0x3C, 0x40, 0x3E, 0x40, 0xC0, 0x05};
    stream.insert(stream.end(), kVoiceBank.begin(), kVoiceBank.end());
    stream.insert(stream.end(), {0x80, 0x3C, 0x00});
    VirtualInstrument instrument;
    EXPECT_EQ(instrument.receive(stream).size(), 4104u);
    EXPECT_EQ(instrument.receivedBytes(), stream);
    ASSERT_EQ(instrument.receivedMessages().size(), 1u);
    EXPECT_EQ(instrument.unansweredMessages(), 0u);
}

TEST(InstrumentStream, AStatusByteCutsAMessageOffUnanswered) {
    // The voice number 200 does not fit a data byte: 0xC8 is a program change, not part of the request.
    const Bytes stream = {0xF0, 0x42, 0x30, 0x41, 0x1C, 0x00, 0xC8, 0x00, 0xF7};
    VirtualInstrument instrument;
    EXPECT_TRUE(instrument.receive(stream).empty());
    ASSERT_EQ(instrument.receivedMessages().size(), 1u);
    // Not complete, because 0xC8 and not F7 ended it; it still counts as unanswered below.
    EXPECT_FALSE(instrument.receivedMessages()[0].complete);
    EXPECT_EQ(instrument.receivedMessages()[0].bytes, Bytes(stream.begin(), stream.begin() + 6));
    EXPECT_EQ(instrument.unansweredMessages(), 1u);

    // A new F0 ends the one before it; the request after it is answered.
    Bytes restart = {0xF0, 0x42, 0x30};
    restart.insert(restart.end(), kMasterData.begin(), kMasterData.end());
    EXPECT_EQ(instrument.receive(restart).size(), 479u);
    // One message from the first stream and two from the second, as the records are not reset
    // between calls.
    ASSERT_EQ(instrument.receivedMessages().size(), 3u);
    EXPECT_FALSE(instrument.receivedMessages()[1].complete);
    EXPECT_TRUE(instrument.receivedMessages()[2].request.has_value());
}

TEST(InstrumentStream, SeveralRequestsInOnePieceAreAnsweredInOrder) {
    Bytes stream = kVoiceBank;
    stream.insert(stream.end(), kMasterData.begin(), kMasterData.end());
    VirtualInstrument instrument;
    const Bytes reply = instrument.receive(stream);
    // The order of the replies follows the order of the requests, so the first byte of the second
    // reply has the index 4104.
    ASSERT_EQ(reply.size(), 4104u + 479u);
    EXPECT_EQ(reply[1], 0x43);
    EXPECT_EQ(reply[4104], 0xF0);
    EXPECT_EQ(reply[4105], 0x10);
    EXPECT_EQ(instrument.sentBytes(), reply);
}

TEST(InstrumentStream, ALargeForeignMessageIsRecordedWhole) {
    Bytes big(70000, 0x55);
    // Only the two ends are status bytes, so everything between them is one message of 70000
    // bytes.
    big.front() = 0xF0;
    big[1] = 0x42;
    big.back() = 0xF7;
    VirtualInstrument instrument;
    EXPECT_TRUE(instrument.receive(big).empty());
    ASSERT_EQ(instrument.receivedMessages().size(), 1u);
    EXPECT_EQ(instrument.receivedMessages()[0].bytes, big);
    EXPECT_TRUE(instrument.receivedMessages()[0].complete);

    // clear() drops the raw bytes and the messages, so an instrument can be used again with empty
    // records.
    instrument.clear();
    EXPECT_TRUE(instrument.receivedBytes().empty());
    EXPECT_TRUE(instrument.receivedMessages().empty());
}

TEST(InstrumentStream, PaceNamesAndWireTime) {
    EXPECT_EQ(parsePace("wire"), Pace::Wire);
    EXPECT_EQ(parsePace("fast"), Pace::Fast);
    EXPECT_FALSE(parsePace("slow").has_value());
    EXPECT_EQ(wireTime(3125).count(), 1'000'000);
    // The LL suffix makes the product 64-bit whatever the size of int.
    EXPECT_EQ(wireTime(45807).count(), 45807LL * 320);
}

// Kept nothing, the stand-in holds no more than the start of the message it reads, however
// much arrives, and still answers the request after it.
TEST(InstrumentStream, RecordingNothingHoldsNothingThatGrows) {
    VirtualInstrument instrument(pelk::instrument::kRecordNothing);
    std::vector<pelk::instrument::ReceivedMessage> seen;
    // The observer sees each message as it ends, even though the instrument records none. It must
    // copy what it wants to keep, and seen has to outlive the calls to receive().
    instrument.setMessageObserver([&](const pelk::instrument::ReceivedMessage& m) { seen.push_back(m); });
    // 64 KiB of data bytes after an F0 and no F7, so the message stays open when the call returns.
    Bytes piece(64 * 1024, 0x33);
    piece.front() = 0xF0;
    EXPECT_TRUE(instrument.receive(piece).empty());
    // Measured after the first piece and used as the limit for the rest: if the instrument stored
    // the open message, this would already be about 64 KiB.
    const std::size_t held = instrument.heldBytes();
    EXPECT_LE(held, 64u);
    // The F0 is replaced by a data byte, so the next pieces continue the open message and do not
    // start new ones.
    piece.front() = 0x44;
    // With the first piece this makes 256 pieces, 16 MiB of one message, and the memory held must
    // not have moved.
    for (int i = 0; i < 255; ++i) EXPECT_TRUE(instrument.receive(piece).empty());
    EXPECT_EQ(instrument.heldBytes(), held);
    // The 257th piece closes the message. It gets no answer, and the next request has to be read
    // from a clean start.
    piece.back() = 0xF7;
    EXPECT_TRUE(instrument.receive(piece).empty());
    EXPECT_EQ(instrument.receive(kMasterData).size(), 479u);

    EXPECT_LE(instrument.heldBytes(), held);
    EXPECT_TRUE(instrument.receivedBytes().empty());
    EXPECT_TRUE(instrument.receivedMessages().empty());
    EXPECT_TRUE(instrument.sentBytes().empty());
    // The counters go on without any record: 257 * 65536 + 7 = 16,842,759 bytes.
    EXPECT_EQ(instrument.receivedByteCount(), 257u * 64 * 1024 + kMasterData.size());
    EXPECT_EQ(instrument.sentByteCount(), 479u);
    // The long message and the request; only the long one went unanswered.
    EXPECT_EQ(instrument.messageCount(), 2u);
    EXPECT_EQ(instrument.unansweredMessages(), 1u);
    ASSERT_EQ(seen.size(), 2u);
    // size tells the true length of the message, although no more than its start was held.
    EXPECT_EQ(seen[0].size, 257u * 64 * 1024);
    EXPECT_TRUE(seen[0].complete);
    EXPECT_FALSE(seen[0].request);
    // A request this short fits into what is held, so the observer gets it whole and it can be
    // answered.
    EXPECT_EQ(seen[1].bytes, kMasterData);
    EXPECT_TRUE(seen[1].request);
}

TEST(InstrumentStream, EachRecordStopsAtItsBound) {
    // 1000 is the bound, and it applies to each record by itself: the received bytes can stay
    // whole while the sent bytes are cut.
    VirtualInstrument instrument(pelk::instrument::Recording{true, true, true, 1000});
    for (int i = 0; i < 10; ++i) EXPECT_EQ(instrument.receive(kMasterData).size(), 479u);
    // Ten requests of 7 bytes stay under the bound, but ten replies of 479 bytes make 4790, of
    // which the first 1000 are kept.
    EXPECT_EQ(instrument.receivedBytes().size(), 70u);
    EXPECT_EQ(instrument.sentBytes().size(), 1000u);
    // The ten messages hold just 70 bytes together, yet not all of them may be kept, so an entry
    // must count for more than its bytes.
    EXPECT_LT(instrument.receivedMessages().size(), 10u);
    EXPECT_FALSE(instrument.receivedMessages().empty());
    // Counters are not bound by the record: they show the full 4790 bytes and ten messages.
    EXPECT_EQ(instrument.sentByteCount(), 4790u);
    EXPECT_EQ(instrument.messageCount(), 10u);
    EXPECT_TRUE(instrument.recordTruncated());

    Bytes big(5000, 0x55);
    big.front() = 0xF0;
    big.back() = 0xF7;
    // A second instrument, so the full records of the first do not affect what fits here.
    VirtualInstrument small(pelk::instrument::Recording{true, true, true, 1000});
    EXPECT_TRUE(small.receive(big).empty());
    // Raw bytes may be cut anywhere, so their first 1000 are kept, whereas the message record
    // takes a message whole or not at all.
    EXPECT_EQ(small.receivedBytes(), Bytes(big.begin(), big.begin() + 1000));
    EXPECT_TRUE(small.receivedMessages().empty()) << "a message that does not fit is not kept in part";
    EXPECT_EQ(small.receive(kMasterData).size(), 479u) << "the bound does not stop the answers";
}

}  // namespace
