// The JACK driver against a private JACK server, with a second client as the instrument:
// device lists, files sent at every speed arriving byte-exact in the pieces the speed implies
// and never faster than a MIDI cable, and large SysEx both ways.

#include "JackHarness.h"
#include "platform/driver/HeaderRules.h"
#include "platform/jack/JackMidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace pelk::testing {
namespace {

using namespace midi;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr WindowHandle kWindow = 7;

std::string serverName() { return "pelk-test-" + std::to_string(getpid()); }

// The private server's period: 1024 frames at 48 kHz. A server without real-time scheduling on a
// loaded machine sometimes wakes a client a few milliseconds late; 21 ms leave room for that.
constexpr unsigned kPeriodFrames = 1024;
constexpr std::int64_t kPeriodMicroseconds = 1000000LL * kPeriodFrames / 48000;

// A dump as instruments send them: several SysEx messages back to back.
Bytes dump(std::size_t size, std::size_t messageSize = 200) {
    Bytes bytes;
    while (bytes.size() < size) {
        const auto length = std::min(messageSize, size - bytes.size());
        bytes.push_back(0xF0);
        for (std::size_t i = 2; i < length; ++i) bytes.push_back(static_cast<std::uint8_t>((bytes.size() * 7) & 0x7F));
        if (length >= 2) bytes.push_back(0xF7);
    }
    return bytes;
}

int findDevice(jack::JackMidi& midi, const std::string& name, bool output) {
    const unsigned count = output ? midi.midiOutGetNumDevs() : midi.midiInGetNumDevs();
    for (unsigned device = 0; device < count; ++device) {
        char found[kProductNameCapacity] = {};
        if (output) {
            MidiOutCaps caps;
            midi.midiOutGetDevCaps(device, caps);
            std::copy(std::begin(caps.szPname), std::end(caps.szPname), found);
        } else {
            MidiInCaps caps;
            midi.midiInGetDevCaps(device, caps);
            std::copy(std::begin(caps.szPname), std::end(caps.szPname), found);
        }
        if (name == found) return static_cast<int>(device);
    }
    return -1;
}

class JackDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(midi.connected());
    }

    MidiOutHandle openOutput() {
        const int device = findDevice(midi, peer.inPort(), true);
        EXPECT_GE(device, 0);
        MidiOutHandle out = 0;
        EXPECT_EQ(midi.midiOutOpen(out, static_cast<std::uint32_t>(device), kWindow), MMSYSERR_NOERROR);
        return out;
    }

    // Sends the bytes as the program's transmission does: one chunk, wait for its done notice,
    // the next chunk. Returns the time from the first hand-over to the last done notice.
    std::chrono::microseconds transmit(MidiOutHandle out, const Bytes& file, std::size_t chunk) {
        MidiHeader header;
        const auto started = std::chrono::steady_clock::now();
        std::size_t sent = 0;
        while (sent < file.size()) {
            const auto length = chunk == 0 ? file.size() : std::min(chunk, file.size() - sent);
            header.lpData = const_cast<std::uint8_t*>(file.data()) + sent;
            header.dwBufferLength = static_cast<std::uint32_t>(length);
            header.dwFlags = 0;
            EXPECT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
            EXPECT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
            const auto done = queue.next(60s);
            if (!done) {
                ADD_FAILURE() << "no done notice";
                return {};
            }
            EXPECT_EQ(done->message, MM_MOM_DONE);
            EXPECT_EQ(headerFromLParam(done->lParam), &header);
            EXPECT_EQ(header.dwFlags & MHDR_INQUEUE, 0u);
            EXPECT_EQ(midi.midiOutUnprepareHeader(out, header), MMSYSERR_NOERROR);
            sent += length;
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    }

    // What the instrument received of one transmission.
    struct Delivery {
        std::chrono::microseconds elapsed{};
        std::vector<JackPeer::Event> events;
        Bytes bytes;
    };
    // Transmits and collects what arrives. A server xrun of the machine's making may lose
    // events: a run that lost bytes while the server reported one is made once more.
    Delivery deliver(MidiOutHandle out, const Bytes& file, std::size_t chunk) {
        Delivery delivery;
        for (int run = 0; run < 2; ++run) {
            const int xrunsBefore = peer.xruns();
            peer.clearReceived();
            delivery.elapsed = transmit(out, file, chunk);
            const bool whole = peer.waitForBytes(file.size(), 5s);
            delivery.events = peer.received();
            delivery.bytes.clear();
            for (const auto& event : delivery.events)
                delivery.bytes.insert(delivery.bytes.end(), event.bytes.begin(), event.bytes.end());
            if ((whole && delivery.bytes == file) || peer.xruns() == xrunsBefore) break;
        }
        return delivery;
    }

    TestQueue queue;
    JackPeer peer{"PelkInstrument"};
    jack::JackMidi midi{queue};
};

