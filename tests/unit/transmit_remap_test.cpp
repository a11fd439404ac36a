// Remap On Send: the switch, the rules with their dialogs, Cancel, and files too short for a rule.

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <utility>

#include "midi/OutputPort.h"
#include "requests/RequestTemplates.h"
#include "transmit_fixture.h"

namespace pelk::transmit_test {
namespace {

using Fields = std::vector<std::pair<int, std::string>>;

// One byte expected in a request template: id picks the entry in requests.templates and offset the
// byte within it. expectTemplates compares these after OK and after Cancel.
struct TemplateByte {
    TemplateId id;
    std::size_t offset;
    std::uint8_t value;
};

// One file header, the dialog it brings up with what that shows, what the user does, and the
// header that goes out after OK. The values stored before the dialog are what Cancel leaves.
struct RemapCase {
    // Also becomes the last part of the test's name through caseName, so it must be unique among
    // the cases and hold nothing but letters, digits and underscores, as GoogleTest requires.
    const char* name;
    Bytes header;             // bytes 0-6 of the first message
    std::int32_t number = 0;  // selectedNumber and selectedChannel before the command
    std::int32_t channel = 0;
    std::int32_t bankMode = 0;     // prophecyBankMode before the command
    const char* dialog = nullptr;  // nullptr: no dialog, the file goes out as loaded
    // Control id and exact text. In the cases below 1018 is the number field and 1017 the channel
    // field; the channel is shown counted from 1, so "2" there stands for a stored 1.
    Fields shown;
    std::vector<int> shownChecked;
    std::vector<int> shownDisabled;
    // Clicked in this order, before anything in typed is entered.
    std::vector<int> clicks;
    Fields typed;
    Bytes sentHeader;
    // Checked after Cancel in each dialog case, so the default 0 is a real expectation: a case
    // whose header stores another number must say so here.
    std::int32_t numberBefore = 0;  // stored before the dialog
    std::int32_t channelBefore = 0;
    std::vector<TemplateByte> templatesBefore;
    // Empty means that the value is not checked after OK. A plain 0 could not say that, because 0
    // is a valid result, as in ProphecyVoiceBankKeepsTheFilesVoice.
    std::optional<std::int32_t> numberAfter;  // after OK
    std::optional<std::int32_t> channelAfter;
    std::vector<TemplateByte> templatesAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name with a failure,
// instead of the raw bytes of the struct.
void PrintTo(const RemapCase& c, std::ostream* out) { *out << c.name; }

// Two messages with the same header: only the first may change.
Bytes twoMessages(const Bytes& header) {
    Bytes file = header;
    file.insert(file.end(), {0x11, 0x22, 0xF7});
    // A copy, because a vector must not insert a range of its own elements: growing would
    // invalidate the iterators being read. A 7-byte header gives 10 bytes here and 20 in the
    // finished file.
    Bytes second = file;
    file.insert(file.end(), second.begin(), second.end());
    return file;
}

// Overwrites as many leading bytes as header has and keeps the rest, so a 3-byte header changes
// bytes 0-2. The file must be at least as long as the header. It is taken by value, so the
// caller's bytes stay as the reference.
Bytes withHeader(Bytes file, const Bytes& header) {
    std::copy(header.begin(), header.end(), file.begin());
    return file;
}

class TransmitRemapRules : public TransmitFixture, public ::testing::WithParamInterface<RemapCase> {
protected:
    void SetUp() override {
        // Comes first because it starts the program whose state and menu the next lines use.
        TransmitFixture::SetUp();
        const RemapCase& c = GetParam();
        // At this setting the 20-byte file goes out as a single long message, which lets the tests
        // compare sent()[0] with the whole file. With speedIndex 0 a file of that length is split
        // into three.
        state().settings.speedIndex = 6;
        // Values from an earlier use of the program. Fb01VoiceBank puts 40 and 11 here while its
        // dialog must show 3 and 1, which proves that the fields are filled from the header.
        state().selection.number = c.number;
        state().selection.channel = c.channel;
        state().requests.prophecyBankMode = c.bankMode;
        program.command(kRemapOnCommand);
    }

