// Every dump request as the user runs it: the answers typed into its dialog, the exact bytes
// handed to the output port and the reply size armed, alone and in the sequences where earlier
// choices carry over.

#include "support/SimProgram.h"
#include "requests/Catalogue.h"
#include "requests/RequestTemplates.h"
#include "resources/DialogNames.h"
#include "requests_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pelk {
namespace {

using test::checked;
using test::click;
using test::disabled;
using test::enabled;
using test::hex;
using test::shows;
using test::type;
using test::unchecked;

// Drives every request of the menu through a simulated program and compares what leaves the MIDI
// output with expected bytes written as hex. A table holds cases of one or more requests. For each
// case a new program is started, the dialog answers are queued, the command is run, and then the
// recorded message, the armed reply size and the dialog log are read back. Requests of one case
// share that program, so what a dialog leaves behind reaches the next request, while nothing
// passes between cases. The remaining tests cover refused values, the ranges and titles published
// for each row, and whether the table reaches all rows.
constexpr int kChannel = 1017;
constexpr int kNumber = 1018;
// The S3 song and pattern dialogs hold their number in this control instead of kNumber, so a
// script for them has to name this id. Their channel field is still kChannel.
constexpr int kS3Number = 1048;
// Bank A and Bank B are one radio pair, used by both Prophecy voice dialogs. Bank B adds 1 to the
// byte after 1C: a single voice goes out as 1C 01, a whole bank as 1C 11.
constexpr int kBankA = 1019;
constexpr int kBankB = 1020;
// This is a check box, so a click flips it, unlike the radio buttons. Ticked, it turns the
// arpeggio byte 03 into 13 and the armed size from 155 into 1471; a second click in a later
// request turns both back.
constexpr int kAllPatterns = 1031;
// The DP/2 bank and unit buttons form two independent radio groups, and one byte carries both
// choices. Bank 2 adds 40 hex; 1 Unit, 2 Unit and Config add 0, 1 and 2. Bank 2 with 2 Unit is
// therefore 41, and Bank 2 with Config is 42. The unit type also decides the armed size.
constexpr int kBank1 = 1034;
constexpr int kBank2 = 1035;
constexpr int kOneUnit = 1038;
constexpr int kTwoUnit = 1039;
constexpr int kConfig = 1040;

// These names have to stay above kCases. Objects in one source file are initialised from top to
// bottom, and the table copies the strings while it is being built, directly and through
// channelOnly.
const std::string kSysCh(resources::kSystemChannelDialog);
const std::string kPreset(resources::kSinglePresetDialog);
const std::string kFb01Bank(resources::kFb01VoiceBankDialog);
const std::string kFb01Config(resources::kFb01ConfigDialog);
const std::string kMatrixVoice(resources::kMatrix6PresetDialog);
const std::string kMatrixSplit(resources::kMatrix6SplitDialog);
const std::string kS3Song(resources::kS3SongDialog);
const std::string kS3Pattern(resources::kS3PatternDialog);
const std::string kProphecyVoice(resources::kProphecyVoiceDialog);
const std::string kArpeggio(resources::kArpeggioPatternDialog);
const std::string kDp2Single(resources::kDp2SinglePresetDialog);
const std::string kDp2Bank(resources::kDp2PresetBankDialog);
const std::string kNoDialog;

// One command with its dialog answers and expected outcome. The table fills it by position, so
// reordering the fields changes what each row means. The steps run in order: a shows() placed
// before a type() checks what the dialog opened with, not what was just entered.
struct Request {
    unsigned command = 0;
    std::string dialog;  // the template the request shows; empty for none
    std::vector<test::DialogStep> steps;
    // The whole message from F0 to F7 as hex text, which hex() turns into bytes for the
    // comparison.
    std::string sent;
    // Zero is a real expectation, used by the K5000 and S3 rows: the request must set the size to
    // zero, not leave the earlier one in place.
    std::int32_t armed = 0;
};

// One run of the program with its requests in order. The name becomes part of the test's name, so
// it has to be unique and made of letters, digits and underscores.
struct CatalogueCase {
    std::string name;
    std::vector<Request> requests;
};

// GoogleTest uses this to print a parameter by name instead of dumping its bytes. It has to live
// in the same namespace as CatalogueCase to be found.
std::ostream& operator<<(std::ostream& out, const CatalogueCase& c) { return out << c.name; }

// Builds the request for rows whose dialog asks just for the channel. The channel is given as the
// user types it, from 1 to 16, while the message carries it one lower: "5" on the M1 becomes 34,
// which is 30 plus 4, and "3" on the MIDIVerb becomes 02. The caller writes the bytes out in full,
// so the test does not repeat the program's arithmetic.
Request channelOnly(unsigned command, const std::string& channel, const std::string& sent,
                    std::int32_t armed) {
    return {command, kSysCh, {type(kChannel, channel)}, sent, armed};
}

// One case per row of the menu, then the sequences where state carries over between requests.
// clang-format off
const std::vector<CatalogueCase> kCases = {
    // Alesis MIDIVerb 4
    {"MidiVerb4_EditBuffer_Ch1", {channelOnly(40086, "1", "F0 00 00 0E 11 00 42 F7", 50)}},
    {"MidiVerb4_SingleProgram_9_Ch1",
     {{40084, kPreset, {shows(kNumber, "0"), shows(kChannel, "1"), type(kNumber, "9"), type(kChannel, "1")},
       "F0 00 00 0E 11 00 44 09 F7", 51}}},
    {"MidiVerb4_SystemInfo_Ch3", {channelOnly(40087, "3", "F0 00 00 0E 11 02 40 F7", 22)}},
    {"MidiVerb4_ProgramTable_Ch4", {channelOnly(40088, "4", "F0 00 00 0E 11 03 41 F7", 264)}},
    {"MidiVerb4_AllPrograms_Ch2", {channelOnly(40085, "2", "F0 00 00 0E 11 01 43 F7", 5384)}},
    // E-mu Proteus
    {"Proteus_SingleVoice_127_Ch1",
     {{40027, kPreset, {shows(kNumber, "0"), shows(kChannel, "1"), type(kNumber, "127"), type(kChannel, "1")},
       "F0 18 04 00 00 7F 00 F7", 265}}},
    {"Proteus_RamVoices_Ch1", {channelOnly(40011, "1", "F0 18 04 00 00 7F 7F F7", 16960)}},
    {"Proteus_ProgramMap_Ch2", {channelOnly(40029, "2", "F0 18 04 01 06 F7", 262)}},
    {"Proteus_TuningTable_Ch3", {channelOnly(40030, "3", "F0 18 04 02 04 F7", 262)}},
    // Ensoniq DP/2
    {"Dp2_SinglePreset_Bank2_TwoUnit_5_Dev1",
     {{40045, kDp2Single,
       {checked(kBank1), checked(kOneUnit), shows(kNumber, "0"), shows(kChannel, "1"), click(kBank2),
        click(kTwoUnit), type(kNumber, "5"), type(kChannel, "1")},
       "F0 0F 40 02 00 10 41 05 F7", 183}}},
    {"Dp2_PresetBank_Bank1_Config_Dev3",
     {{40046, kDp2Bank, {checked(kBank1), checked(kOneUnit), click(kConfig), type(kChannel, "3")},
       "F0 0F 40 02 02 11 02 F7", 9108}}},
    {"Dp2_AllPresets_Dev2", {channelOnly(40047, "2", "F0 0F 40 02 01 12 F7", 45807)}},
    {"Dp2_SystemParameters_Dev2", {channelOnly(40048, "2", "F0 0F 40 02 01 13 F7", 1095)}},
    {"Dp2_AllData_Dev2", {channelOnly(40049, "2", "F0 0F 40 02 01 14 F7", 46895)}},
    // Kawai K5000S
    {"K5000_SingleVoice_7_Ch4",
     {{40071, kPreset, {shows(kNumber, "0"), shows(kChannel, "1"), type(kNumber, "7"), type(kChannel, "4")},
       "F0 40 03 00 00 0A 00 00 07 F7", 0}}},
    {"K5000_AllSingles_NoDialog", {{40072, kNoDialog, {}, "F0 40 00 01 00 0A 00 00 00 F7", 0}}},
    {"K5000_MultiVoice_3_Ch1",
     {{40073, kPreset, {type(kNumber, "3"), type(kChannel, "1")}, "F0 40 00 00 00 0A 20 00 03 F7", 0}}},
    {"K5000_AllMultis_NoDialog", {{40074, kNoDialog, {}, "F0 40 00 01 00 0A 20 00 00 F7", 0}}},
    // Korg M1
    {"M1_CurrentProgram_Ch5", {channelOnly(40066, "5", "F0 42 34 19 10 F7", 170)}},
    {"M1_CurrentCombination_Ch1", {channelOnly(40067, "1", "F0 42 30 19 19 F7", 148)}},
    {"M1_AllPrograms_Ch16", {channelOnly(40063, "16", "F0 42 3F 19 1C 00 F7", 16350)}},
    {"M1_AllCombinations_Ch2", {channelOnly(40064, "2", "F0 42 31 19 1D 00 F7", 14179)}},
    {"M1_AllSequence_Ch3", {channelOnly(40068, "3", "F0 42 32 19 18 00 F7", 1749)}},
    {"M1_AllData_Ch10", {channelOnly(40065, "10", "F0 42 39 19 0F 00 F7", 32278)}},
    // Korg Prophecy
    {"Prophecy_CurrentVoice_Ch4", {channelOnly(40013, "4", "F0 42 33 41 10 00 F7", 619)}},
    {"Prophecy_SingleVoice_12_BankB_Ch1",
     {{40014, kProphecyVoice,
       {checked(kBankA), unchecked(kBankB), enabled(kNumber), shows(kNumber, "0"), shows(kChannel, "1"),
        type(kNumber, "12"), click(kBankB), type(kChannel, "1")},
       "F0 42 30 41 1C 01 0C 00 F7", 621}}},
    {"Prophecy_VoiceBank_BankB_Ch2",
     {{40015, kProphecyVoice, {disabled(kNumber), shows(kNumber, "0"), click(kBankB), type(kChannel, "2")},
       "F0 42 31 41 1C 11 00 00 F7", 39141}}},
    {"Prophecy_Arpeggio_3_Ch2_AllPatterns",
     {{40016, kArpeggio,
       {shows(kNumber, "0"), shows(kChannel, "1"), unchecked(kAllPatterns), type(kNumber, "3"),
        type(kChannel, "2"), click(kAllPatterns)},
       "F0 42 31 41 34 13 00 F7", 1471}}},
    {"Prophecy_GlobalData_Ch1", {channelOnly(40031, "1", "F0 42 30 41 0E 00 F7", 663)}},
    {"Prophecy_AllData_Ch3", {channelOnly(40017, "3", "F0 42 32 41 0F 00 F7", 80390)}},
    // Korg S3 Rhythm Workstation
    {"S3_Timbre_Dev1", {channelOnly(40075, "1", "F0 42 30 29 1C F7", 0)}},
    {"S3_Kit_Dev6", {channelOnly(40076, "6", "F0 42 35 29 0D F7", 0)}},
    {"S3_SeqData_Dev2", {channelOnly(40077, "2", "F0 42 31 29 0B F7", 0)}},
    {"S3_Song_5_Dev2",
     {{40081, kS3Song, {shows(kS3Number, "0"), type(kS3Number, "5"), type(kChannel, "2")},
       "F0 42 31 29 0A 05 F7", 0}}},
    {"S3_Pattern_99_Dev1",
     {{40082, kS3Pattern, {shows(kS3Number, "0"), type(kS3Number, "99"), type(kChannel, "1")},
       "F0 42 30 29 09 63 F7", 0}}},
    {"S3_Global_Dev8", {channelOnly(40078, "8", "F0 42 37 29 0E F7", 0)}},
    {"S3_AllData_Dev16", {channelOnly(40080, "16", "F0 42 3F 29 0F F7", 0)}},
    // Korg Wavestation
    {"Wavestation_Ram1Patches_Ch1", {channelOnly(40054, "1", "F0 42 30 28 1C 00 F7", 29828)}},
    {"Wavestation_Ram2Patches_Ch2", {channelOnly(40055, "2", "F0 42 31 28 1C 01 F7", 29828)}},
    {"Wavestation_Ram1Performances_Ch3", {channelOnly(40061, "3", "F0 42 32 28 1D 00 F7", 18108)}},
    {"Wavestation_Ram2Performances_Ch4", {channelOnly(40057, "4", "F0 42 33 28 1D 01 F7", 18108)}},
    {"Wavestation_Ram1Waveseq_Ch5", {channelOnly(40058, "5", "F0 42 34 28 0C 00 F7", 17576)}},
    {"Wavestation_Ram2Waveseq_Ch6", {channelOnly(40059, "6", "F0 42 35 28 0C 01 F7", 17576)}},
    {"Wavestation_SystemSetup_Ch16", {channelOnly(40060, "16", "F0 42 3F 28 0E F7", 75)}},
    // Oberheim Matrix 6
    {"Matrix6_SingleVoice_42",
     {{40019, kMatrixVoice, {shows(kNumber, "0"), type(kNumber, "42")}, "F0 10 06 04 01 2A F7", 275}}},
    {"Matrix6_Splits_49", {{40042, kMatrixSplit, {type(kNumber, "49")}, "F0 10 06 04 02 31 F7", 43}}},
    {"Matrix6_MasterData_NoDialog", {{40043, kNoDialog, {}, "F0 10 06 04 03 00 F7", 479}}},
    {"Matrix6_AllData_NoDialog", {{40020, kNoDialog, {}, "F0 10 06 04 00 00 F7", 30404}}},
    // Yamaha FB-01
    {"Fb01_VoiceBank_3_Ch2",
     {{40021, kFb01Bank, {shows(kNumber, "1"), shows(kChannel, "1"), type(kNumber, "3"), type(kChannel, "2")},
       "F0 43 75 01 20 00 02 F7", 6363}}},
    {"Fb01_CurrentConfig_Ch1", {channelOnly(40044, "1", "F0 43 75 00 20 01 00 F7", 171)}},
    {"Fb01_Config_16_Ch1",
     {{40022, kFb01Config, {shows(kNumber, "1"), type(kNumber, "16"), type(kChannel, "1")},
       "F0 43 75 00 20 02 10 F7", 171}}},
    // Yamaha TX81Z
    {"Tx81z_VoiceBank_Ch1", {channelOnly(40053, "1", "F0 43 20 04 F7", 4104)}},
    {"Tx81z_PerformanceBank_Ch3",
     {channelOnly(40062, "3", "F0 43 22 7E 4C 4D 20 20 38 39 37 36 50 4D F7", 2450)}},

    // Sequences: what one request leaves for the next.
    {"Prophecy_SingleVoiceThenVoiceBank_KeepsVoiceAndBankB",
     {{40014, kProphecyVoice, {type(kNumber, "12"), click(kBankB), type(kChannel, "1")},
       "F0 42 30 41 1C 01 0C 00 F7", 621},
      {40015, kProphecyVoice,
       {disabled(kNumber), shows(kNumber, "12"), checked(kBankB), shows(kChannel, "1")},
       "F0 42 30 41 1C 11 0C 00 F7", 39141}}},
    {"Prophecy_VoiceBankThenSingleVoice_ClearsBankBit",
     {{40015, kProphecyVoice, {click(kBankB), type(kChannel, "1")}, "F0 42 30 41 1C 11 00 00 F7", 39141},
      {40014, kProphecyVoice, {enabled(kNumber), checked(kBankB), type(kNumber, "5")},
       "F0 42 30 41 1C 01 05 00 F7", 621}}},
    {"Prophecy_Arpeggio_3_Ch2_OnePattern",
     {{40016, kArpeggio, {type(kNumber, "3"), type(kChannel, "2")}, "F0 42 31 41 34 03 00 F7", 155}}},
    {"Prophecy_Arpeggio_AllPatternsCarriesOverUntilUnticked",
     {{40016, kArpeggio, {type(kNumber, "3"), type(kChannel, "2"), click(kAllPatterns)},
       "F0 42 31 41 34 13 00 F7", 1471},
      {40016, kArpeggio, {checked(kAllPatterns), shows(kNumber, "3"), shows(kChannel, "2")},
       "F0 42 31 41 34 13 00 F7", 1471},
      {40016, kArpeggio, {click(kAllPatterns)}, "F0 42 31 41 34 03 00 F7", 155}}},
    {"Prophecy_VoiceDialogShowsItsOwnChannel",
     {channelOnly(40066, "5", "F0 42 34 19 10 F7", 170),
      {40014, kProphecyVoice, {shows(kChannel, "1")}, "F0 42 30 41 1C 00 00 00 F7", 621}}},
    {"S3_SongThenTimbre",
     {{40081, kS3Song, {type(kS3Number, "5"), type(kChannel, "2")}, "F0 42 31 29 0A 05 F7", 0},
      {40075, kSysCh, {shows(kChannel, "2"), type(kChannel, "1")}, "F0 42 30 29 1C F7", 0}}},
    {"S3_PatternAfterSongStartsFromZero",
     {{40081, kS3Song, {type(kS3Number, "5"), type(kChannel, "2")}, "F0 42 31 29 0A 05 F7", 0},
      {40082, kS3Pattern, {shows(kS3Number, "0"), shows(kChannel, "2")}, "F0 42 31 29 09 00 F7", 0}}},
    {"MidiVerb4_SingleProgramStartsFromLastDialog",
     {{40027, kPreset, {type(kNumber, "100"), type(kChannel, "3")}, "F0 18 04 02 00 64 00 F7", 265},
      {40084, kPreset, {shows(kNumber, "100"), shows(kChannel, "3")}, "F0 00 00 0E 11 02 44 64 F7", 51}}},
    {"Proteus_SingleVoiceClearsThenRamVoices",
     {channelOnly(40066, "5", "F0 42 34 19 10 F7", 170),
      {40027, kPreset, {shows(kNumber, "0"), shows(kChannel, "1"), type(kNumber, "100")},
       "F0 18 04 00 00 64 00 F7", 265},
      {40011, kSysCh, {shows(kChannel, "1")}, "F0 18 04 00 00 7F 7F F7", 16960},
      {40027, kPreset, {type(kNumber, "5")}, "F0 18 04 00 00 05 00 F7", 265}}},
    {"Dp2_SinglePreset_UnitTypesAndBanks",
     {{40045, kDp2Single, {type(kNumber, "5")}, "F0 0F 40 02 00 10 00 05 F7", 111},
      {40045, kDp2Single, {checked(kBank1), checked(kOneUnit), shows(kNumber, "5"), click(kConfig)},
       "F0 0F 40 02 00 10 02 05 F7", 191},
      {40045, kDp2Single,
       {checked(kConfig), click(kBank2), click(kConfig), checked(kBank2), unchecked(kBank1), checked(kConfig),
        unchecked(kOneUnit), unchecked(kTwoUnit)},
       "F0 0F 40 02 00 10 42 05 F7", 191}}},
    {"Dp2_PresetBank_UnitTypes",
     {{40046, kDp2Bank, {type(kChannel, "1")}, "F0 0F 40 02 00 11 00 F7", 5108},
      {40046, kDp2Bank, {click(kTwoUnit)}, "F0 0F 40 02 00 11 01 F7", 8708},
      {40046, kDp2Bank, {checked(kTwoUnit), click(kBank2), click(kConfig), checked(kBank2)},
       "F0 0F 40 02 00 11 42 F7", 9108}}},
    {"Dp2_DialogsShowTheirOwnDeviceId",
     {{40045, kDp2Single, {type(kChannel, "3")}, "F0 0F 40 02 02 10 00 00 F7", 111},
      channelOnly(40047, "9", "F0 0F 40 02 08 12 F7", 45807),
      {40046, kDp2Bank, {shows(kChannel, "1")}, "F0 0F 40 02 00 11 00 F7", 5108},
      {40045, kDp2Single, {shows(kChannel, "3")}, "F0 0F 40 02 02 10 00 00 F7", 111}}},
    {"K5000_AllSinglesAfterChannel5Request",
     {channelOnly(40066, "5", "F0 42 34 19 10 F7", 170),
      {40072, kNoDialog, {}, "F0 40 04 01 00 0A 00 00 00 F7", 0},
      {40074, kNoDialog, {}, "F0 40 04 01 00 0A 20 00 00 F7", 0}}},
    {"Matrix6_SharedTemplateRepatchedByEveryRow",
     {{40019, kMatrixVoice, {type(kNumber, "42")}, "F0 10 06 04 01 2A F7", 275},
      {40043, kNoDialog, {}, "F0 10 06 04 03 00 F7", 479},
      {40042, kMatrixSplit, {shows(kNumber, "0"), type(kNumber, "7")}, "F0 10 06 04 02 07 F7", 43},
      {40020, kNoDialog, {}, "F0 10 06 04 00 00 F7", 30404}}},
    {"Fb01_SharedTemplateRepatchedByEveryRow",
     {{40021, kFb01Bank, {type(kNumber, "7"), type(kChannel, "16")}, "F0 43 75 0F 20 00 06 F7", 6363},
      {40044, kSysCh, {shows(kChannel, "16"), type(kChannel, "1")}, "F0 43 75 00 20 01 00 F7", 171},
      {40022, kFb01Config, {shows(kNumber, "1"), shows(kChannel, "1"), type(kNumber, "3")},
       "F0 43 75 00 20 02 03 F7", 171},
      {40021, kFb01Bank, {shows(kNumber, "1"), shows(kChannel, "1")}, "F0 43 75 00 20 00 00 F7", 6363}}},
    {"Tx81z_Channel16",
     {channelOnly(40053, "16", "F0 43 2F 04 F7", 4104)}},
};
// clang-format on

class RequestsCatalogue : public testing::TestWithParam<CatalogueCase> {};

// The program is created once per case, outside the loop, because the sequences depend on state
// surviving from one request to the next. Each request is judged against counts taken just before
// it, since the logs keep growing during the case.
TEST_P(RequestsCatalogue, SendsExactBytesAndArmsReplySize) {
    sim::SimProgram program;
    ASSERT_TRUE(program.start());
    // What carries over differs by dialog. After single voice 12 of Bank B, the Prophecy bank
    // dialog shows 12 in a disabled field and still sends it, as 1C 11 0C. After an M1 request on
    // channel 5, the Prophecy voice dialog shows its own channel 1, while a K5000 row without a
    // dialog sends 04, the channel left by the M1.
    for (const Request& request : GetParam().requests) {
        // A sequence can issue the same command several times or mix several, and the case name
        // alone would not tell which request failed.
        SCOPED_TRACE(testing::Message() << "command " << request.command);
        // The answers must be queued before the command is issued: when command() returns, the
        // dialog has already closed and its result is read below.
        if (!request.dialog.empty()) test::answerDialog(program.windows, request.steps);
        // The value equals no size in the table, so a request that forgets to arm its reply is
        // noticed, including one that should arm zero.
        program.app.state.capture.expectedBytes = 999999;  // as left by some earlier request
        // Both logs cover the whole run, so the checks below compare with the counts from before
        // this request instead of expecting fixed totals.
        const std::size_t sentBefore = program.midi.longMessages().size();
        const std::size_t dialogsBefore = program.windows.dialogs().size();

        program.command(request.command);

        // Exactly one message may go out per request. This is an ASSERT because back() on the next
        // line needs at least one element.
        ASSERT_EQ(program.midi.longMessages().size(), sentBefore + 1);
        // The full message is compared, which pins down how each number is encoded. FB-01 bank 3
        // goes out as 02, one lower than typed, but configuration 16 goes out as 10 hex,
        // unchanged. S3 pattern 99 is 63 hex.
        EXPECT_EQ(program.midi.longMessages().back(), hex(request.sent));
        EXPECT_EQ(program.app.state.capture.expectedBytes, request.armed);
        if (request.dialog.empty()) {
            // A row without a dialog has to send straight away, so the log must not have grown.
            EXPECT_EQ(program.windows.dialogs().size(), dialogsBefore);
        } else {
            // Stops here if no dialog or more than one appeared, because the lines below take the
            // last entry to be this request's dialog.
            ASSERT_EQ(program.windows.dialogs().size(), dialogsBefore + 1);
            EXPECT_EQ(program.windows.dialogs().back().name, request.dialog);
            EXPECT_EQ(program.windows.dialogs().back().owner, program.window());
            // 1 is the id of the OK button, so the dialog was accepted and not cancelled.
            EXPECT_EQ(program.windows.dialogs().back().result, 1);
        }
    }
    // Checked once after the loop, so the totals cover the whole sequence. A message box would
    // mean that some request was refused, which none of these cases expects.
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
    EXPECT_EQ(program.windows.strayControlCalls(), 0);
    EXPECT_TRUE(program.windows.boxes().empty());
}

// Uses the case name as the suffix, so a single row can be run with a filter such as
// Rows/RequestsCatalogue.SendsExactBytesAndArmsReplySize/Tx81z_Channel16.
INSTANTIATE_TEST_SUITE_P(Rows, RequestsCatalogue, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CatalogueCase>& info) { return info.param.name; });

