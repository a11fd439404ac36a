// The demo rack: the simulated driver with the instrument stand-in, seen through the MIDI
// interface on a clock the test moves. The cables' pace, and what the rack keeps on long runs.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/demo/SimRack.h"

namespace pelk::demo {
namespace {

using namespace midi;
using driver::kWireTimePerByte;
using driver::WireTime;
using Bytes = std::vector<std::uint8_t>;

constexpr WindowHandle kWindow = 0x100;
const Bytes kVoiceBank = {0xF0, 0x43, 0x20, 0x04, 0xF7};                // TX81Z: 4104 bytes back
const Bytes kMasterData = {0xF0, 0x10, 0x06, 0x04, 0x03, 0x00, 0xF7};   // Matrix 6: 479 bytes back
const Bytes kProphecyAll = {0xF0, 0x42, 0x30, 0x41, 0x0F, 0x00, 0xF7};  // 80390 bytes back

class TestClock final : public driver::Clock {
public:
    WireTime now() const override { return now_; }
    WireTime now_{1'000'000};
};

class Queue final : public MessageQueue {
public:
    void postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override {
        messages.push_back(Message{window, message, wParam, lParam});
    }
    std::vector<Message> messages;
};

// The rack with both ports open, four 256-byte input buffers queued and input started, and a
// program that takes every buffer back at once and requeues it.
class DemoRackTest : public ::testing::Test {
protected:
    explicit DemoRackTest(Pace pace = Pace::Wire) : rack_(queue_, pace, clock_) {}