    // Offsets that are not listed are not checked, and an empty list checks nothing. EXPECT lets
    // one run report all the bytes that differ.
    void expectTemplates(const std::vector<TemplateByte>& bytes) {
        for (const TemplateByte& b : bytes) {
            EXPECT_EQ(state().requests.templates[b.id][b.offset], b.value)
                << "template " << static_cast<int>(b.id) << " byte " << b.offset;
        }
    }
};

TEST_P(TransmitRemapRules, OkWritesTheChoiceIntoTheFirstHeader) {
    const RemapCase& c = GetParam();
    const Bytes file = twoMessages(c.header);
    // The script runs inside transmit, when the dialog opens, and captures the locals by
    // reference. In a case with no dialog it is set up but does not run; the check for an empty
    // dialog list below covers that.
    windows().scriptDialog([&](sim::DialogSession& dialog) {
        for (const auto& [id, text] : c.shown) EXPECT_EQ(dialog.text(id), text) << "field " << id;
        for (int id : c.shownChecked) EXPECT_TRUE(dialog.checked(id)) << "control " << id;
        for (int id : c.shownDisabled) EXPECT_FALSE(dialog.enabled(id)) << "control " << id;
        // The clicks come first so that the typed texts are the last input before OK.
        for (int id : c.clicks) dialog.click(id);
        for (const auto& [id, text] : c.typed) dialog.type(id, text);
        dialog.ok();
    });

    transmit(file);

    ASSERT_EQ(sent().size(), 1u);
    // The expected bytes differ from the loaded file in bytes 0-6 at most, so this also covers the
    // tail of the first message and the whole second one.
    EXPECT_EQ(sent()[0], withHeader(file, c.sentHeader)) << "the second message must go out as it was";
    EXPECT_EQ(windows().strayControlCalls(), 0);
    // With no dialog the stored selection must also survive: noChange sets it to 9 and 4, and both
    // have to be there after sending.
    if (c.dialog == nullptr) {
        EXPECT_TRUE(windows().dialogs().empty());
        EXPECT_EQ(state().selection.number, c.number);
        EXPECT_EQ(state().selection.channel, c.channel);
        return;
    }
    ASSERT_EQ(windows().dialogs().size(), 1u);
    EXPECT_EQ(windows().dialogs()[0].name, c.dialog);
    EXPECT_EQ(windows().dialogs()[0].owner, program.window());
    EXPECT_EQ(windows().dialogs()[0].title, "Remap On Send: where the file will go");
    if (c.numberAfter) {
        EXPECT_EQ(state().selection.number, *c.numberAfter);
    }
    if (c.channelAfter) {
        EXPECT_EQ(state().selection.channel, *c.channelAfter);
    }
    expectTemplates(c.templatesAfter);
}

// The rules whose header brings up a dialog.
class TransmitRemapDialogs : public TransmitRemapRules {};

// A plain fixture, since TransmitRemapRules calls GetParam in its SetUp and that works in TEST_P
// tests alone.
class TransmitRemapRefusal : public TransmitFixture {};

TEST_F(TransmitRemapRefusal, AValueOutsideItsFieldKeepsTheDialogOpenAndSendsNothingUntilItIsRight) {
    program.command(kRemapOnCommand);
    // A Proteus preset dump: the new preset -1 is no preset.
    const Bytes file = twoMessages({0xF0, 0x18, 0x04, 0x00, 0x01, 0x05, 0x01});
    // Starts false and is checked after transmit, so the test also fails if the script never ran.
    bool openAfterBox = false;
    windows().scriptDialog([&](sim::DialogSession& dialog) {
        dialog.type(1018, "-1");
        dialog.ok();
        openAfterBox = !dialog.ended();
        // Checked while the dialog is still open: the refused OK must not have started the
        // sending.
        EXPECT_TRUE(sent().empty());
        dialog.type(1018, "7");
        dialog.ok();
    });
    transmit(file);
    EXPECT_TRUE(openAfterBox);
    ASSERT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().boxes()[0].text, "\"Which Preset\" takes a whole number from 0 to 127.");
    EXPECT_EQ(windows().boxes()[0].caption, "Remap On Send: where the file will go");
    ASSERT_EQ(sent().size(), 1u);
    // The loaded preset was 5 + 1 * 128 = 133. The new 7 fits in byte 5, so byte 6 falls from 0x01
    // to 0x00. Byte 3 stays 0 because the channel field was left alone.
    EXPECT_EQ(sent()[0], withHeader(file, {0xF0, 0x18, 0x04, 0x00, 0x01, 0x07, 0x00}));
}

// What is kept is what was stored when the dialog opened, not what stood before the command.
// Fb01VoiceBank starts with 40 and 11, the header replaces them with 2 and 0, and Cancel leaves 2
// and 0.
TEST_P(TransmitRemapDialogs, CancelSendsNothingAndKeepsWhatWasStored) {
    const RemapCase& c = GetParam();
    windows().scriptDialog([](sim::DialogSession& dialog) { dialog.cancel(); });

    transmit(twoMessages(c.header));

    ASSERT_EQ(windows().dialogs().size(), 1u);
    EXPECT_EQ(windows().dialogs()[0].name, c.dialog);
    EXPECT_TRUE(sent().empty());
    // No progress bar, no loaded data and a zero byte count together show that sending never began
    // and that the file was let go.
    EXPECT_EQ(windows().progressBarsCreated(), 0);
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
    EXPECT_EQ(state().transmit.bytesSent, 0);
    EXPECT_EQ(state().selection.number, c.numberBefore);
    EXPECT_EQ(state().selection.channel, c.channelBefore);
    expectTemplates(c.templatesBefore);
}

// A failure to open must end like Cancel: an error box, nothing sent and the loaded file released,
// rather than the file going out without its remap.
TEST_P(TransmitRemapDialogs, ADialogThatCannotBeShownCountsAsCancel) {
    const RemapCase& c = GetParam();
    windows().failDialog(c.dialog);

    transmit(twoMessages(c.header));

    // Guards the calls to back() below, which are undefined on an empty list.
    ASSERT_FALSE(windows().boxes().empty());
    EXPECT_EQ(windows().boxes().back().text, "Unable to display dialog");
    EXPECT_EQ(windows().boxes().back().caption, "System Error");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
}

constexpr TemplateId kVoice = TemplateId::prophecyVoiceRequest;
constexpr TemplateId kArpeggio = TemplateId::prophecyArpeggioRequest;

// A header that no rule takes: dialog stays nullptr and the same bytes are expected out. The
// header is copied before it is moved from. The selection is set to 9 and 4, not zero, so that a
// stray write of 0 would show.
RemapCase noChange(const char* name, Bytes header) {
    RemapCase c;
    c.name = name;
    c.header = header;
    c.sentHeader = std::move(header);
    c.number = 9;
    c.channel = 4;
    return c;
}

std::vector<RemapCase> remapCases() {
    std::vector<RemapCase> cases;
    RemapCase c;

    // Each case starts from an empty struct; without this, fields set for the case before, such as
    // shown or templatesAfter, would leak into the next.
    c = {};
    c.name = "Fb01VoiceBank";
    c.header = {0xF0, 0x43, 0x75, 0x00, 0x00, 0x00, 0x02};
    c.number = 40;
    c.channel = 11;
    c.dialog = "IDD_FB01VOICEBANK_DIALOG";
    c.shown = {{1018, "3"}, {1017, "1"}};
    c.typed = {{1018, "5"}, {1017, "2"}};
    // The voice bank is shown one higher than its byte: byte 6 is 0x02 and reads "3", and a typed
    // 5 is stored as 4 and sent as 0x04. The channel in byte 3 works the same way, 0x00 reading
    // "1".
    c.sentHeader = {0xF0, 0x43, 0x75, 0x01, 0x00, 0x00, 0x04};
    c.numberBefore = 2;
    c.channelBefore = 0;
    c.numberAfter = 4;
    c.channelAfter = 1;
    cases.push_back(c);

    c = {};
    c.name = "Fb01ConfigurationFromByte5Is01";
    c.header = {0xF0, 0x43, 0x75, 0x02, 0x00, 0x01, 0x05};
    c.dialog = "IDD_FB01CONFIG_DIALOG";
    c.shown = {{1018, "5"}, {1017, "3"}};
    c.typed = {{1018, "9"}, {1017, "4"}};
    // Unlike the voice bank, the configuration number is shown as it is: 0x05 reads "5" and a
    // typed 9 is sent as 0x09. Byte 5 goes out as 0x02 although the file had 0x01.
    c.sentHeader = {0xF0, 0x43, 0x75, 0x03, 0x00, 0x02, 0x09};
    c.numberBefore = 5;
    c.channelBefore = 2;
    c.numberAfter = 9;
    c.channelAfter = 3;
    cases.push_back(c);

    c = {};
    c.name = "Fb01ConfigurationFromByte5Is02";
    c.header = {0xF0, 0x43, 0x75, 0x00, 0x00, 0x02, 0x0A};
    c.dialog = "IDD_FB01CONFIG_DIALOG";
    c.shown = {{1018, "10"}, {1017, "1"}};
    // Nothing is typed and byte 5 is already 0x02, so OK gives back the same header.
    c.sentHeader = {0xF0, 0x43, 0x75, 0x00, 0x00, 0x02, 0x0A};
    c.numberBefore = 10;
    c.channelBefore = 0;
    cases.push_back(c);

    // Byte 5 chooses the rule: 0x00 is the voice bank, 0x01 and 0x02 the configuration, and 0x03
    // matches neither.
    cases.push_back(noChange("Fb01Byte5Is03", {0xF0, 0x43, 0x75, 0x00, 0x00, 0x03, 0x02}));
    cases.push_back(noChange("YamahaNotFb01", {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00, 0x00}));

    c = {};
    c.name = "Matrix6Preset";
    c.header = {0xF0, 0x10, 0x06, 0x01, 0x07, 0x00, 0x00};
    c.channel = 5;
    c.dialog = "IDD_MATRIX6VOICE_DIALOG";
    c.shown = {{1018, "7"}};
    c.typed = {{1018, "42"}};
    // The preset is in byte 4, and 42 is 0x2A. This dialog has no channel to set, so the stored
    // channel 5 is still there afterwards.
    c.sentHeader = {0xF0, 0x10, 0x06, 0x01, 0x2A, 0x00, 0x00};
    c.numberBefore = 7;
    c.channelBefore = 5;
    c.numberAfter = 42;
    c.channelAfter = 5;
    cases.push_back(c);

    c = {};
    c.name = "Matrix6Split";
    // Byte 3 set to 0x02 instead of 0x01 brings up the split dialog; the number is again in byte
    // 4, and 49 is 0x31.
    c.header = {0xF0, 0x10, 0x06, 0x02, 0x03, 0x00, 0x00};
    c.dialog = "IDD_MATRIX6SPLIT_DIALOG";
    c.shown = {{1018, "3"}};
    c.typed = {{1018, "49"}};
    c.sentHeader = {0xF0, 0x10, 0x06, 0x02, 0x31, 0x00, 0x00};
    c.numberBefore = 3;
    c.numberAfter = 49;
    cases.push_back(c);

    cases.push_back(noChange("Matrix6Byte3Is03", {0xF0, 0x10, 0x06, 0x03, 0x07, 0x00, 0x00}));
    cases.push_back(noChange("OberheimNotMatrix6", {0xF0, 0x10, 0x05, 0x01, 0x07, 0x00, 0x00}));

    c = {};
    c.name = "ProteusPreset";
    c.header = {0xF0, 0x18, 0x04, 0x00, 0x01, 0x05, 0x01};
    c.dialog = "IDD_VOICE127_DIALOG";
    // The preset is spread over two bytes, low part first: 0x05 + 0x01 * 128 = 133. The typed 100
    // is 0x64 with a zero high part, so byte 6 becomes 0x00.
    c.shown = {{1018, "133"}, {1017, "1"}};
    c.typed = {{1018, "100"}, {1017, "4"}};
    c.sentHeader = {0xF0, 0x18, 0x04, 0x03, 0x01, 0x64, 0x00};
    c.numberBefore = 133;
    c.channelBefore = 0;
    c.numberAfter = 100;
    c.channelAfter = 3;
    cases.push_back(c);

    c = {};
    c.name = "ProteusChannelShowsTheLastChannel";
    c.header = {0xF0, 0x18, 0x04, 0x0C, 0x03, 0x00, 0x00};
    c.number = 77;
    c.channel = 6;
    c.dialog = "IDD_SYSCH_DIALOG";
    // The file's byte 3 is 0x0C, which would read "13", yet the field shows the stored channel 6
    // as "7". OK still writes the choice to byte 3: a typed 9 goes out as 0x08.
    c.shown = {{1017, "7"}};
    c.typed = {{1017, "9"}};
    c.sentHeader = {0xF0, 0x18, 0x04, 0x08, 0x03, 0x00, 0x00};
    c.numberBefore = 77;
    c.channelBefore = 6;
    c.numberAfter = 77;
    c.channelAfter = 8;
    cases.push_back(c);

    cases.push_back(noChange("EmuNotProteus", {0xF0, 0x18, 0x05, 0x00, 0x01, 0x05, 0x01}));

    c = {};
    c.name = "ProphecyChannel";
    c.header = {0xF0, 0x42, 0x32, 0x41, 0x51, 0x00, 0x00};
    c.channel = 9;
    c.dialog = "IDD_SYSCH_DIALOG";
    c.shown = {{1017, "3"}};
    c.typed = {{1017, "5"}};
    // The channel is the low half of byte 2: 0x32 reads "3" and a typed 5 gives 0x34. The high
    // half, 3, must stay.
    c.sentHeader = {0xF0, 0x42, 0x34, 0x41, 0x51, 0x00, 0x00};
    c.channelBefore = 2;
    c.channelAfter = 4;
    cases.push_back(c);

    c = {};
    c.name = "ProphecyFunction69WithByte5Is10IsTheChannelRule";
    // Function 0x69 normally leads to the arpeggio dialog; with 0x10 in byte 5 it gets the channel
    // dialog instead. Channel 16 is the top of the range and fills the low half of byte 2, giving
    // 0x3F.
    c.header = {0xF0, 0x42, 0x30, 0x41, 0x69, 0x10, 0x00};
    c.dialog = "IDD_SYSCH_DIALOG";
    c.shown = {{1017, "1"}};
    c.typed = {{1017, "16"}};
    c.sentHeader = {0xF0, 0x42, 0x3F, 0x41, 0x69, 0x10, 0x00};
    c.channelBefore = 0;
    c.channelAfter = 15;
    cases.push_back(c);

    c = {};
    c.name = "ProphecyArpeggioAllPatterns";
    c.header = {0xF0, 0x42, 0x31, 0x41, 0x69, 0x05, 0x00};
    c.dialog = "IDD_ARPPATTERN_DIALOG";
    c.shown = {{1018, "5"}, {1017, "2"}};
    c.clicks = {1031};
    c.sentHeader = {0xF0, 0x42, 0x31, 0x41, 0x69, 0x05, 0x00};
    c.channelBefore = 1;
    c.templatesBefore = {{kArpeggio, 2, 0x31}, {kArpeggio, 5, 0x05}};
    c.channelAfter = 1;
    // Control 1031 changes the request template but not the file: the template's byte 5 gains 0x10
    // and becomes 0x15, while the header goes out with 0x05.
    c.templatesAfter = {{kArpeggio, 2, 0x31}, {kArpeggio, 5, 0x15}};
    cases.push_back(c);

    c = {};
    c.name = "ProphecyArpeggioPatternAndChannel";
    c.header = {0xF0, 0x42, 0x30, 0x41, 0x69, 0x03, 0x00};
    c.dialog = "IDD_ARPPATTERN_DIALOG";
    c.shown = {{1018, "3"}, {1017, "1"}};
    c.typed = {{1018, "7"}, {1017, "4"}};
    c.sentHeader = {0xF0, 0x42, 0x33, 0x41, 0x69, 0x07, 0x00};
    c.channelBefore = 0;
    c.templatesBefore = {{kArpeggio, 2, 0x30}, {kArpeggio, 5, 0x03}};
    c.channelAfter = 3;
    c.templatesAfter = {{kArpeggio, 2, 0x33}, {kArpeggio, 5, 0x07}};
    cases.push_back(c);

    c = {};
    c.name = "ProphecyArpeggioByte5ReadSigned";
    c.header = {0xF0, 0x42, 0x30, 0x41, 0x69, 0x85, 0x00};
    c.dialog = "IDD_ARPPATTERN_DIALOG";
    c.shown = {{1018, "5"}};
    c.sentHeader = {0xF0, 0x42, 0x30, 0x41, 0x69, 0x05, 0x00};
    c.channelBefore = 0;
    // Opening the dialog stores the file's 0x85 in the template as it is, though the field shows
    // "5". Cancel leaves 0x85; OK writes the cleaned 0x05 to both the template and the header.
    c.templatesBefore = {{kArpeggio, 5, 0x85}};
    c.templatesAfter = {{kArpeggio, 5, 0x05}};
    cases.push_back(c);

    c = {};
    c.name = "ProphecySingleVoice";
    c.header = {0xF0, 0x42, 0x30, 0x41, 0x4C, 0x01, 0x0C};
    c.dialog = "IDD_PROPSINGLEVOC_DIALOG";
    c.shown = {{1018, "12"}, {1017, "1"}};
    c.shownChecked = {1020};
    c.clicks = {1019};
    c.typed = {{1018, "20"}, {1017, "3"}};
    // Byte 5 is the bank and byte 6 the voice: 0x01 has control 1020 checked, clicking 1019 makes
    // it 0x00, and voice 20 is 0x14. The template receives the same three bytes as the header.
    c.sentHeader = {0xF0, 0x42, 0x32, 0x41, 0x4C, 0x00, 0x14};
    c.channelBefore = 0;
    c.templatesBefore = {{kVoice, 2, 0x30}, {kVoice, 5, 0x01}, {kVoice, 6, 0x0C}};
    c.channelAfter = 2;
    c.templatesAfter = {{kVoice, 2, 0x32}, {kVoice, 5, 0x00}, {kVoice, 6, 0x14}};
    cases.push_back(c);

    c = {};
    c.name = "ProphecyVoiceBankKeepsTheFilesVoice";
    c.header = {0xF0, 0x42, 0x33, 0x41, 0x4C, 0x10, 0x0C};
    c.bankMode = 1;
    c.dialog = "IDD_PROPSINGLEVOC_DIALOG";
    c.shown = {{1018, "12"}, {1017, "4"}};
    c.shownChecked = {1019};
    c.shownDisabled = {1018};
    c.clicks = {1020};
    c.typed = {{1017, "1"}};
    // The voice field is disabled here, so byte 6 keeps the file's 0x0C. Clicking 1020 changes
    // just the low part of byte 5, from 0x10 to 0x11; the 0x10 stays.
    c.sentHeader = {0xF0, 0x42, 0x30, 0x41, 0x4C, 0x11, 0x0C};
    c.channelBefore = 3;
    c.templatesBefore = {{kVoice, 2, 0x33}, {kVoice, 5, 0x10}, {kVoice, 6, 0x0C}};
    c.channelAfter = 0;
    c.templatesAfter = {{kVoice, 2, 0x30}, {kVoice, 5, 0x11}, {kVoice, 6, 0x0C}};
    cases.push_back(c);

    // This header and the next carry function bytes that the Prophecy rules know, 0x4C and 0x51.
    // Byte 3 differs from 0x41, and that must be enough to keep the rules away.
    cases.push_back(noChange("KorgM1", {0xF0, 0x42, 0x30, 0x19, 0x4C, 0x00, 0x00}));
    cases.push_back(noChange("KorgWavestation", {0xF0, 0x42, 0x30, 0x28, 0x51, 0x00, 0x00}));
    cases.push_back(noChange("Roland", {0xF0, 0x41, 0x10, 0x16, 0x12, 0x00, 0x00}));
    cases.push_back(noChange("Kawai", {0xF0, 0x40, 0x00, 0x20, 0x00, 0x0A, 0x00}));
    return cases;
}

// The Cancel and failed-dialog tests need a dialog to act on and use its name, so the cases with a
// nullptr dialog are left out.
std::vector<RemapCase> dialogCases() {
    std::vector<RemapCase> cases = remapCases();
    std::erase_if(cases, [](const RemapCase& c) { return c.dialog == nullptr; });
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<RemapCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Rules, TransmitRemapRules, ::testing::ValuesIn(remapCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Rules, TransmitRemapDialogs, ::testing::ValuesIn(dialogCases()), caseName);

using TransmitRemap = TransmitFixture;

TEST_F(TransmitRemap, TheSwitchMovesItsCheckMark) {
    EXPECT_EQ(state().transmit.remapOnSend, 0);
    EXPECT_TRUE(windows().menuChecked(kRemapOffCommand));
    EXPECT_FALSE(windows().menuChecked(kRemapOnCommand));

    program.command(kRemapOnCommand);
    // Tested against zero rather than a given value: what counts is that it is not 0.
    EXPECT_NE(state().transmit.remapOnSend, 0);
    EXPECT_TRUE(windows().menuChecked(kRemapOnCommand));
    EXPECT_FALSE(windows().menuChecked(kRemapOffCommand));

    program.command(kRemapOffCommand);
    EXPECT_EQ(state().transmit.remapOnSend, 0);
    EXPECT_FALSE(windows().menuChecked(kRemapOnCommand));
    EXPECT_TRUE(windows().menuChecked(kRemapOffCommand));
}

TEST_F(TransmitRemap, TheAcceleratorsWorkTheSwitch) {
    windows().pressKey('N', kKeyControl);
    // The key press takes effect when the message loop handles it, so the loop has to run before
    // the state is checked.
    program.runMessageLoop();
    EXPECT_NE(state().transmit.remapOnSend, 0);
    EXPECT_TRUE(windows().menuChecked(kRemapOnCommand));
    windows().pressKey('F', kKeyControl);
    program.runMessageLoop();
    EXPECT_EQ(state().transmit.remapOnSend, 0);
    EXPECT_TRUE(windows().menuChecked(kRemapOffCommand));
}

TEST_F(TransmitRemap, OffSendsARecognisedDumpAsLoaded) {
    // The same header as Fb01VoiceBank, which brings up a dialog when the switch is on; here the
    // switch alone keeps it away.
    const Bytes file = twoMessages({0xF0, 0x43, 0x75, 0x00, 0x00, 0x00, 0x02});
    transmit(file);
    EXPECT_TRUE(windows().dialogs().empty());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], file);
}

TEST_F(TransmitRemap, TheRemappedFileGoesOutInChunks) {
    state().settings.speedIndex = 0;
    program.command(kRemapOnCommand);
    Bytes file = patternFile(20);
    // The header replaces bytes 0-6 of the pattern; the other 13 bytes, with 0xF7 at the end,
    // remain.
    file = withHeader(file, {0xF0, 0x43, 0x75, 0x00, 0x00, 0x00, 0x02});
    windows().scriptDialog([](sim::DialogSession& dialog) {
        dialog.type(1018, "7");
        dialog.ok();
    });
    transmit(file);
    ASSERT_EQ(sent().size(), 3u);
    // The typed 7 is sent as 6, already in the first chunk, so the remap was done before the file
    // was divided.
    EXPECT_EQ(sent()[0][6], 0x06);
    EXPECT_EQ(windows().progressPositions(), (std::vector<int>{80, 100}));
    EXPECT_FALSE(windows().progressBarExists());
}

TEST_F(TransmitRemap, TheFileOnDiskIsNotChanged) {
    program.command(kRemapOnCommand);
    const Bytes file = twoMessages({0xF0, 0x42, 0x32, 0x41, 0x51, 0x00, 0x00});
    // Written here instead of through transmit, which does not hand back the path needed to read
    // the file again.
    const std::string path = writeFile(file);
    windows().scriptDialog([](sim::DialogSession& dialog) {
        dialog.type(1017, "5");
        dialog.ok();
    });
    windows().scriptOpenFile(path);
    program.command(kTransmitCommand);
    ASSERT_EQ(sent().size(), 1u);
    // Shows that the remap did take place; otherwise an unchanged file on disk would prove
    // nothing.
    EXPECT_EQ(sent()[0][2], 0x34);
    std::ifstream in(path, std::ios::binary);
    // The parentheses around the first iterator stop the line from being read as a function
    // declaration.
    const Bytes onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, file);
}

