#pragma once
// The answers a batch run gives the core's dialogs, as data: which control of a dialog gets
// which value, typed or clicked through the dialog procedure before OK.

#include "platform/sim/ScriptedWindows.h"

#include <optional>
#include <string>
#include <vector>

namespace pelk::batch {

enum class Dp2Unit { OneUnit, TwoUnit, Config };

struct DialogAnswers {
    std::optional<int> channel;      // channel or device ID as the user counts it, 1-16
    std::optional<int> number;       // the number field as the dialog shows it
    std::optional<char> prophecyBank;  // 'A' or 'B'
    std::optional<int> dp2Bank;      // 1 or 2
    std::optional<Dp2Unit> unit;
    std::optional<bool> allPatterns;
};

// One step of an answer: type text into a field, or click a button.
struct AnswerStep {
    enum class Kind { Type, Click } kind = Kind::Type;
    int control = 0;
    std::string text;
};

// The steps the answers give for a dialog with these controls, in template order; a control the
// dialog lacks is skipped. A check box is clicked only when its state must change.
std::vector<AnswerStep> answerSteps(const resources::DialogTemplate& dialog, const DialogAnswers& answers,
                                    const sim::DialogSession* session);
// Carries the steps out through the dialog procedure, then clicks OK.
void answerDialog(sim::DialogSession& session, const DialogAnswers& answers);

}  // namespace pelk::batch
