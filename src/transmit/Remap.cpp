#include "transmit/Remap.h"

#include <array>
#include <cstddef>
#include <span>

#include "app/App.h"
#include "core/Commands.h"
#include "dialogs/SelectionDialogs.h"
#include "requests/TemplateDialogs.h"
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
    void (*before)(App& app, Header header);
    const DialogDescription* dialog;
    void (*onOk)(App& app, Header header);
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

void nothing(App&, Header) {}

void storeFb01(App& app, Header header) {
    app.state.selectedNumber = at(header, 6);
    app.state.selectedChannel = at(header, 3);
}

void storeFb01Config(App& app, Header header) {
    header[5] = 0x02;
    storeFb01(app, header);
}

void writeFb01(App& app, Header header) {
    header[6] = low8(app.state.selectedNumber);
    header[3] = low8(app.state.selectedChannel);
}

void storeMatrix6(App& app, Header header) { app.state.selectedNumber = at(header, 4); }
void writeMatrix6(App& app, Header header) { header[4] = low8(app.state.selectedNumber); }

void storeProteusPreset(App& app, Header header) {
    app.state.selectedNumber = at(header, 6) * 128 | at(header, 5);
    app.state.selectedChannel = at(header, 3);
}

void writeProteusPreset(App& app, Header header) {
    const auto number = static_cast<std::uint32_t>(app.state.selectedNumber);
    header[5] = static_cast<std::uint8_t>(number & 0x7F);
    header[6] = static_cast<std::uint8_t>((number >> 7) & 0x7F);
    header[3] = low8(app.state.selectedChannel);
}

void writeChannelByte3(App& app, Header header) { header[3] = low8(app.state.selectedChannel); }

RequestTemplate& voiceTemplate(App& app) { return app.state.templates[TemplateId::prophecyVoiceRequest]; }
RequestTemplate& arpeggioTemplate(App& app) {
    return app.state.templates[TemplateId::prophecyArpeggioRequest];
}

void storeProphecyVoice(App& app, Header header) {
    RequestTemplate& request = voiceTemplate(app);
    for (std::size_t offset : {2u, 5u, 6u}) request[offset] = header[offset];
}

void writeProphecyVoice(App& app, Header header) {
    const RequestTemplate& request = voiceTemplate(app);
    for (std::size_t offset : {2u, 5u, 6u}) header[offset] = request[offset];
}

void storeProphecyArpeggio(App& app, Header header) {
    RequestTemplate& request = arpeggioTemplate(app);
    request[2] = header[2];
    request[5] = header[5];
}

void writeProphecyArpeggio(App& app, Header header) {
    const RequestTemplate& request = arpeggioTemplate(app);
    header[2] = request[2];
    header[5] = request[5] & 0x0F;
}

void writeProphecyChannel(App& app, Header header) { header[2] = low8(0x30 | app.state.selectedChannel); }

// In RuleId order.
constexpr std::array<RemapRule, 9> kRules = {{
    {7, storeFb01, &kFb01VoiceBankSelection, writeFb01},
    {7, storeFb01Config, &kFb01ConfigSelection, writeFb01},
    {5, storeMatrix6, &kMatrix6PresetSelection, writeMatrix6},
    {5, storeMatrix6, &kMatrix6SplitSelection, writeMatrix6},
    {7, storeProteusPreset, &kSinglePresetSelection, writeProteusPreset},
    {5, nothing, &kSystemChannelSelection, writeChannelByte3},
    {7, storeProphecyVoice, &kProphecyVoiceSelection, writeProphecyVoice},
    {6, storeProphecyArpeggio, &kArpeggioPatternSelection, writeProphecyArpeggio},
    {5, nothing, &kSystemChannelSelection, writeProphecyChannel},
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

void onRemapCommand(App& app, MenuHandle menu, unsigned command) {
    const bool on = command == kCommandRemapOn;
    app.windows.checkMenuItem(menu, kCommandRemapOn, on);
    app.windows.checkMenuItem(menu, kCommandRemapOff, !on);
    app.state.remapOnSend = on ? 1 : 0;
}

bool remapLoadedFile(App& app, WindowHandle owner) {
    LoadedFile& file = app.state.loadedFile;
    if (file.data == nullptr || file.size <= 0) return true;
    const Header whole{file.data, static_cast<std::size_t>(file.size)};

    const RuleId id = chooseRule(whole);
    if (id == RuleId::None) return true;
    const RemapRule& rule = kRules[static_cast<std::size_t>(id)];
    if (whole.size() < rule.size) return true;
    const Header header = whole.first(rule.size);

    if (isProphecy(id)) app.state.selectedChannel = at(header, 2) & 0x0F;
    rule.before(app, header);
    const std::intptr_t answer = runDialog(app, owner, *rule.dialog);
    // The dialog's own loop may have let the output port close, which releases the file.
    if (file.data != whole.data()) return false;
    if (answer == 0) {
        releaseLoadedFile(app);
        return false;
    }
    rule.onOk(app, header);
    return true;
}

}  // namespace pelk
