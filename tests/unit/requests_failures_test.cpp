// Requests that do not go out: a cancelled dialog, a dialog that cannot be shown, a header that
// cannot be prepared, and a request chosen while another message is still being sent.

#include "midi/OutputPort.h"
#include "support/SimProgram.h"
#include "requests/RequestTemplates.h"
#include "resources/DialogNames.h"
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

// These tests run menu commands through a simulated program and check what stays behind when a
// request does not go out. The table rows each open a dialog that is then cancelled or fails to
// show, and each row names what was already cleared by that time. A second group makes the MIDI
// driver refuse to prepare the header, and a third holds one message in flight while more commands
// arrive. In each of them the reply size in capture.expectedBytes is the key state: it may change
// only when a request really goes out.
enum class Clears { Nothing, Number, NumberAndChannel, FirstAndChannel, ProphecySingleVoice, ProphecyVoiceBank };

struct DialogRow {
    unsigned command = 0;
    std::string_view dialog;
    // Nothing is the default, so a row in the table names a value here only when its command
    // changes state before the dialog opens.
    Clears clears = Clears::Nothing;
};

std::ostream& operator<<(std::ostream& out, const DialogRow& row) { return out << row.command; }

// Every row that shows a dialog, with what it clears before the dialog opens.
// clang-format off
const std::vector<DialogRow> kDialogRows = {
    {40086, resources::kSystemChannelDialog},
    {40084, resources::kSinglePresetDialog},
    {40087, resources::kSystemChannelDialog},
    {40088, resources::kSystemChannelDialog},
    {40085, resources::kSystemChannelDialog},
    {40027, resources::kSinglePresetDialog, Clears::NumberAndChannel},
    {40011, resources::kSystemChannelDialog},
    {40029, resources::kSystemChannelDialog},
    {40030, resources::kSystemChannelDialog},
    {40045, resources::kDp2SinglePresetDialog},
    {40046, resources::kDp2PresetBankDialog},
    {40047, resources::kSystemChannelDialog},
    {40048, resources::kSystemChannelDialog},
    {40049, resources::kSystemChannelDialog},
    {40071, resources::kSinglePresetDialog, Clears::NumberAndChannel},
    {40073, resources::kSinglePresetDialog, Clears::NumberAndChannel},
    {40066, resources::kSystemChannelDialog},
    {40067, resources::kSystemChannelDialog},
    {40063, resources::kSystemChannelDialog},
    {40064, resources::kSystemChannelDialog},
    {40068, resources::kSystemChannelDialog},
    {40065, resources::kSystemChannelDialog},
    {40013, resources::kSystemChannelDialog},
    {40014, resources::kProphecyVoiceDialog, Clears::ProphecySingleVoice},
    {40015, resources::kProphecyVoiceDialog, Clears::ProphecyVoiceBank},
    {40016, resources::kArpeggioPatternDialog},
    {40031, resources::kSystemChannelDialog},
    {40017, resources::kSystemChannelDialog},
    {40075, resources::kSystemChannelDialog},
    {40076, resources::kSystemChannelDialog},
    {40077, resources::kSystemChannelDialog},
    {40081, resources::kS3SongDialog, Clears::Number},
    {40082, resources::kS3PatternDialog, Clears::Number},
    {40078, resources::kSystemChannelDialog},
    {40080, resources::kSystemChannelDialog},
    {40054, resources::kSystemChannelDialog},
    {40055, resources::kSystemChannelDialog},
    {40061, resources::kSystemChannelDialog},
    {40057, resources::kSystemChannelDialog},
    {40058, resources::kSystemChannelDialog},
    {40059, resources::kSystemChannelDialog},
    {40060, resources::kSystemChannelDialog},
    {40019, resources::kMatrix6PresetDialog, Clears::Number},
    {40042, resources::kMatrix6SplitDialog, Clears::Number},
    {40021, resources::kFb01VoiceBankDialog, Clears::NumberAndChannel},
    {40044, resources::kSystemChannelDialog},
    {40022, resources::kFb01ConfigDialog, Clears::FirstAndChannel},
    {40053, resources::kSystemChannelDialog},
    {40062, resources::kSystemChannelDialog},
};
// clang-format on