TEST_F(TransmitRemap, ADoneNotificationWhileTheDialogIsOpenLeavesTheLoadedFileAlone) {
    // Another message finishing while the file waits for its remap must neither release the
    // file under the dialog nor start sending it before the remap.
    program.command(kRemapOnCommand);
    state().settings.speedIndex = 6;
    std::array<std::uint8_t, 6> other = {0xF0, 0x42, 0x30, 0x19, 0x10, 0xF7};
    windows().scriptDialog([&](sim::DialogSession& dialog) {
        ASSERT_EQ(sendLongMessage(program.app.ports(), program.window(), other.data(), other.size()), 0u);
        // Lets the program handle the other message's done notification while the dialog is still
        // open; the loaded file must be there afterwards.
        dialog.pump();
        EXPECT_NE(state().transmit.loadedFile.data, nullptr);
        dialog.type(1017, "5");
        dialog.ok();
    });
    const Bytes file = twoMessages({0xF0, 0x42, 0x32, 0x41, 0x51, 0x00, 0x00});
    transmit(file);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0], Bytes(other.begin(), other.end()));
    // The 3-byte header replaces bytes 0-2 alone: channel 5 turns 0x32 into 0x34.
    EXPECT_EQ(sent()[1], withHeader(file, {0xF0, 0x42, 0x34}));
    EXPECT_EQ(state().transmit.loadedFile.data, nullptr);
}

