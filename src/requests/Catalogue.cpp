/*
 * Keeps a compile-time table of MIDI dump requests, one row per menu command, and turns a command
 * into a sent message plus the size of the reply to wait for. Sending finds the row, presets the
 * selection, runs the row's dialog, patches a copy of the row's template, checks its bytes, stores
 * the copy back and sends it. Templates and selection belong to the caller's state, so what one
 * request leaves there is the starting point of the next one on the same template. The texts that
 * menus and titles need are joined from the rows and the built-in instruments once, on first use,
 * at the same index as the table.
 */
#include "requests/Catalogue.h"

#include "dialogs/SelectionDialogs.h"
#include "instruments/Builtin.h"
#include "midi/OutputPort.h"
#include "requests/RequestTemplates.h"
#include "requests/RowDialogs.h"
#include "requests/TemplateDialogs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pelk {

namespace {

// What a row does to the two selection values (or the Prophecy voice template) before its dialog.
enum class Clearing : std::uint8_t {
    // The number and channel of the previous request stay in place and are what the dialog or the
    // patches see next.
    None,
    Number,               // selectedNumber = 0
    NumberAndChannel,     // selectedNumber = 0, selectedChannel = 0
    FirstAndChannel,      // selectedNumber = 1, selectedChannel = 0: for a field whose range starts at 1
    ProphecySingleVoice,  // byte 5 of prophecyVoiceRequest AND 0x01; prophecyBankMode = 0
    ProphecyVoiceBank,    // byte 5 of prophecyVoiceRequest OR 0x10; prophecyBankMode = 1
};

// Where a patched byte's value comes from; each byte takes the low 8 bits of its value.
enum class Source : std::uint8_t {
    Constant,     // operand
    Channel,      // operand | selectedChannel
    Number,       // selectedNumber
    NumberLow7,   // selectedNumber AND 0x7F
    NumberHigh7,  // (selectedNumber shifted right by 7, unsigned) AND 0x7F
};

// One byte to overwrite in a message. The offset counts from the message's first byte, which is
// offset 0 and may not be patched.
struct Patch {
    std::uint8_t offset = 0;
    Source source = Source::Constant;
    std::uint8_t operand = 0;
};

// The constructor of Patches does not test this limit itself. Because the rows are constexpr, a
// fourth patch would index past the array during constant evaluation and stop the build.
inline constexpr std::size_t kMaxPatches = 3;

// A fixed array with a count, so that a row can be a compile-time constant. Unused entries keep
// offset 0, which rowsAreSound would reject, so readers must go through list() and not through
// items.
struct Patches {
    std::array<Patch, kMaxPatches> items{};
    std::size_t count = 0;