enum class Ending { Cancel, CannotShow };

class RequestsNotSent : public testing::TestWithParam<std::tuple<DialogRow, Ending>> {};

// Clearing happens before the dialog opens and is not undone, so both endings must leave the same
// state. Only the message box tells them apart.
TEST_P(RequestsNotSent, SendsNothingKeepsClearingAndReplySize) {
    const auto& [row, ending] = GetParam();
    sim::SimProgram program;
    ASSERT_TRUE(program.start());
    AppState& state = program.app.state;
    // The starting values 7 and 4 differ from the 0 or 1 that a clearing row writes, so a missed
    // clear and an unwanted one both show.
    state.selection.number = 7;
    state.selection.channel = 4;
    state.capture.expectedBytes = 1234;
    // The mode starts at the opposite of what a Prophecy row sets: 1 for the single voice, which
    // must end at 0, and 0 for the bank, which must end at 1. Other rows start and stay at 0.
    state.requests.prophecyBankMode = row.clears == Clears::ProphecySingleVoice ? 1 : 0;
    // 0x03 is neither of the two results expected below, 0x01 and 0x13, so an untouched byte can
    // be told from a written one.
    state.requests.templates[TemplateId::prophecyVoiceRequest][5] = 0x03;
    const RequestTemplates before = state.requests.templates;

    // The script or the fault has to be in place before the command, because the dialog opens and
    // ends inside program.command.
    if (ending == Ending::Cancel) {
        // The user changes every field before cancelling.
        test::cancelDialog(program.windows, {type(1017, "9"), type(1018, "9")});
    } else {
        program.windows.failDialog(row.dialog);
    }
    program.command(row.command);

    EXPECT_TRUE(program.midi.longMessages().empty());
    // The earlier reply size survives, since it is replaced only after a request has been sent.
    EXPECT_EQ(state.capture.expectedBytes, 1234);
    const bool clearsNumber = row.clears == Clears::Number || row.clears == Clears::NumberAndChannel;
    const bool clearsChannel = row.clears == Clears::NumberAndChannel || row.clears == Clears::FirstAndChannel;
    // FirstAndChannel resets the number to 1 instead of 0. Command 40022 therefore takes number 7
    // and channel 4 to 1 and 0, while 40081 takes them to 0 and 4.
    EXPECT_EQ(state.selection.number, clearsNumber ? 0 : row.clears == Clears::FirstAndChannel ? 1 : 7);
    EXPECT_EQ(state.selection.channel, clearsChannel ? 0 : 4);

    std::uint8_t voiceByte5 = 0x03;
    if (row.clears == Clears::ProphecySingleVoice) voiceByte5 = 0x01;
    if (row.clears == Clears::ProphecyVoiceBank) voiceByte5 = 0x13;
    EXPECT_EQ(state.requests.templates[TemplateId::prophecyVoiceRequest][5], voiceByte5);
    EXPECT_EQ(state.requests.prophecyBankMode, row.clears == Clears::ProphecyVoiceBank ? 1 : 0);
    for (std::size_t i = 0; i < kTemplateCount; ++i) {
        const auto id = static_cast<TemplateId>(i);
        // This template may change and has its own check above; all the others must match the copy
        // taken before the command.
        if (id == TemplateId::prophecyVoiceRequest) continue;
        EXPECT_EQ(state.requests.templates[id].bytes, before[id].bytes) << "template " << i;
    }

    ASSERT_FALSE(program.windows.dialogs().empty());
    // A dialog that fails to show is recorded by name as well, so this check holds for both
    // endings.
    EXPECT_EQ(program.windows.dialogs().back().name, row.dialog);
    if (ending == Ending::Cancel) {
        EXPECT_TRUE(program.windows.boxes().empty());
        return;
    }
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes().front();
    // The box has no owner window, unlike the MIDI error boxes further down, which belong to the
    // main window.
    EXPECT_EQ(box.owner, 0u);
    EXPECT_EQ(box.text, "Unable to display dialog");
    EXPECT_EQ(box.caption, "System Error");
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    EXPECT_NE(box.type & MB_SYSTEMMODAL, 0u);
}