// A value outside its field's label, letters or nothing: the request's dialog stays open with a
// box that names the field and its range, under the dialog's title, and nothing goes out.
TEST(RequestsCatalogueRefusal, AValueOutsideItsFieldIsNeverSent) {
    // One bad entry: the steps that put it into the dialog, then the text and caption of the box,
    // both compared in full.
    struct Refusal {
        unsigned command;
        std::vector<test::DialogStep> wrong;
        std::string box;
        std::string caption;
    };
    // The values sit on both sides of the ranges: 0 and 17 around 1 to 16, and -1 and 200 around 0
    // to 127. The FB-01 configuration refuses 0 because its range starts at 1. The entry "1x"
    // shows that a number followed by a letter is refused as a whole and not read as 1.
    const std::vector<Refusal> refusals = {
        {40084, {type(kNumber, "200")}, "\"Which Preset\" takes a whole number from 0 to 127.",
         "Alesis MIDIVerb 4: Single program"},
        {40027, {type(kNumber, "200")}, "\"Which Preset\" takes a whole number from 0 to 127.", "E-mu Proteus: Single Voice"},
        {40027, {type(kNumber, "-1")}, "\"Which Preset\" takes a whole number from 0 to 127.", "E-mu Proteus: Single Voice"},
        {40016, {type(kNumber, "18")}, "\"Which Pattern\" takes a whole number from 0 to 9.",
         "Korg Prophecy: Arpeggio Pattern"},
        {40053, {type(kChannel, "17")}, "\"System Ch / ID\" takes a whole number from 1 to 16.",
         "Yamaha TX81Z: Voice Bank"},
        {40053, {type(kChannel, "0")}, "\"System Ch / ID\" takes a whole number from 1 to 16.",
         "Yamaha TX81Z: Voice Bank"},
        {40022, {shows(kNumber, "1"), type(kNumber, "0")}, "\"Which Config\" takes a whole number from 1 to 16.",
         "Yamaha FB-01: Config"},
        {40019, {type(kNumber, "1x")}, "\"Which Preset\" takes a whole number from 0 to 99.",
         "Oberheim Matrix 6: Single Voice"},
    };
    // Each entry gets its own program, so the box list starts empty and its first element belongs
    // to this entry.
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(testing::Message() << "command " << refusal.command << ", " << refusal.box);
        sim::SimProgram program;
        ASSERT_TRUE(program.start());
        // Starts as false so that the test also fails when the command opens no dialog and the
        // script below never runs.
        bool openAfterBox = false;
        // Scripted by hand instead of with answerDialog, because the state has to be read between
        // pressing OK and the end of the dialog. The lambda captures locals by reference, which
        // works because it runs inside command() below, while they still exist.
        program.windows.scriptDialog([&](sim::DialogSession& dialog) {
            test::runSteps(dialog, refusal.wrong);
            dialog.ok();
            // Has to be read before cancel(), otherwise it would say nothing about what OK did.
            openAfterBox = !dialog.ended();
            dialog.cancel();
        });
        program.command(refusal.command);
        EXPECT_TRUE(openAfterBox);
        // Guards the two [0] accesses below and shows that one wrong value raises one box, not
        // several.
        ASSERT_EQ(program.windows.boxes().size(), 1u);
        EXPECT_EQ(program.windows.boxes()[0].text, refusal.box);
        EXPECT_EQ(program.windows.boxes()[0].caption, refusal.caption);
        EXPECT_TRUE(program.midi.longMessages().empty());
    }
}

