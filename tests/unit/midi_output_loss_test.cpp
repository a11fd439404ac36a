// A message the driver returns marked possibly damaged (the transport may have dropped bytes of it)
// is never taken silently for sent: the user is told, and the transmission goes on to its end.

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

}  // namespace
}  // namespace pelk
