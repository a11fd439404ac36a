// The simulated MIDI driver keeps the interface's contract that the core relies on.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/ScriptedWindows.h"
#include "platform/sim/SimMidi.h"

namespace pelk::sim {
namespace {

using namespace midi;

// Drives the simulated MIDI driver through its midiIn and midiOut calls and checks status codes,
// header contents and posted messages. SimMidi posts its notifications into a RecordingQueue,
// which keeps them in order for the tests to read. A header goes through a fixed cycle: prepare,
// hand to the port, wait for the done message or returned buffer, unprepare, and only then close
// the port. The tests walk that cycle for output and input, then cover calls out of order,
// injected faults, error texts and bounded recording.
constexpr WindowHandle kWindow = 0x100;

// The driver posting into a queue that the test reads directly.
class RecordingQueue final : public MessageQueue {
public:
    void postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override {
        messages.push_back(Message{window, message, wParam, lParam});
    }
    // Drops the parameters so that a whole run of notifications can be compared with one list,
    // order included.
    std::vector<unsigned> numbers() const {
        std::vector<unsigned> result;
        for (const Message& message : messages) result.push_back(message.message);
        return result;
    }
    std::vector<Message> messages;
};

// Gives each test a new driver and an empty queue. queue is declared before midi because midi is
// built with it and must be destroyed first.
class SimMidiTest : public ::testing::Test {
protected:
    MidiOutHandle openOut() {
        MidiOutHandle out = 0;
        // EXPECT and not ASSERT, because GoogleTest's fatal checks return without a value and so
        // fit only void functions.
        EXPECT_EQ(midi.midiOutOpen(out, 0, kWindow), MMSYSERR_NOERROR);
        // Discards what opening posted, so tests count messages from zero.
        queue.messages.clear();
        return out;
    }
    MidiInHandle openIn() {
        MidiInHandle in = 0;
        EXPECT_EQ(midi.midiInOpen(in, 0, kWindow), MMSYSERR_NOERROR);
        queue.messages.clear();
        return in;
    }
    // Points the header at the caller's storage without copying, so both must outlive the time the
    // port holds them. A failed ASSERT leaves only this helper, not the calling test.
    void queueBuffer(MidiInHandle in, MidiHeader& header, std::span<std::uint8_t> bytes) {
        header.lpData = bytes.data();
        header.dwBufferLength = static_cast<std::uint32_t>(bytes.size());
        ASSERT_EQ(midi.midiInPrepareHeader(in, header), MMSYSERR_NOERROR);
        ASSERT_EQ(midi.midiInAddBuffer(in, header), MMSYSERR_NOERROR);
    }

