// Requests that do not go out: a cancelled dialog, a dialog that cannot be shown, a header that
// cannot be prepared, and a request chosen while another message is still being sent.

#include "midi/OutputPort.h"
#include "support/SimProgram.h"
#include "requests/RequestTemplates.h"
#include "requests_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace pelk {
namespace {

using test::hex;
using test::type;

enum class Clears { Nothing, Number, NumberAndChannel, ProphecySingleVoice, ProphecyVoiceBank };

struct DialogRow {
    unsigned command = 0;
    std::string dialog;
    Clears clears = Clears::Nothing;
};

std::ostream& operator<<(std::ostream& out, const DialogRow& row) { return out << row.command; }

// Every row that shows a dialog, with what it clears before the dialog opens.
// clang-format off
const std::vector<DialogRow> kDialogRows = {
    {40086, "IDD_SYSCH_DIALOG"},
    {40084, "IDD_VOICE127_DIALOG"},
    {40087, "IDD_SYSCH_DIALOG"},
    {40088, "IDD_SYSCH_DIALOG"},
    {40085, "IDD_SYSCH_DIALOG"},
    {40027, "IDD_VOICE127_DIALOG", Clears::NumberAndChannel},
    {40011, "IDD_SYSCH_DIALOG"},
    {40029, "IDD_SYSCH_DIALOG"},
    {40030, "IDD_SYSCH_DIALOG"},
    {40045, "IDD_DP2SINGLE_DIALOG"},
    {40046, "IDD_DP2PBANK_DIALOG"},
    {40047, "IDD_SYSCH_DIALOG"},
    {40048, "IDD_SYSCH_DIALOG"},
    {40049, "IDD_SYSCH_DIALOG"},
    {40071, "IDD_VOICE127_DIALOG", Clears::NumberAndChannel},
    {40073, "IDD_VOICE127_DIALOG", Clears::NumberAndChannel},
    {40066, "IDD_SYSCH_DIALOG"},
    {40067, "IDD_SYSCH_DIALOG"},
    {40063, "IDD_SYSCH_DIALOG"},
    {40064, "IDD_SYSCH_DIALOG"},
    {40068, "IDD_SYSCH_DIALOG"},
    {40065, "IDD_SYSCH_DIALOG"},
    {40013, "IDD_SYSCH_DIALOG"},
    {40014, "IDD_PROPSINGLEVOC_DIALOG", Clears::ProphecySingleVoice},
    {40015, "IDD_PROPSINGLEVOC_DIALOG", Clears::ProphecyVoiceBank},
    {40016, "IDD_ARPPATTERN_DIALOG"},
    {40031, "IDD_SYSCH_DIALOG"},
    {40017, "IDD_SYSCH_DIALOG"},
    {40075, "IDD_SYSCH_DIALOG"},
    {40076, "IDD_SYSCH_DIALOG"},
    {40077, "IDD_SYSCH_DIALOG"},
    {40081, "IDD_S3SONG_DIALOG", Clears::Number},
    {40082, "IDD_S3PATTERN_DIALOG", Clears::Number},
    {40078, "IDD_SYSCH_DIALOG"},
    {40080, "IDD_SYSCH_DIALOG"},
    {40054, "IDD_SYSCH_DIALOG"},
    {40055, "IDD_SYSCH_DIALOG"},
    {40061, "IDD_SYSCH_DIALOG"},
    {40057, "IDD_SYSCH_DIALOG"},
    {40058, "IDD_SYSCH_DIALOG"},
    {40059, "IDD_SYSCH_DIALOG"},
    {40060, "IDD_SYSCH_DIALOG"},
    {40019, "IDD_MATRIX6VOICE_DIALOG", Clears::Number},
    {40042, "IDD_MATRIX6SPLIT_DIALOG", Clears::Number},
    {40021, "IDD_FB01VOICEBANK_DIALOG", Clears::NumberAndChannel},
    {40044, "IDD_SYSCH_DIALOG"},
    {40022, "IDD_FB01CONFIG_DIALOG", Clears::NumberAndChannel},
    {40053, "IDD_SYSCH_DIALOG"},
    {40062, "IDD_SYSCH_DIALOG"},
};
// clang-format on

enum class Ending { Cancel, CannotShow };

class RequestsNotSent : public testing::TestWithParam<std::tuple<DialogRow, Ending>> {};

TEST_P(RequestsNotSent, SendsNothingKeepsClearingAndReplySize) {
    const auto& [row, ending] = GetParam();
    sim::SimProgram program;
    ASSERT_TRUE(program.start());
    AppState& state = program.app.state;
    state.selectedNumber = 7;
    state.selectedChannel = 4;
    state.expectedBytes = 1234;
    state.prophecyBankMode = row.clears == Clears::ProphecySingleVoice ? 1 : 0;
    state.templates[TemplateId::prophecyVoiceRequest][5] = 0x03;
    const RequestTemplates before = state.templates;

    if (ending == Ending::Cancel) {
        // The user changes every field before cancelling.
        test::cancelDialog(program.windows, {type(1017, "9"), type(1018, "9")});
    } else {
        program.windows.failDialog(row.dialog);
    }
    program.command(row.command);

    EXPECT_TRUE(program.midi.longMessages().empty());
    EXPECT_EQ(state.expectedBytes, 1234);
    const bool clearsNumber = row.clears == Clears::Number || row.clears == Clears::NumberAndChannel;
    EXPECT_EQ(state.selectedNumber, clearsNumber ? 0 : 7);
    EXPECT_EQ(state.selectedChannel, row.clears == Clears::NumberAndChannel ? 0 : 4);

    std::uint8_t voiceByte5 = 0x03;
    if (row.clears == Clears::ProphecySingleVoice) voiceByte5 = 0x01;
    if (row.clears == Clears::ProphecyVoiceBank) voiceByte5 = 0x13;
    EXPECT_EQ(state.templates[TemplateId::prophecyVoiceRequest][5], voiceByte5);
    EXPECT_EQ(state.prophecyBankMode, row.clears == Clears::ProphecyVoiceBank ? 1 : 0);
    for (std::size_t i = 0; i < kTemplateCount; ++i) {
        const auto id = static_cast<TemplateId>(i);
        if (id == TemplateId::prophecyVoiceRequest) continue;
        EXPECT_EQ(state.templates[id].bytes, before[id].bytes) << "template " << i;
    }

    ASSERT_FALSE(program.windows.dialogs().empty());
    EXPECT_EQ(program.windows.dialogs().back().name, row.dialog);
    if (ending == Ending::Cancel) {
        EXPECT_TRUE(program.windows.boxes().empty());
        return;
    }
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes().front();
    EXPECT_EQ(box.owner, 0u);
    EXPECT_EQ(box.text, "Unable to display dialog");
    EXPECT_EQ(box.caption, "System Error");
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    EXPECT_NE(box.type & MB_SYSTEMMODAL, 0u);
}

INSTANTIATE_TEST_SUITE_P(DialogRows, RequestsNotSent,
                         testing::Combine(testing::ValuesIn(kDialogRows),
                                          testing::Values(Ending::Cancel, Ending::CannotShow)),
                         [](const testing::TestParamInfo<std::tuple<DialogRow, Ending>>& info) {
                             return std::to_string(std::get<0>(info.param).command) +
                                    (std::get<1>(info.param) == Ending::Cancel ? "_Cancel" : "_CannotShow");
                         });

class RequestsPrepareFailure : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }
    void failNextPrepare() {
        program.midi.injectFault(sim::MidiCall::OutPrepareHeader, midi::MMSYSERR_NOMEM,
                                 program.midi.callCount(sim::MidiCall::OutPrepareHeader) + 1, 1);
    }
    sim::SimProgram program;
};

