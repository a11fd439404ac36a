/*
 * Turns optional answers into an ordered list of typed and clicked steps, then carries that list
 * out on a dialog session. answerSteps builds the list from the dialog's template and reads the
 * session just for the state of one check box. answerDialog takes the list through two passes,
 * first testing that each control is enabled and then acting, so a dialog it cancels has had no
 * step made on it.
 */
#include "platform/batch/DialogAnswers.h"

#include <algorithm>

namespace pelk::batch {

namespace {

// The controls a batch run can answer, by their ids in the templates.
constexpr int kChannel = 1017;
constexpr int kNumber = 1018;
constexpr int kS3Number = 1048;
constexpr int kProphecyBankA = 1019;
constexpr int kProphecyBankB = 1020;
constexpr int kAllPatterns = 1031;
constexpr int kDp2Bank1 = 1034;
constexpr int kDp2Bank2 = 1035;
constexpr int kDp2OneUnit = 1038;
constexpr int kDp2TwoUnit = 1039;
constexpr int kDp2Config = 1040;

bool hasControl(const resources::DialogTemplate& dialog, int id) {
    return std::any_of(dialog.controls.begin(), dialog.controls.end(),
                       [id](const resources::DialogControl& control) { return control.id == id; });
}

int unitButton(Dp2Unit unit) {
    switch (unit) {
    case Dp2Unit::OneUnit: return kDp2OneUnit;
    case Dp2Unit::TwoUnit: return kDp2TwoUnit;
    case Dp2Unit::Config: return kDp2Config;
    }
    return kDp2OneUnit;
}

}  // namespace

std::vector<AnswerStep> answerSteps(const resources::DialogTemplate& dialog, const DialogAnswers& answers,
                                    const model::DialogSession* session) {
    std::vector<AnswerStep> steps;
    const auto type = [&](int id, int value) {
        if (hasControl(dialog, id)) steps.push_back({AnswerStep::Kind::Type, id, std::to_string(value)});
    };
    const auto click = [&](int id) {
        if (hasControl(dialog, id)) steps.push_back({AnswerStep::Kind::Click, id, {}});
    };
    // A letter other than 'B' selects bank A; the DP2 bank below likewise takes a number other
    // than 2 as bank 1.
    if (answers.prophecyBank) click(*answers.prophecyBank == 'B' ? kProphecyBankB : kProphecyBankA);
    if (answers.dp2Bank) click(*answers.dp2Bank == 2 ? kDp2Bank2 : kDp2Bank1);
    if (answers.unit) click(unitButton(*answers.unit));
    if (answers.number) {
        // One answer serves both number fields: hasControl drops the step for the field this
        // dialog lacks.
        type(kNumber, *answers.number);
        type(kS3Number, *answers.number);
    }
    if (answers.channel) type(kChannel, *answers.channel);
    if (answers.allPatterns && hasControl(dialog, kAllPatterns)) {
        // Without a session the box counts as unchecked, so an answer of true gives a click and
        // false gives none.
        const bool checked = session != nullptr && session->checked(kAllPatterns);
        if (checked != *answers.allPatterns) click(kAllPatterns);
    }
    return steps;
}

std::optional<int> answerDialog(model::DialogSession& session, const DialogAnswers& answers) {
    const std::vector<AnswerStep> steps = answerSteps(session.dialogTemplate(), answers, &session);
    // This pass must finish before the first type or click, because a later disabled control would
    // otherwise cancel a dialog already partly filled in.
    for (const AnswerStep& step : steps) {
        if (session.enabled(step.control)) continue;
        session.cancel();
        return step.control;
    }
    for (const AnswerStep& step : steps) {
        if (step.kind == AnswerStep::Kind::Type) {
            session.type(step.control, step.text);
            continue;
        }
        session.click(step.control);
    }
    session.ok();
    return std::nullopt;
}

}  // namespace pelk::batch
