#include "requests/Catalogue.h"

#include "dialogs/SelectionDialogs.h"
#include "midi/OutputPort.h"
#include "requests/RequestTemplates.h"
#include "requests/TemplateDialogs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

namespace pelk {

namespace {

// What a row does to the two selection values (or the Prophecy voice template) before its dialog.
enum class Clearing : std::uint8_t {
    None,
    Number,               // selectedNumber = 0
    NumberAndChannel,     // selectedNumber = 0, selectedChannel = 0
    ProphecySingleVoice,  // byte 5 of prophecyVoiceRequest AND 0x01; prophecyBankMode = 0
    ProphecyVoiceBank,    // byte 5 of prophecyVoiceRequest OR 0x10; prophecyBankMode = 1
};

enum class RowDialog : std::uint8_t {
    None,
    SystemChannel,
    SinglePreset,
    Fb01VoiceBank,
    Fb01Config,
    Matrix6Preset,
    Matrix6Split,
    S3Song,
    S3Pattern,
    ProphecyVoice,
    ArpeggioPattern,
    Dp2SinglePreset,
    Dp2PresetBank,
};

// Where a patched byte's value comes from; each byte takes the low 8 bits of its value.
enum class Source : std::uint8_t {
    Constant,     // operand
    Channel,      // operand | selectedChannel
    Number,       // selectedNumber
    NumberLow7,   // selectedNumber AND 0x7F
    NumberHigh7,  // (selectedNumber shifted right by 7, unsigned) AND 0x7F
};

struct Patch {
    std::uint8_t offset = 0;
    Source source = Source::Constant;
    std::uint8_t operand = 0;
};

inline constexpr std::size_t kMaxPatches = 3;

struct Patches {
    std::array<Patch, kMaxPatches> items{};
    std::size_t count = 0;