TEST_F(JackDriverTest, ListsTheOtherClientsPortsByTheirJackNamesAndNotItsOwn) {
    EXPECT_GE(findDevice(midi, "PelkInstrument:in", true), 0);
    EXPECT_GE(findDevice(midi, "PelkInstrument:out", false), 0);
    const auto out = openOutput();
    const std::string own = midi.clientName() + ":";
    for (unsigned device = 0; device < midi.midiOutGetNumDevs(); ++device) {
        MidiOutCaps caps;
        ASSERT_EQ(midi.midiOutGetDevCaps(device, caps), MMSYSERR_NOERROR);
        EXPECT_NE(std::string(caps.szPname).rfind(own, 0), 0u) << caps.szPname;
    }
    MidiOutCaps caps;
    EXPECT_EQ(midi.midiOutGetDevCaps(midi.midiOutGetNumDevs(), caps), MMSYSERR_BADDEVICEID);
    MidiOutHandle second = 0;
    EXPECT_EQ(midi.midiOutOpen(second, 0, kWindow), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
    const auto closed = queue.next(1s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->message, MM_MOM_CLOSE);
}

TEST_F(JackDriverTest, AFileSentAtEverySpeedArrivesByteExactInThePiecesItsSpeedImplies) {
    const auto file = dump(1500);
    const auto out = openOutput();
    for (const std::size_t chunk : {8u, 64u, 128u, 256u, 384u, 512u, 0u}) {
        const auto [elapsed, events, arrived] = deliver(out, file, chunk);
        ASSERT_EQ(arrived, file) << "chunk " << chunk << " (server xruns so far: " << peer.xruns() << ")";

        std::size_t pieces = 0;
        const auto step = chunk == 0 ? file.size() : chunk;
        for (std::size_t offset = 0; offset < file.size(); offset += step) {
            pieces += (std::min(step, file.size() - offset) + 255) / 256;
        }
        EXPECT_EQ(events.size(), pieces) << "chunk " << chunk;
        for (std::size_t i = 1; i < events.size(); ++i) {
            const auto gap = events[i].time - events[i - 1].time;
            EXPECT_GE(gap + 21, static_cast<std::int64_t>(320 * events[i - 1].bytes.size()))
                << "chunk " << chunk << " piece " << i;
        }
        EXPECT_GE(elapsed.count(), static_cast<std::int64_t>(320 * file.size())) << "chunk " << chunk;
    }
    EXPECT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
}

// Chunks of 8 bytes take 2.56 ms on the cable, a period 21 ms: each chunk follows the one before
// as soon as the cable is free, so one cycle carries several, each at its own frame, and every
// byte arrives in order.
TEST_F(JackDriverTest, SmallChunksShareACycleAndArriveByteExactAtALongPeriod) {
    const auto file = dump(1500);
    const auto out = openOutput();
    const auto [elapsed, events, arrived] = deliver(out, file, 8);
    ASSERT_EQ(arrived, file) << "server xruns so far: " << peer.xruns();
    ASSERT_EQ(events.size(), (file.size() + 7) / 8);
    std::size_t sharing = 0;
    for (std::size_t i = 1; i < events.size(); ++i) {
        const auto gap = events[i].time - events[i - 1].time;
        EXPECT_GE(gap + 21, 320 * 8) << "chunk " << i << " came before the cable was free";
        if (gap < kPeriodMicroseconds) ++sharing;
    }
    EXPECT_GT(sharing, events.size() / 2) << "most chunks should follow the one before within a period";
    EXPECT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(JackDriverTest, ClosingIsRefusedWhileAMessageIsOnTheCable) {
    const auto out = openOutput();
    const auto file = dump(100);
    MidiHeader header;
    header.lpData = const_cast<std::uint8_t*>(file.data());
    header.dwBufferLength = static_cast<std::uint32_t>(file.size());
    ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
    EXPECT_EQ(midi.midiOutClose(out), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi.midiOutUnprepareHeader(out, header), MIDIERR_STILLPLAYING);
    const auto done = queue.next(5s);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->message, MM_MOM_DONE);
    EXPECT_EQ(midi.midiOutUnprepareHeader(out, header), MMSYSERR_NOERROR);
    EXPECT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
}

// A port closed at once after its done notice: the cycle after the last piece must not hand the
// same events to the other client again (JACK keeps an output buffer as it was left).
TEST_F(JackDriverTest, APortClosedRightAfterItsLastPieceSendsThatPieceOnce) {
    for (const std::size_t size : {1u, 3u, 257u, 279u}) {
        peer.clearReceived();
        const auto out = openOutput();
        Bytes message(size, 0x11);
        message.front() = 0xF0;
        message.back() = 0xF7;
        transmit(out, message, 0);
        ASSERT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
        const auto closed = queue.next(1s);
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->message, MM_MOM_CLOSE);
        ASSERT_TRUE(peer.waitForBytes(size, 5s)) << size;
        std::this_thread::sleep_for(50ms);
        Bytes arrived;
        for (const auto& event : peer.received()) arrived.insert(arrived.end(), event.bytes.begin(), event.bytes.end());
        ASSERT_EQ(arrived.size(), size) << "server xruns so far: " << peer.xruns();
        EXPECT_EQ(arrived, message) << size;
    }
}