// Files that end before the bytes their rule, or the tests that lead to it, would read or write.
class TransmitRemapShortFiles : public TransmitFixture, public ::testing::WithParamInterface<Bytes> {};

TEST_P(TransmitRemapShortFiles, GoOutUnchangedWithoutADialog) {
    program.command(kRemapOnCommand);
    state().settings.speedIndex = 6;
    state().selection.number = 31;
    state().selection.channel = 7;
    // Copies taken before the command, so that the comparison at the end sees any write to either
    // template.
    const RequestTemplate voice = state().requests.templates[kVoice];
    const RequestTemplate arpeggio = state().requests.templates[kArpeggio];

    transmit(GetParam());

    EXPECT_TRUE(windows().dialogs().empty());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], GetParam());
    EXPECT_EQ(state().selection.number, 31);
    EXPECT_EQ(state().selection.channel, 7);
    EXPECT_EQ(state().requests.templates[kVoice].bytes, voice.bytes);
    EXPECT_EQ(state().requests.templates[kArpeggio].bytes, arpeggio.bytes);
}

// The file's bytes in hexadecimal: F0_43_75.
std::string hexName(const ::testing::TestParamInfo<Bytes>& info) {
    // Two digits a byte, high half first, with underscores between, which GoogleTest accepts in a
    // name. Different byte lists give different names.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string name;
    for (std::uint8_t byte : info.param) {
        if (!name.empty()) name += '_';
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0x0F];
    }
    return name;
}