TEST_F(RequestsPrepareFailure, KeepsThePreviousReplySizeAndThePatchedBytes) {
    test::answerDialog(program.windows, {type(1017, "1")});
    program.command(40066);
    ASSERT_EQ(program.app.state.expectedBytes, 170);

    failNextPrepare();
    test::answerDialog(program.windows, {type(1017, "3")});
    program.command(40017);

    EXPECT_EQ(program.midi.longMessages().size(), 1u);
    EXPECT_EQ(program.app.state.expectedBytes, 170);
    EXPECT_EQ(program.app.state.templates[TemplateId::prophecyAllDataRequest][2], 0x32);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes().front().caption, "MIDI Output Error");
    EXPECT_EQ(program.windows.boxes().front().owner, program.window());
    EXPECT_EQ(program.windows.boxes().front().icon(), MB_ICONERROR);

    test::answerDialog(program.windows, {test::shows(1017, "3")});
    program.command(40017);
    ASSERT_EQ(program.midi.longMessages().size(), 2u);
    EXPECT_EQ(program.midi.longMessages().back(), hex("F0 42 32 41 0F 00 F7"));
    EXPECT_EQ(program.app.state.expectedBytes, 80390);
}

TEST_F(RequestsPrepareFailure, TemplateDialogBytesStayAndNoReplySizeFollowsThem) {
    program.app.state.expectedBytes = 4104;
    failNextPrepare();
    test::answerDialog(program.windows,
                       {test::click(1035), test::click(1039), type(1018, "5"), type(1017, "2")});
    program.command(40045);

    EXPECT_TRUE(program.midi.longMessages().empty());
    EXPECT_EQ(program.app.state.expectedBytes, 4104);
    const RequestTemplate& single = program.app.state.templates[TemplateId::dp2SinglePresetRequest];
    EXPECT_EQ(std::vector<std::uint8_t>(single.bytes.begin(), single.bytes.begin() + single.length),
              hex("F0 0F 40 02 01 10 41 05 F7"));
}

