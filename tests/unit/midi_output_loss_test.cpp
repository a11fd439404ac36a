// A message the driver returns marked possibly damaged (the transport may have dropped bytes of it)
// is never taken silently for sent: the user is told, and the transmission goes on to its end.
// One the system refused ends the transmission, with a box in the system's words.

#include <gtest/gtest.h>

#include "transmit_fixture.h"

namespace pelk {
namespace {

using transmit_test::patternFile;
using transmit_test::TransmitFixture;

constexpr unsigned kMatrix6AllDataRequest = 40020;  // sent without a dialog

std::size_t lossBoxes(const sim::ScriptedWindows& windows) {
    std::size_t count = 0;
    for (const sim::BoxRecord& box : windows.boxes()) {
        if (box.caption == "MIDI Output Error" && box.text.find("may not have reached") != std::string::npos) {
            EXPECT_EQ(box.icon(), MB_ICONWARNING);
            ++count;
        }
    }
    return count;
}

class MidiOutputLoss : public TransmitFixture {};

TEST_F(MidiOutputLoss, ADamagedRequestIsReported) {
    midi().damageNextOutput();
    program.command(kMatrix6AllDataRequest);
    EXPECT_EQ(lossBoxes(windows()), 1u);
    EXPECT_FALSE(state().ports.output.inFlight);

    program.command(kMatrix6AllDataRequest);
    EXPECT_EQ(lossBoxes(windows()), 1u) << "a whole message is not reported";
}

TEST_F(MidiOutputLoss, ADamagedChunkIsReportedAndTheRestStillGoesOut) {
    state().settings.speedIndex = 0;  // 8-byte chunks
    midi().damageNextOutput();
    transmit(patternFile(20));

    ASSERT_EQ(sent().size(), 3u);
    EXPECT_EQ(sent()[0].size() + sent()[1].size() + sent()[2].size(), 20u);
    EXPECT_EQ(lossBoxes(windows()), 1u);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr) << "the transmission ended as usual";
}

// The system refused a piece of the second chunk: no later chunk is tried, and one box in the
// driver's words for the refusal says so; the next transmission starts afresh.
TEST_F(MidiOutputLoss, ARefusedChunkEndsTheTransmissionWithTheSystemsWords) {
    state().settings.speedIndex = 0;  // 8-byte chunks
    midi().setAutoCompleteOutput(false);
    transmit(patternFile(40));
    midi().completeOutput();
    program.windows.pump();
    midi().refuseNextOutput();
    midi().completeOutput();
    program.windows.pump();

    EXPECT_EQ(sent().size(), 2u) << "no chunk after the refused one";
    ASSERT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().boxes().front().caption, "MIDI Output Error");
    EXPECT_EQ(windows().boxes().front().text, "The MIDI system reported an unexpected error.");
    EXPECT_EQ(lossBoxes(windows()), 0u);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr) << "the transmission ended";
    EXPECT_FALSE(state().ports.output.inFlight);

    midi().setAutoCompleteOutput(true);
    transmit(patternFile(16));
    EXPECT_EQ(sent().size(), 4u) << "a later file goes out whole";
    EXPECT_EQ(windows().boxes().size(), 1u);
}

}  // namespace
}  // namespace pelk