// Combine pairs each of the 49 rows with both endings, which gives 98 tests.
INSTANTIATE_TEST_SUITE_P(DialogRows, RequestsNotSent,
                         testing::Combine(testing::ValuesIn(kDialogRows),
                                          testing::Values(Ending::Cancel, Ending::CannotShow)),
                         [](const testing::TestParamInfo<std::tuple<DialogRow, Ending>>& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. The command number and the ending give names such as
                             // 40086_Cancel.
                             return std::to_string(std::get<0>(info.param).command) +
                                    (std::get<1>(info.param) == Ending::Cancel ? "_Cancel" : "_CannotShow");
                         });

class RequestsPrepareFailure : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }
    // Makes only the next header preparation fail. The target is counted from the calls made so
    // far, so call this after any request that should succeed and right before the one that should
    // not.
    void failNextPrepare() {
        program.midi.injectFault(sim::MidiCall::OutPrepareHeader, midi::MMSYSERR_NOMEM,
                                 program.midi.callCount(sim::MidiCall::OutPrepareHeader) + 1, 1);
    }
    sim::SimProgram program;
};

TEST_F(RequestsPrepareFailure, KeepsThePreviousReplySizeAndThePatchedBytes) {
    test::answerDialog(program.windows, {type(1017, "1")});
    program.command(40066);
    ASSERT_EQ(program.app.state.capture.expectedBytes, 170);

    failNextPrepare();
    // The typed 3 is stored as channel 2 and patched into the template as 0x30 + 2 = 0x32. The
    // patch comes before the header is prepared, so it outlives the failure.
    test::answerDialog(program.windows, {type(1017, "3")});
    program.command(40017);

    // The one message is the request sent by 40066; the failed command adds none.
    EXPECT_EQ(program.midi.longMessages().size(), 1u);
    EXPECT_EQ(program.app.state.capture.expectedBytes, 170);
    EXPECT_EQ(program.app.state.requests.templates[TemplateId::prophecyAllDataRequest][2], 0x32);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes().front().caption, "MIDI Output Error");
    EXPECT_EQ(program.windows.boxes().front().owner, program.window());
    EXPECT_EQ(program.windows.boxes().front().icon(), MB_ICONERROR);

    // The dialog shows 3 again because the failed attempt kept the channel. OK without typing now
    // sends the same patched bytes and only then sets the new reply size.
    test::answerDialog(program.windows, {test::shows(1017, "3")});
    program.command(40017);
    ASSERT_EQ(program.midi.longMessages().size(), 2u);
    EXPECT_EQ(program.midi.longMessages().back(), hex("F0 42 32 41 0F 00 F7"));
    EXPECT_EQ(program.app.state.capture.expectedBytes, 80390);
}

TEST_F(RequestsPrepareFailure, TemplateDialogBytesStayAndNoReplySizeFollowsThem) {
    program.app.state.capture.expectedBytes = 4104;
    failNextPrepare();
    test::answerDialog(program.windows,
                       {test::click(1035), test::click(1039), type(1018, "5"), type(1017, "2")});
    program.command(40045);

    EXPECT_TRUE(program.midi.longMessages().empty());
    EXPECT_EQ(program.app.state.capture.expectedBytes, 4104);
    const RequestTemplate& single = program.app.state.requests.templates[TemplateId::dp2SinglePresetRequest];
    // Only the first length bytes belong to the message, so the comparison stops there. The typed
    // 5 stands just before the closing F7.
    EXPECT_EQ(std::vector<std::uint8_t>(single.bytes.begin(), single.bytes.begin() + single.length),
              hex("F0 0F 40 02 01 10 41 05 F7"));
}

// Without a dialog nothing is scripted, and the failed preparation still gives exactly one box and
// leaves the reply size at 275.
TEST_F(RequestsPrepareFailure, ARowWithoutDialogShowsTheErrorAndArmsNothing) {
    program.app.state.capture.expectedBytes = 275;
    failNextPrepare();
    program.command(40020);
    EXPECT_TRUE(program.midi.longMessages().empty());
    EXPECT_EQ(program.app.state.capture.expectedBytes, 275);
    EXPECT_EQ(program.windows.boxes().size(), 1u);
}

