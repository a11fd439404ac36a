// Paced transmission: the chunks each speed gives, the progress bar, the done notifications
// of requests, refusing a second Transmit, and prepare failures.

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>

#include "midi/OutputPort.h"
#include "transmit/Transmission.h"
#include "transmit_fixture.h"

namespace pelk::transmit_test {
namespace {

// The entries of chunks add up to size, and positions has one entry fewer, because the bar is
// first moved when the second chunk goes out. For 900 bytes in chunks of 384, two chunks make 768
// bytes, and 768 * 100 / 900 gives 85. The third chunk brings it to 100.
struct ChunkCase {
    const char* name;
    std::int16_t speedIndex;
    std::size_t size;
    std::vector<std::size_t> chunks;
    std::vector<int> positions;  // set on the bar after each further chunk
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

class TransmitChunks : public TransmitFixture, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(TransmitChunks, GoesOutInTheChunksOfItsSpeedWithTheBarBetween) {
    const ChunkCase& c = GetParam();
    state().settings.speedIndex = c.speedIndex;
    // Completion by hand holds the transmission after each chunk, so the state between two chunks
    // can be checked.
    midi().setAutoCompleteOutput(false);
    const Bytes file = patternFile(c.size);
    const bool chunked = c.chunks.size() > 1;

    transmit(file);
    ASSERT_EQ(sent().size(), 1u);
    // A file that fits in one chunk gets no bar at all, neither now nor later.
    EXPECT_EQ(windows().progressBarExists(), chunked);
    EXPECT_EQ(windows().progressBarsCreated(), chunked ? 1 : 0);
    if (chunked) {
        EXPECT_TRUE(windows().progressPositions().empty()) << "the bar starts at its initial 0";
    }

    // completeOutput() marks the chunk as done, and pump() lets the window handle that
    // notification, which is what sends the next chunk. Both calls are needed for one step.
    for (std::size_t done = 1; done < c.chunks.size(); ++done) {
        SCOPED_TRACE(::testing::Message() << "after done notification " << done);
        midi().completeOutput();
        windows().pump();
        ASSERT_EQ(sent().size(), done + 1);
        EXPECT_TRUE(windows().progressBarExists());
        // The position counts bytes handed to the port, including the chunk still in flight, so
        // the bar reaches 100 before the last chunk is done.
        EXPECT_EQ(
            windows().progressPositions(),
            std::vector<int>(c.positions.begin(), c.positions.begin() + static_cast<std::ptrdiff_t>(done)));
        // The remaining chunks still have to come from this buffer, so it must stay until the last
        // done notification.
        EXPECT_NE(state().transmit.loadedFile.data, nullptr);
    }

    midi().completeOutput();
    windows().pump();
    EXPECT_EQ(sent().size(), c.chunks.size()) << "nothing after the last chunk";
    EXPECT_FALSE(windows().progressBarExists());
    EXPECT_EQ(state().transmit.progressBar, 0u);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr) << "the file is released when the last chunk is done";
    EXPECT_EQ(state().transmit.bytesSent, static_cast<std::int32_t>(c.size));

    std::size_t offset = 0;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "chunk " << i);
        // The size is asserted before the bytes are compared, so a chunk that is too long ends the
        // test before std::equal could read past the end of file.
        ASSERT_EQ(sent()[i].size(), c.chunks[i]);
        EXPECT_TRUE(std::equal(sent()[i].begin(), sent()[i].end(),
                               file.begin() + static_cast<std::ptrdiff_t>(offset)));
        offset += c.chunks[i];
    }
    EXPECT_EQ(offset, file.size());
}

