/*
 * Copies values between the bytes of four request templates and the controls of the dialogs that
 * edit them. Each DialogDescription pairs a load hook, which fills the controls from a template,
 * with a store hook, which writes them back into it, so the last stored values are what the dialog
 * shows next. The hooks take a plain DialogRun but need the RequestState behind it, so these
 * descriptions must be run through runRequestDialog. templateDialogChoice reads the same bytes to
 * name what was chosen, and so depends on the bit layout the store hooks write.
 */
#include "requests/TemplateDialogs.h"

#include "dialogs/SelectionDialogs.h"

#include <array>

namespace pelk {

namespace {

// Wraps rather than clamps: 256 becomes 0 and -1 becomes 0xFF, so a limit on the value has to come
// from the dialog's ranges.
constexpr std::uint8_t lowByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Channel 4 gives 0x34. The channel is merged in without a mask, so it must be 0 to 15 for the
// upper half of the byte to stay 3.
constexpr std::uint8_t korgChannelByte(std::int32_t channel) {
    return static_cast<std::uint8_t>(0x30 | lowByte(channel));
}

// Reads field 1017 into selectedChannel and returns the channel (0-based).
std::int32_t takeChannel(const DialogRun& run, WindowHandle dialog) {
    // The field counts from 1 and the selection from 0, so 16 on screen is kept as 15.
    run.selection.channel = wrappingAdd(getDlgItemInt(run.windows, dialog, kChannelField), -1);
    return run.selection.channel;
}

constexpr std::array kProphecyBank{kBankAButton, kBankBButton};
constexpr std::array kProphecyGroups{RadioGroup{kProphecyBank}};

// The channel sits in the low half of byte 2, counted from 0: 0x34 shows as 5. The upper half is
// masked off here and put back by korgChannelByte on storing.
void loadProphecyVoice(const DialogRun& run, WindowHandle dialog) {
    // The downcast holds only because runRequestDialog passes a RequestDialogRun; with a plain
    // DialogRun it would be undefined behaviour. The other hooks here rely on the same rule.
    RequestState& state = static_cast<const RequestDialogRun&>(run).state;
    const RequestTemplate& voice = state.templates[TemplateId::prophecyVoiceRequest];
    setDlgItemInt(run.windows, dialog, kNumberField, voice[6]);
    setDlgItemInt(run.windows, dialog, kChannelField, (voice[2] & 0x0F) + 1);
    selectRadio(run.windows, dialog, kProphecyBank, (voice[5] & 0x01) != 0 ? kBankBButton : kBankAButton);
    if (state.prophecyBankMode != 0) run.windows.enableDlgItem(dialog, kNumberField, false);
}

// The mirror of loadProphecyVoice, which must keep reading the same bytes and bits.
void storeProphecyVoice(const DialogRun& run, WindowHandle dialog) {
    RequestState& state = static_cast<const RequestDialogRun&>(run).state;
    RequestTemplate& voice = state.templates[TemplateId::prophecyVoiceRequest];
    // In bank mode the field is disabled and not read, so the voice number chosen earlier survives
    // a bank request.
    if (state.prophecyBankMode == 0) voice[6] = lowByte(getDlgItemInt(run.windows, dialog, kNumberField));
    voice[2] = korgChannelByte(takeChannel(run, dialog));
    // Only bit 0 carries the bank. It is cleared or set in place so that the other bits of byte 5
    // stay as the template had them.
    if (run.windows.isDlgButtonChecked(dialog, kBankAButton)) {
        voice[5] &= static_cast<std::uint8_t>(~0x01);
    } else {
        voice[5] |= 0x01;
    }
}

// Byte 5 holds two values: 0x17 shows pattern 7 with the All Patterns box checked.
void loadArpeggio(const DialogRun& run, WindowHandle dialog) {
    RequestState& state = static_cast<const RequestDialogRun&>(run).state;
    const RequestTemplate& arpeggio = state.templates[TemplateId::prophecyArpeggioRequest];
    setDlgItemInt(run.windows, dialog, kNumberField, arpeggio[5] & 0x0F);
    setDlgItemInt(run.windows, dialog, kChannelField, (arpeggio[2] & 0x0F) + 1);
    run.windows.checkDlgButton(dialog, kAllPatternsBox, (arpeggio[5] & 0x10) != 0);
}

void storeArpeggio(const DialogRun& run, WindowHandle dialog) {
    RequestState& state = static_cast<const RequestDialogRun&>(run).state;
    RequestTemplate& arpeggio = state.templates[TemplateId::prophecyArpeggioRequest];
    // This assignment replaces the whole byte, clearing the All Patterns bit too, so the box has
    // to be read after it. With pattern 7 and the box checked the result is 0x17, which keeps the
    // 7 for the next time the dialog is loaded.
    arpeggio[5] = static_cast<std::uint8_t>(getDlgItemInt(run.windows, dialog, kNumberField) & 0x0F);
    arpeggio[2] = korgChannelByte(takeChannel(run, dialog));
    if (run.windows.isDlgButtonChecked(dialog, kAllPatternsBox)) arpeggio[5] |= 0x10;
}

constexpr std::array kDp2Bank{kDp2Bank1Button, kDp2Bank2Button};
constexpr std::array kDp2Unit{kDp2OneUnitButton, kDp2TwoUnitButton, kDp2ConfigButton};
// Bank and unit are separate groups because their choices are independent, though both end up in
// byte 6.
constexpr std::array kDp2Groups{RadioGroup{kDp2Bank}, RadioGroup{kDp2Unit}};

constexpr std::uint8_t kDp2Bank2Bit = 0x40;

// Bytes 4 and 6, which both DP/2 dialogs edit alike.
void loadDp2DeviceBankUnit(const DialogRun& run, WindowHandle dialog, const RequestTemplate& request) {
    // The device ID takes the whole of byte 4, so there is no mask here as there is for the
    // Prophecy channel.
    setDlgItemInt(run.windows, dialog, kChannelField, request[4] + 1);
    selectRadio(run.windows, dialog, kDp2Bank, (request[6] & kDp2Bank2Bit) != 0 ? kDp2Bank2Button : kDp2Bank1Button);
    // The two low bits can also hold 3, which shows as Config like 2; storing it again then writes
    // 2.
    const int unit = request[6] & 0x03;
    selectRadio(run.windows, dialog, kDp2Unit,
           unit == 0   ? kDp2OneUnitButton
           : unit == 1 ? kDp2TwoUnitButton
                       : kDp2ConfigButton);
}

void storeDp2DeviceBankUnit(const DialogRun& run, WindowHandle dialog, RequestTemplate& request) {
    request[4] = lowByte(takeChannel(run, dialog));
    // Config is the fallback: 2 stays unless one of the other two unit buttons is checked.
    std::uint8_t unit = 2;
    if (run.windows.isDlgButtonChecked(dialog, kDp2OneUnitButton))
        unit = 0;
    else if (run.windows.isDlgButtonChecked(dialog, kDp2TwoUnitButton))
        unit = 1;
    if (run.windows.isDlgButtonChecked(dialog, kDp2Bank2Button)) unit |= kDp2Bank2Bit;
    // Byte 6 is built afresh, not edited in place, so bits other than 0, 1 and 6 end up zero. Two
    // units on bank 2 give 0x41.
    request[6] = unit;
}

void loadDp2Single(const DialogRun& run, WindowHandle dialog) {
    RequestState& state = static_cast<const RequestDialogRun&>(run).state;
    const RequestTemplate& request = state.templates[TemplateId::dp2SinglePresetRequest];
    setDlgItemInt(run.windows, dialog, kNumberField, request[7]);
    loadDp2DeviceBankUnit(run, dialog, request);
}

// The shared helper writes bytes 4 and 6, leaving just the preset in byte 7 to store here.
void storeDp2Single(const DialogRun& run, WindowHandle dialog) {
    RequestState& state = static_cast<const RequestDialogRun&>(run).state;
    RequestTemplate& request = state.templates[TemplateId::dp2SinglePresetRequest];
    storeDp2DeviceBankUnit(run, dialog, request);
    request[7] = lowByte(getDlgItemInt(run.windows, dialog, kNumberField));
}

void loadDp2Bank(const DialogRun& run, WindowHandle dialog) {
    RequestState& state = static_cast<const RequestDialogRun&>(run).state;
    loadDp2DeviceBankUnit(run, dialog, state.templates[TemplateId::dp2PresetBankRequest]);
}

void storeDp2Bank(const DialogRun& run, WindowHandle dialog) {
    RequestState& state = static_cast<const RequestDialogRun&>(run).state;
    storeDp2DeviceBankUnit(run, dialog, state.templates[TemplateId::dp2PresetBankRequest]);
}

}  // namespace

// The voice field, disabled in bank mode, shows the template's byte 6, which only a checked OK wrote.
constexpr DialogDescription kProphecyVoiceSelection{.templateName = resources::kProphecyVoiceDialog,
                                                    .radioGroups = kProphecyGroups,
                                                    .load = loadProphecyVoice,
                                                    .store = storeProphecyVoice,
                                                    .ranges = {FieldRange{kNumberField, "Voice", 0, 63}, kSystemChRange}};
// The extern declarations in the header give these constants external linkage, so each has one
// address in the whole program. templateDialogChoice compares those addresses.
constexpr DialogDescription kArpeggioPatternSelection{
    .templateName = resources::kArpeggioPatternDialog,
    .load = loadArpeggio,
    .store = storeArpeggio,
    .ranges = {FieldRange{kNumberField, "Which Pattern", 0, 9}, kSystemChRange}};
constexpr DialogDescription kDp2SinglePresetSelection{.templateName = resources::kDp2SinglePresetDialog,
                                                      .radioGroups = kDp2Groups,
                                                      .load = loadDp2Single,
                                                      .store = storeDp2Single,
                                                      .ranges = {FieldRange{kNumberField, "Preset", 0, 99}, kDeviceIdRange}};
constexpr DialogDescription kDp2PresetBankSelection{.templateName = resources::kDp2PresetBankDialog,
                                                    .radioGroups = kDp2Groups,
                                                    .load = loadDp2Bank,
                                                    .store = storeDp2Bank,
                                                    .ranges = {kDeviceIdRange}};

namespace {

// Pads to a fixed width, 7 becoming "007"; a longer number is left whole, not cut.
std::string threeDigits(int value) {
    std::string text = std::to_string(value);
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text;
}

}  // namespace

// Recognises a dialog by the address of its description, not its contents, so a copy of one of
// these descriptions would get an empty string.
std::string templateDialogChoice(const DialogDescription& dialog, const RequestState& state) {
    if (&dialog == &kProphecyVoiceSelection) {
        const RequestTemplate& voice = state.templates[TemplateId::prophecyVoiceRequest];
        const std::string bank = (voice[5] & 0x01) != 0 ? "B" : "A";
        return state.prophecyBankMode != 0 ? bank : "Bank " + bank + ' ' + threeDigits(voice[6]);
    }
    if (&dialog == &kArpeggioPatternSelection) {
        const RequestTemplate& arpeggio = state.templates[TemplateId::prophecyArpeggioRequest];
        // With bit 4 set no single pattern was chosen, so the number still held in the low bits is
        // not reported.
        return (arpeggio[5] & 0x10) != 0 ? std::string() : threeDigits(arpeggio[5] & 0x0F);
    }
    const bool single = &dialog == &kDp2SinglePresetSelection;
    // Turns away unknown dialogs before the choice below, which would otherwise treat each of them
    // as the preset bank.
    if (!single && &dialog != &kDp2PresetBankSelection) return {};
    const RequestTemplate& request =
        state.templates[single ? TemplateId::dp2SinglePresetRequest : TemplateId::dp2PresetBankRequest];
    const std::string bank = (request[6] & kDp2Bank2Bit) != 0 ? "2" : "1";
    return single ? "Bank " + bank + ' ' + threeDigits(request[7]) : bank;
}

std::intptr_t runRequestDialog(const Requests& requests, WindowHandle owner, const DialogDescription& dialog,
                               std::string_view title) {
    // The inner braces fill the DialogRun base, and the state follows. This object is a temporary
    // that ends when runDialog returns, so a hook must not keep a reference to it.
    return runDialog(RequestDialogRun{{requests.ports.windows, requests.selection, title}, requests.state}, owner,
                     dialog);
}

}  // namespace pelk
