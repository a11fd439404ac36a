#pragma once
// The range a dialog's number field takes, as its label writes it: "Voice (0 - 63)" takes 0 to
// 63. Read from the templates, so that every shell and the command line refuse the same values.

#include <optional>
#include <string_view>

#include "resources/Resources.h"

namespace pelk::resources {

struct FieldRange {
    int lowest = 0;
    int highest = 0;
    bool holds(long long value) const { return value >= lowest && value <= highest; }
};

// The label beside a field: the label on the same line; empty when there is none.
std::string_view fieldLabel(const DialogTemplate& dialog, const DialogControl& field);
// The range in a label: its last two numbers joined by a dash, with or without spaces and
// brackets ("(1 - 16)", "0 - 127)", "(1 -16)", "(1- 16)"); nothing when it writes none.
std::optional<FieldRange> rangeInLabel(std::string_view label);
// The range of the dialog's field with this id, from its label; nothing when the dialog has no
// such field or its label writes no range.
std::optional<FieldRange> fieldRange(const DialogTemplate& dialog, int fieldId);

}  // namespace pelk::resources