// Speed indexes 9 and -1 give the same 128-byte chunks as index 2, so 200 bytes go out as 128 and
// 72. The sizes 128 and 129 sit on both sides of the limit where a second chunk, and with it the
// bar, appears.
INSTANTIATE_TEST_SUITE_P(
    Speeds, TransmitChunks,
    ::testing::Values(ChunkCase{"ExactlyOneChunk", 2, 128, {128}, {}},
                      ChunkCase{"OneByteOverOneChunk", 2, 129, {128, 1}, {100}},
                      ChunkCase{"WholeFileAtTheFastestSpeed", 6, 70000, {70000}, {}},
                      ChunkCase{"EightByteChunks", 0, 20, {8, 8, 4}, {80, 100}},
                      ChunkCase{"ThreeHundredEightyFourByteChunks", 4, 900, {384, 384, 132}, {85, 100}},
                      ChunkCase{"SixtyFourByteChunks", 1, 64 * 3, {64, 64, 64}, {66, 100}},
                      ChunkCase{"SingleByteFile", 0, 1, {1}, {}},
                      ChunkCase{"SpeedIndexAboveTheTable", 9, 200, {128, 72}, {100}},
                      ChunkCase{"NegativeSpeedIndex", -1, 200, {128, 72}, {100}}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

using TransmitFlow = TransmitFixture;

TEST_F(TransmitFlow, ProgressStaysExactWhereTheProductPassesThirtyTwoBits) {
    // Past 21,474,836 bytes sent, bytesSent x 100 no longer fits in 32 bits.
    constexpr std::size_t kSize = 22'000'000;
    constexpr std::size_t kChunk = 512;
    // Completion stays automatic in this test, so the whole file has gone out by the time
    // transmit() returns.
    state().settings.speedIndex = 5;
    transmit(patternFile(kSize));
    // Rounds up so that a partial last chunk counts: 22,000,000 / 512 is 42968.75, which makes
    // 42969 chunks and 42968 bar positions.
    const std::size_t chunks = (kSize + kChunk - 1) / kChunk;
    ASSERT_EQ(sent().size(), chunks);
    const std::vector<int>& positions = windows().progressPositions();
    ASSERT_EQ(positions.size(), chunks - 1);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Entry i belongs to chunk i + 2, because the first chunk sets no position. The minimum
        // matters for the short last chunk: 42969 * 512 is 22,000,128, more than the file holds.
        const std::size_t bytesSent = std::min(kSize, (i + 2) * kChunk);
        ASSERT_EQ(positions[i], static_cast<int>(bytesSent * 100 / kSize)) << "after chunk " << i + 2;
    }
    EXPECT_EQ(positions.back(), 100);
}

// The request goes straight through sendLongMessage with no file loaded. Its done notification
// takes the same route as that of a file chunk, so the handler must unprepare the header and clear
// inFlight without looking for a next chunk.
TEST_F(TransmitFlow, DumpRequestDoneWithNoFileTouchesNoBar) {
    std::array<std::uint8_t, 7> request = {0xF0, 0x42, 0x30, 0x41, 0x0F, 0x00, 0xF7};
    const int unpreparedBefore = midi().callCount(sim::MidiCall::OutUnprepareHeader);
    ASSERT_EQ(sendLongMessage(program.app.ports(), program.window(), request.data(), request.size()), 0u);
    windows().pump();

    EXPECT_EQ(midi().callCount(sim::MidiCall::OutUnprepareHeader), unpreparedBefore + 1);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(windows().progressBarsCreated(), 0);
    EXPECT_TRUE(windows().progressPositions().empty());
    EXPECT_FALSE(state().ports.output.inFlight);
}

TEST_F(TransmitFlow, EveryMessageIsUnpreparedWhenDone) {
    state().settings.speedIndex = 0;
    const int unpreparedBefore = midi().callCount(sim::MidiCall::OutUnprepareHeader);
    transmit(patternFile(20));
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(midi().callCount(sim::MidiCall::OutUnprepareHeader), unpreparedBefore + 3);
    // This count is absolute, not a difference, so it also shows that starting the program
    // prepared no output header.
    EXPECT_EQ(midi().callCount(sim::MidiCall::OutPrepareHeader), 3);
}

TEST_F(TransmitFlow, TransmitWhileAChunkIsInFlightIsRefusedAndTheFileKept) {
    state().settings.speedIndex = 4;
    midi().setAutoCompleteOutput(false);
    const Bytes file = patternFile(900);
    transmit(file);
    ASSERT_EQ(sent().size(), 1u);
    // The pointer is kept to show later that the refused command neither released nor reloaded the
    // file.
    const std::uint8_t* held = state().transmit.loadedFile.data;
    // The first transmit() already used one file dialog, so the checks below compare against
    // counts taken here and not against zero.
    const std::size_t fileDialogsBefore = windows().fileDialogs().size();
    const std::size_t boxesBefore = windows().boxes().size();

    program.command(kTransmitCommand);
    EXPECT_EQ(windows().fileDialogs().size(), fileDialogsBefore) << "no open dialog while a chunk is out";
    ASSERT_EQ(windows().boxes().size(), boxesBefore + 1);
    EXPECT_EQ(windows().boxes().back().caption, "MIDI Output Busy");
    EXPECT_EQ(state().transmit.loadedFile.data, held);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_TRUE(windows().progressBarExists());

    // The first two completions release chunks two and three, and the third one ends the
    // transmission.
    for (int i = 0; i < 3; ++i) {
        midi().completeOutput();
        windows().pump();
    }
    ASSERT_EQ(sent().size(), 3u);
    Bytes received;
    for (const Bytes& chunk : sent()) received.insert(received.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(received, file);
    EXPECT_FALSE(windows().progressBarExists());
    EXPECT_EQ(windows().unscriptedCalls(), 0);
}

TEST_F(TransmitFlow, ASecondTransmitAfterTheFirstEndedSendsTheNewFile) {
    state().settings.speedIndex = 0;
    transmit(patternFile(20));
    Bytes second = patternFile(12);
    // Both files would otherwise start with the same eight bytes, and the check of the fourth
    // message could not tell the new file from the old one.
    second[1] = 0x55;
    transmit(second);
    // 20 bytes make three chunks of at most 8, and 12 bytes make two more.
    ASSERT_EQ(sent().size(), 5u);
    EXPECT_EQ(sent()[3], Bytes(second.begin(), second.begin() + 8));
    EXPECT_EQ(sent()[4], Bytes(second.begin() + 8, second.end()));
    EXPECT_EQ(windows().progressBarsCreated(), 2);
    EXPECT_FALSE(windows().progressBarExists());
}

// Three ways to end without sending: a file that starts with 0xF7, an empty file, and an open
// dialog that returns no path.
TEST_F(TransmitFlow, ARefusedFileSendsNothingAndMakesNoBar) {
    transmit(Bytes{0xF7, 0x00, 0x01});
    transmit(Bytes{});
    windows().scriptOpenFile([](const sim::FileDialogRecord&) { return std::optional<std::string>{}; });
    program.command(kTransmitCommand);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(windows().progressBarsCreated(), 0);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
}

TEST_F(TransmitFlow, TheAcceleratorTransmits) {
    windows().scriptOpenFile(writeFile(patternFile(10)));
    // The key press is just queued here. The message loop below turns it into the Transmit
    // command, which then takes the scripted path.
    windows().pressKey('O', kKeyControl);
    program.runMessageLoop();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], patternFile(10));
}