    constexpr Patches() = default;
    constexpr Patches(std::initializer_list<Patch> patches) {
        for (const Patch& patch : patches) items[count++] = patch;
    }
    // The view points into this object, so it is valid no longer than the row that holds it.
    constexpr std::span<const Patch> list() const { return {items.data(), count}; }
};

// A row's instrument, by the id of its description, which gives its maker, model and menu texts.
struct InstrumentId {
    // Compared character for character with the ids of the built-in descriptions. An id that
    // matches none leaves the row with empty maker and model texts.
    std::string_view id;
};

// One menu command with all that is needed to ask for its dump. The fields are filled by position
// in the table, so their order here is part of the table's format.
struct RequestRow {
    unsigned command = 0;
    // Must not be null: rowInfos dereferences it without a test.
    const InstrumentId* model = nullptr;
    std::string_view menuText;
    std::string_view helpText;
    // Applied before the dialog opens, so the dialog starts from the cleared values.
    Clearing clearing = Clearing::None;
    const DialogDescription* dialog = nullptr;  // nullptr: the row shows none
    // Rows may name the same template, as the four Matrix 6 rows do. Since a patched template is
    // stored back, such a row has to set each byte that a sibling changes.
    TemplateId message{};
    // Applied after the dialog, in the listed order. An empty list sends the template as the state
    // holds it by then, as with the DP/2 single preset and bank rows.
    Patches patches;
    // Evaluated on the patched message, because two of the rules read bytes of it.
    Reply reply;
};

constexpr Patch constant(std::uint8_t offset, std::uint8_t value) {
    return {offset, Source::Constant, value};
}
// The operand carries the fixed high bits that share a byte with the channel: channel(2, 0x20)
// with channel 3 writes 0x23 at offset 2.
constexpr Patch channel(std::uint8_t offset, std::uint8_t orWith = 0) {
    return {offset, Source::Channel, orWith};
}
constexpr Patch number(std::uint8_t offset) { return {offset, Source::Number, 0}; }
// Used with numberHigh7 to split a number that does not fit in one 7-bit data byte: 200 goes out
// as 0x48 here and 0x01 there, since 200 = 1 * 128 + 72.
constexpr Patch numberLow7(std::uint8_t offset) { return {offset, Source::NumberLow7, 0}; }
constexpr Patch numberHigh7(std::uint8_t offset) { return {offset, Source::NumberHigh7, 0}; }

// The remaining two sizes are unused under this rule. A row with fixed(0) makes sendDumpRequest
// return 0, which differs from the empty result that means nothing was sent.
constexpr Reply fixed(std::int32_t size) { return {ReplyRule::Fixed, {size, 0, 0}}; }
// The first size answers a request for one pattern, the second a request for all; replySize picks
// by bit 0x10 of byte 5.
constexpr Reply byAllPatterns(std::int32_t one, std::int32_t all) {
    return {ReplyRule::AllPatterns, {one, all, 0}};
}
// The order of the arguments is the order of the values in the low two bits of byte 6, which
// replySize uses as the index.
constexpr Reply byUnitType(std::int32_t oneUnit, std::int32_t twoUnit, std::int32_t config) {
    return {ReplyRule::UnitType, {oneUnit, twoUnit, config}};
}

// The rows store the addresses of these constants, so they need static storage and must be
// declared before the table.
constexpr InstrumentId kMidiVerb4{"alesis-midiverb-4"};
constexpr InstrumentId kProteus{"emu-proteus"};
constexpr InstrumentId kDp2{"ensoniq-dp2"};
constexpr InstrumentId kK5000s{"kawai-k5000s"};
constexpr InstrumentId kM1{"korg-m1"};
constexpr InstrumentId kProphecy{"korg-prophecy"};
constexpr InstrumentId kS3{"korg-s3"};
constexpr InstrumentId kWavestation{"korg-wavestation"};
constexpr InstrumentId kMatrix6{"oberheim-matrix-6"};
constexpr InstrumentId kFb01{"yamaha-fb01"};
constexpr InstrumentId kTx81z{"yamaha-tx81z"};

constexpr std::string_view kNoHelp;
constexpr const DialogDescription* kNoDialog = nullptr;


using enum TemplateId;
using C = Clearing;

// Gives 0x30 to 0x3F for channels 0 to 15; channel 5 becomes 0x35.
constexpr Patch kKorgChannel = channel(2, 0x30);

// clang-format off
constexpr RequestRow kRows[] = {
    {40086, &kMidiVerb4, "&Edit Buffer...", kNoHelp,
     C::None, &kSystemChannelSelection, midiverb4Request, {channel(5), constant(6, 0x42)}, fixed(50)},
    {40084, &kMidiVerb4, "&Single program...", kNoHelp,
     C::None, &kSinglePresetSelection, midiverb4ProgramRequest, {channel(5), number(7)}, fixed(51)},
    {40087, &kMidiVerb4, "System &Info...", kNoHelp,
     C::None, &kSystemChannelSelection, midiverb4Request, {channel(5), constant(6, 0x40)}, fixed(22)},
    {40088, &kMidiVerb4, "&Program Table...", kNoHelp,
     C::None, &kSystemChannelSelection, midiverb4Request, {channel(5), constant(6, 0x41)}, fixed(264)},
    {40085, &kMidiVerb4, "&All Programs...", kNoHelp,
     C::None, &kSystemChannelSelection, midiverb4Request, {channel(5), constant(6, 0x43)}, fixed(5384)},

    {40027, &kProteus, "&Single Voice...", "Request the Proteus to Send any Single Voice",
     C::NumberAndChannel, &kSinglePresetSelection, proteusPresetRequest, {channel(3), numberLow7(5), numberHigh7(6)},
     fixed(265)},
    {40011, &kProteus, "&Ram Voices...", "Request the Proteus to Send All Ram Voices",
     C::None, &kSystemChannelSelection, proteusPresetRequest, {channel(3), constant(5, 0x7F), constant(6, 0x7F)},
     fixed(16960)},
    {40029, &kProteus, "&Program Map...", "Request the Proteus to Send the Program Map",
     C::None, &kSystemChannelSelection, proteusProgramMapRequest, {channel(3)}, fixed(262)},
    {40030, &kProteus, "&Tuning Table...", "Request the Proteus to Send the Tuning Table",
     C::None, &kSystemChannelSelection, proteusTuningTableRequest, {channel(3)}, fixed(262)},

    {40045, &kDp2, "S&ingle Preset...",
      "Request the DP/2 to Send any 1 Unit, 2 Unit, or Config Preset",
     C::None, &kDp2SinglePresetSelection, dp2SinglePresetRequest, {}, byUnitType(111, 183, 191)},
    {40046, &kDp2, "Preset &Bank...",
      "Request the DP/2 to Send any 1 Unit, 2 Unit, or Config Bank",
     C::None, &kDp2PresetBankSelection, dp2PresetBankRequest, {}, byUnitType(5108, 8708, 9108)},
    {40047, &kDp2, "All &Presets...",
      "Request the  DP/2 to Send All 1 Unit, 2 Unit, and Config Presets",
     C::None, &kSystemChannelSelection, dp2AllPresetsRequest, {channel(4)}, fixed(45807)},
    {40048, &kDp2, "&System Parameters...", "Request the DP/2 System Parameters",
     C::None, &kSystemChannelSelection, dp2SystemParametersRequest, {channel(4)}, fixed(1095)},
    {40049, &kDp2, "&All Data...",
      "Request the DP/2 Send All 1Unit, 2 Unit, Config, and System Data",
     C::None, &kSystemChannelSelection, dp2AllDataRequest, {channel(4)}, fixed(46895)},

    {40071, &kK5000s, "&Single Voice...", kNoHelp,
     C::NumberAndChannel, &kSinglePresetSelection, k5000SingleRequest, {channel(2), number(8)}, fixed(0)},
    {40072, &kK5000s, "&All Singles", kNoHelp,
     C::None, kNoDialog, k5000AllSinglesRequest, {channel(2)}, fixed(0)},
    {40073, &kK5000s, "Multi &Voice...", kNoHelp,
     C::NumberAndChannel, &kSinglePresetSelection, k5000MultiRequest, {channel(2), number(8)}, fixed(0)},
    {40074, &kK5000s, "All &Multis", kNoHelp,
     C::None, kNoDialog, k5000AllMultisRequest, {channel(2)}, fixed(0)},

    {40066, &kM1, "C&urrent Program...", "Request the M1 to Send the Current Program",
     C::None, &kSystemChannelSelection, m1CurrentProgramRequest, {kKorgChannel}, fixed(170)},
    {40067, &kM1, "&Current Combination...", "Request the M1 to Send the Current Combination",
     C::None, &kSystemChannelSelection, m1CurrentCombinationRequest, {kKorgChannel}, fixed(148)},
    {40063, &kM1, "All &Programs...", "Request the M1 to Send All Programs",
     C::None, &kSystemChannelSelection, m1AllProgramsRequest, {kKorgChannel}, fixed(16350)},
    {40064, &kM1, "All Com&binations...", "Request the M1 to Send All Combinations",
     C::None, &kSystemChannelSelection, m1AllCombinationsRequest, {kKorgChannel}, fixed(14179)},
    {40068, &kM1, "All &Sequence...", "Request the M1 to Send All Sequences",
     C::None, &kSystemChannelSelection, m1AllSequenceRequest, {kKorgChannel}, fixed(1749)},
    {40065, &kM1, "&All Data...", "Request the M1 to Send All Progs, Combos, Global, and Seq Data",
     C::None, &kSystemChannelSelection, m1AllDataRequest, {kKorgChannel}, fixed(32278)},

    {40013, &kProphecy, "&Current Voice...\tCtrl+C",
      "Request the Prophecy to Send the Currently Selected Voice",
     C::None, &kSystemChannelSelection, prophecyCurrentVoiceRequest, {kKorgChannel}, fixed(619)},
    {40014, &kProphecy, "&Single Voice...", "Request the Prophecy to Send any Single Voice",
     C::ProphecySingleVoice, &kProphecyVoiceSelection, prophecyVoiceRequest, {}, fixed(621)},
    {40015, &kProphecy, "&Voice Bank...", "Request the Prophecy to Send Voice Bank A Or B",
     C::ProphecyVoiceBank, &kProphecyVoiceSelection, prophecyVoiceRequest, {}, fixed(39141)},
    {40016, &kProphecy, "Arpeggio &Pattern...", "Request the Prophecy to Send Arpeggio Pattern(s)",
     C::None, &kArpeggioPatternSelection, prophecyArpeggioRequest, {}, byAllPatterns(155, 1471)},
    {40031, &kProphecy, "&Global Data...", "Request the Prophecy to Send the System (Global) Data",
     C::None, &kSystemChannelSelection, prophecyGlobalRequest, {kKorgChannel}, fixed(663)},
    {40017, &kProphecy, "&All Data...", "Request the Prophecy to Send All Data",
     C::None, &kSystemChannelSelection, prophecyAllDataRequest, {kKorgChannel}, fixed(80390)},

    {40075, &kS3, "&Timbre...", kNoHelp,
     C::None, &kSystemChannelSelection, s3Request, {kKorgChannel, constant(4, 0x1C)}, fixed(0)},
    {40076, &kS3, "&Kit...", kNoHelp,
     C::None, &kSystemChannelSelection, s3Request, {kKorgChannel, constant(4, 0x0D)}, fixed(0)},
    {40077, &kS3, "Seq &Data...", kNoHelp,
     C::None, &kSystemChannelSelection, s3Request, {kKorgChannel, constant(4, 0x0B)}, fixed(0)},
    {40081, &kS3, "&Song...", kNoHelp,
     C::Number, &kS3SongSelection, s3SongPatternRequest, {kKorgChannel, constant(4, 0x0A), number(5)}, fixed(0)},
    {40082, &kS3, "&Pattern...", kNoHelp,
     C::Number, &kS3PatternSelection, s3SongPatternRequest, {kKorgChannel, constant(4, 0x09), number(5)}, fixed(0)},
    {40078, &kS3, "&Global...", kNoHelp,
     C::None, &kSystemChannelSelection, s3Request, {kKorgChannel, constant(4, 0x0E)}, fixed(0)},
    {40080, &kS3, "&All Data...", kNoHelp,
     C::None, &kSystemChannelSelection, s3Request, {kKorgChannel, constant(4, 0x0F)}, fixed(0)},

    {40054, &kWavestation, "Ram &1 Patches...", "Request the Wavestation to Send All Ram 1 Patches",
     C::None, &kSystemChannelSelection, wavestationRam1PatchesRequest, {kKorgChannel}, fixed(29828)},
    {40055, &kWavestation, "Ram &2 Patches...", "Request the Wavestation to Send All Ram 2 Patches",
     C::None, &kSystemChannelSelection, wavestationRam2PatchesRequest, {kKorgChannel}, fixed(29828)},
    {40061, &kWavestation, "&Ram 1 Performances...",
      "Request the Wavestation to Send All Ram 1 Performances",
     C::None, &kSystemChannelSelection, wavestationRam1PerformancesRequest, {kKorgChannel}, fixed(18108)},
    {40057, &kWavestation, "Ram 2 &Performances...",
      "Request the Wavestation to Send All Ram 2 Performances",
     C::None, &kSystemChannelSelection, wavestationRam2PerformancesRequest, {kKorgChannel}, fixed(18108)},
    {40058, &kWavestation, "Ram 1 &Waveseq...",
      "Request the Wavestation to Send All Ram 1 WaveSeqs",
     C::None, &kSystemChannelSelection, wavestationRam1WaveseqRequest, {kKorgChannel}, fixed(17576)},
    {40059, &kWavestation, "Ram 2 Wa&veseq...",
      "Request the Wavestation to Send All Ram 2 WaveSeqs",
     C::None, &kSystemChannelSelection, wavestationRam2WaveseqRequest, {kKorgChannel}, fixed(17576)},
    {40060, &kWavestation, "&System Setup", "Request the Wavestation to Send the System Setup",
     C::None, &kSystemChannelSelection, wavestationSystemSetupRequest, {kKorgChannel}, fixed(75)},

    {40019, &kMatrix6, "&Single Voice...", "Request the Matrix 6 to Send any Single Voice",
     C::Number, &kMatrix6PresetSelection, matrix6Request, {constant(4, 0x01), number(5)}, fixed(275)},
    {40042, &kMatrix6, "S&plits Data...", "Request the Matrix 6 to Send any Single Split",
     C::Number, &kMatrix6SplitSelection, matrix6Request, {constant(4, 0x02), number(5)}, fixed(43)},
    {40043, &kMatrix6, "&Master Data", "Request the Matrix 6 to Send the System (Master) Data",
     C::None, kNoDialog, matrix6Request, {constant(4, 0x03), constant(5, 0x00)}, fixed(479)},
    {40020, &kMatrix6, "&All Data",
      "Request the Matrix 6 to Send All Voice, Splits, and System Data",
     C::None, kNoDialog, matrix6Request, {constant(4, 0x00), constant(5, 0x00)}, fixed(30404)},

    {40021, &kFb01, "&Voice Bank...", "Request the FB-01 to Send any Voice Bank",
     C::NumberAndChannel, &kFb01VoiceBankSelection, fb01Request, {channel(3), constant(5, 0x00), number(6)},
     fixed(6363)},
    {40044, &kFb01, "C&urrent Config...",
      "Request the FB-01 to Send the Currently Selected Config",
     C::None, &kSystemChannelSelection, fb01Request, {channel(3), constant(5, 0x01), constant(6, 0x00)}, fixed(171)},
    {40022, &kFb01, "&Config...", "Request the FB-01 to Send any Single Config",
     C::FirstAndChannel, &kFb01ConfigSelection, fb01Request, {channel(3), constant(5, 0x02), number(6)}, fixed(171)},

    {40053, &kTx81z, "&Voice Bank...", "Request the TX81Z to Send All 32 Voices",
     C::None, &kSystemChannelSelection, tx81zVoiceBankRequest, {channel(2, 0x20)}, fixed(4104)},
    {40062, &kTx81z, "&Performance Bank...", "Request the TX81Z to Send All Performances",
     C::None, &kSystemChannelSelection, tx81zPerformanceBankRequest, {channel(2, 0x20)}, fixed(2450)},
};
// clang-format on

constexpr std::size_t kRowCount = std::size(kRows);
// Every row patches inside its template and has its own command.
constexpr bool rowsAreSound() {
    // Runs at compile time through the static_assert below the unnamed namespace, so a bad row
    // stops the build instead of failing at a menu click.
    for (std::size_t i = 0; i < kRowCount; ++i) {
        for (const Patch& patch : kRows[i].patches.list()) {
            // Keeps offset 0 unpatched and demands that at least one more position follows the
            // patched byte within the template's capacity. The sum is made in size_t.
            if (patch.offset == 0 || std::size_t{patch.offset} + 1 >= kMaxTemplateLength) return false;
        }
        // Starting at i + 1 compares each pair once and keeps a row from being compared with
        // itself.
        for (std::size_t j = i + 1; j < kRowCount; ++j) {
            // findRow stops at the first match, so a second row with the same command could not be
            // reached.
            if (kRows[i].command == kRows[j].command) return false;
        }
    }
    return true;
}

// The built-in instruments as the menu shows them, from their descriptions, in menu order.
struct Models {
    // Must not grow or be copied elsewhere once pointers is filled, as that list holds the
    // addresses of these elements.
    std::vector<RequestModel> models;
    std::vector<const RequestModel*> pointers;
};

// Built on the first call and kept until the program ends, so pointers to the models may be
// stored, as rowInfos does.
const Models& models() {
    static const Models made = [] {
        Models all;
        const std::span<const instruments::Instrument> described = instruments::builtinInstruments();
        // Keeps the order of builtinInstruments(), on which modelOf relies when it uses an index
        // from one list in the other.
        for (const instruments::Instrument& instrument : described)
            all.models.push_back({instrument.maker, instrument.model, instrument.makerMenu, instrument.modelMenu});
        // A second loop, because push_back in the first may move the elements and leave earlier
        // addresses dangling.
        for (const RequestModel& model : all.models) all.pointers.push_back(&model);
        // Moving a vector hands over its storage, so the addresses in pointers still hold after
        // the return.
        return all;
    }();
    return made;
}

// Searches the descriptions by id and returns the model at the same index, or null when no
// description has that id.
const RequestModel* modelOf(const InstrumentId& id) {
    const std::span<const instruments::Instrument> described = instruments::builtinInstruments();
    for (std::size_t i = 0; i < described.size(); ++i) {
        if (described[i].id == id.id) return &models().models[i];
    }
    return nullptr;
}

// The table as other code sees it, with one entry per row at the row's own index. findRequestRow
// depends on that match.
const std::array<RequestRowInfo, kRowCount>& rowInfos() {
    static const std::array<RequestRowInfo, kRowCount> infos = [] {
        std::array<RequestRowInfo, kRowCount> made;
        std::transform(std::begin(kRows), std::end(kRows), made.begin(), [](const RequestRow& row) {
            // Static because its address ends up in the row's info, which outlives this call.
            static constexpr RequestModel kUnknown{};
            const RequestModel* model = modelOf(*row.model);
            // With the empty model in its place, maker and name are empty texts and the info's
            // model pointer is not null.
            if (model == nullptr) model = &kUnknown;
            // A row without a dialog gets an empty template name and no field ranges.
            return RequestRowInfo{row.command,  model->maker, model->name,
                                  row.menuText, row.helpText,
                                  row.dialog == nullptr ? std::string_view{} : row.dialog->templateName,
                                  row.reply,    model,
                                  row.dialog == nullptr ? std::span<const FieldRange>{} : row.dialog->ranges};
        });
        return made;
    }();
    return infos;
}

// Returns a pointer into kRows itself, from which findRequestRow works out the index, or null for
// a command that is not in the table.
const RequestRow* findRow(unsigned command) {
    const auto* found = std::find_if(std::begin(kRows), std::end(kRows), [command](const RequestRow& row) {
        return row.command == command;
    });
    return found == std::end(kRows) ? nullptr : found;
}

// Also defined for negative values: -1 gives 0xFF, which refuseDataAbove7F then stops.
constexpr std::uint8_t lowByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Number and Channel may yield a byte above 0x7F, which the later check refuses. The two 7-bit
// sources are masked and cannot.
std::uint8_t patchValue(const Patch& patch, const Selection& selection) {
    switch (patch.source) {
    case Source::Constant: return patch.operand;
    // The bits are merged with OR, so a channel below 16 leaves the high half of the operand as it
    // is.
    case Source::Channel: return static_cast<std::uint8_t>(patch.operand | lowByte(selection.channel));
    case Source::Number: return lowByte(selection.number);
    case Source::NumberLow7: return static_cast<std::uint8_t>(selection.number & 0x7F);
    case Source::NumberHigh7:
        return static_cast<std::uint8_t>((static_cast<std::uint32_t>(selection.number) >> 7) & 0x7F);
    }
    // Reached for a value outside the enumeration, since each named source returns above.
    return 0;
}

// Must be given the message after patching. The unpatched template may still hold the bytes of an
// earlier request and select the wrong size.
std::int32_t replySize(const Reply& reply, const RequestTemplate& message) {
    switch (reply.rule) {
    case ReplyRule::Fixed: return reply.sizes[0];
    // For byAllPatterns(155, 1471), byte 5 = 0x10 gives 1471 and byte 5 = 0x03 gives 155.
    case ReplyRule::AllPatterns: return (message[5] & 0x10) != 0 ? reply.sizes[1] : reply.sizes[0];
    // Two bits can hold 3 but there are three sizes, so 3 is brought down to 2, the config size.
    // With byUnitType(111, 183, 191), byte 6 = 0x01 gives 183.
    case ReplyRule::UnitType: return reply.sizes[std::min<std::size_t>(message[6] & 0x03, 2)];
    }
    return 0;
}

// Changes the shared state through the references in requests although that is passed as const.
// The change is not undone if the user then cancels the dialog.
void clear(const Requests& requests, Clearing clearing) {
    RequestState& state = requests.state;
    Selection& selection = requests.selection;
    RequestTemplate& voice = state.templates[TemplateId::prophecyVoiceRequest];
    switch (clearing) {
    case Clearing::None: return;
    case Clearing::Number: selection.number = 0; return;
    case Clearing::NumberAndChannel:
        selection.number = 0;
        selection.channel = 0;
        return;
    case Clearing::FirstAndChannel:
        selection.number = 1;
        selection.channel = 0;
        return;
    case Clearing::ProphecySingleVoice:
        // Keeps bit 0 and drops the rest, including the 0x10 that a bank request leaves in the
        // stored template: 0x11 becomes 0x01.
        voice[5] &= 0x01;
        state.prophecyBankMode = 0;
        return;
    case Clearing::ProphecyVoiceBank:
        // Adds the bank bit and keeps the others, so 0x01 becomes 0x11.
        voice[5] |= 0x10;
        state.prophecyBankMode = 1;
        return;
    }
}

// True (after a box that says which byte) when a data byte of the message is above 0x7F: a value
// that came by another way than the row's dialog (a channel left by another program) is no MIDI.
bool refuseDataAbove7F(const Requests& requests, WindowHandle owner, const RequestRow& row,
                       const RequestTemplate& message) {
    // A message this short has no bytes between its first and last.
    if (message.length < 2) return false;
    // The first and last bytes frame the message and may be above 0x7F, so they are skipped.
    // Comparing i + 1 avoids subtracting from an unsigned length.
    for (std::size_t i = 1; i + 1 < message.length; ++i) {
        if (message[i] <= 0x7F) continue;
        static constexpr char kDigits[] = "0123456789ABCDEF";
        // Two hexadecimal digits, high half first: 0x85 is shown as 85.
        const std::string value{kDigits[message[i] >> 4], kDigits[message[i] & 0xF]};
        requests.ports.windows.messageBox(owner,
                                          "The request was not sent: its byte " + std::to_string(i) + " would be " +
                                              value + ", and a data byte goes no higher than 7F.",
                                          requestDialogTitle(row.command), MB_OK | MB_ICONWARNING);
        // The first bad byte ends the check, so the user sees one box even if several bytes are
        // out of range.
        return true;
    }
    return false;
}

// 1 when the row may go on: its dialog was confirmed, or it has none.
std::intptr_t showRowDialog(const Requests& requests, WindowHandle owner, const RequestRow& row) {
    // The reverse of runRowDialog, which answers 0 for a row without a dialog: here a missing
    // dialog must not hold up the request.
    if (row.dialog == nullptr) return 1;
    return runRequestDialog(requests, owner, *row.dialog, requestDialogTitle(row.command));
}

}  // namespace

