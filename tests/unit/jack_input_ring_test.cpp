// The JACK driver's input ring without a server: events written whole or counted lost, and the
// loss told to the input assembler at its place once the ring has room again.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/driver/HeaderRules.h"
#include "platform/jack/InputRing.h"

namespace pelk::jack {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct RingDeleter {
    void operator()(jack_ringbuffer_t* ring) const { jack_ringbuffer_free(ring); }
};

class JackInputRing : public ::testing::Test {
protected:
    JackInputRing() {
        header_.lpData = storage_.data();
        header_.dwBufferLength = static_cast<std::uint32_t>(storage_.size());
        EXPECT_EQ(driver::prepareHeader(header_), midi::MMSYSERR_NOERROR);
    }

    void queueBufferAndStart() {
        ASSERT_EQ(assembler_.addBuffer(header_), midi::MMSYSERR_NOERROR);
        assembler_.start();
    }
    bool read() { return readInputRing(ring_.get(), &assembler_, scratch_); }

    // A ring of 15 usable bytes: room for one record of 11 bytes.
    std::unique_ptr<jack_ringbuffer_t, RingDeleter> ring_{jack_ringbuffer_create(16)};
    InputRingWriter writer_;
    std::vector<unsigned> returned_;
    driver::InputAssembler assembler_{[this](unsigned message, midi::MidiHeader&) { returned_.push_back(message); }};
    std::vector<std::uint8_t> scratch_;
    Bytes storage_ = Bytes(64);
    midi::MidiHeader header_;
};

TEST_F(JackInputRing, EventsComeOutWholeAndInOrder) {
    queueBufferAndStart();
    const Bytes first = {0xF0, 0x43, 0x10};
    const Bytes second = {0x20, 0xF7};
    writer_.write(ring_.get(), first);
    writer_.write(ring_.get(), second);
    EXPECT_FALSE(read());
    ASSERT_EQ(returned_, std::vector<unsigned>{MM_MIM_LONGDATA});
    EXPECT_EQ(Bytes(storage_.begin(), storage_.begin() + header_.dwBytesRecorded),
              (Bytes{0xF0, 0x43, 0x10, 0x20, 0xF7}));
    EXPECT_EQ(assembler_.lostBytes(), 0u);
}

TEST_F(JackInputRing, ALossIsToldAtTheNextCycleEvenWhenNoEventFollows) {
    queueBufferAndStart();
    const Bytes kept = {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};  // 11 bytes in the ring
    const Bytes lost = {0x07, 0x08, 0x09};
    writer_.write(ring_.get(), kept);
    writer_.write(ring_.get(), lost);
    EXPECT_TRUE(writer_.lossPending());
    read();
    EXPECT_TRUE(returned_.empty());

    writer_.flushLoss(ring_.get());  // the next cycle, with no event in it
    EXPECT_FALSE(writer_.lossPending());
    read();
    ASSERT_EQ(returned_, std::vector<unsigned>{MM_MIM_LONGERROR});
    EXPECT_EQ(header_.dwBytesRecorded, kept.size());
    EXPECT_EQ(assembler_.lostBytes(), lost.size());
}

TEST_F(JackInputRing, EventsAfterALossWaitBehindItsMark) {
    const Bytes filler(11, 0x10);
    writer_.write(ring_.get(), filler);
    writer_.write(ring_.get(), Bytes{0x11, 0x12});  // no room: lost
    read();
    const Bytes small = {0x13};  // would fit, but must not overtake the loss
    writer_.write(ring_.get(), small);
    EXPECT_FALSE(writer_.lossPending());
    queueBufferAndStart();
    read();
    ASSERT_EQ(returned_, std::vector<unsigned>{MM_MIM_LONGERROR});
    EXPECT_EQ(assembler_.lostBytes(), 2u);
}

}  // namespace
}  // namespace pelk::jack