// A row without a dialog sends the channel as it was left: one that is no MIDI channel (set by
// another way than a dialog) is refused with a box, and the template keeps its bytes.
TEST(RequestsCatalogueRefusal, NoDataByteAbove7FGoesOut) {
    // The stored channel counts from 0 and goes into the message unchanged, so 200 would become
    // C8. For -1 the low eight bits are FF. Both are above 7F, the highest value a MIDI data byte
    // may have.
    for (const std::int32_t channel : {200, -1}) {
        SCOPED_TRACE(channel);
        sim::SimProgram program;
        ASSERT_TRUE(program.start());
        // Kept as a copy, not a reference: the comparison at the end needs the bytes as they were
        // before the command.
        const RequestTemplates before = program.app.state.requests.templates;
        // Written straight into the state because a channel dialog accepts just 1 to 16, and
        // command 40072 opens no dialog that could check it.
        program.app.state.selection.channel = channel;
        program.command(40072);
        EXPECT_TRUE(program.midi.longMessages().empty());
        ASSERT_EQ(program.windows.boxes().size(), 1u);
        // The byte number in the text counts from 0: in F0 40 04 it is the 04, the third byte,
        // that holds the channel.
        EXPECT_EQ(program.windows.boxes()[0].text,
                  std::string("The request was not sent: its byte 2 would be ") + (channel == 200 ? "C8" : "FF") +
                      ", and a data byte goes no higher than 7F.");
        EXPECT_EQ(program.windows.boxes()[0].caption, "Kawai K5000S: All Singles");
        // The channel is part of the template's bytes, so a refused request must not leave the bad
        // value there for a later one to send.
        EXPECT_EQ(program.app.state.requests.templates[TemplateId::k5000AllSinglesRequest].bytes,
                  before[TemplateId::k5000AllSinglesRequest].bytes);
    }
}

