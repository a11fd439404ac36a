// pelk-cli refuses a request answer outside the range its field has in the request's description
// (the range its dialog's label writes), before anything is sent, and no value inside the ranges
// puts a byte above 0x7F into a request.

#include <gtest/gtest.h>

#include "cli_support.h"

namespace pelk::cli {
namespace {

using namespace test;

// One answer outside its field's range. The request member holds the words that follow the
// subcommand: the request's name, an option and its value. The test puts --sim and the subcommand
// in front and adds an output file and a timeout behind, then looks for message in the error text.
struct Refused {
    const char* what;
    std::vector<std::string> request;
    const char* message;
};

// CliRun is already a gtest fixture, so the parameter is added with WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class CliRefusedAnswers : public CliRun, public ::testing::WithParamInterface<Refused> {};

TEST_P(CliRefusedAnswers, EndWithStatusTwoAndSendNothing) {
    instrumentAnswers({});
    std::vector<std::string> arguments = {"--sim", "request"};
    arguments.insert(arguments.end(), GetParam().request.begin(), GetParam().request.end());
    // The short timeout matters when a case fails: a request that does go out gets no answer, and
    // the run then gives up after 0.05 seconds.
    arguments.insert(arguments.end(), {"-o", path("x.syx"), "--timeout", "0.05"});
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    // Three signs together show that the refusal came first: no "Requested" in the text, no
    // message at the instrument and no output file left behind.
    EXPECT_EQ(result.err.find("Requested"), std::string::npos) << result.err;
    EXPECT_EQ(messagesSent(), 0);
    EXPECT_FALSE(fs::exists(path("x.syx")));
}

// Many values sit one step outside, such as 64 for 0 to 63 or 100 for 0 to 99, to catch a limit
// that is off by one. The FB-01 rows are there because their ranges begin at 1, so 0 must be
// refused too. "12a" fails as a number before any range applies, so just the option's name is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliRefusedAnswers,
    ::testing::Values(
        Refused{"AboveTheLabel", {"Alesis/MIDIVerb 4/Single program", "--number", "200"},
                "takes --number from 0 to 127 (\"Which Preset (0 - 127)\"), not 200; nothing was sent"},
        Refused{"Negative", {"Kawai/K5000S/Single Voice", "--number", "-1"}, "takes --number from 0 to 127"},
        Refused{"FB01Config", {"Yamaha/FB-01/Config", "--number", "17"}, "takes --number from 1 to 16"},
        Refused{"FB01ConfigZero", {"Yamaha/FB-01/Config", "--number", "0"}, "takes --number from 1 to 16"},
        Refused{"FB01VoiceBank", {"Yamaha/FB-01/Voice Bank", "--number", "0"}, "takes --number from 1 to 7"},
        Refused{"ProphecyVoice", {"Korg/Prophecy/Single Voice", "--number", "64"}, "from 0 to 63 (\"Voice (0 - 63)\")"},
        Refused{"ArpeggioPattern", {"Korg/Prophecy/Arpeggio Pattern", "--number", "10"}, "from 0 to 9"},
        Refused{"Matrix6Split", {"Oberheim/Matrix 6/Splits Data", "--number", "50"}, "from 0 to 49"},
        Refused{"S3Song", {"Korg/S3 Rhythm Workstation/Song", "--number", "30"}, "from 0 to 29"},
        Refused{"Dp2Preset", {"Ensoniq/DP/2/Single Preset", "--number", "100"}, "from 0 to 99"},
        Refused{"Letters", {"Alesis/MIDIVerb 4/Single program", "--number", "12a"}, "--number"},
        Refused{"ChannelOfADeviceId", {"Korg/S3 Rhythm Workstation/Pattern", "--channel", "17"},
                "--channel: Value 17 not in range 1 to 16"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.what); });

// Every request with a number or channel field, at each end of the field's range (the others as
// the dialog opens): it goes out, and every byte between its F0 and F7 is a data byte.
TEST_F(CliRun, EveryValueInsideTheRangesMakesARequestOfDataBytesOnly) {
    int checked = 0;
    for (const RequestRowInfo& row : requestRows()) {
        for (const RequestField& field : requestFieldList(row)) {
            // A field without a range has no ends to try.
            if (!field.range) continue;
            for (const int value : {field.range->lowest, field.range->highest}) {
                instrumentAnswers({});
                const std::string option(field.option);
                // No answer comes, so the run is made for the message it sends; its status is not
                // checked and its error text serves to explain a failure.
                const Outcome result = run({"--sim", "request", std::to_string(row.command), option,
                                            std::to_string(value), "-o", path("x.syx"), "--timeout", "0.01"});
                const std::string said = std::to_string(row.command) + " " + option + " " + std::to_string(value);
                // The count is expected to be 1 in each round, so it must cover the latest run
                // alone and not add up over the loop.
                ASSERT_EQ(messagesSent(), 1) << said << ": " << result.err;
                ASSERT_GE(firstMessage_.size(), 2u) << said;
                EXPECT_EQ(firstMessage_.front(), 0xF0) << said;
                EXPECT_EQ(firstMessage_.back(), 0xF7) << said;
                // Skips the F0 in front and the F7 at the end. A MIDI data byte has its top bit
                // clear, so 0x7F is the largest; anything higher would be read as a status byte
                // and break the message. Adding 1 to at, instead of taking 1 from the unsigned
                // size, avoids a wrap below zero.
                for (std::size_t at = 1; at + 1 < firstMessage_.size(); ++at)
                    EXPECT_LE(firstMessage_[at], 0x7F) << said << ", byte " << at;
                ++checked;
            }
        }
    }
    // Without this, a table with no rows or no ranges would pass with nothing tested.
    EXPECT_GT(checked, 0);
}

// Each range is the one the request's description gives, which the dialog's label writes too.
TEST(CliFieldRanges, ComeFromTheRequestsDescription) {
    struct Case {
        unsigned command;
        std::string_view option;
        int lowest;
        int highest;
    };
    // The numbers are written out here because the test above takes its ends from the description
    // itself, and would follow a wrong range without noticing.
    for (const Case& c : {Case{40084, "--number", 0, 127}, Case{40084, "--channel", 1, 16},
                          Case{40014, "--number", 0, 63}, Case{40016, "--number", 0, 9},
                          Case{40022, "--number", 1, 16}, Case{40081, "--number", 0, 29},
                          Case{40042, "--number", 0, 49}}) {
        const RequestRowInfo* row = findRequestRow(c.command);
        ASSERT_NE(row, nullptr) << c.command;
        const std::vector<RequestField> fields = requestFieldList(*row);
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&](const RequestField& f) { return f.option == c.option; });
        // Has to stop the test before field is used, since reading through end() is undefined.
        ASSERT_NE(field, fields.end()) << c.command << " " << c.option;
        ASSERT_TRUE(field->range.has_value()) << c.command << " " << c.option;
        EXPECT_EQ(field->range->lowest, c.lowest) << c.command << " " << c.option;
        EXPECT_EQ(field->range->highest, c.highest) << c.command << " " << c.option;
    }
}

}  // namespace
}  // namespace pelk::cli
