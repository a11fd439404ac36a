// Output splitting and cable pacing, with time injected: pieces of at most 256 bytes, never
// faster than 320 microseconds a byte, and the done notice only once the cable is through.

#include "platform/driver/HeaderRules.h"
#include "platform/driver/MidiFront.h"
#include "platform/driver/OutputPacer.h"
#include "platform/driver/ShortMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace pelk::driver {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The header points into bytes, so the vector must outlive it and must not be resized meanwhile.
// An empty vector fails the check, because preparing refuses a zero length. The check is an EXPECT
// since ASSERT can't be used in a function that returns a value.
midi::MidiHeader headerFor(Bytes& bytes) {
    midi::MidiHeader header;
    header.lpData = bytes.data();
    header.dwBufferLength = static_cast<std::uint32_t>(bytes.size());
    EXPECT_EQ(prepareHeader(header), midi::MMSYSERR_NOERROR);
    return header;
}

// Values run from 0 to 126 and repeat every 127 bytes. As 256 is not a multiple of 127,
// neighbouring pieces differ: the second 256-byte piece starts with 2, so swapped or repeated
// pieces would be noticed.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 0x7F);
    return bytes;
}

TEST(DriverOutputTest, SplitsAMessageIntoPiecesOfAtMost256Bytes) {
    // The sizes lie on both sides of the piece limit, followed by larger ones that leave a shorter
    // last piece.
    for (const std::size_t size : {1u, 8u, 255u, 256u, 257u, 384u, 513u, 45807u}) {
        auto bytes = pattern(size);
        auto header = headerFor(bytes);
        OutputPacer pacer(kSysExPieceSize);
        ASSERT_EQ(pacer.submit(header, 0us), midi::MMSYSERR_NOERROR);
        Bytes carried;
        std::size_t pieces = 0;
        // The largest possible time makes every piece due at once, so the loop looks at splitting
        // alone. Each piece must be confirmed with pieceSent before the next one is asked for;
        // here it is confirmed at its own release.
        while (auto piece = pacer.nextPiece(WireTime::max())) {
            EXPECT_LE(piece->bytes.size(), kSysExPieceSize);
            carried.insert(carried.end(), piece->bytes.begin(), piece->bytes.end());
            pacer.pieceSent(piece->release);
            ++pieces;
        }
        EXPECT_EQ(carried, bytes) << size;
        // Division rounded up: 256 bytes give 511 / 256 = 1 piece, 257 give 2, and 45807 give 179,
        // the last of them 239 bytes long.
        EXPECT_EQ(pieces, (size + 255) / 256) << size;
    }
}

TEST(DriverOutputTest, PacesPiecesAtTheCableRateAndReportsDoneWhenTheCableIsThrough) {
    auto bytes = pattern(512);
    auto header = headerFor(bytes);
    OutputPacer pacer(kSysExPieceSize);
    ASSERT_EQ(pacer.submit(header, 1000us), midi::MMSYSERR_NOERROR);
    // A message is not due before the time it was submitted with, not even by one microsecond.
    EXPECT_FALSE(pacer.nextPiece(999us));
    auto first = pacer.nextPiece(1000us);
    ASSERT_TRUE(first);
    pacer.pieceSent(1000us);
    // 256 bytes take 81920 microseconds, so the second piece is due at 82920.
    const auto secondDue = 1000us + 256 * 320us;
    EXPECT_FALSE(pacer.nextPiece(secondDue - 1us));
    EXPECT_EQ(pacer.nextWake(), secondDue);
    ASSERT_TRUE(pacer.nextPiece(secondDue));
    pacer.pieceSent(secondDue + 80us);  // the transport was late; the cable starts then
    // The end is counted from the actual send at 83000, not from the planned 82920, which gives
    // 164920. Counting from the plan would report the message done while 80 microseconds of it
    // were still on the cable.
    const auto done = secondDue + 80us + 256 * 320us;
    EXPECT_EQ(pacer.doneTime(), done);
    EXPECT_EQ(pacer.takeDone(done - 1us), nullptr);
    // Asking too early changes nothing: the header stays marked as queued until takeDone hands it
    // back.
    EXPECT_EQ(header.dwFlags & midi::MHDR_INQUEUE, midi::MHDR_INQUEUE);
    // The pacer returns the address it was given, so a header must stay in place from submit until
    // it comes back.
    EXPECT_EQ(pacer.takeDone(done), &header);
    EXPECT_EQ(header.dwFlags & (midi::MHDR_INQUEUE | midi::MHDR_DONE), midi::MHDR_DONE);
    EXPECT_TRUE(pacer.idle());
}