// What a row's dialog checks is there for other ways of asking (pelk-cli) to check alike.
TEST(RequestsCatalogueRanges, EachRowCarriesItsDialogsRanges) {
    const RequestRowInfo* program = findRequestRow(40084);
    // Guards the dereferences below, as the lookup returns a pointer.
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->ranges.size(), 2u);
    // The ranges are expected in the order the dialog shows its fields, number first and channel
    // second. The labels come without the limits that the dialog text adds, so "Which Preset (0 -
    // 127)" is just "Which Preset" here.
    EXPECT_EQ(program->ranges[0].label, "Which Preset");
    EXPECT_EQ(program->ranges[0].high, 127);
    EXPECT_EQ(program->ranges[1].label, "MIDI Ch / ID");
    EXPECT_TRUE(findRequestRow(40020)->ranges.empty()) << "Matrix 6 All Data has no dialog";
    for (const RequestRowInfo& row : requestRows()) {
        // Entries whose field is 0 are not counted. The local name hides the checked() helper
        // inside this loop.
        const auto checked = std::count_if(row.ranges.begin(), row.ranges.end(),
                                           [](const FieldRange& range) { return range.field != 0; });
        // Compares two yes-or-no answers, so it works in both directions: a row with a dialog
        // needs at least one range tied to a control, and a row without one must have none.
        EXPECT_EQ(checked > 0, !row.dialog.empty()) << row.command;
    }
}

