#pragma once
// The answers a batch run gives the core's dialogs, as data: which control of a dialog gets
// which value, typed or clicked through the dialog procedure before OK.

#include <optional>
#include <string>
#include <vector>

#include "platform/model/ShellHooks.h"

namespace pelk::batch {

enum class Dp2Unit { OneUnit, TwoUnit, Config };

struct DialogAnswers {
    std::optional<int> channel;        // channel or device ID as the user counts it, 1-16
    std::optional<int> number;         // the number field as the dialog shows it
    std::optional<char> prophecyBank;  // 'A' or 'B'
    std::optional<int> dp2Bank;        // 1 or 2
    std::optional<Dp2Unit> unit;
    std::optional<bool> allPatterns;
};

// One step of an answer: type text into a field, or click a button.
struct AnswerStep {
    enum class Kind { Type, Click } kind = Kind::Type;
    int control = 0;
    std::string text;
};

// The steps the answers give for a dialog with these controls; a control the dialog lacks is
// skipped. A check box is clicked only when its state must change (as session shows it).
std::vector<AnswerStep> answerSteps(const resources::DialogTemplate& dialog, const DialogAnswers& answers,
                                    const model::DialogSession* session);
// Carries the steps out through the dialog procedure, then clicks OK. When an answer is meant for
// a control the dialog has disabled, the dialog is cancelled instead (nothing goes out on a value
// the user did not choose) and the control's id is returned.
std::optional<int> answerDialog(model::DialogSession& session, const DialogAnswers& answers);

}  // namespace pelk::batch
