#include "transmit/Remap.h"

#include <array>
#include <cstddef>
#include <span>

#include "core/Commands.h"
#include "dialogs/SelectionDialogs.h"
#include "transmit/SyxFile.h"

namespace pelk {

namespace {

using Header = std::span<std::uint8_t>;

// The header bytes are read as signed 8-bit values.
std::int32_t at(std::span<const std::uint8_t> header, std::size_t offset) {
    return static_cast<std::int8_t>(header[offset]);
}
std::uint8_t low8(std::int32_t value) { return static_cast<std::uint8_t>(value); }

// One recognised kind of dump: the values stored before its dialog, the dialog, and what OK
// writes back. `size` is how many header bytes the rule and the tests that chose it touch.
struct RemapRule {
    std::size_t size;
    void (*before)(const Transmit& transmit, Header header);
    std::intptr_t (*dialog)(const Transmit& transmit, WindowHandle owner);
    void (*onOk)(const Transmit& transmit, Header header);
};

enum class RuleId {
    Fb01VoiceBank,
    Fb01Config,
    Matrix6Preset,
    Matrix6Split,
    ProteusPreset,
    ProteusChannel,
    ProphecyVoice,
    ProphecyArpeggio,
    ProphecyChannel,
    None,
};

void nothing(const Transmit&, Header) {}

void storeFb01(const Transmit& transmit, Header header) {
    transmit.selection.number = at(header, 6);
    transmit.selection.channel = at(header, 3);
}

void storeFb01Config(const Transmit& transmit, Header header) {
    header[5] = 0x02;
    storeFb01(transmit, header);
}

void writeFb01(const Transmit& transmit, Header header) {
    header[6] = low8(transmit.selection.number);
    header[3] = low8(transmit.selection.channel);
}

void storeMatrix6(const Transmit& transmit, Header header) { transmit.selection.number = at(header, 4); }
void writeMatrix6(const Transmit& transmit, Header header) { header[4] = low8(transmit.selection.number); }

void storeProteusPreset(const Transmit& transmit, Header header) {
    transmit.selection.number = at(header, 6) * 128 | at(header, 5);
    transmit.selection.channel = at(header, 3);
}

void writeProteusPreset(const Transmit& transmit, Header header) {
    const auto number = static_cast<std::uint32_t>(transmit.selection.number);
    header[5] = static_cast<std::uint8_t>(number & 0x7F);
    header[6] = static_cast<std::uint8_t>((number >> 7) & 0x7F);
    header[3] = low8(transmit.selection.channel);
}

void writeChannelByte3(const Transmit& transmit, Header header) { header[3] = low8(transmit.selection.channel); }

void storeProphecyVoice(const Transmit& transmit, Header header) {
    const std::span<std::uint8_t> request = transmit.templates.prophecyVoice();
    for (std::size_t offset : {2u, 5u, 6u}) request[offset] = header[offset];
}

void writeProphecyVoice(const Transmit& transmit, Header header) {
    const std::span<const std::uint8_t> request = transmit.templates.prophecyVoice();
    for (std::size_t offset : {2u, 5u, 6u}) header[offset] = request[offset];
}

void storeProphecyArpeggio(const Transmit& transmit, Header header) {
    const std::span<std::uint8_t> request = transmit.templates.prophecyArpeggio();
    request[2] = header[2];
    request[5] = header[5];
}

void writeProphecyArpeggio(const Transmit& transmit, Header header) {
    const std::span<const std::uint8_t> request = transmit.templates.prophecyArpeggio();
    header[2] = request[2];
    header[5] = request[5] & 0x0F;
}

void writeProphecyChannel(const Transmit& transmit, Header header) {
    header[2] = low8(0x30 | transmit.selection.channel);
}

// Runs a selection dialog over the selection.
template <const DialogDescription& dialog>
std::intptr_t selectionDialog(const Transmit& transmit, WindowHandle owner) {
    return runDialog(DialogRun{transmit.ports.windows, transmit.selection, kRemapDialogTitle}, owner, dialog);
}
std::intptr_t prophecyVoiceDialog(const Transmit& transmit, WindowHandle owner) {
    return transmit.templates.editProphecyVoice(owner);
}
std::intptr_t arpeggioPatternDialog(const Transmit& transmit, WindowHandle owner) {
    return transmit.templates.editProphecyArpeggio(owner);
}

// In RuleId order.
constexpr std::array<RemapRule, 9> kRules = {{
    {7, storeFb01, selectionDialog<kFb01VoiceBankSelection>, writeFb01},
    {7, storeFb01Config, selectionDialog<kFb01ConfigSelection>, writeFb01},
    {5, storeMatrix6, selectionDialog<kMatrix6PresetSelection>, writeMatrix6},
    {5, storeMatrix6, selectionDialog<kMatrix6SplitSelection>, writeMatrix6},
    {7, storeProteusPreset, selectionDialog<kSinglePresetSelection>, writeProteusPreset},
    {5, nothing, selectionDialog<kSystemChannelSelection>, writeChannelByte3},
    {7, storeProphecyVoice, prophecyVoiceDialog, writeProphecyVoice},
    {6, storeProphecyArpeggio, arpeggioPatternDialog, writeProphecyArpeggio},
    {5, nothing, selectionDialog<kSystemChannelSelection>, writeProphecyChannel},
}};

// The first matching test decides; a byte a test needs that lies past the end matches nothing.
RuleId chooseRule(std::span<const std::uint8_t> header) {
    const auto has = [&](std::size_t offset) { return offset < header.size(); };
    if (!has(2)) return RuleId::None;
    switch (at(header, 1)) {
    case 0x43:
        if (at(header, 2) != 0x75 || !has(5)) return RuleId::None;
        if (at(header, 5) == 0x00) return RuleId::Fb01VoiceBank;
        if (at(header, 5) == 0x01 || at(header, 5) == 0x02) return RuleId::Fb01Config;
        return RuleId::None;
    case 0x10:
        if (at(header, 2) != 0x06 || !has(3)) return RuleId::None;
        if (at(header, 3) == 0x01) return RuleId::Matrix6Preset;
        if (at(header, 3) == 0x02) return RuleId::Matrix6Split;
        return RuleId::None;
    case 0x18:
        if (at(header, 2) != 0x04 || !has(4)) return RuleId::None;
        return at(header, 4) == 0x01 ? RuleId::ProteusPreset : RuleId::ProteusChannel;
    case 0x42:
        if (!has(4) || at(header, 3) != 0x41) return RuleId::None;
        if (at(header, 4) == 0x4C) return RuleId::ProphecyVoice;
        if (at(header, 4) != 0x69) return RuleId::ProphecyChannel;
        if (!has(5)) return RuleId::None;
        return at(header, 5) < 0x10 ? RuleId::ProphecyArpeggio : RuleId::ProphecyChannel;
    default: return RuleId::None;
    }
}

constexpr std::array<std::string_view, 9> kRuleNames = {
    "FB-01 voice bank",
    "FB-01 configuration",
    "Matrix 6 preset",
    "Matrix 6 split",
    "Proteus preset",
    "Proteus dump, remapped by channel",
    "Prophecy voice",
    "Prophecy arpeggio pattern",
    "Prophecy dump, remapped by channel",
};

bool isProphecy(RuleId rule) {
    return rule == RuleId::ProphecyVoice || rule == RuleId::ProphecyArpeggio ||
           rule == RuleId::ProphecyChannel;
}

}  // namespace

std::string_view remapKind(std::span<const std::uint8_t> message) {
    const RuleId id = chooseRule(message);
    if (id == RuleId::None) return {};
    const auto index = static_cast<std::size_t>(id);
    if (message.size() < kRules[index].size) return {};
    return kRuleNames[index];
}

void onRemapCommand(const Transmit& transmit, MenuHandle menu, unsigned command) {
    const bool on = command == kCommandRemapOn;
    transmit.ports.windows.checkMenuItem(menu, kCommandRemapOn, on);
    transmit.ports.windows.checkMenuItem(menu, kCommandRemapOff, !on);
    transmit.state.remapOnSend = on ? 1 : 0;
}

bool remapLoadedFile(const Transmit& transmit, WindowHandle owner) {
    LoadedFile& file = transmit.state.loadedFile;
    if (file.data == nullptr || file.size <= 0) return true;
    const Header whole{file.data, static_cast<std::size_t>(file.size)};

    const RuleId id = chooseRule(whole);
    if (id == RuleId::None) return true;
    const RemapRule& rule = kRules[static_cast<std::size_t>(id)];
    if (whole.size() < rule.size) return true;
    const Header header = whole.first(rule.size);

    if (isProphecy(id)) transmit.selection.channel = at(header, 2) & 0x0F;
    rule.before(transmit, header);
    const std::intptr_t answer = rule.dialog(transmit, owner);
    // The dialog's own loop may have let the output port close, which releases the file.
    if (file.data != whole.data()) return false;
    if (answer == 0) {
        releaseLoadedFile(transmit.state);
        return false;
    }
    rule.onOk(transmit, header);
    return true;
}

}  // namespace pelk