// A transport that sends each due piece late by a random amount, and a caller that hands the
// next chunk over some time after each done notice, as the program's transmission does.
TEST(DriverOutputTest, AWholeFileNeverGoesFasterThanTheCableAtAnyChunkSize) {
    const auto file = pattern(45807);
    // A fixed seed repeats the same delays on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    // Up to 400 microseconds late, which is more than the wire time of one byte.
    std::uniform_int_distribution<int> lateness(0, 400);
    for (const std::size_t chunk : {8u, 64u, 128u, 256u, 384u, 512u, 45807u}) {
        OutputPacer pacer(kSysExPieceSize);
        WireTime now = 5000us;
        std::size_t offset = 0;
        // The buffer and header are reused for every chunk. That is allowed because the inner loop
        // ends only once the pacer has handed the header back.
        Bytes current;
        midi::MidiHeader header;
        std::vector<std::pair<WireTime, std::size_t>> sends;
        Bytes carried;
        while (offset < file.size()) {
            current.assign(file.begin() + static_cast<long>(offset),
                           file.begin() + static_cast<long>(std::min(file.size(), offset + chunk)));
            // Overwrites the whole header, which also drops the done flag left from the chunk
            // before.
            header = headerFor(current);
            ASSERT_EQ(pacer.submit(header, now), midi::MMSYSERR_NOERROR);
            while (true) {
                // Order of the loop: send whatever is due, then look for the finished header, and
                // move the clock when neither has anything to give.
                if (auto piece = pacer.nextPiece(now)) {
                    now += WireTime(lateness(random));
                    // Records the real, delayed send time, since the distances between these are
                    // what the cable would see.
                    sends.emplace_back(now, piece->bytes.size());
                    carried.insert(carried.end(), piece->bytes.begin(), piece->bytes.end());
                    pacer.pieceSent(now);
                    continue;
                }
                if (pacer.takeDone(now) == &header) break;
                // With nothing due and nothing done there must be a time to wait for. Without one,
                // the next line would read an empty optional.
                ASSERT_TRUE(pacer.nextWake());
                // The random delays may already have carried the clock past the wake time, and it
                // must not run backwards.
                now = std::max(now, *pacer.nextWake());
            }
            offset += current.size();
            now += WireTime(lateness(random));
        }
        EXPECT_EQ(carried, file);
        // The list covers the whole file, so the distance is also checked from the last piece of
        // one chunk to the first piece of the next. After a 256-byte piece it must be at least
        // 81920 microseconds.
        for (std::size_t i = 1; i < sends.size(); ++i) {
            ASSERT_GE(sends[i].first - sends[i - 1].first, 320us * static_cast<long>(sends[i - 1].second))
                << "chunk " << chunk << " piece " << i;
        }
        // At 320 microseconds a byte, 45807 bytes need at least 14658240 microseconds, about 14.7
        // seconds.
        EXPECT_GE(now - 5000us, 320us * static_cast<long>(file.size())) << chunk;
    }
}

