#pragma once
// What a user does in a dialog, step by step, with checks on what the dialog shows between steps;
// and request bytes written as the hexadecimal text they are documented in.

#include "support/ScriptedWindows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace pelk::test {

// "F0 42 30 F7" as bytes.
inline std::vector<std::uint8_t> hex(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::uint8_t> bytes;
    for (unsigned value = 0; in >> std::hex >> value;) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

struct DialogStep {
    enum class Kind {
        Type,
        Click,
        ExpectText,
        ExpectChecked,
        ExpectUnchecked,
        ExpectEnabled,
        ExpectDisabled
    };
    Kind kind = Kind::Type;
    int id = 0;
    std::string text;
};

inline DialogStep type(int id, std::string text) { return {DialogStep::Kind::Type, id, std::move(text)}; }
inline DialogStep click(int id) { return {DialogStep::Kind::Click, id, {}}; }
inline DialogStep shows(int id, std::string text) {
    return {DialogStep::Kind::ExpectText, id, std::move(text)};
}
inline DialogStep checked(int id) { return {DialogStep::Kind::ExpectChecked, id, {}}; }
inline DialogStep unchecked(int id) { return {DialogStep::Kind::ExpectUnchecked, id, {}}; }
inline DialogStep enabled(int id) { return {DialogStep::Kind::ExpectEnabled, id, {}}; }
inline DialogStep disabled(int id) { return {DialogStep::Kind::ExpectDisabled, id, {}}; }

// Runs the steps in the open dialog; the caller decides how it ends.
inline void runSteps(sim::DialogSession& dialog, const std::vector<DialogStep>& steps) {
    for (const DialogStep& step : steps) {
        SCOPED_TRACE(testing::Message() << dialog.name() << " control " << step.id);
        switch (step.kind) {
        case DialogStep::Kind::Type: dialog.type(step.id, step.text); break;
        case DialogStep::Kind::Click: dialog.click(step.id); break;
        case DialogStep::Kind::ExpectText: EXPECT_EQ(dialog.text(step.id), step.text); break;
        case DialogStep::Kind::ExpectChecked: EXPECT_TRUE(dialog.checked(step.id)); break;
        case DialogStep::Kind::ExpectUnchecked: EXPECT_FALSE(dialog.checked(step.id)); break;
        case DialogStep::Kind::ExpectEnabled: EXPECT_TRUE(dialog.enabled(step.id)); break;
        case DialogStep::Kind::ExpectDisabled: EXPECT_FALSE(dialog.enabled(step.id)); break;
        }
    }
}

// Scripts the next dialog: the steps, then OK.
inline void answerDialog(sim::ScriptedWindows& windows, std::vector<DialogStep> steps) {
    windows.scriptDialog([steps = std::move(steps)](sim::DialogSession& dialog) {
        runSteps(dialog, steps);
        dialog.ok();
    });
}

// Scripts the next dialog: the steps, then Cancel.
inline void cancelDialog(sim::ScriptedWindows& windows, std::vector<DialogStep> steps = {}) {
    windows.scriptDialog([steps = std::move(steps)](sim::DialogSession& dialog) {
        runSteps(dialog, steps);
        dialog.cancel();
    });
}

}  // namespace pelk::test