    constexpr Patches() = default;
    constexpr Patches(std::initializer_list<Patch> patches) {
        for (const Patch& patch : patches) items[count++] = patch;
    }
    constexpr std::span<const Patch> list() const { return {items.data(), count}; }
};

struct RequestRow {
    RequestRowInfo info;
    Clearing clearing = Clearing::None;
    RowDialog dialog = RowDialog::None;
    TemplateId message{};
    Patches patches;
    Reply reply;
};

constexpr Patch constant(std::uint8_t offset, std::uint8_t value) {
    return {offset, Source::Constant, value};
}
constexpr Patch channel(std::uint8_t offset, std::uint8_t orWith = 0) {
    return {offset, Source::Channel, orWith};
}
constexpr Patch number(std::uint8_t offset) { return {offset, Source::Number, 0}; }
constexpr Patch numberLow7(std::uint8_t offset) { return {offset, Source::NumberLow7, 0}; }
constexpr Patch numberHigh7(std::uint8_t offset) { return {offset, Source::NumberHigh7, 0}; }

constexpr Reply fixed(std::int32_t size) { return {ReplyRule::Fixed, {size, 0, 0}}; }
constexpr Reply byAllPatterns(std::int32_t one, std::int32_t all) {
    return {ReplyRule::AllPatterns, {one, all, 0}};
}
constexpr Reply byUnitType(std::int32_t oneUnit, std::int32_t twoUnit, std::int32_t config) {
    return {ReplyRule::UnitType, {oneUnit, twoUnit, config}};
}

constexpr std::string_view kNoHelp;

using enum TemplateId;
using C = Clearing;
using D = RowDialog;

constexpr Patch kKorgChannel = channel(2, 0x30);

// clang-format off
constexpr RequestRow kRows[] = {
    {{40086, "Alesis", "MIDIVerb 4", "&Edit Buffer...", kNoHelp},
     C::None, D::SystemChannel, midiverb4Request, {channel(5), constant(6, 0x42)}, fixed(50)},
    {{40084, "Alesis", "MIDIVerb 4", "&Single program...", kNoHelp},
     C::None, D::SinglePreset, midiverb4ProgramRequest, {channel(5), number(7)}, fixed(51)},
    {{40087, "Alesis", "MIDIVerb 4", "System &Info...", kNoHelp},
     C::None, D::SystemChannel, midiverb4Request, {channel(5), constant(6, 0x40)}, fixed(22)},
    {{40088, "Alesis", "MIDIVerb 4", "&Program Table...", kNoHelp},
     C::None, D::SystemChannel, midiverb4Request, {channel(5), constant(6, 0x41)}, fixed(264)},
    {{40085, "Alesis", "MIDIVerb 4", "&All Programs...", kNoHelp},
     C::None, D::SystemChannel, midiverb4Request, {channel(5), constant(6, 0x43)}, fixed(5384)},

    {{40027, "E-mu", "Proteus", "&Single Voice...", "Request the Proteus to Send any Single Voice"},
     C::NumberAndChannel, D::SinglePreset, proteusPresetRequest, {channel(3), numberLow7(5), numberHigh7(6)},
     fixed(265)},
    {{40011, "E-mu", "Proteus", "&Ram Voices...", "Request the Proteus to Send All Ram Voices"},
     C::None, D::SystemChannel, proteusPresetRequest, {channel(3), constant(5, 0x7F), constant(6, 0x7F)},
     fixed(16960)},
    {{40029, "E-mu", "Proteus", "&Program Map...", "Request the Proteus to Send the Program Map"},
     C::None, D::SystemChannel, proteusProgramMapRequest, {channel(3)}, fixed(262)},
    {{40030, "E-mu", "Proteus", "&Tuning Table...", "Request the Proteus to Send the Tuning Table"},
     C::None, D::SystemChannel, proteusTuningTableRequest, {channel(3)}, fixed(262)},

    {{40045, "Ensoniq", "DP/2", "S&ingle Preset...",
      "Request the DP/2 to Send any 1 Unit, 2 Unit, or Config Preset"},
     C::None, D::Dp2SinglePreset, dp2SinglePresetRequest, {}, byUnitType(111, 183, 191)},
    {{40046, "Ensoniq", "DP/2", "Preset &Bank...",
      "Request the DP/2 to Send any 1 Unit, 2 Unit, or Config Bank"},
     C::None, D::Dp2PresetBank, dp2PresetBankRequest, {}, byUnitType(5108, 8708, 9108)},
    {{40047, "Ensoniq", "DP/2", "All &Presets...",
      "Request the  DP/2 to Send All 1 Unit, 2 Unit, and Config Presets"},
     C::None, D::SystemChannel, dp2AllPresetsRequest, {channel(4)}, fixed(45807)},
    {{40048, "Ensoniq", "DP/2", "&System Parameters...", "Request the DP/2 System Parameters"},
     C::None, D::SystemChannel, dp2SystemParametersRequest, {channel(4)}, fixed(1095)},
    {{40049, "Ensoniq", "DP/2", "&All Data...",
      "Request the DP/2 Send All 1Unit, 2 Unit, Config, and System Data"},
     C::None, D::SystemChannel, dp2AllDataRequest, {channel(4)}, fixed(46895)},

    {{40071, "Kawai", "K5000S", "&Single Voice...", kNoHelp},
     C::NumberAndChannel, D::SinglePreset, k5000SingleRequest, {channel(2), number(8)}, fixed(0)},
    {{40072, "Kawai", "K5000S", "&All Singles", kNoHelp},
     C::None, D::None, k5000AllSinglesRequest, {channel(2)}, fixed(0)},
    {{40073, "Kawai", "K5000S", "Multi &Voice...", kNoHelp},
     C::NumberAndChannel, D::SinglePreset, k5000MultiRequest, {channel(2), number(8)}, fixed(0)},
    {{40074, "Kawai", "K5000S", "All &Multis", kNoHelp},
     C::None, D::None, k5000AllMultisRequest, {channel(2)}, fixed(0)},

    {{40066, "Korg", "M1", "C&urrent Program...", "Request the M1 to Send the Current Program"},
     C::None, D::SystemChannel, m1CurrentProgramRequest, {kKorgChannel}, fixed(170)},
    {{40067, "Korg", "M1", "&Current Combination...", "Request the M1 to Send the Current Combination"},
     C::None, D::SystemChannel, m1CurrentCombinationRequest, {kKorgChannel}, fixed(148)},
    {{40063, "Korg", "M1", "All &Programs...", "Request the M1 to Send All Programs"},
     C::None, D::SystemChannel, m1AllProgramsRequest, {kKorgChannel}, fixed(16350)},
    {{40064, "Korg", "M1", "All Com&binations...", "Request the M1 to Send All Combinations"},
     C::None, D::SystemChannel, m1AllCombinationsRequest, {kKorgChannel}, fixed(14179)},
    {{40068, "Korg", "M1", "All &Sequence...", "Request the M1 to Send All Sequences"},
     C::None, D::SystemChannel, m1AllSequenceRequest, {kKorgChannel}, fixed(1749)},
    {{40065, "Korg", "M1", "&All Data...", "Request the M1 to Send All Progs, Combos, Global, and Seq Data"},
     C::None, D::SystemChannel, m1AllDataRequest, {kKorgChannel}, fixed(32278)},

    {{40013, "Korg", "Prophecy", "&Current Voice...\tCtrl+C",
      "Request the Prophecy to Send the Currently Selected Voice"},
     C::None, D::SystemChannel, prophecyCurrentVoiceRequest, {kKorgChannel}, fixed(619)},
    {{40014, "Korg", "Prophecy", "&Single Voice...", "Request the Prophecy to Send any Single Voice"},
     C::ProphecySingleVoice, D::ProphecyVoice, prophecyVoiceRequest, {}, fixed(621)},
    {{40015, "Korg", "Prophecy", "&Voice Bank...", "Request the Prophecy to Send Voice Bank A Or B"},
     C::ProphecyVoiceBank, D::ProphecyVoice, prophecyVoiceRequest, {}, fixed(39141)},
    {{40016, "Korg", "Prophecy", "Arpeggio &Pattern...", "Request the Prophecy to Send Arpeggio Pattern(s)"},
     C::None, D::ArpeggioPattern, prophecyArpeggioRequest, {}, byAllPatterns(155, 1471)},
    {{40031, "Korg", "Prophecy", "&Global Data...", "Request the Prophecy to Send the System (Global) Data"},
     C::None, D::SystemChannel, prophecyGlobalRequest, {kKorgChannel}, fixed(663)},
    {{40017, "Korg", "Prophecy", "&All Data...", "Request the Prophecy to Send All Data"},
     C::None, D::SystemChannel, prophecyAllDataRequest, {kKorgChannel}, fixed(80390)},

    {{40075, "Korg", "S3 Rhythm Workstation", "&Timbre...", kNoHelp},
     C::None, D::SystemChannel, s3Request, {kKorgChannel, constant(4, 0x1C)}, fixed(0)},
    {{40076, "Korg", "S3 Rhythm Workstation", "&Kit...", kNoHelp},
     C::None, D::SystemChannel, s3Request, {kKorgChannel, constant(4, 0x0D)}, fixed(0)},
    {{40077, "Korg", "S3 Rhythm Workstation", "Seq &Data...", kNoHelp},
     C::None, D::SystemChannel, s3Request, {kKorgChannel, constant(4, 0x0B)}, fixed(0)},
    {{40081, "Korg", "S3 Rhythm Workstation", "&Song...", kNoHelp},
     C::Number, D::S3Song, s3SongPatternRequest, {kKorgChannel, constant(4, 0x0A), number(5)}, fixed(0)},
    {{40082, "Korg", "S3 Rhythm Workstation", "&Pattern...", kNoHelp},
     C::Number, D::S3Pattern, s3SongPatternRequest, {kKorgChannel, constant(4, 0x09), number(5)}, fixed(0)},
    {{40078, "Korg", "S3 Rhythm Workstation", "&Global...", kNoHelp},
     C::None, D::SystemChannel, s3Request, {kKorgChannel, constant(4, 0x0E)}, fixed(0)},
    {{40080, "Korg", "S3 Rhythm Workstation", "&All Data...", kNoHelp},
     C::None, D::SystemChannel, s3Request, {kKorgChannel, constant(4, 0x0F)}, fixed(0)},

    {{40054, "Korg", "Wavestation", "Ram &1 Patches...", "Request the Wavestation to Send All Ram 1 Patches"},
     C::None, D::SystemChannel, wavestationRam1PatchesRequest, {kKorgChannel}, fixed(29828)},
    {{40055, "Korg", "Wavestation", "Ram &2 Patches...", "Request the Wavestation to Send All Ram 2 Patches"},
     C::None, D::SystemChannel, wavestationRam2PatchesRequest, {kKorgChannel}, fixed(29828)},
    {{40061, "Korg", "Wavestation", "&Ram 1 Performances...",
      "Request the Wavestation to Send All Ram 1 Performances"},
     C::None, D::SystemChannel, wavestationRam1PerformancesRequest, {kKorgChannel}, fixed(18108)},
    {{40057, "Korg", "Wavestation", "Ram 2 &Performances...",
      "Request the Wavestation to Send All Ram 2 Performances"},
     C::None, D::SystemChannel, wavestationRam2PerformancesRequest, {kKorgChannel}, fixed(18108)},
    {{40058, "Korg", "Wavestation", "Ram 1 &Waveseq...",
      "Request the Wavestation to Send All Ram 1 WaveSeqs"},
     C::None, D::SystemChannel, wavestationRam1WaveseqRequest, {kKorgChannel}, fixed(17576)},
    {{40059, "Korg", "Wavestation", "Ram 2 Wa&veseq...",
      "Request the Wavestation to Send All Ram 2 WaveSeqs"},
     C::None, D::SystemChannel, wavestationRam2WaveseqRequest, {kKorgChannel}, fixed(17576)},
    {{40060, "Korg", "Wavestation", "&System Setup", "Request the Wavestation to Send the System Setup"},
     C::None, D::SystemChannel, wavestationSystemSetupRequest, {kKorgChannel}, fixed(75)},

    {{40019, "Oberheim", "Matrix 6", "&Single Voice...", "Request the Matrix 6 to Send any Single Voice"},
     C::Number, D::Matrix6Preset, matrix6Request, {constant(4, 0x01), number(5)}, fixed(275)},
    {{40042, "Oberheim", "Matrix 6", "S&plits Data...", "Request the Matrix 6 to Send any Single Split"},
     C::Number, D::Matrix6Split, matrix6Request, {constant(4, 0x02), number(5)}, fixed(43)},
    {{40043, "Oberheim", "Matrix 6", "&Master Data", "Request the Matrix 6 to Send the System (Master) Data"},
     C::None, D::None, matrix6Request, {constant(4, 0x03), constant(5, 0x00)}, fixed(479)},
    {{40020, "Oberheim", "Matrix 6", "&All Data",
      "Request the Matrix 6 to Send All Voice, Splits, and System Data"},
     C::None, D::None, matrix6Request, {constant(4, 0x00), constant(5, 0x00)}, fixed(30404)},

    {{40021, "Yamaha", "FB-01", "&Voice Bank...", "Request the FB-01 to Send any Voice Bank"},
     C::NumberAndChannel, D::Fb01VoiceBank, fb01Request, {channel(3), constant(5, 0x00), number(6)},
     fixed(6363)},
    {{40044, "Yamaha", "FB-01", "C&urrent Config...",
      "Request the FB-01 to Send the Currently Selected Config"},
     C::None, D::SystemChannel, fb01Request, {channel(3), constant(5, 0x01), constant(6, 0x00)}, fixed(171)},
    {{40022, "Yamaha", "FB-01", "&Config...", "Request the FB-01 to Send any Single Config"},
     C::NumberAndChannel, D::Fb01Config, fb01Request, {channel(3), constant(5, 0x02), number(6)}, fixed(171)},

    {{40053, "Yamaha", "TX81Z", "&Voice Bank...", "Request the TX81Z to Send All 32 Voices"},
     C::None, D::SystemChannel, tx81zVoiceBankRequest, {channel(2, 0x20)}, fixed(4104)},
    {{40062, "Yamaha", "TX81Z", "&Performance Bank...", "Request the TX81Z to Send All Performances"},
     C::None, D::SystemChannel, tx81zPerformanceBankRequest, {channel(2, 0x20)}, fixed(2450)},
};
// clang-format on

constexpr std::size_t kRowCount = std::size(kRows);

constexpr bool rowsAreSound() {
    for (std::size_t i = 0; i < kRowCount; ++i) {
        for (const Patch& patch : kRows[i].patches.list()) {
            if (patch.offset == 0 || std::size_t{patch.offset} + 1 >= kMaxTemplateLength) return false;
        }
        for (std::size_t j = i + 1; j < kRowCount; ++j) {
            if (kRows[i].info.command == kRows[j].info.command) return false;
        }
    }
    return kRowCount == 53;
}

std::string_view dialogTemplateName(RowDialog dialog) {
    switch (dialog) {
    case RowDialog::None: return {};
    case RowDialog::SystemChannel: return "IDD_SYSCH_DIALOG";
    case RowDialog::SinglePreset: return "IDD_VOICE127_DIALOG";
    case RowDialog::Fb01VoiceBank: return "IDD_FB01VOICEBANK_DIALOG";
    case RowDialog::Fb01Config: return "IDD_FB01CONFIG_DIALOG";
    case RowDialog::Matrix6Preset: return "IDD_MATRIX6VOICE_DIALOG";
    case RowDialog::Matrix6Split: return "IDD_MATRIX6SPLIT_DIALOG";
    case RowDialog::S3Song: return kS3SongDialog;
    case RowDialog::S3Pattern: return kS3PatternDialog;
    case RowDialog::ProphecyVoice: return "IDD_PROPSINGLEVOC_DIALOG";
    case RowDialog::ArpeggioPattern: return "IDD_ARPPATTERN_DIALOG";
    case RowDialog::Dp2SinglePreset: return "IDD_DP2SINGLE_DIALOG";
    case RowDialog::Dp2PresetBank: return "IDD_DP2PBANK_DIALOG";
    }
    return {};
}

const std::array<RequestRowInfo, kRowCount> kRowInfos = [] {
    std::array<RequestRowInfo, kRowCount> infos;
    std::transform(std::begin(kRows), std::end(kRows), infos.begin(), [](const RequestRow& row) {
        RequestRowInfo info = row.info;
        info.dialog = dialogTemplateName(row.dialog);
        info.reply = row.reply;
        return info;
    });
    return infos;
}();

const RequestRow* findRow(unsigned command) {
    const auto* found = std::find_if(std::begin(kRows), std::end(kRows), [command](const RequestRow& row) {
        return row.info.command == command;
    });
    return found == std::end(kRows) ? nullptr : found;
}

constexpr std::uint8_t lowByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

std::uint8_t patchValue(const Patch& patch, const Selection& selection) {
    switch (patch.source) {
    case Source::Constant: return patch.operand;
    case Source::Channel: return static_cast<std::uint8_t>(patch.operand | lowByte(selection.channel));
    case Source::Number: return lowByte(selection.number);
    case Source::NumberLow7: return static_cast<std::uint8_t>(selection.number & 0x7F);
    case Source::NumberHigh7:
        return static_cast<std::uint8_t>((static_cast<std::uint32_t>(selection.number) >> 7) & 0x7F);
    }
    return 0;
}

std::int32_t replySize(const Reply& reply, const RequestTemplate& message) {
    switch (reply.rule) {
    case ReplyRule::Fixed: return reply.sizes[0];
    case ReplyRule::AllPatterns: return (message[5] & 0x10) != 0 ? reply.sizes[1] : reply.sizes[0];
    case ReplyRule::UnitType: return reply.sizes[std::min<std::size_t>(message[6] & 0x03, 2)];
    }
    return 0;
}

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
    case Clearing::ProphecySingleVoice:
        voice[5] &= 0x01;
        state.prophecyBankMode = 0;
        return;
    case Clearing::ProphecyVoiceBank:
        voice[5] |= 0x10;
        state.prophecyBankMode = 1;
        return;
    }
}