static_assert(rowsAreSound(), "rows with distinct commands, patching inside their templates");

// The view refers to a static list, so callers may keep it.
std::span<const RequestModel* const> requestModels() { return models().pointers; }

std::span<const RequestRowInfo> requestRows() { return rowInfos(); }

// The row's distance from the start of kRows is its index in rowInfos(). Null for an unknown
// command.
const RequestRowInfo* findRequestRow(unsigned command) {
    const RequestRow* row = findRow(command);
    return row == nullptr ? nullptr : &rowInfos()[static_cast<std::size_t>(row - std::begin(kRows))];
}

bool isDumpRequestCommand(unsigned command) { return findRow(command) != nullptr; }

// Gives write access to the stored template, not to a copy, so a change here shows in the next
// request of each row that shares the template. It also still holds the bytes patched in by the
// last request. An unknown command gives an empty span.
std::span<std::uint8_t> rowWorkingTemplate(RequestState& state, unsigned command) {
    const RequestRow* row = findRow(command);
    if (row == nullptr) return {};
    return state.templates[row->message].message();
}

// Shows the dialog alone under the caller's title: nothing is cleared, patched or sent. 0 covers
// an unknown command and a row without a dialog as well as the dialog's own 0.
std::intptr_t runRowDialog(const Requests& requests, WindowHandle owner, unsigned command, std::string_view title) {
    const RequestRow* row = findRow(command);
    if (row == nullptr || row->dialog == nullptr) return 0;
    return runRequestDialog(requests, owner, *row->dialog, title);
}