    void SetUp() override {
        ASSERT_EQ(rack_.midiOutOpen(out_, 0, kWindow), MMSYSERR_NOERROR);
        ASSERT_EQ(rack_.midiInOpen(in_, 0, kWindow), MMSYSERR_NOERROR);
        for (std::size_t i = 0; i < headers_.size(); ++i) {
            headers_[i].lpData = buffers_[i].data();
            headers_[i].dwBufferLength = static_cast<std::uint32_t>(buffers_[i].size());
            ASSERT_EQ(rack_.midiInPrepareHeader(in_, headers_[i]), MMSYSERR_NOERROR);
            ASSERT_EQ(rack_.midiInAddBuffer(in_, headers_[i]), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(rack_.midiInStart(in_), MMSYSERR_NOERROR);
    }

    // Sends one long message through the one output header.
    void send(const Bytes& bytes) {
        outBytes_ = bytes;
        outHeader_ = MidiHeader{outBytes_.data(), static_cast<std::uint32_t>(outBytes_.size())};
        ASSERT_EQ(rack_.midiOutPrepareHeader(out_, outHeader_), MMSYSERR_NOERROR);
        ASSERT_EQ(rack_.midiOutLongMsg(out_, outHeader_), MMSYSERR_NOERROR);
    }

    // Handles what the rack posted until it posts no more: counts the input, requeues its
    // buffers, notes output done.
    void pump() {
        while (!queue_.messages.empty()) handle();
    }
    void handle() {
        std::vector<Message> messages;
        messages.swap(queue_.messages);
        for (const Message& message : messages) {
            if (message.message == MM_MOM_DONE) {
                doneAt_ = clock_.now_;
                ASSERT_EQ(rack_.midiOutUnprepareHeader(out_, outHeader_), MMSYSERR_NOERROR);
            }
            if (message.message != MM_MIM_LONGDATA) continue;
            MidiHeader* header = headerFromLParam(message.lParam);
            received_ += header->dwBytesRecorded;
            lastByte_ = header->lpData[header->dwBytesRecorded - 1];
            ASSERT_EQ(rack_.midiInAddBuffer(in_, *header), MMSYSERR_NOERROR);
        }
    }

    // Runs the clock from one due time to the next, as the rack's own thread does, checking at
    // each step that no byte came sooner than a cable brings it.
    void runUntilQuiet() {
        pump();
        for (int step = 0; step < 1'000'000; ++step) {
            const std::optional<WireTime> next = rack_.advance();
            pump();
            if (!next) return;
            ASSERT_GT(*next, clock_.now_) << "a due time in the past would spin the rack's thread";
            clock_.now_ = *next;
            if (doneAt_) {
                const auto carried = static_cast<std::size_t>((clock_.now_ - *doneAt_) / kWireTimePerByte);
                ASSERT_LE(received_, carried) << "bytes faster than the cable";
            }
        }
        FAIL() << "the rack never went quiet";
    }

    TestClock clock_;
    Queue queue_;
    SimRack rack_;
    MidiOutHandle out_ = 0;
    MidiInHandle in_ = 0;
    std::array<std::array<std::uint8_t, 256>, 4> buffers_{};
    std::array<MidiHeader, 4> headers_{};
    Bytes outBytes_;
    MidiHeader outHeader_;
    std::optional<WireTime> doneAt_;
    std::size_t received_ = 0;
    std::uint8_t lastByte_ = 0;
};

TEST_F(DemoRackTest, ARequestLeavesAndItsDumpArrivesAtTheCablesPace) {
    struct Case {
        const Bytes* request;
        std::size_t reply;
    };
    for (const Case& c : {Case{&kMasterData, 479}, Case{&kVoiceBank, 4104}, Case{&kProphecyAll, 80390}}) {
        SCOPED_TRACE(c.reply);
        received_ = 0;
        doneAt_.reset();
        const WireTime sentAt = clock_.now_;
        send(*c.request);
        pump();
        EXPECT_FALSE(doneAt_) << "the request is still on the cable";
        EXPECT_EQ(received_, 0u);

        runUntilQuiet();
        ASSERT_TRUE(doneAt_);
        EXPECT_EQ(*doneAt_ - sentAt, kWireTimePerByte * static_cast<std::int64_t>(c.request->size()));
        EXPECT_EQ(received_, c.reply);
        EXPECT_EQ(lastByte_, 0xF7);
        // N bytes take N / 3125 seconds: the last one arrives exactly then.
        EXPECT_EQ(clock_.now_ - *doneAt_, kWireTimePerByte * static_cast<std::int64_t>(c.reply));
        EXPECT_EQ(rack_.pendingAnswerBytes(), 0u);
    }
}

TEST_F(DemoRackTest, BytesThatArriveWhileNoBufferIsQueuedWaitAndNothingIsLost) {
    ASSERT_EQ(rack_.midiInStop(in_), MMSYSERR_NOERROR);
    send(kVoiceBank);
    clock_.now_ += std::chrono::seconds(10);  // the whole dump is across long before input starts
    rack_.advance();
    pump();
    EXPECT_TRUE(doneAt_);
    EXPECT_EQ(received_, 0u);
    EXPECT_EQ(rack_.pendingAnswerBytes(), 4104u);

    ASSERT_EQ(rack_.midiInStart(in_), MMSYSERR_NOERROR);
    const WireTime started = clock_.now_;
    runUntilQuiet();
    EXPECT_EQ(received_, 4104u);
    EXPECT_EQ(clock_.now_, started) << "what has arrived goes in as soon as buffers take it";
}

class FastRackTest : public DemoRackTest {
protected:
    FastRackTest() : DemoRackTest(Pace::Fast) {}
};

TEST_F(FastRackTest, TheFastPaceAnswersWithinTheCall) {
    send(kVoiceBank);
    pump();
    EXPECT_TRUE(doneAt_);
    EXPECT_EQ(received_, 4104u);
    EXPECT_FALSE(rack_.advance().has_value());
}

// A long send (a dump the instrument does not answer, then requests it does) leaves what the
// driver and the stand-in keep where it was after the first piece.
TEST_F(FastRackTest, ALongSendKeepsNothingThatGrows) {
    Bytes piece(64 * 1024, 0x11);
    piece.front() = 0xF0;
    piece[1] = 0x42;
    send(piece);
    pump();
    const std::size_t kept = rack_.keptBytes();
    EXPECT_LE(kept, 4096u);
    std::fill(piece.begin(), piece.end(), 0x22);
    for (int i = 0; i < 255; ++i) {  // 16 MiB in all
        send(piece);
        pump();
    }
    piece.back() = 0xF7;
    send(piece);
    pump();
    EXPECT_LE(rack_.keptBytes(), kept);

    for (int i = 0; i < 1000; ++i) {
        send(kMasterData);
        pump();
    }
    EXPECT_EQ(received_, 1000u * 479u);
    EXPECT_LE(rack_.keptBytes(), kept);
    EXPECT_EQ(rack_.pendingAnswerBytes(), 0u);
}

TEST_F(FastRackTest, AnswersNobodyReadsStopAtTheBacklogBound) {
    ASSERT_EQ(rack_.midiInStop(in_), MMSYSERR_NOERROR);
    for (int i = 0; i < 500; ++i) {  // 40 MB of answers if they all queued
        send(kProphecyAll);
        pump();
    }
    EXPECT_GT(rack_.pendingAnswerBytes(), SimRack::kAnswerBacklogLimit);
    EXPECT_LE(rack_.pendingAnswerBytes(), SimRack::kAnswerBacklogLimit + 80390);
}

}  // namespace
}  // namespace pelk::demo