// 1 when the row may go on: its dialog was confirmed, or it has none.
std::intptr_t showRowDialog(const Requests& requests, WindowHandle owner, RowDialog dialog) {
    WindowSystem& windows = requests.ports.windows;
    Selection& selection = requests.selection;
    switch (dialog) {
    case RowDialog::None: return 1;
    case RowDialog::SystemChannel: return showSystemChannelDialog(windows, selection, owner);
    case RowDialog::SinglePreset: return showSinglePresetDialog(windows, selection, owner);
    case RowDialog::Fb01VoiceBank: return showFb01VoiceBankDialog(windows, selection, owner);
    case RowDialog::Fb01Config: return showFb01ConfigDialog(windows, selection, owner);
    case RowDialog::Matrix6Preset: return showMatrix6PresetDialog(windows, selection, owner);
    case RowDialog::Matrix6Split: return showMatrix6SplitDialog(windows, selection, owner);
    case RowDialog::S3Song: return showS3NumberDialog(windows, selection, owner, kS3SongDialog);
    case RowDialog::S3Pattern: return showS3NumberDialog(windows, selection, owner, kS3PatternDialog);
    case RowDialog::ProphecyVoice: return showProphecyVoiceDialog(requests, owner);
    case RowDialog::ArpeggioPattern: return showArpeggioPatternDialog(requests, owner);
    case RowDialog::Dp2SinglePreset: return showDp2SinglePresetDialog(requests, owner);
    case RowDialog::Dp2PresetBank: return showDp2PresetBankDialog(requests, owner);
    }
    return 0;
}

}  // namespace

