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

// The two requests come from different makers and have replies of different sizes, so a test can
// tell from the bytes which one was answered.
const Bytes kMasterData = {0xF0, 0x10, 0x06, 0x04, 0x03, 0x00, 0xF7};  // 479 bytes back
const Bytes kVoiceBank = {0xF0, 0x43, 0x20, 0x04, 0xF7};               // 4104 bytes back

// Cuts the seven-byte request into pieces of 1 to 7 bytes, so each boundary inside it falls
// between two calls at least once. The instrument has to carry the unfinished message over from
// call to call.
TEST(InstrumentStream, PiecesOfAnySizeGiveTheSameAnswer) {
    VirtualInstrument whole;
    const Bytes expected = whole.receive(kMasterData);
    ASSERT_EQ(expected.size(), 479u);
    for (std::size_t piece = 1; piece <= kMasterData.size(); ++piece) {
        VirtualInstrument instrument;
        Bytes reply;
        for (std::size_t at = 0; at < kMasterData.size(); at += piece) {
            // The last piece may be shorter: pieces of 3 cover the request as 3, 3 and 1.
            const std::size_t size = std::min(piece, kMasterData.size() - at);
            const Bytes part = instrument.receive(std::span(kMasterData).subspan(at, size));
            // Collected over the calls, so a reply given too early or in parts would show up in
            // the comparison.
            reply.insert(reply.end(), part.begin(), part.end());
        }
        EXPECT_EQ(reply, expected) << "pieces of " << piece;
    }
}

TEST(InstrumentStream, RealTimeBytesInsideAMessageAreIgnoredAndRecorded) {
    // Three real-time bytes among the seven of the request, one of them directly before F7. MIDI
    // allows them inside a SysEx message without ending it.
    Bytes stream = {0xF0, 0x10, 0xF8, 0x06, 0x04, 0xFE, 0x03, 0x00, 0xF8, 0xF7};
    VirtualInstrument instrument;
    EXPECT_EQ(instrument.receive(stream).size(), 479u);
    // The raw record keeps the real-time bytes, while the message record below has them taken out.
    EXPECT_EQ(instrument.receivedBytes(), stream);
    ASSERT_EQ(instrument.receivedMessages().size(), 1u);
    EXPECT_EQ(instrument.receivedMessages()[0].bytes, kMasterData);
}

TEST(InstrumentStream, ShortMessagesAreRecordedButNotAnswered) {
    // A note-on, a second note under running status (3E 40 has no status byte of its own) and a
    // program change, all before the SysEx request.
    Bytes stream = {0x90, 0x3C, 0x40, 0x3E, 0x40, 0xC0, 0x05};
    stream.insert(stream.end(), kVoiceBank.begin(), kVoiceBank.end());
    stream.insert(stream.end(), {0x80, 0x3C, 0x00});
    VirtualInstrument instrument;
    EXPECT_EQ(instrument.receive(stream).size(), 4104u);
    EXPECT_EQ(instrument.receivedBytes(), stream);
    // Only the SysEx request becomes a message; the short ones stay in the raw bytes and do not
    // count as unanswered either.
    ASSERT_EQ(instrument.receivedMessages().size(), 1u);
    EXPECT_EQ(instrument.unansweredMessages(), 0u);
}

TEST(InstrumentStream, AStatusByteCutsAMessageOffUnanswered) {
    // The voice number 200 does not fit a data byte: 0xC8 is a program change, not part of the request.
    const Bytes stream = {0xF0, 0x42, 0x30, 0x41, 0x1C, 0x00, 0xC8, 0x00, 0xF7};
    VirtualInstrument instrument;
    EXPECT_TRUE(instrument.receive(stream).empty());
    ASSERT_EQ(instrument.receivedMessages().size(), 1u);
    EXPECT_FALSE(instrument.receivedMessages()[0].complete);
    // The six bytes before 0xC8 are kept. The 00 and F7 after it belong to no SysEx message and
    // add none to the record.
    EXPECT_EQ(instrument.receivedMessages()[0].bytes, Bytes(stream.begin(), stream.begin() + 6));
    EXPECT_EQ(instrument.unansweredMessages(), 1u);

    // A new F0 ends the one before it; the request after it is answered.
    Bytes restart = {0xF0, 0x42, 0x30};
    // Gives F0 42 30 F0 10 and so on: the second F0 arrives while the first message is still open.
    restart.insert(restart.end(), kMasterData.begin(), kMasterData.end());
    EXPECT_EQ(instrument.receive(restart).size(), 479u);
    // The same instrument is used on, so index 0 is the message from above, 1 the one cut off by
    // F0 and 2 the answered request.
    ASSERT_EQ(instrument.receivedMessages().size(), 3u);
    EXPECT_FALSE(instrument.receivedMessages()[1].complete);
    EXPECT_TRUE(instrument.receivedMessages()[2].request.has_value());
}

TEST(InstrumentStream, SeveralRequestsInOnePieceAreAnsweredInOrder) {
    Bytes stream = kVoiceBank;
    stream.insert(stream.end(), kMasterData.begin(), kMasterData.end());
    VirtualInstrument instrument;
    const Bytes reply = instrument.receive(stream);
    // Both replies lie back to back, the voice bank in bytes 0 to 4103, so the second one starts
    // at 4104. The assertion keeps those indexes in range.
    ASSERT_EQ(reply.size(), 4104u + 479u);
    EXPECT_EQ(reply[1], 0x43);
    EXPECT_EQ(reply[4104], 0xF0);
    EXPECT_EQ(reply[4105], 0x10);
    EXPECT_EQ(instrument.sentBytes(), reply);
}

TEST(InstrumentStream, ALargeForeignMessageIsRecordedWhole) {
    // More than 65535 bytes, so a 16-bit length would not hold it. The filler 0x55 is a data byte
    // and also lands on the Korg model byte, where no instrument uses it.
    Bytes big(70000, 0x55);
    big.front() = 0xF0;
    big[1] = 0x42;
    big.back() = 0xF7;
    VirtualInstrument instrument;
    EXPECT_TRUE(instrument.receive(big).empty());
    ASSERT_EQ(instrument.receivedMessages().size(), 1u);
    EXPECT_EQ(instrument.receivedMessages()[0].bytes, big);
    EXPECT_TRUE(instrument.receivedMessages()[0].complete);

    instrument.clear();
    EXPECT_TRUE(instrument.receivedBytes().empty());
    EXPECT_TRUE(instrument.receivedMessages().empty());
}

TEST(InstrumentStream, PaceNamesAndWireTime) {
    EXPECT_EQ(parsePace("wire"), Pace::Wire);
    EXPECT_EQ(parsePace("fast"), Pace::Fast);
    EXPECT_FALSE(parsePace("slow").has_value());
    // MIDI sends 31250 bits a second and ten bits for each byte, which is 3125 bytes a second or
    // 320 microseconds a byte. The count is in microseconds.
    EXPECT_EQ(wireTime(3125).count(), 1'000'000);
    // 45807 bytes, the size of the DP/2 "All Presets" dump, take 14,658,240 microseconds, about
    // 14.7 seconds.
    EXPECT_EQ(wireTime(45807).count(), 45807LL * 320);
}

}  // namespace
