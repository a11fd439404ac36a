#include "requests/TemplateDialogs.h"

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
    void (*load)(const Requests& requests, WindowHandle dialog);
    void (*store)(const Requests& requests, WindowHandle dialog);
};

constexpr std::uint8_t lowByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

constexpr std::uint8_t korgChannelByte(std::int32_t channel) {
    return static_cast<std::uint8_t>(0x30 | lowByte(channel));
}

void select(const Requests& requests, WindowHandle dialog, RadioGroup group, int chosen) {
    for (int id : group) requests.ports.windows.checkDlgButton(dialog, id, id == chosen);
}

// Reads field 1017 into selectedChannel and returns the channel (0-based).
std::int32_t takeChannel(const Requests& requests, WindowHandle dialog) {
    requests.selection.channel = wrappingAdd(getDlgItemInt(requests.ports.windows, dialog, kChannelField), -1);
    return requests.selection.channel;
}

constexpr std::array kProphecyBank{kBankAButton, kBankBButton};
constexpr std::array kProphecyGroups{RadioGroup{kProphecyBank}};

void loadProphecyVoice(const Requests& requests, WindowHandle dialog) {
    const RequestTemplate& voice = requests.state.templates[TemplateId::prophecyVoiceRequest];
    setDlgItemInt(requests.ports.windows, dialog, kNumberField, voice[6]);
    setDlgItemInt(requests.ports.windows, dialog, kChannelField, (voice[2] & 0x0F) + 1);
    select(requests, dialog, kProphecyBank, (voice[5] & 0x01) != 0 ? kBankBButton : kBankAButton);
    if (requests.state.prophecyBankMode != 0) requests.ports.windows.enableDlgItem(dialog, kNumberField, false);
}

void storeProphecyVoice(const Requests& requests, WindowHandle dialog) {
    RequestTemplate& voice = requests.state.templates[TemplateId::prophecyVoiceRequest];
    if (requests.state.prophecyBankMode == 0)
        voice[6] = lowByte(getDlgItemInt(requests.ports.windows, dialog, kNumberField));
    voice[2] = korgChannelByte(takeChannel(requests, dialog));
    if (requests.ports.windows.isDlgButtonChecked(dialog, kBankAButton)) {
        voice[5] &= static_cast<std::uint8_t>(~0x01);
    } else {
        voice[5] |= 0x01;
    }
}

void loadArpeggio(const Requests& requests, WindowHandle dialog) {
    const RequestTemplate& arpeggio = requests.state.templates[TemplateId::prophecyArpeggioRequest];
    setDlgItemInt(requests.ports.windows, dialog, kNumberField, arpeggio[5] & 0x0F);
    setDlgItemInt(requests.ports.windows, dialog, kChannelField, (arpeggio[2] & 0x0F) + 1);
    requests.ports.windows.checkDlgButton(dialog, kAllPatternsBox, (arpeggio[5] & 0x10) != 0);
}

void storeArpeggio(const Requests& requests, WindowHandle dialog) {
    RequestTemplate& arpeggio = requests.state.templates[TemplateId::prophecyArpeggioRequest];
    arpeggio[5] = static_cast<std::uint8_t>(getDlgItemInt(requests.ports.windows, dialog, kNumberField) & 0x0F);
    arpeggio[2] = korgChannelByte(takeChannel(requests, dialog));
    if (requests.ports.windows.isDlgButtonChecked(dialog, kAllPatternsBox)) arpeggio[5] |= 0x10;
}

constexpr std::array kDp2Bank{kDp2Bank1Button, kDp2Bank2Button};
constexpr std::array kDp2Unit{kDp2OneUnitButton, kDp2TwoUnitButton, kDp2ConfigButton};
constexpr std::array kDp2Groups{RadioGroup{kDp2Bank}, RadioGroup{kDp2Unit}};

constexpr std::uint8_t kDp2Bank2Bit = 0x40;

// Bytes 4 and 6, which both DP/2 dialogs edit alike.
void loadDp2DeviceBankUnit(const Requests& requests, WindowHandle dialog, const RequestTemplate& request) {
    setDlgItemInt(requests.ports.windows, dialog, kChannelField, request[4] + 1);
    select(requests, dialog, kDp2Bank, (request[6] & kDp2Bank2Bit) != 0 ? kDp2Bank2Button : kDp2Bank1Button);
    const int unit = request[6] & 0x03;
    select(requests, dialog, kDp2Unit,
           unit == 0   ? kDp2OneUnitButton
           : unit == 1 ? kDp2TwoUnitButton
                       : kDp2ConfigButton);
}