class RequestsWhileSending : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.start());
        // With automatic completion off, the request sent below stays in flight until a test
        // completes it.
        program.midi.setAutoCompleteOutput(false);
        test::answerDialog(program.windows, {type(1017, "1")});
        program.command(40066);
        ASSERT_TRUE(program.midi.outputInFlight());
        ASSERT_EQ(program.app.state.capture.expectedBytes, 170);
        // Drops the record of the dialog shown by 40066, so the tests see only their own dialogs
        // and boxes. The MIDI record keeps that first message, which is why the counts below start
        // at 1.
        program.windows.clearRecords();
    }
    sim::SimProgram program;
};

TEST_F(RequestsWhileSending, AreRefusedBeforeAnythingIsClearedShownOrSent) {
    AppState& state = program.app.state;
    state.selection.number = 9;
    state.selection.channel = 4;
    const RequestTemplates before = state.requests.templates;

    // The commands cover the different kinds of side effect: 40027 would clear the selection,
    // 40015 would switch the Prophecy template, 40045 would patch from its dialog, and 40072 and
    // 40020 open no dialog.
    for (unsigned command : {40027u, 40015u, 40072u, 40020u, 40045u}) {
        SCOPED_TRACE(command);
        program.command(command);
    }

    EXPECT_EQ(program.midi.longMessages().size(), 1u);
    EXPECT_TRUE(program.windows.dialogs().empty());
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
    EXPECT_EQ(state.selection.number, 9);
    EXPECT_EQ(state.selection.channel, 4);
    EXPECT_EQ(state.requests.prophecyBankMode, 0);
    EXPECT_EQ(state.capture.expectedBytes, 170);
    for (std::size_t i = 0; i < kTemplateCount; ++i) {
        const auto id = static_cast<TemplateId>(i);
        EXPECT_EQ(state.requests.templates[id].bytes, before[id].bytes) << "template " << i;
    }
    ASSERT_EQ(program.windows.boxes().size(), 5u);
    for (const sim::BoxRecord& box : program.windows.boxes()) EXPECT_EQ(box.caption, "MIDI Output Busy");
}

TEST_F(RequestsWhileSending, GoOutOnceTheMessageIsDone) {
    program.midi.completeOutput();
    program.windows.pump();
    // This request takes the channel as stored, so 4 appears as the third byte, 04.
    program.app.state.selection.channel = 4;
    program.command(40072);
    ASSERT_EQ(program.midi.longMessages().size(), 2u);
    EXPECT_EQ(program.midi.longMessages().back(), hex("F0 40 04 01 00 0A 00 00 00 F7"));
    // A request can go out with a reply size of 0, and it must replace the 170 left by the earlier
    // one.
    EXPECT_EQ(program.app.state.capture.expectedBytes, 0);
    EXPECT_TRUE(program.windows.boxes().empty());
}

// The output is free when the command starts, so the dialog opens. It must be checked again after
// OK, because another message can start in between.
TEST_F(RequestsWhileSending, AMessageStartedWhileTheDialogWasOpenStopsTheRequest) {
    program.midi.completeOutput();
    program.windows.pump();
    // Declared outside the lambda so that the bytes outlive the dialog while their message is
    // still in flight.
    std::array<std::uint8_t, 3> other{0xF0, 0x7E, 0xF7};
    program.windows.scriptDialog([&](sim::DialogSession& dialog) {
        dialog.type(1017, "5");
        ASSERT_EQ(sendLongMessage(program.app.ports(), program.window(), other.data(), other.size()), 0u);
        dialog.ok();
    });
    program.command(40067);

    ASSERT_EQ(program.midi.longMessages().size(), 2u);
    EXPECT_EQ(program.midi.longMessages().back(), hex("F0 7E F7"));
    // The typed 5 would give 0x34. The byte is still 0x30, so the second busy check comes before
    // the patch, whereas a failed preparation comes after it.
    EXPECT_EQ(program.app.state.requests.templates[TemplateId::m1CurrentCombinationRequest][2], 0x30);
    EXPECT_EQ(program.app.state.capture.expectedBytes, 170);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes().front().caption, "MIDI Output Busy");
}

}  // namespace
}  // namespace pelk