// The input side as the program runs it: a pool of buffers, each handed back at once.
class Capture {
public:
    Capture(jack::JackMidi& midi, TestQueue& queue, MidiInHandle in, std::size_t count, std::uint32_t size)
        : midi_(midi), queue_(queue), in_(in), storage_(count, Bytes(size)), headers_(count) {
        for (std::size_t i = 0; i < count; ++i) {
            headers_[i].lpData = storage_[i].data();
            headers_[i].dwBufferLength = size;
            EXPECT_EQ(midi_.midiInPrepareHeader(in_, headers_[i]), MMSYSERR_NOERROR);
            EXPECT_EQ(midi_.midiInAddBuffer(in_, headers_[i]), MMSYSERR_NOERROR);
        }
    }
    // Handles notifications until `bytes` bytes are captured; false on a quiet spell.
    bool until(std::size_t bytes, bool requeue = true) {
        while (captured.size() < bytes) {
            if (!handleOne(5s, requeue)) return false;
        }
        return true;
    }
    bool handleOne(std::chrono::milliseconds limit, bool requeue = true) {
        const auto message = queue_.next(limit);
        if (!message) return false;
        if (message->message == MM_MIM_LONGERROR) ++errors;
        if (message->message != MM_MIM_LONGDATA && message->message != MM_MIM_LONGERROR) return true;
        auto& header = *headerFromLParam(message->lParam);
        captured.insert(captured.end(), header.lpData, header.lpData + header.dwBytesRecorded);
        returns.push_back(header.dwBytesRecorded);
        midi_.midiInUnprepareHeader(in_, header);
        if (!requeue) return true;
        header.dwBytesRecorded = 0;
        header.dwFlags = 0;
        EXPECT_EQ(midi_.midiInPrepareHeader(in_, header), MMSYSERR_NOERROR);
        EXPECT_EQ(midi_.midiInAddBuffer(in_, header), MMSYSERR_NOERROR);
        return true;
    }
    Bytes captured;
    std::vector<std::uint32_t> returns;
    int errors = 0;

private:
    jack::JackMidi& midi_;
    TestQueue& queue_;
    MidiInHandle in_;
    std::vector<Bytes> storage_;
    std::vector<MidiHeader> headers_;
};