TEST_F(RequestsPrepareFailure, ARowWithoutDialogShowsTheErrorAndArmsNothing) {
    program.app.state.expectedBytes = 275;
    failNextPrepare();
    program.command(40020);
    EXPECT_TRUE(program.midi.longMessages().empty());
    EXPECT_EQ(program.app.state.expectedBytes, 275);
    EXPECT_EQ(program.windows.boxes().size(), 1u);
}

class RequestsWhileSending : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.start());
        program.midi.setAutoCompleteOutput(false);
        test::answerDialog(program.windows, {type(1017, "1")});
        program.command(40066);
        ASSERT_TRUE(program.midi.outputInFlight());
        ASSERT_EQ(program.app.state.expectedBytes, 170);
        program.windows.clearRecords();
    }
    sim::SimProgram program;
};

TEST_F(RequestsWhileSending, AreRefusedBeforeAnythingIsClearedShownOrSent) {
    AppState& state = program.app.state;
    state.selectedNumber = 9;
    state.selectedChannel = 4;
    const RequestTemplates before = state.templates;

    for (unsigned command : {40027u, 40015u, 40072u, 40020u, 40045u}) {
        SCOPED_TRACE(command);
        program.command(command);
    }

    EXPECT_EQ(program.midi.longMessages().size(), 1u);
    EXPECT_TRUE(program.windows.dialogs().empty());
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
    EXPECT_EQ(state.selectedNumber, 9);
    EXPECT_EQ(state.selectedChannel, 4);
    EXPECT_EQ(state.prophecyBankMode, 0);
    EXPECT_EQ(state.expectedBytes, 170);
    for (std::size_t i = 0; i < kTemplateCount; ++i) {
        const auto id = static_cast<TemplateId>(i);
        EXPECT_EQ(state.templates[id].bytes, before[id].bytes) << "template " << i;
    }
    ASSERT_EQ(program.windows.boxes().size(), 5u);
    for (const sim::BoxRecord& box : program.windows.boxes()) EXPECT_EQ(box.caption, "MIDI Output Busy");
}

TEST_F(RequestsWhileSending, GoOutOnceTheMessageIsDone) {
    program.midi.completeOutput();
    program.windows.pump();
    program.app.state.selectedChannel = 4;
    program.command(40072);
    ASSERT_EQ(program.midi.longMessages().size(), 2u);
    EXPECT_EQ(program.midi.longMessages().back(), hex("F0 40 04 01 00 0A 00 00 00 F7"));
    EXPECT_EQ(program.app.state.expectedBytes, 0);
    EXPECT_TRUE(program.windows.boxes().empty());
}

TEST_F(RequestsWhileSending, AMessageStartedWhileTheDialogWasOpenStopsTheRequest) {
    program.midi.completeOutput();
    program.windows.pump();
    std::array<std::uint8_t, 3> other{0xF0, 0x7E, 0xF7};
    program.windows.scriptDialog([&](sim::DialogSession& dialog) {
        dialog.type(1017, "5");
        ASSERT_EQ(sendLongMessage(program.app, program.window(), other.data(), other.size()), 0u);
        dialog.ok();
    });
    program.command(40067);

    ASSERT_EQ(program.midi.longMessages().size(), 2u);
    EXPECT_EQ(program.midi.longMessages().back(), hex("F0 7E F7"));
    EXPECT_EQ(program.app.state.templates[TemplateId::m1CurrentCombinationRequest][2], 0x30);
    EXPECT_EQ(program.app.state.expectedBytes, 170);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes().front().caption, "MIDI Output Busy");
}

}  // namespace
}  // namespace pelk