// chunksSent is failingPrepare - 1, since the messages before the failing one go out normally.
// barsCreated depends on the size and not on where the failure falls: a file of several chunks has
// its bar before the first prepare, so even a failure there leaves one bar to remove.
struct FaultCase {
    const char* name;
    std::int16_t speedIndex;
    std::size_t size;
    int failingPrepare;      // 1: the first message
    std::size_t chunksSent;  // before the failure
    int barsCreated;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class TransmitPrepareFailure : public TransmitFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TransmitPrepareFailure, EndsTheTransmissionAtTheFailure) {
    const FaultCase& c = GetParam();
    state().settings.speedIndex = c.speedIndex;
    const int prepared = midi().callCount(sim::MidiCall::OutPrepareHeader);
    // The fault is placed by the total number of prepare calls, so those already made are added to
    // the wanted position.
    midi().injectFault(sim::MidiCall::OutPrepareHeader, midi::MMSYSERR_NOMEM, prepared + c.failingPrepare);
    const Bytes file = patternFile(c.size);

    transmit(file);
    EXPECT_EQ(sent().size(), c.chunksSent);
    ASSERT_FALSE(windows().boxes().empty());
    std::array<char, midi::kErrorTextCapacity> expected{};
    midi().midiOutGetErrorText(midi::MMSYSERR_NOMEM, expected.data(), expected.size());
    EXPECT_EQ(windows().boxes().back().caption, "MIDI Output Error");
    EXPECT_EQ(windows().boxes().back().text, std::string(expected.data()));
    EXPECT_EQ(windows().boxes().back().icon(), MB_ICONERROR);
    EXPECT_EQ(windows().progressBarsCreated(), c.barsCreated);
    // A failure must leave the same state as a normal end: no bar, no file and no message in
    // flight. Otherwise the next Transmit would be refused as busy.
    EXPECT_FALSE(windows().progressBarExists());
    EXPECT_EQ(state().transmit.progressBar, 0u);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_FALSE(state().ports.output.inFlight);

    // A later request's done notification must not pick the transmission up again.
    std::array<std::uint8_t, 6> request = {0xF0, 0x42, 0x30, 0x19, 0x10, 0xF7};
    ASSERT_EQ(sendLongMessage(program.app.ports(), program.window(), request.data(), request.size()), 0u);
    windows().pump();
    ASSERT_EQ(sent().size(), c.chunksSent + 1);
    EXPECT_EQ(sent().back(), Bytes(request.begin(), request.end()));
    EXPECT_FALSE(windows().progressBarExists());
}

// The cases fail at the start, in the middle and at the end. In the last one, 20 bytes go as 8 and
// 8, and the prepare for the final 4 fails.
INSTANTIATE_TEST_SUITE_P(Faults, TransmitPrepareFailure,
                         ::testing::Values(FaultCase{"FirstOfSeveralChunks", 4, 900, 1, 0, 1},
                                           FaultCase{"WholeFile", 2, 100, 1, 0, 0},
                                           FaultCase{"SecondChunk", 4, 900, 2, 1, 1},
                                           FaultCase{"LastChunk", 0, 20, 3, 2, 1}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pelk::transmit_test