void storeDp2DeviceBankUnit(const Requests& requests, WindowHandle dialog, RequestTemplate& request) {
    request[4] = lowByte(takeChannel(requests, dialog));
    std::uint8_t unit = 2;
    if (requests.ports.windows.isDlgButtonChecked(dialog, kDp2OneUnitButton))
        unit = 0;
    else if (requests.ports.windows.isDlgButtonChecked(dialog, kDp2TwoUnitButton))
        unit = 1;
    if (requests.ports.windows.isDlgButtonChecked(dialog, kDp2Bank2Button)) unit |= kDp2Bank2Bit;
    request[6] = unit;
}

void loadDp2Single(const Requests& requests, WindowHandle dialog) {
    const RequestTemplate& request = requests.state.templates[TemplateId::dp2SinglePresetRequest];
    setDlgItemInt(requests.ports.windows, dialog, kNumberField, request[7]);
    loadDp2DeviceBankUnit(requests, dialog, request);
}

void storeDp2Single(const Requests& requests, WindowHandle dialog) {
    RequestTemplate& request = requests.state.templates[TemplateId::dp2SinglePresetRequest];
    storeDp2DeviceBankUnit(requests, dialog, request);
    request[7] = lowByte(getDlgItemInt(requests.ports.windows, dialog, kNumberField));
}

void loadDp2Bank(const Requests& requests, WindowHandle dialog) {
    loadDp2DeviceBankUnit(requests, dialog, requests.state.templates[TemplateId::dp2PresetBankRequest]);
}

void storeDp2Bank(const Requests& requests, WindowHandle dialog) {
    storeDp2DeviceBankUnit(requests, dialog, requests.state.templates[TemplateId::dp2PresetBankRequest]);
}

constexpr TemplateDialog kProphecyVoice{"IDD_PROPSINGLEVOC_DIALOG", kProphecyGroups, loadProphecyVoice,
                                        storeProphecyVoice};
constexpr TemplateDialog kArpeggio{"IDD_ARPPATTERN_DIALOG", {}, loadArpeggio, storeArpeggio};
constexpr TemplateDialog kDp2Single{"IDD_DP2SINGLE_DIALOG", kDp2Groups, loadDp2Single, storeDp2Single};
constexpr TemplateDialog kDp2PresetBank{"IDD_DP2PBANK_DIALOG", kDp2Groups, loadDp2Bank, storeDp2Bank};

std::intptr_t runTemplateDialog(const Requests& requests, WindowHandle owner, const TemplateDialog& dialog) {
    auto procedure = [&requests, &dialog](WindowHandle window, unsigned message, WParam wParam,
                                     LParam) -> std::intptr_t {
        if (message == WM_INITDIALOG) {
            dialog.load(requests, window);
            return 1;
        }
        if (message != WM_COMMAND) return 0;
        const int id = static_cast<int>(loWord(wParam));
        if (id == IDOK) {
            dialog.store(requests, window);
            requests.ports.windows.endDialog(window, 1);
            return 1;
        }
        if (id == IDCANCEL) {
            requests.ports.windows.endDialog(window, 0);
            return 1;
        }
        if (hiWord(wParam) != BN_CLICKED) return 0;
        for (RadioGroup group : dialog.radioGroups) {
            if (std::find(group.begin(), group.end(), id) == group.end()) continue;
            select(requests, window, group, id);
            return 1;
        }
        return 0;
    };
    return showDialog(requests.ports.windows, dialog.templateName, owner, procedure);
}

}  // namespace

std::intptr_t showProphecyVoiceDialog(const Requests& requests, WindowHandle owner) {
    return runTemplateDialog(requests, owner, kProphecyVoice);
}

std::intptr_t showArpeggioPatternDialog(const Requests& requests, WindowHandle owner) {
    return runTemplateDialog(requests, owner, kArpeggio);
}

std::intptr_t showDp2SinglePresetDialog(const Requests& requests, WindowHandle owner) {
    return runTemplateDialog(requests, owner, kDp2Single);
}

std::intptr_t showDp2PresetBankDialog(const Requests& requests, WindowHandle owner) {
    return runTemplateDialog(requests, owner, kDp2PresetBank);
}

}  // namespace pelk