// Maker, model and the menu text without its markers: "&Current Voice...\tCtrl+C" contributes
// "Current Voice". An unknown command gives an empty name.
std::string requestDumpName(unsigned command) {
    const RequestRowInfo* row = findRequestRow(command);
    if (row == nullptr) return {};
    // Cuts off the shortcut after the tab. Without a tab, find returns npos and substr keeps the
    // whole text.
    std::string_view menu = row->menuText.substr(0, row->menuText.find('\t'));
    std::string text;
    for (char c : menu)
        if (c != '&') text += c;
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return std::string(row->maker) + ' ' + std::string(row->model) + ' ' + text;
}

// Extends the plain name with what was chosen, so that dumps made by the same command can be told
// apart. A choice text from the dialog's template wins over the number; a row with neither keeps
// the plain name.
std::string requestDumpName(unsigned command, const Selection& selection, const RequestState& state) {
    std::string name = requestDumpName(command);
    const RequestRow* row = findRow(command);
    if (row == nullptr || row->dialog == nullptr) return name;
    if (const std::string choice = templateDialogChoice(*row->dialog, state); !choice.empty()) return name + ' ' + choice;
    // A dialog without a number field does not set the selection's number, so adding it would name
    // something the user did not choose.
    if (row->dialog->numberField == 0) return name;
    // The offset turns the stored number into the one shown to the user: number 4 with offset 1
    // gives 5, written as 005.
    const std::int32_t shown = wrappingAdd(selection.number, row->dialog->numberOffset);
    std::string number = std::to_string(shown);
    // Pads to three digits. Negative numbers are left alone, because zeros would land in front of
    // the minus sign.
    if (shown >= 0 && number.size() < 3) number.insert(0, 3 - number.size(), '0');
    return name + ' ' + number;
}