// Each list stops just before a byte that is needed: {F0 43 75 00 00} lacks byte 5, which chooses
// the FB-01 rule, and {F0 43 75 00 00 00} lacks byte 6, which holds the voice bank.
INSTANTIATE_TEST_SUITE_P(
    Headers, TransmitRemapShortFiles,
    ::testing::Values(Bytes{0xF0}, Bytes{0xF0, 0x43}, Bytes{0xF0, 0x43, 0x75, 0x00, 0x00},
                      Bytes{0xF0, 0x43, 0x75, 0x00, 0x00, 0x00}, Bytes{0xF0, 0x43, 0x75, 0x00, 0x00, 0x01},
                      Bytes{0xF0, 0x10, 0x06, 0x01}, Bytes{0xF0, 0x18, 0x04, 0x00},
                      Bytes{0xF0, 0x18, 0x04, 0x00, 0x01, 0x05}, Bytes{0xF0, 0x42, 0x30, 0x41},
                      Bytes{0xF0, 0x42, 0x30, 0x41, 0x4C, 0x01}, Bytes{0xF0, 0x42, 0x30, 0x41, 0x69}),
    hexName);

TEST_F(TransmitRemap, AFileJustLongEnoughForItsRuleIsRemapped) {
    program.command(kRemapOnCommand);
    windows().scriptDialog([](sim::DialogSession& dialog) {
        dialog.type(1017, "5");
        dialog.ok();
    });
    // The channel rule looks as far as byte 4 and writes byte 2, so five bytes are enough, even
    // without a closing 0xF7.
    transmit(Bytes{0xF0, 0x42, 0x32, 0x41, 0x51});
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], (Bytes{0xF0, 0x42, 0x34, 0x41, 0x51}));
}

}  // namespace
}  // namespace pelk::transmit_test