static_assert(rowsAreSound(), "53 rows with distinct commands, patching inside their templates");

std::span<const RequestRowInfo> requestRows() { return kRowInfos; }

const RequestRowInfo* findRequestRow(unsigned command) {
    const RequestRow* row = findRow(command);
    return row == nullptr ? nullptr : &kRowInfos[static_cast<std::size_t>(row - std::begin(kRows))];
}

bool isDumpRequestCommand(unsigned command) { return findRow(command) != nullptr; }

std::optional<std::int32_t> sendDumpRequest(const Requests& requests, WindowHandle owner, unsigned command) {
    const RequestRow* row = findRow(command);
    if (row == nullptr) return std::nullopt;
    if (refuseWhileSending(requests.ports, owner)) return std::nullopt;
    clear(requests, row->clearing);
    if (showRowDialog(requests, owner, row->dialog) == 0) return std::nullopt;
    // The dialog's own loop ran the port's notifications; the header must still be free.
    if (refuseWhileSending(requests.ports, owner)) return std::nullopt;
    RequestTemplate& message = requests.state.templates[row->message];
    for (const Patch& patch : row->patches.list()) message[patch.offset] = patchValue(patch, requests.selection);
    if (sendLongMessage(requests.ports, owner, message.bytes.data(), message.length) != midi::MMSYSERR_NOERROR)
        return std::nullopt;
    return replySize(row->reply, message);
}

}  // namespace pelk
