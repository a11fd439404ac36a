// The dialogs that edit request templates themselves: which bytes they show, exactly which bytes
// they write on OK, and that Cancel writes nothing.

#include "support/SimProgram.h"
#include "requests/RequestTemplates.h"
#include "requests/TemplateDialogs.h"
#include "requests_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pelk {
namespace {

using test::checked;
using test::click;
using test::disabled;
using test::enabled;
using test::shows;
using test::type;
using test::unchecked;

// Runs the four request-template dialogs against a simulated program and compares the templates
// byte by byte afterwards. Each row of kCases seeds one template, scripts what the user does and
// lists the bytes that should change; the same rows drive an OK test and a Cancel test. Two
// further tests cover a field that is refused and a dialog that cannot be shown. The templates are
// copied, and the script or failure is set up, before runRequestDialog is called, because its
// result already tells how the dialog ended.
const std::string kProphecyVoice(resources::kProphecyVoiceDialog);
const std::string kArpeggio(resources::kArpeggioPatternDialog);
const std::string kDp2Single(resources::kDp2SinglePresetDialog);
const std::string kDp2Bank(resources::kDp2PresetBankDialog);

using ByteValues = std::map<std::size_t, std::uint8_t>;  // offset -> value

struct TemplateDialogCase {
    std::string name;
    const DialogDescription* description;
    std::string dialog;
    TemplateId edited;
    ByteValues before;  // written into the template before the dialog opens
    // Set to 1 in a single case, where the voice field 1018 is disabled and byte 6 stays 0x21,
    // shown as 33.
    std::int32_t bankMode = 0;
    std::vector<test::DialogStep> steps;
    // Byte 6 of the DP2 templates combines two radio groups: 1035 contributes 0x40 and 1034
    // nothing, while 1038, 1039 and 1040 contribute 0, 1 and 2. Choosing 1035 and 1040 therefore
    // gives 0x42.
    ByteValues after;  // the bytes that differ from `before` once OK has been pressed
    // Zero-based, unlike field 1017, which counts from 1: in a Prophecy template, typing 3 over a
    // byte 2 of 0x3A stores 2 here and turns the byte into 0x32, its high half kept. The DP2
    // dialogs read the whole of byte 4 instead, so 0xFF shows as 256.
    std::int32_t storedChannel = 0;
};

// GoogleTest prints a failing parameter through this operator; without it the case would appear as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const TemplateDialogCase& c) { return out << c.name; }

// clang-format off
const std::vector<TemplateDialogCase> kCases = {
    {"ProphecyVoice_ShowsBytes2_5_6AndWritesThem", &kProphecyVoiceSelection, kProphecyVoice,
     TemplateId::prophecyVoiceRequest, {{2, 0x3A}, {5, 0xE4}, {6, 0x55}}, 0,
     {shows(1018, "85"), shows(1017, "11"), checked(1019), unchecked(1020), enabled(1018), type(1018, "44"),
      type(1017, "3"), click(1020), checked(1020), unchecked(1019)},
     {{2, 0x32}, {5, 0xE5}, {6, 0x2C}}, 2},
    {"ProphecyVoice_BankAClearsOnlyBit0", &kProphecyVoiceSelection, kProphecyVoice,
     TemplateId::prophecyVoiceRequest, {{2, 0x30}, {5, 0xFF}, {6, 0x01}}, 0,
     {checked(1020), click(1019), type(1017, "16")}, {{2, 0x3F}, {5, 0xFE}}, 15},
    {"ProphecyVoice_BankModeKeepsByte6", &kProphecyVoiceSelection, kProphecyVoice,
     TemplateId::prophecyVoiceRequest, {{2, 0x35}, {5, 0x10}, {6, 0x21}}, 1,
     {disabled(1018), shows(1018, "33"), shows(1017, "6"), click(1020)}, {{5, 0x11}}, 5},
    {"Arpeggio_ShowsPatternAndAllPatterns", &kArpeggioPatternSelection, kArpeggio,
     TemplateId::prophecyArpeggioRequest, {{2, 0x3F}, {5, 0x1A}, {6, 0x44}}, 0,
     {shows(1018, "10"), shows(1017, "16"), checked(1031), type(1018, "2"), type(1017, "2"), click(1031),
      unchecked(1031)},
     {{2, 0x31}, {5, 0x02}}, 1},
    {"Arpeggio_HighBitsOfByte5AreReplaced", &kArpeggioPatternSelection, kArpeggio,
     TemplateId::prophecyArpeggioRequest, {{5, 0xE3}}, 0, {shows(1018, "3"), unchecked(1031), click(1031)},
     {{5, 0x13}}, 0},
    {"Dp2Single_ShowsOwnBytesAndWrites4_6_7", &kDp2SinglePresetSelection, kDp2Single,
     TemplateId::dp2SinglePresetRequest, {{4, 0x0F}, {6, 0x41}, {7, 0x63}}, 0,
     {shows(1018, "99"), shows(1017, "16"), checked(1035), unchecked(1034), checked(1039), unchecked(1038),
      unchecked(1040), click(1034), click(1040), type(1018, "4"), type(1017, "4")},
     {{4, 0x03}, {6, 0x02}, {7, 0x04}}, 3},
    {"Dp2Single_UnitType3ShowsConfig", &kDp2SinglePresetSelection, kDp2Single,
     TemplateId::dp2SinglePresetRequest, {{4, 0xFF}, {6, 0x03}}, 0,
     {shows(1017, "256"), checked(1040), checked(1034), type(1017, "16")}, {{4, 0x0F}, {6, 0x02}}, 15},
    {"Dp2Single_GroupsAreIndependent", &kDp2SinglePresetSelection, kDp2Single,
     TemplateId::dp2SinglePresetRequest, {}, 0,
     {click(1035), click(1040), checked(1035), unchecked(1034), checked(1040), click(1038), checked(1035),
      checked(1038), unchecked(1040)},
     {{6, 0x40}}, 0},
    {"Dp2Bank_WritesBytes4And6Only", &kDp2PresetBankSelection, kDp2Bank,
     TemplateId::dp2PresetBankRequest, {{4, 0x05}, {6, 0x01}}, 0,
     {shows(1017, "6"), checked(1034), checked(1039), click(1035), click(1040), type(1017, "1")},
     {{4, 0x00}, {6, 0x42}}, 0},
};
// clang-format on

class RequestsTemplateDialog : public testing::TestWithParam<TemplateDialogCase> {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs against a
    // program that did not start.
    void SetUp() override { ASSERT_TRUE(program.start()); }
    sim::SimProgram program;
};

TEST_P(RequestsTemplateDialog, WritesExactlyItsBytesOnOk) {
    const TemplateDialogCase& c = GetParam();
    AppState& state = program.app.state;
    // Seeding has to precede the copy in `before`, or the comparison would report the seeded bytes
    // as changes made by the dialog.
    for (const auto& [offset, value] : c.before) state.requests.templates[c.edited][offset] = value;
    state.requests.prophecyBankMode = c.bankMode;
    // An arbitrary marker: these dialogs must leave the selected number alone, even when a voice,
    // pattern or preset is typed.
    state.selection.number = 77;
    const RequestTemplates before = state.requests.templates;
    test::answerDialog(program.windows, c.steps);

    EXPECT_EQ(runRequestDialog(program.app.requests(), program.window(), *c.description), 1);

    ASSERT_EQ(program.windows.dialogs().size(), 1u);
    EXPECT_EQ(program.windows.dialogs().back().name, c.dialog);
    EXPECT_EQ(state.selection.channel, c.storedChannel);
    EXPECT_EQ(state.selection.number, 77);
    EXPECT_EQ(state.requests.prophecyBankMode, c.bankMode);
    EXPECT_EQ(program.windows.strayControlCalls(), 0);
    // Every template is compared, so a dialog that writes into another one's bytes fails too.
    for (std::size_t i = 0; i < kTemplateCount; ++i) {
        const auto id = static_cast<TemplateId>(i);
        RequestTemplate expected = before[id];
        if (id == c.edited) {
            // `after` is laid over the seeded copy, so a byte it omits has to be unchanged. With
            // byte 5 at 0xE3, the arpeggio case expects 0x13: pattern 3 kept, 0x10 added by 1031,
            // the other high bits gone.
            for (const auto& [offset, value] : c.after) expected[offset] = value;
        }
        EXPECT_EQ(state.requests.templates[id].bytes, expected.bytes) << "template " << i;
    }
}

TEST_P(RequestsTemplateDialog, CancelWritesNothing) {
    const TemplateDialogCase& c = GetParam();
    AppState& state = program.app.state;
    for (const auto& [offset, value] : c.before) state.requests.templates[c.edited][offset] = value;
    state.requests.prophecyBankMode = c.bankMode;
    // No case has 9 as its storedChannel, so a Cancel that stored the channel anyway would show up
    // here.
    state.selection.channel = 9;
    const RequestTemplates before = state.requests.templates;
    std::vector<test::DialogStep> edits;
    for (const test::DialogStep& step : c.steps) {
        // Only the edits are replayed; what the controls show between them is already checked by
        // the OK test.
        if (step.kind == test::DialogStep::Kind::Type || step.kind == test::DialogStep::Kind::Click)
            edits.push_back(step);
    }
    test::cancelDialog(program.windows, edits);

    EXPECT_EQ(runRequestDialog(program.app.requests(), program.window(), *c.description), 0);

    EXPECT_EQ(state.selection.channel, 9);
    for (std::size_t i = 0; i < kTemplateCount; ++i) {
        const auto id = static_cast<TemplateId>(i);
        EXPECT_EQ(state.requests.templates[id].bytes, before[id].bytes) << "template " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestsTemplateDialog, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TemplateDialogCase>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // kCases and made of letters, digits and underscores.
                             return info.param.name;
                         });

// A field outside its label's range keeps the dialog open with a box naming it; cancelled then,
// the dialog writes nothing.
TEST(RequestsTemplateDialogRefusal, AFieldOutsideItsRangeKeepsTheDialogOpenAndWritesNothing) {
    struct Refusal {
        const char* name;
        const DialogDescription* description;
        std::vector<test::DialogStep> wrong;
        std::string box;
    };
    // The numbers lie one above their upper limit, such as 64 where 63 is the last voice; the
    // other two entries are an empty field and letters.
    const std::vector<Refusal> refusals = {
        {"ProphecyVoice_EmptiedChannel", &kProphecyVoiceSelection, {type(1017, "")},
         "\"System Ch\" takes a whole number from 1 to 16."},
        {"ProphecyVoice_64", &kProphecyVoiceSelection, {type(1018, "64")},
         "\"Voice\" takes a whole number from 0 to 63."},
        {"Arpeggio_10", &kArpeggioPatternSelection, {type(1018, "10")},
         "\"Which Pattern\" takes a whole number from 0 to 9."},
        {"Dp2Single_Preset100", &kDp2SinglePresetSelection, {type(1018, "100")},
         "\"Preset\" takes a whole number from 0 to 99."},
        {"Dp2Single_Device17", &kDp2SinglePresetSelection, {type(1017, "17")},
         "\"Device ID\" takes a whole number from 1 to 16."},
        {"Dp2Bank_Letters", &kDp2PresetBankSelection, {type(1017, "one")},
         "\"Device ID\" takes a whole number from 1 to 16."},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // A new program for each refusal keeps the counts of boxes and dialogs below at exactly
        // one.
        sim::SimProgram program;
        ASSERT_TRUE(program.start());
        const RequestTemplates before = program.app.state.requests.templates;
        bool openAfterBox = false;
        // The lambda captures by reference and runs inside runRequestDialog, while `refusal` and
        // `openAfterBox` are still alive.
        program.windows.scriptDialog([&](sim::DialogSession& dialog) {
            test::runSteps(dialog, refusal.wrong);
            dialog.ok();
            // Read between OK and Cancel, since after Cancel the session has ended either way and
            // the refusal could no longer be seen.
            openAfterBox = !dialog.ended();
            dialog.cancel();
        });

        EXPECT_EQ(runRequestDialog(program.app.requests(), program.window(), *refusal.description,
                                   "Korg Prophecy: Test"),
                  0);

        EXPECT_TRUE(openAfterBox);
        ASSERT_EQ(program.windows.boxes().size(), 1u);
        EXPECT_EQ(program.windows.boxes().front().text, refusal.box);
        EXPECT_EQ(program.windows.boxes().front().caption, "Korg Prophecy: Test") << "the dialog's own title";
        ASSERT_EQ(program.windows.dialogs().size(), 1u);
        EXPECT_EQ(program.windows.dialogs().front().title, "Korg Prophecy: Test");
        for (std::size_t i = 0; i < kTemplateCount; ++i) {
            const auto id = static_cast<TemplateId>(i);
            EXPECT_EQ(program.app.state.requests.templates[id].bytes, before[id].bytes) << "template " << i;
        }
    }
}

TEST(RequestsTemplateDialogShowing, ADialogThatCannotBeShownWritesNothing) {
    const std::vector<std::pair<std::string, const DialogDescription*>> dialogs = {
        {kProphecyVoice, &kProphecyVoiceSelection},
        {kArpeggio, &kArpeggioPatternSelection},
        {kDp2Single, &kDp2SinglePresetSelection},
        {kDp2Bank, &kDp2PresetBankSelection},
    };
    for (const auto& [name, description] : dialogs) {
        SCOPED_TRACE(name);
        sim::SimProgram program;
        ASSERT_TRUE(program.start());
        // Must be set before the dialog is run; it is keyed by resource name, which is why each
        // description is paired with its name.
        program.windows.failDialog(name);
        const RequestTemplates before = program.app.state.requests.templates;

        // The result is the same 0 as for Cancel, so the box is what tells the user of the
        // failure.
        EXPECT_EQ(runRequestDialog(program.app.requests(), program.window(), *description), 0);

        ASSERT_EQ(program.windows.boxes().size(), 1u);
        EXPECT_EQ(program.windows.boxes().front().text, "Unable to display dialog");
        EXPECT_EQ(program.windows.boxes().front().caption, "System Error");
        for (std::size_t i = 0; i < kTemplateCount; ++i) {
            const auto id = static_cast<TemplateId>(i);
            EXPECT_EQ(program.app.state.requests.templates[id].bytes, before[id].bytes);
        }
    }
}

}  // namespace
}  // namespace pelk