// Returns the expected reply size once the message is handed over. An empty result covers an
// unknown command, a busy port, a cancelled dialog, a refused byte and a failed send alike.
std::optional<std::int32_t> sendDumpRequest(const Requests& requests, WindowHandle owner, unsigned command) {
    const RequestRow* row = findRow(command);
    if (row == nullptr) return std::nullopt;
    // Tested before clear, so a request refused here leaves the selection and the templates
    // untouched.
    if (refuseWhileSending(requests.ports, owner)) return std::nullopt;
    clear(requests, row->clearing);
    // From here on the selection and the template hold what the dialog left there, so the patches
    // must come after it.
    if (showRowDialog(requests, owner, *row) == 0) return std::nullopt;
    // The dialog's own loop ran the port's notifications; the header must still be free.
    if (refuseWhileSending(requests.ports, owner)) return std::nullopt;
    // Patching works on a copy, so a message refused for a byte above 0x7F does not reach the
    // stored template.
    RequestTemplate patched = requests.state.templates[row->message];
    for (const Patch& patch : row->patches.list()) patched[patch.offset] = patchValue(patch, requests.selection);
    if (refuseDataAbove7F(requests, owner, *row, patched)) return std::nullopt;
    // The copy is stored before sending, and the pointer passed on refers to the stored template,
    // which outlives this call, not to the local copy. The new bytes stay there even if the send
    // fails.
    RequestTemplate& message = requests.state.templates[row->message] = patched;
    if (sendLongMessage(requests.ports, owner, message.bytes.data(), message.length) != midi::MMSYSERR_NOERROR)
        return std::nullopt;
    return replySize(row->reply, message);
}

// Cleans the menu text as requestDumpName does but sets a colon after the model, and serves as the
// title of the row's dialog and of its warning box. Empty for an unknown command.
std::string requestDialogTitle(unsigned command) {
    const RequestRowInfo* row = findRequestRow(command);
    if (row == nullptr) return {};
    std::string_view menu = row->menuText.substr(0, row->menuText.find('\t'));
    // The colon also ends the trimming below, which has no test for an empty string: with an empty
    // menu text it removes the space and stops there.
    std::string title = std::string(row->maker) + ' ' + std::string(row->model) + ": ";
    for (char c : menu)
        if (c != '&') title += c;
    while (title.back() == '.' || title.back() == ' ') title.pop_back();
    return title;
}

}  // namespace pelk
