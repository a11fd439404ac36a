#include "requests/TemplateDialogs.h"

#include "app/App.h"
#include "dialogs/SelectionDialogs.h"

#include <array>

namespace pelk {

namespace {

constexpr std::uint8_t lowByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

constexpr std::uint8_t korgChannelByte(std::int32_t channel) {
    return static_cast<std::uint8_t>(0x30 | lowByte(channel));
}

// Reads field 1017 into selectedChannel and returns the channel (0-based).
std::int32_t takeChannel(App& app, WindowHandle dialog) {
    app.state.selectedChannel = wrappingAdd(getDlgItemInt(app, dialog, kChannelField), -1);
    return app.state.selectedChannel;
}

constexpr std::array kProphecyBank{kBankAButton, kBankBButton};
constexpr std::array kProphecyGroups{RadioGroup{kProphecyBank}};

void loadProphecyVoice(App& app, WindowHandle dialog) {
    const RequestTemplate& voice = app.state.templates[TemplateId::prophecyVoiceRequest];
    setDlgItemInt(app, dialog, kNumberField, voice[6]);
    setDlgItemInt(app, dialog, kChannelField, (voice[2] & 0x0F) + 1);
    selectRadio(app, dialog, kProphecyBank, (voice[5] & 0x01) != 0 ? kBankBButton : kBankAButton);
    if (app.state.prophecyBankMode != 0) app.windows.enableDlgItem(dialog, kNumberField, false);
}

void storeProphecyVoice(App& app, WindowHandle dialog) {
    RequestTemplate& voice = app.state.templates[TemplateId::prophecyVoiceRequest];
    if (app.state.prophecyBankMode == 0) voice[6] = lowByte(getDlgItemInt(app, dialog, kNumberField));
    voice[2] = korgChannelByte(takeChannel(app, dialog));
    if (app.windows.isDlgButtonChecked(dialog, kBankAButton)) {
        voice[5] &= static_cast<std::uint8_t>(~0x01);
    } else {
        voice[5] |= 0x01;
    }
}

void loadArpeggio(App& app, WindowHandle dialog) {
    const RequestTemplate& arpeggio = app.state.templates[TemplateId::prophecyArpeggioRequest];
    setDlgItemInt(app, dialog, kNumberField, arpeggio[5] & 0x0F);
    setDlgItemInt(app, dialog, kChannelField, (arpeggio[2] & 0x0F) + 1);
    app.windows.checkDlgButton(dialog, kAllPatternsBox, (arpeggio[5] & 0x10) != 0);
}

void storeArpeggio(App& app, WindowHandle dialog) {
    RequestTemplate& arpeggio = app.state.templates[TemplateId::prophecyArpeggioRequest];
    arpeggio[5] = static_cast<std::uint8_t>(getDlgItemInt(app, dialog, kNumberField) & 0x0F);
    arpeggio[2] = korgChannelByte(takeChannel(app, dialog));
    if (app.windows.isDlgButtonChecked(dialog, kAllPatternsBox)) arpeggio[5] |= 0x10;
}

constexpr std::array kDp2Bank{kDp2Bank1Button, kDp2Bank2Button};
constexpr std::array kDp2Unit{kDp2OneUnitButton, kDp2TwoUnitButton, kDp2ConfigButton};
constexpr std::array kDp2Groups{RadioGroup{kDp2Bank}, RadioGroup{kDp2Unit}};

constexpr std::uint8_t kDp2Bank2Bit = 0x40;

// Bytes 4 and 6, which both DP/2 dialogs edit alike.
void loadDp2DeviceBankUnit(App& app, WindowHandle dialog, const RequestTemplate& request) {
    setDlgItemInt(app, dialog, kChannelField, request[4] + 1);
    selectRadio(app, dialog, kDp2Bank, (request[6] & kDp2Bank2Bit) != 0 ? kDp2Bank2Button : kDp2Bank1Button);
    const int unit = request[6] & 0x03;
    selectRadio(app, dialog, kDp2Unit,
           unit == 0   ? kDp2OneUnitButton
           : unit == 1 ? kDp2TwoUnitButton
                       : kDp2ConfigButton);
}

void storeDp2DeviceBankUnit(App& app, WindowHandle dialog, RequestTemplate& request) {
    request[4] = lowByte(takeChannel(app, dialog));
    std::uint8_t unit = 2;
    if (app.windows.isDlgButtonChecked(dialog, kDp2OneUnitButton))
        unit = 0;
    else if (app.windows.isDlgButtonChecked(dialog, kDp2TwoUnitButton))
        unit = 1;
    if (app.windows.isDlgButtonChecked(dialog, kDp2Bank2Button)) unit |= kDp2Bank2Bit;
    request[6] = unit;
}

void loadDp2Single(App& app, WindowHandle dialog) {
    const RequestTemplate& request = app.state.templates[TemplateId::dp2SinglePresetRequest];
    setDlgItemInt(app, dialog, kNumberField, request[7]);
    loadDp2DeviceBankUnit(app, dialog, request);
}

void storeDp2Single(App& app, WindowHandle dialog) {
    RequestTemplate& request = app.state.templates[TemplateId::dp2SinglePresetRequest];
    storeDp2DeviceBankUnit(app, dialog, request);
    request[7] = lowByte(getDlgItemInt(app, dialog, kNumberField));
}

void loadDp2Bank(App& app, WindowHandle dialog) {
    loadDp2DeviceBankUnit(app, dialog, app.state.templates[TemplateId::dp2PresetBankRequest]);
}

void storeDp2Bank(App& app, WindowHandle dialog) {
    storeDp2DeviceBankUnit(app, dialog, app.state.templates[TemplateId::dp2PresetBankRequest]);
}

}  // namespace

constexpr DialogDescription kProphecyVoiceSelection{.templateName = resources::kProphecyVoiceDialog,
                                                    .radioGroups = kProphecyGroups,
                                                    .load = loadProphecyVoice,
                                                    .store = storeProphecyVoice};
constexpr DialogDescription kArpeggioPatternSelection{
    .templateName = resources::kArpeggioPatternDialog, .load = loadArpeggio, .store = storeArpeggio};
constexpr DialogDescription kDp2SinglePresetSelection{.templateName = resources::kDp2SinglePresetDialog,
                                                      .radioGroups = kDp2Groups,
                                                      .load = loadDp2Single,
                                                      .store = storeDp2Single};
constexpr DialogDescription kDp2PresetBankSelection{.templateName = resources::kDp2PresetBankDialog,
                                                    .radioGroups = kDp2Groups,
                                                    .load = loadDp2Bank,
                                                    .store = storeDp2Bank};

}  // namespace pelk