TEST(DriverOutputTest, AQueuedSecondMessageStartsWhenTheCableIsFree) {
    auto a = pattern(10);
    auto b = pattern(20);
    auto first = headerFor(a);
    auto second = headerFor(b);
    OutputPacer pacer(kSysExPieceSize);
    ASSERT_EQ(pacer.submit(first, 0us), midi::MMSYSERR_NOERROR);
    ASSERT_EQ(pacer.submit(second, 0us), midi::MMSYSERR_NOERROR);
    // Confirms the first message's single piece, which occupies the cable for 10 * 320 = 3200
    // microseconds.
    pacer.pieceSent(0us);
    const auto next = pacer.nextPiece(WireTime::max());
    ASSERT_TRUE(next);
    // The release is the moment the cable becomes free, not the far later time passed in to ask
    // for it.
    EXPECT_EQ(next->release, 3200us);
    EXPECT_EQ(next->bytes.size(), 20u);
    pacer.pieceSent(3200us);
    EXPECT_EQ(pacer.takeDone(3200us), &first);
    // Each call hands back at most one header. The second message has only just been sent and
    // needs 20 * 320 = 6400 microseconds more.
    EXPECT_EQ(pacer.takeDone(3200us), nullptr);
    EXPECT_EQ(pacer.takeDone(3200us + 6400us), &second);
}

// The transport fell behind: every message not yet done comes back marked, and only those.
TEST(DriverOutputTest, MarksTheMessagesOnTheirWayOutDamaged) {
    auto a = pattern(10);
    auto b = pattern(20);
    auto first = headerFor(a);
    auto second = headerFor(b);
    OutputPacer pacer(kSysExPieceSize);
    ASSERT_EQ(pacer.submit(first, 0us), midi::MMSYSERR_NOERROR);
    pacer.pieceSent(0us);
    ASSERT_EQ(pacer.takeDone(3200us), &first);
    ASSERT_EQ(pacer.submit(second, 3200us), midi::MMSYSERR_NOERROR);
    // The second message is queued but none of it has been sent yet, and it is marked all the
    // same.
    pacer.markDamaged();
    pacer.pieceSent(3200us);
    ASSERT_EQ(pacer.takeDone(3200us + 6400us), &second);
    EXPECT_EQ(first.dwFlags & midi::MHDR_DAMAGED, 0u);
    EXPECT_NE(second.dwFlags & midi::MHDR_DAMAGED, 0u);
    pacer.markDamaged();
    EXPECT_EQ(first.dwFlags & midi::MHDR_DAMAGED, 0u) << "an idle pacer marks nothing";
}

TEST(DriverOutputTest, KeepsTheHeaderRules) {
    auto bytes = pattern(4);
    midi::MidiHeader header;
    header.lpData = bytes.data();
    header.dwBufferLength = 4;
    OutputPacer pacer(kSysExPieceSize);
    // A refused header is not queued, which the single entry returned by takeAll confirms further
    // down.
    EXPECT_EQ(pacer.submit(header, 0us), midi::MIDIERR_UNPREPARED);
    ASSERT_EQ(prepareHeader(header), midi::MMSYSERR_NOERROR);
    EXPECT_EQ(pacer.submit(header, 0us), midi::MMSYSERR_NOERROR);
    // While the pacer holds the header, neither a second submit nor unpreparing it is allowed,
    // since its bytes are still to be read.
    EXPECT_EQ(pacer.submit(header, 0us), midi::MIDIERR_STILLPLAYING);
    EXPECT_EQ(unprepareHeader(header), midi::MIDIERR_STILLPLAYING);
    // Takes the message back without any piece sent or wire time passed. It returns marked as done
    // and no longer queued, which makes unpreparing possible again.
    const auto all = pacer.takeAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(header.dwFlags & (midi::MHDR_INQUEUE | midi::MHDR_DONE), midi::MHDR_DONE);
    EXPECT_EQ(unprepareHeader(header), midi::MMSYSERR_NOERROR);
    EXPECT_EQ(header.dwFlags & midi::MHDR_PREPARED, 0u);
}

