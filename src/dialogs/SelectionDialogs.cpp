#include "dialogs/SelectionDialogs.h"

#include <limits>
#include <string>
#include <utility>

namespace pelk {

namespace {

// How one selection dialog shows and takes the two values. A field id of 0 means the dialog has
// no such field.
struct SelectionDialog {
    std::string_view templateName;
    int numberField = 0;
    std::int32_t numberOffset = 0;  // shown = selectedNumber + offset; stored = value - offset
    int channelField = 0;
};

constexpr SelectionDialog kSystemChannel{"IDD_SYSCH_DIALOG", 0, 0, kChannelField};
constexpr SelectionDialog kSinglePreset{"IDD_VOICE127_DIALOG", kNumberField, 0, kChannelField};
constexpr SelectionDialog kFb01VoiceBank{"IDD_FB01VOICEBANK_DIALOG", kNumberField, 1, kChannelField};
constexpr SelectionDialog kFb01Config{"IDD_FB01CONFIG_DIALOG", kNumberField, 0, kChannelField};
constexpr SelectionDialog kMatrix6Preset{"IDD_MATRIX6VOICE_DIALOG", kNumberField, 0, 0};
constexpr SelectionDialog kMatrix6Split{"IDD_MATRIX6SPLIT_DIALOG", kNumberField, 0, 0};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::intptr_t runSelectionDialog(WindowSystem& windows, Selection& selection, WindowHandle owner,
                                 const SelectionDialog& dialog) {
    auto procedure = [&windows, &selection, dialog](WindowHandle window, unsigned message, WParam wParam,
                                                    LParam) -> std::intptr_t {
        if (message == WM_INITDIALOG) {
            if (dialog.numberField != 0) {
                setDlgItemInt(windows, window, dialog.numberField,
                              wrappingAdd(selection.number, dialog.numberOffset));
            }
            if (dialog.channelField != 0) {
                setDlgItemInt(windows, window, dialog.channelField, wrappingAdd(selection.channel, 1));
            }
            return 1;
        }
        if (message != WM_COMMAND) return 0;
        switch (loWord(wParam)) {
        case IDOK:
            if (dialog.numberField != 0) {
                selection.number =
                    wrappingAdd(getDlgItemInt(windows, window, dialog.numberField), -dialog.numberOffset);
            }
            if (dialog.channelField != 0) {
                selection.channel = wrappingAdd(getDlgItemInt(windows, window, dialog.channelField), -1);
            }
            windows.endDialog(window, 1);
            return 1;
        case IDCANCEL: windows.endDialog(window, 0); return 1;
        default: return 0;
        }
    };
    return showDialog(windows, dialog.templateName, owner, procedure);
}

}  // namespace

std::int32_t wrappingAdd(std::int32_t value, std::int32_t addend) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(addend));
}

std::intptr_t showDialog(WindowSystem& windows, std::string_view templateName, WindowHandle owner,
                         DialogProcedure procedure) {
    const std::intptr_t result = windows.dialogBox(templateName, owner, std::move(procedure));
    if (result != -1) return result;
    windows.messageBox(0, "Unable to display dialog", "System Error",
                       MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    return 0;
}

std::int32_t readDialogInteger(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size() || !isDigit(text[at])) return 0;
    // The magnitude of the most negative value is one more than the largest positive one.
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    std::int64_t magnitude = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > limit) return 0;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t getDlgItemInt(WindowSystem& windows, WindowHandle dialog, int id) {
    return readDialogInteger(windows.getDlgItemText(dialog, id));
}

void setDlgItemInt(WindowSystem& windows, WindowHandle dialog, int id, std::int32_t value) {
    windows.setDlgItemText(dialog, id, std::to_string(value));
}

std::intptr_t showSystemChannelDialog(WindowSystem& windows, Selection& selection, WindowHandle owner) {
    return runSelectionDialog(windows, selection, owner, kSystemChannel);
}

std::intptr_t showSinglePresetDialog(WindowSystem& windows, Selection& selection, WindowHandle owner) {
    return runSelectionDialog(windows, selection, owner, kSinglePreset);
}

std::intptr_t showFb01VoiceBankDialog(WindowSystem& windows, Selection& selection, WindowHandle owner) {
    return runSelectionDialog(windows, selection, owner, kFb01VoiceBank);
}

std::intptr_t showFb01ConfigDialog(WindowSystem& windows, Selection& selection, WindowHandle owner) {
    return runSelectionDialog(windows, selection, owner, kFb01Config);
}

std::intptr_t showMatrix6PresetDialog(WindowSystem& windows, Selection& selection, WindowHandle owner) {
    return runSelectionDialog(windows, selection, owner, kMatrix6Preset);
}

std::intptr_t showMatrix6SplitDialog(WindowSystem& windows, Selection& selection, WindowHandle owner) {
    return runSelectionDialog(windows, selection, owner, kMatrix6Split);
}

std::intptr_t showS3NumberDialog(WindowSystem& windows, Selection& selection, WindowHandle owner,
                                 std::string_view templateName) {
    const SelectionDialog dialog{templateName, kS3NumberField, 0, kChannelField};
    return runSelectionDialog(windows, selection, owner, dialog);
}

}  // namespace pelk