MidiInHandle openInput(jack::JackMidi& midi, JackPeer& peer) {
    const int device = findDevice(midi, peer.outPort(), false);
    EXPECT_GE(device, 0);
    MidiInHandle in = 0;
    EXPECT_EQ(midi.midiInOpen(in, static_cast<std::uint32_t>(device), kWindow), MMSYSERR_NOERROR);
    return in;
}

TEST_F(JackDriverTest, CapturesOnlySysExAndReturnsBuffersAtEachF7) {
    const auto in = openInput(midi, peer);
    Capture capture(midi, queue, in, 8, 256);
    ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
    peer.send({0x90, 0x40, 0x7F});
    peer.send({0xF0, 0x42, 0x30});
    peer.send({0xF8});
    peer.send({0x19, 0x4C, 0xF7});
    peer.send({0xFE});
    peer.send({0xF0, 0x01, 0xF7});
    ASSERT_TRUE(capture.until(9));
    EXPECT_EQ(capture.captured, (Bytes{0xF0, 0x42, 0x30, 0x19, 0x4C, 0xF7, 0xF0, 0x01, 0xF7}));
    EXPECT_EQ(capture.returns, (std::vector<std::uint32_t>{6, 3}));
    EXPECT_EQ(midi.midiInClose(in), MIDIERR_STILLPLAYING);
    ASSERT_EQ(midi.midiInReset(in), MMSYSERR_NOERROR);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(capture.handleOne(1s, false));
    EXPECT_EQ(midi.midiInClose(in), MMSYSERR_NOERROR);
    const auto closed = queue.next(1s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->message, MM_MIM_CLOSE);
}