TEST(DriverOutputTest, UnpacksShortMessagesByTheirStatus) {
    struct Case {
        std::uint32_t message;
        std::size_t length;
    };
    // The status is in the lowest byte and the data bytes are above it. Length 0 means nothing to
    // send: a data byte in place of the status, the SysEx bytes F0 and F7, and the undefined F4
    // and F9.
    const Case cases[] = {{0xFF, 1},     {0xF8, 1},     {0xF6, 1},   {0x7F4090, 3}, {0x0510C0, 2},
                          {0x2000E0, 3}, {0x000001, 0}, {0xF0, 0},   {0xF7, 0},     {0xF4, 0},
                          {0xF9, 0},     {0x05F3, 2},   {0x1234F2, 3}};
    for (const auto& c : cases) {
        const auto unpacked = unpackShortMessage(c.message);
        EXPECT_EQ(unpacked.length, c.length) << std::hex << c.message;
        // The first byte is filled in even when the length is 0, so callers have to go by the
        // length and not by the contents.
        EXPECT_EQ(unpacked.bytes[0], c.message & 0xFF);
    }
    // The order on the wire is lowest byte first: 0x7F4090 goes out as 90 40 7F.
    EXPECT_EQ(unpackShortMessage(0x7F4090).bytes, (std::array<std::uint8_t, 3>{0x90, 0x40, 0x7F}));
}

// A transport whose clocked callback places pieces itself (as JACK's cycle does): it keeps what
// it is handed with each release, and may have no room.
class TimedTransport final : public Transport {
public:
    struct Handed {
        // An owned copy, because the span handed over is just a view and the chunks it shows are
        // gone before the test compares them.
        Bytes bytes;
        WireTime release;
    };
    std::vector<Handed> handed;
    // While set, every piece is turned away as Busy and nothing is recorded.
    bool full = false;

    void attach(TransportHost&) override {}
    // Changes the output style and leaves the other traits at their defaults, among them the retry
    // wait that a test below reads from a fresh TransportTraits.
    TransportTraits traits() const override {
        TransportTraits traits;
        traits.output = OutputStyle::Pulled;
        return traits;
    }
    std::vector<std::string> outputNames() override { return {"cable"}; }
    std::vector<std::string> inputNames() override { return {}; }
    TransportResult openOutput(std::size_t) override { return TransportResult::success(); }
    void closeOutput() override {}
    TransportResult openInput(std::size_t) override { return TransportResult::failure(midi::MMSYSERR_BADDEVICEID); }
    void closeInput() override {}
    TransportResult sendShort(const ShortMessageBytes&) override { return TransportResult::success(); }
    PieceOutcome sendTimedPiece(std::span<const std::uint8_t> piece, WireTime release) override {
        if (full) return PieceOutcome::Busy;
        handed.push_back({Bytes(piece.begin(), piece.end()), release});
        return PieceOutcome::Sent;
    }
};

class ManualClock final : public Clock {
public:
    WireTime now() const override { return time; }
    // Moves only when a test assigns to it. Starting away from zero exposes times that are counted
    // from zero instead of from the clock.
    WireTime time{1000000};
};

class DoneTimes final : public MessageQueue {
public:
    // Keeps a reference, so the clock has to be declared before the queue and thereby outlive it.
    explicit DoneTimes(const ManualClock& clock) : clock_(clock) {}
    void postMessage(WindowHandle, unsigned message, WParam, LParam) override {
        // Notes the clock's time at each done notice and drops every other message, so the list
        // has one entry per finished header.
        if (message == MM_MOM_DONE) times.push_back(clock_.time);
    }
    std::vector<WireTime> times;

private:
    const ManualClock& clock_;
};

