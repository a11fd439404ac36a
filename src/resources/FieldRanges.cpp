/*
 * Works out the range of a number field from the text of the label beside it. fieldRange finds the
 * edit by id, fieldLabel finds its label by position, and rangeInLabel reads the numbers from the
 * end of the text backwards.
 */
#include "resources/FieldRanges.h"

#include <cstdlib>

namespace pelk::resources {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number that ends just before end, and where it starts; nothing when no digit is there.
std::optional<int> numberBefore(std::string_view text, std::size_t end, std::size_t& start) {
    start = end;
    while (start > 0 && isDigit(text[start - 1])) --start;
    // At most six digits are accepted, which keeps the sum below well within an int.
    if (start == end || end - start > 6) return std::nullopt;
    int value = 0;
    for (std::size_t at = start; at < end; ++at) value = value * 10 + (text[at] - '0');
    return value;
}

}  // namespace

std::string_view fieldLabel(const DialogTemplate& dialog, const DialogControl& field) {
    for (const DialogControl& control : dialog.controls) {
        if (control.kind != ControlKind::Label) continue;
        // Accepts a label whose top is 0 to 4 units below the field's top; the first such label in
        // control order wins.
        if (std::abs(control.rect.y - field.rect.y - 2) <= 2) return control.text;
    }
    return {};
}

// In "Voice (0 - 63)" the bracket is skipped, 63 is read, then the spaces and the dash are passed
// and 0 is read. A label without a dash, or with its numbers in falling order, gives nothing.
std::optional<FieldRange> rangeInLabel(std::string_view label) {
    std::size_t end = label.size();
    while (end > 0 && !isDigit(label[end - 1])) --end;
    std::size_t start = 0;
    const std::optional<int> highest = numberBefore(label, end, start);
    if (!highest) return std::nullopt;
    std::size_t at = start;
    while (at > 0 && label[at - 1] == ' ') --at;
    if (at == 0 || label[at - 1] != '-') return std::nullopt;
    --at;
    while (at > 0 && label[at - 1] == ' ') --at;
    const std::optional<int> lowest = numberBefore(label, at, start);
    if (!lowest || *lowest > *highest) return std::nullopt;
    return FieldRange{*lowest, *highest};
}

std::optional<FieldRange> fieldRange(const DialogTemplate& dialog, int fieldId) {
    for (const DialogControl& control : dialog.controls) {
        if (control.id != fieldId || control.kind != ControlKind::Edit) continue;
        return rangeInLabel(fieldLabel(dialog, control));
    }
    return std::nullopt;
}

}  // namespace pelk::resources