TEST_F(JackDriverTest, StopReturnsThePartlyFilledBufferAndKeepsWhatFollows) {
    const auto in = openInput(midi, peer);
    Capture capture(midi, queue, in, 4, 256);
    ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
    peer.send({0xF0, 0x01, 0x02});
    for (int i = 0; i < 200 && peer.sending(); ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(midi.midiInStop(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(capture.until(3));
    EXPECT_EQ(capture.returns, (std::vector<std::uint32_t>{3}));
    peer.send({0x03, 0xF7});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(queue.size(), 0u);
    ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(capture.until(5));
    EXPECT_EQ(capture.captured, (Bytes{0xF0, 0x01, 0x02, 0x03, 0xF7}));
    midi.midiInReset(in);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(capture.handleOne(1s, false));
    EXPECT_EQ(midi.midiInClose(in), MMSYSERR_NOERROR);
}

// While input is stopped more arrives than the driver's waiting queue holds (64 KiB): the rest
// stays in the driver's ring until input runs again, and all of it arrives, nothing lost.
TEST_F(JackDriverTest, WhatArrivesWhileInputIsStoppedIsKeptBeyondTheWaitingQueue) {
    const auto in = openInput(midi, peer);
    Capture capture(midi, queue, in, 129, 256);
    const Bytes stream = dump(160 * 1024, 4000);
    peer.send(stream, 1024);
    for (int i = 0; i < 2000 && peer.sending(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(peer.sending());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(queue.size(), 0u);
    ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(capture.until(stream.size())) << capture.captured.size() << " of " << stream.size();
    EXPECT_EQ(capture.errors, 0);
    EXPECT_TRUE(capture.captured == stream);
    midi.midiInReset(in);
    for (int i = 0; i < 129; ++i) ASSERT_TRUE(capture.handleOne(1s, false));
    EXPECT_EQ(midi.midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(JackDriverTest, LargeSysExArrivesByteExactInTheDefaultPool) {
    const auto in = openInput(midi, peer);
    Capture capture(midi, queue, in, 129, 256);
    ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
    Bytes message(80390);
    message.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < message.size(); ++i) message[i] = static_cast<std::uint8_t>((i * 31) & 0x7F);
    message.back() = 0xF7;
    peer.send(message, 1024);
    ASSERT_TRUE(capture.until(message.size()));
    EXPECT_EQ(capture.captured, message);
    EXPECT_EQ(capture.errors, 0);
    EXPECT_EQ(capture.returns.size(), (message.size() + 255) / 256);
    midi.midiInReset(in);
    for (int i = 0; i < 129; ++i) ASSERT_TRUE(capture.handleOne(1s, false));
    EXPECT_EQ(midi.midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(JackDriverTest, LargeSysExLeavesByteExactAsOneMessageAtCableSpeed) {
    Bytes message(80390);
    message.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < message.size(); ++i) message[i] = static_cast<std::uint8_t>((i * 13) & 0x7F);
    message.back() = 0xF7;
    const auto out = openOutput();
    const auto [elapsed, events, arrived] = deliver(out, message, 0);
    EXPECT_EQ(arrived, message) << "server xruns so far: " << peer.xruns();
    EXPECT_EQ(events.size(), (message.size() + 255) / 256);
    EXPECT_GE(elapsed.count(), static_cast<std::int64_t>(320 * message.size()));
    EXPECT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
}

// A message on its way out while the server runs late (the other client blocks its cycle) may
// have lost or repeated pieces: it comes back marked possibly damaged.
TEST_F(JackDriverTest, AnXrunWhileAMessageIsOnItsWayOutMarksItPossiblyDamaged) {
    const auto out = openOutput();
    const auto message = dump(1500);  // about half a second on the cable
    MidiHeader header;
    header.lpData = const_cast<std::uint8_t*>(message.data());
    header.dwBufferLength = static_cast<std::uint32_t>(message.size());
    ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
    const int before = peer.xruns();
    ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(50ms);
    peer.stallOnce(40ms);
    ASSERT_TRUE(peer.waitForXrunsAbove(before, 2s)) << "the stalled cycle made no xrun";
    const auto done = queue.next(5s);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->message, MM_MOM_DONE);
    EXPECT_NE(header.dwFlags & MHDR_DAMAGED, 0u);
    EXPECT_EQ(midi.midiOutUnprepareHeader(out, header), MMSYSERR_NOERROR);
    EXPECT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
}

// With nothing on its way out and nothing arriving, an xrun is nobody's loss: nothing is said,
// and what is sent and received afterwards is clean.
TEST_F(JackDriverTest, AnXrunWhileIdleReportsNothing) {
    const auto out = openOutput();
    const auto in = openInput(midi, peer);
    Capture capture(midi, queue, in, 4, 256);
    ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
    const int before = peer.xruns();
    peer.stallOnce(40ms);
    ASSERT_TRUE(peer.waitForXrunsAbove(before, 2s)) << "the stalled cycle made no xrun";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(queue.size(), 0u);

    const auto message = dump(100);
    MidiHeader header;
    header.lpData = const_cast<std::uint8_t*>(message.data());
    header.dwBufferLength = static_cast<std::uint32_t>(message.size());
    ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
    const auto done = queue.next(5s);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->message, MM_MOM_DONE);
    EXPECT_EQ(header.dwFlags & MHDR_DAMAGED, 0u);
    EXPECT_EQ(midi.midiOutUnprepareHeader(out, header), MMSYSERR_NOERROR);

    peer.send({0xF0, 0x01, 0x02, 0xF7});
    ASSERT_TRUE(capture.until(4));
    EXPECT_EQ(capture.errors, 0);
    midi.midiInReset(in);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(capture.handleOne(1s, false));
    EXPECT_EQ(midi.midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
}

// The client Pelk reads from stalls its cycle while a message is partly taken in: the cycles that
// went by without Pelk's client may have carried bytes of it, so the buffer holding its bytes up
// to that point comes back with MM_MIM_LONGERROR, as a lost byte would; between two messages
// nothing is said.
TEST_F(JackDriverTest, AnXrunInsideAnArrivingMessageReportsAPossibleLossAndBetweenMessagesNothing) {
    struct Case {
        Bytes before;
        Bytes after;
        int errors;
    };
    for (const Case& c : {Case{{0xF0, 0x01, 0x02}, {0x03, 0xF7}, 1}, Case{{0xF0, 0x01, 0xF7}, {0xF0, 0x03, 0xF7}, 0}}) {
        const auto in = openInput(midi, peer);
        Capture capture(midi, queue, in, 4, 256);
        ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
        peer.send(c.before);
        for (int i = 0; i < 200 && peer.sending(); ++i) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
        const int before = peer.xruns();
        peer.stallOnce(40ms);
        ASSERT_TRUE(peer.waitForXrunsAbove(before, 2s)) << "the stalled cycle made no xrun";
        std::this_thread::sleep_for(50ms);
        peer.send(c.after);
        ASSERT_TRUE(capture.until(c.before.size() + c.after.size()));
        EXPECT_EQ(capture.errors, c.errors) << c.errors;
        // The buffer that comes back first holds exactly the bytes before the xrun.
        EXPECT_EQ(capture.returns.front(), c.before.size());
        midi.midiInReset(in);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(capture.handleOne(1s, false));
        EXPECT_EQ(midi.midiInClose(in), MMSYSERR_NOERROR);
        const auto closed = queue.next(1s);
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->message, MM_MIM_CLOSE);
    }
}

// The server that the tests run on.
PrivateJackServer* server = nullptr;

// The server runs late while a message arrives in three parts. Held still for 0.3 s, it almost
// always leaves no cycle out and nothing is lost: the message comes in whole with no error. When
// the instrument's client stalls the cycle that carries the middle part, that cycle never
// reaches Pelk's client and its bytes are gone: the buffer comes back with MM_MIM_LONGERROR at
// that point.
TEST_F(JackDriverTest, AnXrunMarksAnArrivingMessageOnlyWhereBytesWereLost) {
    struct Case {
        const char* what;
        bool stall;  // false: the server is held still
    };
    const Bytes first = {0xF0, 0x01, 0x02, 0x03};
    Bytes middle(600);
    for (std::size_t i = 0; i < middle.size(); ++i) middle[i] = static_cast<std::uint8_t>((i * 7) & 0x7F);
    const Bytes last = {0x04, 0xF7};
    Bytes whole = first;
    whole.insert(whole.end(), middle.begin(), middle.end());
    whole.insert(whole.end(), last.begin(), last.end());
    for (const Case& c : {Case{"the server held still", false}, Case{"a stalled cycle", true}}) {
        SCOPED_TRACE(c.what);
        const auto in = openInput(midi, peer);
        Capture capture(midi, queue, in, 8, 256);
        ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
        peer.send(first);
        for (int i = 0; i < 200 && peer.sending(); ++i) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
        const int before = peer.xruns();
        if (c.stall) {
            peer.stallOnce(40ms);
            peer.send(middle);
        } else {
            peer.send(middle);
            server->pause(300ms);
        }
        ASSERT_TRUE(peer.waitForXrunsAbove(before, 2s)) << "no xrun";
        for (int i = 0; i < 200 && peer.sending(); ++i) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
        peer.send(last);
        while (capture.captured.empty() || capture.captured.back() != 0xF7) ASSERT_TRUE(capture.handleOne(5s));
        // Whole and unmarked, or short and marked at the point of the loss; never whole and
        // marked, never short and unmarked.
        const bool lost = capture.captured != whole;
        if (c.stall) {
            ASSERT_TRUE(lost) << "the stalled cycle's bytes were not lost";
        }
        EXPECT_EQ(capture.errors, lost ? 1 : 0) << capture.captured.size() << " of " << whole.size() << " bytes";
        if (lost) {
            EXPECT_EQ(capture.returns.front(), first.size());
            EXPECT_LT(capture.captured.size(), whole.size());
        }
        midi.midiInReset(in);
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(capture.handleOne(1s, false));
        EXPECT_EQ(midi.midiInClose(in), MMSYSERR_NOERROR);
        const auto closed = queue.next(1s);
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->message, MM_MIM_CLOSE);
    }
}

// The server stops while a dump arrives and a message goes out: the bytes taken in come
// back, then MM_MIDI_LOST once, in JACK's words, then the message on its way out, marked. The
// ports still close as usual, and nothing more can be sent.
TEST(JackServerDeath, HandsBackWhatArrivedThenTellsOfTheLossOnceAndStillCloses) {
    auto server = PrivateJackServer::start(serverName() + "-dies");
    ASSERT_TRUE(server) << PrivateJackServer::startFailure();
    {
        TestQueue queue;
        JackPeer peer("Doomed");
        jack::JackMidi midi{queue};
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(midi.connected());
        const auto in = openInput(midi, peer);
        Capture capture(midi, queue, in, 4, 256);
        ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
        const int device = findDevice(midi, peer.inPort(), true);
        ASSERT_GE(device, 0);
        MidiOutHandle out = 0;
        ASSERT_EQ(midi.midiOutOpen(out, static_cast<std::uint32_t>(device), kWindow), MMSYSERR_NOERROR);

        const Bytes arriving = {0xF0, 0x42, 0x30, 0x19, 0x4C};
        peer.send(arriving);
        for (int i = 0; i < 200 && peer.sending(); ++i) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
        ASSERT_EQ(queue.size(), 0u) << "the message has no end yet, so its buffer stays in the port";
        const auto message = dump(3000);
        MidiHeader header;
        header.lpData = const_cast<std::uint8_t*>(message.data());
        header.dwBufferLength = static_cast<std::uint32_t>(message.size());
        ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
        ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
        std::this_thread::sleep_for(50ms);

        server->stop();
        std::vector<unsigned> seen;
        for (auto next = queue.next(5s); next; next = queue.next(300ms)) {
            seen.push_back(next->message);
            if (next->message == MM_MIM_LONGDATA) {
                const auto& returned = *headerFromLParam(next->lParam);
                EXPECT_EQ(Bytes(returned.lpData, returned.lpData + returned.dwBytesRecorded), arriving);
                EXPECT_EQ(midi.midiInUnprepareHeader(in, *headerFromLParam(next->lParam)), MMSYSERR_NOERROR);
            }
            if (next->message == MM_MIDI_LOST) {
                EXPECT_EQ(next->wParam, MIDIERR_LOST);
            }
            if (next->message == MM_MOM_DONE) {
                EXPECT_NE(header.dwFlags & MHDR_DAMAGED, 0u);
            }
        }
        EXPECT_EQ(seen, (std::vector<unsigned>{MM_MIM_LONGDATA, MM_MIDI_LOST, MM_MOM_DONE}));

        char text[kErrorTextCapacity] = {};
        EXPECT_EQ(midi.midiInGetErrorText(MIDIERR_LOST, text, sizeof text), MMSYSERR_NOERROR);
        EXPECT_NE(std::string(text).find("JACK server went away"), std::string::npos) << text;
        EXPECT_EQ(midi.midiOutUnprepareHeader(out, header), MMSYSERR_NOERROR);
        EXPECT_EQ(midi.midiOutPrepareHeader(out, header), MIDIERR_LOST);
        EXPECT_EQ(midi.midiOutShortMsg(out, 0xFF), MIDIERR_LOST);

        ASSERT_EQ(midi.midiInReset(in), MMSYSERR_NOERROR);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(capture.handleOne(1s, false));
        EXPECT_EQ(midi.midiInClose(in), MMSYSERR_NOERROR);
        EXPECT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
        std::vector<unsigned> closes;
        for (auto next = queue.next(1s); next; next = queue.next(100ms)) closes.push_back(next->message);
        EXPECT_EQ(closes, (std::vector<unsigned>{MM_MIM_CLOSE, MM_MOM_CLOSE}));
    }
    setenv("JACK_DEFAULT_SERVER", serverName().c_str(), 1);
}

}  // namespace
}  // namespace pelk::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto server = pelk::testing::PrivateJackServer::start(pelk::testing::serverName(), pelk::testing::kPeriodFrames);
    if (!server) return pelk::testing::serverDidNotStart("JACK driver tests");
    pelk::testing::server = server.get();
    return RUN_ALL_TESTS();
}