// Chunks of 8 bytes handed over one after the other, each when the one before is done: every
// piece reaches the transport at once with the moment the cable is free, and each done notice
// comes when the chunk's wire time has passed, with no callback of the transport in between.
TEST(DriverOutputTest, APulledTransportGetsEachPieceWithItsReleaseAndTheDoneComesAtItsWireTime) {
    ManualClock clock;
    DoneTimes queue(clock);
    MidiFront front(queue, FrontOptions{&clock, false});
    // The front takes ownership and returns the transport as its base type. The cast back is valid
    // because the object was created as a TimedTransport in this same expression.
    auto& transport = static_cast<TimedTransport&>(front.addTransport(std::make_unique<TimedTransport>()));
    midi::MidiOutHandle out = 0;
    ASSERT_EQ(front.midiOutOpen(out, 0, 1), midi::MMSYSERR_NOERROR);

    const auto file = pattern(8 * 3 + 300);
    const WireTime start = clock.time;
    std::size_t offset = 0;
    std::vector<std::size_t> lengths;
    while (offset < file.size()) {
        // The first three chunks have 8 bytes and the fourth takes the remaining 300, enough to
        // need two pieces.
        Bytes chunk(file.begin() + static_cast<long>(offset),
                    file.begin() + static_cast<long>(std::min(file.size(), offset + (lengths.size() < 3 ? 8 : 300))));
        auto header = headerFor(chunk);
        // headerFor has already prepared the header, so this also relies on a second preparation
        // being accepted.
        ASSERT_EQ(front.midiOutPrepareHeader(out, header), midi::MMSYSERR_NOERROR);
        ASSERT_EQ(front.midiOutLongMsg(out, header), midi::MMSYSERR_NOERROR);
        // Counted after the hand-over, so the loop below waits for a notice that is posted from
        // service().
        const auto done = queue.times.size();
        while (queue.times.size() == done) {
            const auto next = front.service();
            // Checked before next is used, because after the last notice there may be nothing left
            // to wait for.
            if (queue.times.size() != done) break;
            ASSERT_TRUE(next);
            // The next wake must lie ahead of the clock, otherwise the loop would spin without
            // time moving.
            ASSERT_GT(*next, clock.time);
            clock.time = *next;
        }
        ASSERT_EQ(front.midiOutUnprepareHeader(out, header), midi::MMSYSERR_NOERROR);
        offset += chunk.size();
        lengths.push_back(chunk.size());
    }

    Bytes carried;
    WireTime cableFree = start;
    for (const auto& piece : transport.handed) {
        // The releases join without a gap or overlap: 0, 2560, 5120, 7680 and 89600 microseconds
        // after the start.
        EXPECT_EQ(piece.release, cableFree);
        cableFree += kWireTimePerByte * static_cast<long>(piece.bytes.size());
        carried.insert(carried.end(), piece.bytes.begin(), piece.bytes.end());
    }
    EXPECT_EQ(carried, file);
    ASSERT_EQ(transport.handed.size(), 5u) << "three chunks, then 256 + 44 bytes";
    // One notice per chunk, not per piece: 8 bytes take 2560 microseconds, and the last 300 take
    // 96000 across both of their pieces.
    const std::vector<WireTime> expected = {start + 2560us, start + 5120us, start + 7680us, start + 7680us + 96000us};
    EXPECT_EQ(queue.times, expected);
}

// With no room in the transport the piece is offered again after the wait, and keeps its release.
TEST(DriverOutputTest, APulledTransportWithoutRoomIsOfferedThePieceAgain) {
    ManualClock clock;
    DoneTimes queue(clock);
    MidiFront front(queue, FrontOptions{&clock, false});
    auto& transport = static_cast<TimedTransport&>(front.addTransport(std::make_unique<TimedTransport>()));
    midi::MidiOutHandle out = 0;
    ASSERT_EQ(front.midiOutOpen(out, 0, 1), midi::MMSYSERR_NOERROR);
    auto bytes = pattern(8);
    auto header = headerFor(bytes);
    ASSERT_EQ(front.midiOutPrepareHeader(out, header), midi::MMSYSERR_NOERROR);
    // Set before the message is handed over, so that the very first offer is turned away.
    transport.full = true;
    const WireTime start = clock.time;
    ASSERT_EQ(front.midiOutLongMsg(out, header), midi::MMSYSERR_NOERROR);
    EXPECT_TRUE(transport.handed.empty());
    const auto retry = front.service();
    ASSERT_TRUE(retry);
    EXPECT_EQ(*retry, start + TransportTraits{}.retryAfter);
    transport.full = false;
    clock.time = *retry;
    const auto done = front.service();
    ASSERT_EQ(transport.handed.size(), 1u);
    // The release is still the original moment, although the piece was accepted one retry wait
    // later.
    EXPECT_EQ(transport.handed[0].release, start);
    ASSERT_TRUE(done);
    // The end follows from the release, 8 * 320 = 2560 microseconds after the start, so the retry
    // does not push it back.
    EXPECT_EQ(*done, start + 2560us);
    EXPECT_TRUE(queue.times.empty());
}

}  // namespace
}  // namespace pelk::driver