// Every request's dialog is titled with the instrument and what it asks for.
TEST(RequestsCatalogueTitles, NameTheInstrumentAndTheRequest) {
    EXPECT_EQ(requestDialogTitle(40066), "Korg M1: Current Program");
    EXPECT_EQ(requestDialogTitle(40021), "Yamaha FB-01: Voice Bank");
    // 1 is not a request command; the lookup answers with an empty title instead of failing.
    EXPECT_EQ(requestDialogTitle(1), "");
    for (const RequestRowInfo& row : requestRows()) {
        SCOPED_TRACE(row.command);
        // A new program per row keeps dialogs()[0] unambiguous, and a script left unused by a row
        // without a dialog cannot answer the next row's.
        sim::SimProgram program;
        ASSERT_TRUE(program.start());
        // Cancelling is enough, since the title is already in the log and this test does not look
        // at messages.
        program.windows.scriptDialog([](sim::DialogSession& dialog) { dialog.cancel(); });
        program.command(row.command);
        if (program.windows.dialogs().empty()) continue;  // a row without a dialog
        const std::string title = program.windows.dialogs()[0].title;
        EXPECT_EQ(title, requestDialogTitle(row.command));
        // rfind with position 0 can match just at the start, so this is a prefix test. For the M1
        // the title has to begin with "Korg M1: ".
        EXPECT_EQ(title.rfind(std::string(row.maker) + " " + std::string(row.model) + ": ", 0), 0u) << title;
    }
}

// Keeps the table in step with the menu: a row added without a case fails here by its command
// number.
TEST(RequestsCatalogueCoverage, TheCasesRunEveryRowOfTheMenu) {
    // Repeated commands are left in, because the list is merely searched for membership.
    std::vector<unsigned> run;
    for (const CatalogueCase& c : kCases) {
        for (const Request& request : c.requests) run.push_back(request.command);
    }
    // The fixed count makes any added or removed row show up, even if the loop below would still
    // pass. It has to be changed together with the menu.
    ASSERT_EQ(requestRows().size(), 53u);
    for (const RequestRowInfo& row : requestRows()) {
        EXPECT_NE(std::find(run.begin(), run.end(), row.command), run.end()) << row.command;
    }
}

}  // namespace
}  // namespace pelk
