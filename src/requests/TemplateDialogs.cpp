#include "requests/TemplateDialogs.h"

#include "app/App.h"
#include "dialogs/SelectionDialogs.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace pelk {

namespace {

using RadioGroup = std::span<const int>;

struct TemplateDialog {
    std::string_view templateName;
    std::span<const RadioGroup> radioGroups;
    void (*load)(App& app, WindowHandle dialog);
    void (*store)(App& app, WindowHandle dialog);
};

constexpr std::uint8_t lowByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

constexpr std::uint8_t korgChannelByte(std::int32_t channel) {
    return static_cast<std::uint8_t>(0x30 | lowByte(channel));
}

void select(App& app, WindowHandle dialog, RadioGroup group, int chosen) {
    for (int id : group) app.windows.checkDlgButton(dialog, id, id == chosen);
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
    select(app, dialog, kProphecyBank, (voice[5] & 0x01) != 0 ? kBankBButton : kBankAButton);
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
    select(app, dialog, kDp2Bank, (request[6] & kDp2Bank2Bit) != 0 ? kDp2Bank2Button : kDp2Bank1Button);
    const int unit = request[6] & 0x03;
    select(app, dialog, kDp2Unit,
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

constexpr TemplateDialog kProphecyVoice{"IDD_PROPSINGLEVOC_DIALOG", kProphecyGroups, loadProphecyVoice,
                                        storeProphecyVoice};
constexpr TemplateDialog kArpeggio{"IDD_ARPPATTERN_DIALOG", {}, loadArpeggio, storeArpeggio};
constexpr TemplateDialog kDp2Single{"IDD_DP2SINGLE_DIALOG", kDp2Groups, loadDp2Single, storeDp2Single};
constexpr TemplateDialog kDp2PresetBank{"IDD_DP2PBANK_DIALOG", kDp2Groups, loadDp2Bank, storeDp2Bank};

std::intptr_t runTemplateDialog(App& app, WindowHandle owner, const TemplateDialog& dialog) {
    auto procedure = [&app, &dialog](WindowHandle window, unsigned message, WParam wParam,
                                     LParam) -> std::intptr_t {
        if (message == WM_INITDIALOG) {
            dialog.load(app, window);
            return 1;
        }
        if (message != WM_COMMAND) return 0;
        const int id = static_cast<int>(loWord(wParam));
        if (id == IDOK) {
            dialog.store(app, window);
            app.windows.endDialog(window, 1);
            return 1;
        }
        if (id == IDCANCEL) {
            app.windows.endDialog(window, 0);
            return 1;
        }
        if (hiWord(wParam) != BN_CLICKED) return 0;
        for (RadioGroup group : dialog.radioGroups) {
            if (std::find(group.begin(), group.end(), id) == group.end()) continue;
            select(app, window, group, id);
            return 1;
        }
        return 0;
    };
    return showDialog(app, dialog.templateName, owner, procedure);
}

}  // namespace

std::intptr_t showProphecyVoiceDialog(App& app, WindowHandle owner) {
    return runTemplateDialog(app, owner, kProphecyVoice);
}

std::intptr_t showArpeggioPatternDialog(App& app, WindowHandle owner) {
    return runTemplateDialog(app, owner, kArpeggio);
}

std::intptr_t showDp2SinglePresetDialog(App& app, WindowHandle owner) {
    return runTemplateDialog(app, owner, kDp2Single);
}

std::intptr_t showDp2PresetBankDialog(App& app, WindowHandle owner) {
    return runTemplateDialog(app, owner, kDp2PresetBank);
}

}  // namespace pelk