    RecordingQueue queue;
    SimMidi midi{queue};
};

// With two output devices the valid numbers are 0 and 1, so 2 is refused; with no inputs even 0
// is. A refused open leaves the handle at 0 and posts nothing.
TEST_F(SimMidiTest, DevicesAreNamedAndBadNumbersRefused) {
    midi.setOutputDevices({"Out A", "A very long output device name beyond thirty-two"});
    midi.setInputDevices({});
    EXPECT_EQ(midi.midiOutGetNumDevs(), 2u);
    EXPECT_EQ(midi.midiInGetNumDevs(), 0u);

    MidiOutCaps caps;
    ASSERT_EQ(midi.midiOutGetDevCaps(1, caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "A very long output device name beyond thirty-two");
    EXPECT_EQ(midi.midiOutGetDevCaps(2, caps), MMSYSERR_BADDEVICEID);
    MidiInCaps inCaps;
    EXPECT_EQ(midi.midiInGetDevCaps(0, inCaps), MMSYSERR_BADDEVICEID);

    MidiOutHandle out = 0;
    EXPECT_EQ(midi.midiOutOpen(out, 0xFFFFFFFFu, kWindow), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(out, 0u);
    MidiInHandle in = 0;
    EXPECT_EQ(midi.midiInOpen(in, 0, kWindow), MMSYSERR_BADDEVICEID);
    EXPECT_TRUE(queue.messages.empty());
}

TEST_F(SimMidiTest, OutputHeaderMustBePreparedAndHoldsThePortUntilDone) {
    // Keeps the header in flight until completeOutput is called, which gives the test time to try
    // the forbidden calls.
    midi.setAutoCompleteOutput(false);
    const MidiOutHandle out = openOut();
    std::array<std::uint8_t, 3> bytes = {0xF0, 0x42, 0xF7};
    MidiHeader header;
    header.lpData = bytes.data();
    header.dwBufferLength = 3;

    EXPECT_EQ(midi.midiOutLongMsg(out, header), MIDIERR_UNPREPARED);
    ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
    EXPECT_NE(header.dwFlags & MHDR_PREPARED, 0u);
    ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
    EXPECT_TRUE(midi.outputInFlight());
    EXPECT_EQ(midi.midiOutLongMsg(out, header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi.midiOutUnprepareHeader(out, header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi.midiOutClose(out), MIDIERR_STILLPLAYING);
    EXPECT_TRUE(queue.messages.empty()) << "no done and no close notification while in flight";

    midi.completeOutput();
    ASSERT_EQ(queue.numbers(), (std::vector<unsigned>{MM_MOM_DONE}));
    // The done message carries the header's address, which is how a receiver knows which buffer is
    // free again.
    EXPECT_EQ(headerFromLParam(queue.messages[0].lParam), &header);
    EXPECT_NE(header.dwFlags & MHDR_DONE, 0u);
    EXPECT_EQ(midi.midiOutUnprepareHeader(out, header), MMSYSERR_NOERROR);
    EXPECT_EQ(midi.preparedOutputHeaders(), 0u);
    EXPECT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(queue.numbers(), (std::vector<unsigned>{MM_MOM_DONE, MM_MOM_CLOSE}));
    // One entry, although midiOutLongMsg was called three times: the refused calls leave no
    // record.
    EXPECT_EQ(midi.longMessages(), (std::vector<std::vector<std::uint8_t>>{{0xF0, 0x42, 0xF7}}));
    EXPECT_EQ(midi.midiOutShortMsg(out, 0xFF), MMSYSERR_INVALHANDLE) << "a closed handle is dead";
}

TEST_F(SimMidiTest, AHeldHeaderStaysHeldWhateverItsFlagsSay) {
    midi.setAutoCompleteOutput(false);
    const MidiOutHandle out = openOut();
    const MidiInHandle in = openIn();
    std::array<std::uint8_t, 2> bytes = {0xF0, 0xF7};
    MidiHeader sent{bytes.data(), 2};
    ASSERT_EQ(midi.midiOutPrepareHeader(out, sent), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiOutLongMsg(out, sent), MMSYSERR_NOERROR);
    std::array<std::uint8_t, 4> buffer{};
    MidiHeader queued;
    queueBuffer(in, queued, buffer);

    // Clearing the flags also clears MHDR_PREPARED, yet the answer is still-playing and not
    // unprepared: the driver must keep its own record of the headers it holds.
    sent.dwFlags = 0;
    queued.dwFlags = 0;
    EXPECT_EQ(midi.midiOutPrepareHeader(out, sent), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi.midiOutLongMsg(out, sent), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi.midiInPrepareHeader(in, queued), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi.midiInAddBuffer(in, queued), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi.longMessages().size(), 1u);
    EXPECT_EQ(midi.queuedInputBuffers(), 1u);
}

TEST_F(SimMidiTest, AutoCompletedOutputIsDoneBeforeTheListenerAnswers) {
    const MidiOutHandle out = openOut();
    std::vector<unsigned> seenWhenHeard;
    // The listener copies the message numbers as they stand when it is called. MM_MOM_DONE must
    // already be among them, so a reply made from here is posted after the done message.
    midi.setOutputListener([&](std::span<const std::uint8_t> bytes) {
        EXPECT_EQ(bytes.size(), 2u);
        seenWhenHeard = queue.numbers();
    });
    std::array<std::uint8_t, 2> bytes = {0xF0, 0xF7};
    MidiHeader header{bytes.data(), 2};
    ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
    EXPECT_FALSE(midi.outputInFlight());
    EXPECT_EQ(seenWhenHeard, (std::vector<unsigned>{MM_MOM_DONE}));
    EXPECT_EQ(midi.midiOutShortMsg(out, 0xFF), MMSYSERR_NOERROR);
    EXPECT_EQ(midi.shortMessages(), (std::vector<std::uint32_t>{0xFF}));
}

// Three four-byte buffers show both ways a buffer comes back: a ends at F7 after 3 bytes, b is
// full after 4, and c takes what was left over.
TEST_F(SimMidiTest, InputFillsBuffersInOrderAndReturnsThemAtF7OrWhenFull) {
    const MidiInHandle in = openIn();
    std::array<std::uint8_t, 4> first{};
    std::array<std::uint8_t, 4> second{};
    std::array<std::uint8_t, 4> third{};
    MidiHeader a;
    MidiHeader b;
    MidiHeader c;
    queueBuffer(in, a, first);
    queueBuffer(in, b, second);

    const std::array<std::uint8_t, 3> early = {0xF0, 0x01, 0xF7};
    midi.receive(early);
    EXPECT_TRUE(queue.messages.empty()) << "input not started: the bytes wait";
    ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
    ASSERT_EQ(queue.numbers(), (std::vector<unsigned>{MM_MIM_LONGDATA}));
    EXPECT_EQ(headerFromLParam(queue.messages[0].lParam), &a);
    EXPECT_EQ(a.dwBytesRecorded, 3u);
    EXPECT_EQ(first, (std::array<std::uint8_t, 4>{0xF0, 0x01, 0xF7, 0x00}));

    // Seven bytes meet only b, since a has gone back: F0 02 03 04 fill it, and F0 05 F7 wait for
    // another buffer.
    const std::array<std::uint8_t, 7> bytes = {0xF0, 0x02, 0x03, 0x04, 0xF0, 0x05, 0xF7};
    midi.receive(bytes);
    ASSERT_EQ(queue.numbers(), (std::vector<unsigned>{MM_MIM_LONGDATA, MM_MIM_LONGDATA}));
    EXPECT_EQ(headerFromLParam(queue.messages[1].lParam), &b);
    EXPECT_EQ(b.dwBytesRecorded, 4u) << "full";
    EXPECT_EQ(second, (std::array<std::uint8_t, 4>{0xF0, 0x02, 0x03, 0x04}));
    EXPECT_EQ(midi.queuedInputBuffers(), 0u);

    // Adding a buffer to a started port delivers waiting bytes at once, so c returns with 3 bytes
    // without another receive.
    queueBuffer(in, c, third);
    ASSERT_EQ(queue.messages.size(), 3u) << "what found no buffer went into the next one queued";
    EXPECT_EQ(headerFromLParam(queue.messages[2].lParam), &c);
    EXPECT_EQ(c.dwBytesRecorded, 3u);
    EXPECT_EQ(third, (std::array<std::uint8_t, 4>{0xF0, 0x05, 0xF7, 0x00}));
    EXPECT_EQ(midi.droppedInputBytes(), 0u);

    ASSERT_EQ(midi.midiInReset(in), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiInClose(in), MMSYSERR_NOERROR);
    // With the port closed the bytes no longer wait for a buffer, so these 3 are counted as
    // dropped.
    midi.receive(early);
    EXPECT_EQ(midi.droppedInputBytes(), 3u) << "no input port open";
}

TEST_F(SimMidiTest, StopReturnsOnlyThePartlyFilledBufferAndResetReturnsAll) {
    const MidiInHandle in = openIn();
    std::array<std::array<std::uint8_t, 8>, 3> data{};
    std::array<MidiHeader, 3> headers;
    for (std::size_t i = 0; i < 3; ++i) queueBuffer(in, headers[i], data[i]);
    midi.midiInStart(in);
    // No F7 follows, so the first buffer stays with the port, partly filled with 2 bytes.
    const std::array<std::uint8_t, 2> part = {0xF0, 0x11};
    midi.receive(part);

    ASSERT_EQ(midi.midiInStop(in), MMSYSERR_NOERROR);
    ASSERT_EQ(queue.numbers(), (std::vector<unsigned>{MM_MIM_LONGDATA}));
    EXPECT_EQ(headers[0].dwBytesRecorded, 2u);
    EXPECT_EQ(midi.queuedInputBuffers(), 2u);
    ASSERT_EQ(midi.midiInStop(in), MMSYSERR_NOERROR);
    EXPECT_EQ(queue.messages.size(), 1u) << "empty buffers stay with the port";

    // Closing is refused while buffers are queued; midiInReset has to return them first.
    EXPECT_EQ(midi.midiInClose(in), MIDIERR_STILLPLAYING);
    midi.midiInStart(in);
    const std::array<std::uint8_t, 1> one = {0x22};
    midi.receive(one);
    // Reset returns both remaining buffers in the order they were queued, the one holding 0x22
    // with count 1 and the untouched one with count 0.
    ASSERT_EQ(midi.midiInReset(in), MMSYSERR_NOERROR);
    ASSERT_EQ(queue.messages.size(), 3u);
    EXPECT_EQ(headerFromLParam(queue.messages[1].lParam), &headers[1]);
    EXPECT_EQ(headers[1].dwBytesRecorded, 1u);
    EXPECT_EQ(headerFromLParam(queue.messages[2].lParam), &headers[2]);
    EXPECT_EQ(headers[2].dwBytesRecorded, 0u);
    EXPECT_FALSE(midi.inputStarted());

    for (MidiHeader& header : headers) EXPECT_EQ(midi.midiInUnprepareHeader(in, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(queue.numbers().back(), MM_MIM_CLOSE);
    EXPECT_FALSE(midi.inputOpen());
    EXPECT_EQ(midi.preparedInputHeaders(), 0u);
}

TEST_F(SimMidiTest, InputBufferRulesAndTheErrorReturn) {
    const MidiInHandle in = openIn();
    std::array<std::uint8_t, 4> bytes{};
    MidiHeader header{bytes.data(), 4};
    EXPECT_EQ(midi.midiInAddBuffer(in, header), MIDIERR_UNPREPARED);
    // A header without storage is refused at prepare time, with a different code from one that
    // skipped preparation.
    MidiHeader empty;
    EXPECT_EQ(midi.midiInPrepareHeader(in, empty), MMSYSERR_INVALPARAM);
    ASSERT_EQ(midi.midiInPrepareHeader(in, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiInAddBuffer(in, header), MMSYSERR_NOERROR);
    EXPECT_EQ(midi.midiInAddBuffer(in, header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi.midiInUnprepareHeader(in, header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi.midiInStart(in + 1), MMSYSERR_INVALHANDLE);

    midi.midiInStart(in);
    const std::array<std::uint8_t, 2> junk = {0xF0, 0x7F};
    midi.receive(junk);
    // Gives the unfinished buffer back as MM_MIM_LONGERROR where a finished one comes as
    // MM_MIM_LONGDATA, with the 2 received bytes still counted.
    midi.returnBufferWithError();
    ASSERT_EQ(queue.numbers(), (std::vector<unsigned>{MM_MIM_LONGERROR}));
    EXPECT_EQ(header.dwBytesRecorded, 2u);
    midi.receiveShortMessage(0x403C90);
    EXPECT_EQ(queue.messages.back().message, MM_MIM_DATA);
    EXPECT_EQ(queue.messages.back().lParam, 0x403C90);
}

TEST_F(SimMidiTest, FaultsStrikeFromTheNthCallAndChangeNothing) {
    // The last two arguments are the first call to strike and the number of calls struck: 2 and 1
    // fail just the second open, while 1 and -1 keep failing from the first call on.
    midi.injectFault(MidiCall::OutOpen, MMSYSERR_ALLOCATED, 2, 1);
    midi.injectFault(MidiCall::InGetNumDevs, MMSYSERR_NODRIVER, 1, -1);
    MidiOutHandle out = 0;
    ASSERT_EQ(midi.midiOutOpen(out, 0, kWindow), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
    MidiOutHandle second = 0;
    EXPECT_EQ(midi.midiOutOpen(second, 0, kWindow), MMSYSERR_ALLOCATED);
    EXPECT_EQ(second, 0u);
    EXPECT_FALSE(midi.outputOpen());
    EXPECT_EQ(midi.midiOutOpen(second, 0, kWindow), MMSYSERR_NOERROR) << "the fault was for one call";
    EXPECT_EQ(midi.callCount(MidiCall::OutOpen), 3);
    // This call returns a count and no status, so the fault shows as zero devices.
    EXPECT_EQ(midi.midiInGetNumDevs(), 0u);
    EXPECT_EQ(midi.midiInGetNumDevs(), 0u);

    // With automatic completion off, an accepted message would stay in flight, so the check below
    // shows that the failed send was not taken.
    midi.setAutoCompleteOutput(false);
    midi.injectFault(MidiCall::OutLongMsg, MMSYSERR_NOMEM);
    std::array<std::uint8_t, 2> bytes = {0xF0, 0xF7};
    MidiHeader header{bytes.data(), 2};
    ASSERT_EQ(midi.midiOutPrepareHeader(second, header), MMSYSERR_NOERROR);
    EXPECT_EQ(midi.midiOutLongMsg(second, header), MMSYSERR_NOMEM);
    EXPECT_FALSE(midi.outputInFlight());
    EXPECT_TRUE(midi.longMessages().empty());
}

TEST_F(SimMidiTest, ErrorTextsForEveryCodeAndBadErrNumForOthers) {
    // Twelve codes from 0 to 11 and seven from 64 to 70; the calls further down use 12 and 99,
    // which lie outside both ranges.
    const std::array<MidiStatus, 19> codes = {0,  1,  2,  3,  4,  5,  6,  7,  8, 9,
                                              10, 11, 64, 65, 66, 67, 68, 69, 70};
    std::vector<std::string> texts;
    for (MidiStatus code : codes) {
        char text[kErrorTextCapacity] = {};
        ASSERT_EQ(midi.midiOutGetErrorText(code, text, sizeof text), MMSYSERR_NOERROR) << code;
        char inText[kErrorTextCapacity] = {};
        ASSERT_EQ(midi.midiInGetErrorText(code, inText, sizeof inText), MMSYSERR_NOERROR) << code;
        EXPECT_STREQ(text, inText);
        EXPECT_GT(std::strlen(text), 10u);
        texts.emplace_back(text);
    }
    // unique only removes neighbours, so equal texts must first be sorted next to each other.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end()) << "each code has its own words";

    char text[kErrorTextCapacity] = "unchanged";
    EXPECT_EQ(midi.midiOutGetErrorText(12, text, sizeof text), MMSYSERR_BADERRNUM);
    EXPECT_EQ(midi.midiInGetErrorText(99, text, sizeof text), MMSYSERR_BADERRNUM);
    EXPECT_EQ(midi.midiOutGetErrorText(1, nullptr, 10), MMSYSERR_INVALPARAM);
    char small[6];
    // A short buffer is no error: six bytes take five characters and the NUL.
    ASSERT_EQ(midi.midiOutGetErrorText(MIDIERR_STILLPLAYING, small, sizeof small), MMSYSERR_NOERROR);
    EXPECT_EQ(std::strlen(small), 5u) << "cut to the buffer with its NUL";
}

// The records keep the traffic from the start up to their bound and count the rest; switched
// off, they keep nothing while the calls are still counted.
TEST_F(SimMidiTest, RecordsStopAtTheirBoundAndCanBeSwitchedOff) {
    const MidiOutHandle out = openOut();
    std::vector<std::uint8_t> bytes(100, 0x10);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    MidiHeader header{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    // A failed ASSERT returns from the lambda only, so the counts checked afterwards also show
    // whether the rounds ran through.
    const auto sendMany = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
            ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
            ASSERT_EQ(midi.midiOutUnprepareHeader(out, header), MMSYSERR_NOERROR);
            ASSERT_EQ(midi.midiOutShortMsg(out, 0xFE), MMSYSERR_NOERROR);
        }
    };

    constexpr std::size_t kLimit = 4000;
    midi.setRecording(true, kLimit);
    sendMany(1000);
    EXPECT_LE(midi.recordedBytes(), kLimit);
    EXPECT_GT(midi.recordedBytes(), kLimit - 200);
    ASSERT_FALSE(midi.longMessages().empty());
    // At 100 bytes a message, 4000 bytes would hold 40 long messages; fewer are kept because other
    // recorded traffic shares the bound.
    EXPECT_LT(midi.longMessages().size(), 40u);
    EXPECT_EQ(midi.longMessages().front(), bytes);
    EXPECT_EQ(midi.longMessages().size() + midi.unrecordedLongMessages(), 1000u);
    EXPECT_EQ(midi.callCount(MidiCall::OutLongMsg), 1000);

    SimMidi quiet{queue};
    quiet.setRecording(false);
    MidiOutHandle quietOut = 0;
    ASSERT_EQ(quiet.midiOutOpen(quietOut, 0, kWindow), MMSYSERR_NOERROR);
    for (int i = 0; i < 100; ++i) {
        // The header is not unprepared between rounds, so from the second round on preparing an
        // already prepared header must succeed.
        ASSERT_EQ(quiet.midiOutPrepareHeader(quietOut, header), MMSYSERR_NOERROR);
        ASSERT_EQ(quiet.midiOutLongMsg(quietOut, header), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(quiet.recordedBytes(), 0u);
    EXPECT_TRUE(quiet.longMessages().empty());
    EXPECT_TRUE(quiet.callLog().empty());
    EXPECT_EQ(quiet.unrecordedLongMessages(), 100u);
    EXPECT_EQ(quiet.callCount(MidiCall::OutLongMsg), 100);
}

}  // namespace
}  // namespace pelk::sim
