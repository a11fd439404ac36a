/*
 * Shows modal dialogs from their descriptions and turns the text typed into them into checked
 * integers. runDialog builds one message procedure from a description and hands it to showDialog,
 * which blocks until that procedure ends the dialog. Values go from the selection into the fields
 * at WM_INITDIALOG and come back only on an accepted OK. Two readers serve that way back:
 * readWholeNumber decides strictly whether the text is acceptable, then the lenient
 * readDialogInteger supplies the value that is stored.
 */
#include "dialogs/SelectionDialogs.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace pelk {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int32_t wrappingAdd(std::int32_t value, std::int32_t addend) {
    // The sum is made unsigned because signed overflow is undefined in C++; 2147483647 + 1 gives
    // -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(addend));
}

std::intptr_t showDialog(WindowSystem& windows, std::string_view templateName, WindowHandle owner,
                         DialogProcedure procedure) {
    const std::intptr_t result = windows.dialogBox(templateName, owner, std::move(procedure));
    // -1 is reserved for a dialog that could not be made, so no procedure may end its dialog with
    // that result.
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
    // A sign must be followed directly by a digit: "-" and "- 5" both give 0.
    if (at == text.size() || !isDigit(text[at])) return 0;
    // The magnitude of the most negative value is one more than the largest positive one.
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    std::int64_t magnitude = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        magnitude = magnitude * 10 + (text[at] - '0');
        // Checking after each digit keeps the 64-bit magnitude from overflowing, however long the
        // text is. "2147483648" gives 0, while "-2147483648" is accepted.
        if (magnitude > limit) return 0;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<std::int32_t> readWholeNumber(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (at == text.size()) return std::nullopt;
    // One stray character refuses the whole text, so "12a" is nothing here although
    // readDialogInteger reads it as 12.
    for (std::size_t i = at; i < text.size(); ++i) {
        if (!isDigit(text[i])) return std::nullopt;
    }
    // readDialogInteger gives 0 for what does not fit; a real 0 has only zeros in it.
    const std::int32_t value = readDialogInteger(text);
    // "-00" passes as a real 0; "99999999999" also reads as 0, but its nines show that it did not
    // fit.
    if (value == 0 && text.find_first_not_of("+-0") != std::string_view::npos) return std::nullopt;
    return value;
}

std::string fieldRangeText(const FieldRange& range) {
    return "\"" + std::string(range.label) + "\" takes a whole number from " + std::to_string(range.low) + " to " +
           std::to_string(range.high) + ".";
}

std::int32_t getDlgItemInt(WindowSystem& windows, WindowHandle dialog, int id) {
    return readDialogInteger(windows.getDlgItemText(dialog, id));
}

void setDlgItemInt(WindowSystem& windows, WindowHandle dialog, int id, std::int32_t value) {
    windows.setDlgItemText(dialog, id, std::to_string(value));
}

void selectRadio(WindowSystem& windows, WindowHandle dialog, RadioGroup group, int chosen) {
    // A chosen id outside the group leaves all its buttons cleared.
    for (int id : group) windows.checkDlgButton(dialog, id, id == chosen);
}

std::intptr_t runDialog(const DialogRun& run, WindowHandle owner, const DialogDescription& dialog) {
    WindowSystem& windows = run.windows;
    Selection& selection = run.selection;
    // Capturing by reference works because the dialog is modal: run and dialog outlive each call
    // of the procedure.
    auto procedure = [&run, &windows, &selection, &dialog](WindowHandle window, unsigned message, WParam wParam,
                                                           LParam) -> std::intptr_t {
        if (message == WM_INITDIALOG) {
            if (dialog.numberField != 0) {
                setDlgItemInt(windows, window, dialog.numberField,
                              wrappingAdd(selection.number, dialog.numberOffset));
            }
            if (dialog.channelField != 0) {
                setDlgItemInt(windows, window, dialog.channelField, wrappingAdd(selection.channel, 1));
            }
            // The hook runs after the fields are filled, so it can replace what they show.
            if (dialog.load != nullptr) dialog.load(run, window);
            if (!run.title.empty()) windows.setWindowText(window, run.title);
            return 1;
        }
        if (message != WM_COMMAND) return 0;
        const int id = static_cast<int>(loWord(wParam));
        if (id == IDOK) {
            // All ranges are checked before anything is stored, so a refused OK leaves the
            // selection as it was.
            const std::optional<FieldRange> refused = fieldOutOfRange(
                dialog.ranges, [&windows, window](int field) { return windows.getDlgItemText(window, field); });
            if (refused) {
                windows.messageBox(window, fieldRangeText(*refused), run.title.empty() ? "Out of Range" : run.title,
                                   MB_OK | MB_ICONWARNING);
                return 1;
            }
            if (dialog.numberField != 0) {
                // Undoes the shift made at WM_INITDIALOG: with an offset of 1, a stored 0 is shown
                // as 1 and a typed 7 is stored as 6.
                selection.number =
                    wrappingAdd(getDlgItemInt(windows, window, dialog.numberField), -dialog.numberOffset);
            }
            if (dialog.channelField != 0) {
                selection.channel = wrappingAdd(getDlgItemInt(windows, window, dialog.channelField), -1);
            }
            // The hook sees the updated selection, and it must run before endDialog while the
            // controls can still be read.
            if (dialog.store != nullptr) dialog.store(run, window);
            windows.endDialog(window, 1);
            return 1;
        }
        if (id == IDCANCEL) {
            windows.endDialog(window, 0);
            return 1;
        }
        // Other notifications, such as those of edit fields, stop here; OK and Cancel were handled
        // above whatever their notification code.
        if (hiWord(wParam) != BN_CLICKED) return 0;
        for (RadioGroup group : dialog.radioGroups) {
            if (std::find(group.begin(), group.end(), id) == group.end()) continue;
            selectRadio(windows, window, group, id);
            return 1;
        }
        return 0;
    };
    return showDialog(windows, dialog.templateName, owner, procedure);
}

}  // namespace pelk
