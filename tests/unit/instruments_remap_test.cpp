// The built-in remap rules against Remap On Send as the program does it: for headers made from
// each rule's recognisers, the dialog that comes up, what it shows, and the header that goes out
// after new values are entered are those the description's rule reads and writes.

#include <random>
#include <set>
#include <string>
#include <vector>

#include "instruments/Builtin.h"
#include "requests_test_support.h"
#include "transmit_fixture.h"

namespace pelk::transmit_test {
namespace {

using instruments::Field;
using instruments::FieldType;
using instruments::FieldValues;
using instruments::Instrument;
using instruments::RemapRule;
using instruments::Request;

// The pointers lead into the built-in instruments, which must outlive the run; the header is the
// run's own copy.
struct RemapRun {
    const Instrument* instrument;
    const RemapRule* rule;
    Bytes header;
};

// Headers of every recogniser whose kind has a rule, their free bits filled in several ways and
// long enough for the rule, which the rule is chosen for.
std::vector<RemapRun> remapRuns() {
    std::vector<RemapRun> runs;
    // The fixed seed gives the same headers on every run, so a failure can be repeated.
    std::mt19937 random(2026);
    const std::span<const Instrument> builtins = instruments::builtinInstruments();
    for (const Instrument& instrument : builtins) {
        for (const auto& recogniser : instrument.recognisers) {
            const RemapRule* rule = instrument.remapFor(recogniser.kind);
            if (rule == nullptr) continue;
            for (int variant = 0; variant < 6; ++variant) {
                Bytes header;
                for (std::size_t i = 0; i < recogniser.pattern.size(); ++i) {
                    // The bits the mask leaves open, without bit 7, so a filled byte stays a data
                    // byte: mask F0 frees 0F, and mask 00 frees 7F. Or-ing them in leaves the bits
                    // the recogniser tests as they are.
                    const auto free = static_cast<std::uint8_t>(~recogniser.pattern.mask[i] & 0x7F);
                    header.push_back(
                        static_cast<std::uint8_t>(recogniser.pattern.value[i] | (random() & free)));
                }
                // Korg's byte 2 is 3n.
                if (header[1] == 0x42) header[2] = static_cast<std::uint8_t>(0x30 | (header[2] & 0x0F));
                // Goes past the last byte the rule touches, so that no header is passed over for
                // being too short.
                while (header.size() < rule->extent() + 2)
                    header.push_back(static_cast<std::uint8_t>(random() & 0x7F));
                header.push_back(0xF7);
                // Random bits can make a header that another rule takes, or none. Such a header
                // would bring up a different dialog from the one expected, so it is left out.
                if (instruments::remapRule(builtins, header) != rule) continue;
                runs.push_back({&instrument, rule, header});
            }
        }
    }
    return runs;
}

// The clicks and entries that take the request's dialog from shown to wanted.
std::vector<test::DialogStep> entering(const Request& request, const FieldValues& shown,
                                       const FieldValues& wanted) {
    // Steps follow the order of the fields. A choice is made by clicking the button of the wanted
    // value, while a flag's click toggles it and is therefore given only when the value has to
    // change.
    std::vector<test::DialogStep> steps;
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const Field& field = request.fields[i];
        switch (field.type) {
        case FieldType::Choice:
            for (const auto& choice : field.choices) {
                if (choice.value == wanted[i]) steps.push_back(test::click(choice.control));
            }
            break;
        case FieldType::Flag:
            if (shown[i] != wanted[i]) steps.push_back(test::click(field.control));
            break;
        case FieldType::Channel:
        case FieldType::DeviceId:
        case FieldType::Number:
        case FieldType::Bank: steps.push_back(test::type(field.control, std::to_string(wanted[i]))); break;
        }
    }
    return steps;
}

// What the fields show: checks of every control.
std::vector<test::DialogStep> showing(const Request& request, const FieldValues& shown) {
    std::vector<test::DialogStep> steps;
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const Field& field = request.fields[i];
        switch (field.type) {
        case FieldType::Choice:
            // Each button of the choice is checked, not just the selected one, so a second button
            // left on would be noticed.
            for (const auto& choice : field.choices)
                steps.push_back(choice.value == shown[i] ? test::checked(choice.control)
                                                         : test::unchecked(choice.control));
            break;
        case FieldType::Flag:
            steps.push_back(shown[i] != 0 ? test::checked(field.control) : test::unchecked(field.control));
            break;
        case FieldType::Channel:
        case FieldType::DeviceId:
        case FieldType::Number:
        case FieldType::Bank: steps.push_back(test::shows(field.control, std::to_string(shown[i]))); break;
        }
    }
    return steps;
}

// Values at the other end of each field's range from what it shows.
FieldValues otherValues(const Request& request, const FieldValues& shown) {
    // Takes the maximum, or the minimum if the maximum is already shown: in a range of 1 to 16, 5
    // becomes 16 and 16 becomes 1. A value that stayed the same could not show whether the entry
    // reached the header.
    FieldValues wanted = shown;
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const Field& field = request.fields[i];
        switch (field.type) {
        case FieldType::Choice:
            wanted[i] = field.choices.back().value == shown[i] ? field.choices.front().value
                                                               : field.choices.back().value;
            break;
        case FieldType::Flag: wanted[i] = shown[i] != 0 ? 0 : 1; break;
        case FieldType::Channel:
        case FieldType::DeviceId:
        case FieldType::Number:
        case FieldType::Bank: wanted[i] = shown[i] == field.maximum ? field.minimum : field.maximum; break;
        }
    }
    return wanted;
}

class InstrumentsRemap : public TransmitFixture {};

// Works out each result twice, once with the rule's own remapRead and remapWrite and once by
// sending the header through the program and answering its dialog, then compares the dialog's
// contents and the message sent.
TEST_F(InstrumentsRemap, EveryBuiltinRuleReadsAndWritesTheHeaderAsTheProgramDoes) {
    const std::vector<RemapRun> runs = remapRuns();
    std::set<const RemapRule*> rulesRun;
    for (const RemapRun& run : runs) {
        const RemapRule& rule = *run.rule;
        const Request* request = run.instrument->request(rule.request);
        ASSERT_NE(request, nullptr);
        SCOPED_TRACE(testing::Message() << rule.name << ", header " << testing::PrintToString(run.header));
        rulesRun.insert(&rule);

        state().requests = RequestState{};  // the working templates as stored
        state().selection.number = 9;
        state().selection.channel = 4;
        // The setting carries over from one run to the next, so the command is given only while it
        // is off.
        if (state().transmit.remapOnSend == 0) program.command(kRemapOnCommand);

        // The same 9 and 4 as the selection set above, so both sides start from equal values
        // before the header is read.
        instruments::RemapValues values{9, 4};
        // A copy, because reading and patching change it and the built-in request must stay as it
        // is for later runs.
        Bytes working = request->bytes;
        instruments::remapRead(rule, run.header, values, working);
        const bool throughTemplate = !rule.throughTemplate.empty();
        FieldValues shown;
        if (throughTemplate) {
            shown = instruments::readFields(*request, working);
        } else {
            // Without a template the fields show the values directly. Channels count from 0 inside
            // and from 1 on screen, so 4 shows as 5; a number is shown with its field's offset
            // added.
            for (const Field& field : request->fields)
                shown.push_back(field.type == FieldType::Channel ? values.channel + 1
                                                                 : values.number + field.offset);
        }
        const FieldValues wanted = otherValues(*request, shown);
        // The checks come before the entries, since the entries change the very controls the
        // checks look at.
        std::vector<test::DialogStep> steps = showing(*request, shown);
        const std::vector<test::DialogStep> entries = entering(*request, shown, wanted);
        steps.insert(steps.end(), entries.begin(), entries.end());
        const std::size_t dialogsBefore = windows().dialogs().size();
        const std::size_t sentBefore = sent().size();
        // The answers must be ready before transmit(), as the dialog comes up during that call.
        test::answerDialog(windows(), steps);

        transmit(run.header);

        Bytes expected = run.header;
        if (throughTemplate) {
            // Puts the wanted values into the working bytes, from which remapWrite fills the
            // header below.
            ASSERT_EQ(instruments::patchFields(*request, wanted, working), "");
        } else {
            // Undoes the conversion made for `shown`, turning what is entered back into the values
            // the rule writes.
            for (std::size_t i = 0; i < request->fields.size(); ++i) {
                const Field& field = request->fields[i];
                if (field.type == FieldType::Channel) {
                    values.channel = wanted[i] - 1;
                } else {
                    values.number = wanted[i] - field.offset;
                }
            }
        }
        instruments::remapWrite(rule, expected, values, working);
        // Compared with the count taken before sending, because dialogs and messages pile up over
        // the runs; exactly one of each may be added.
        ASSERT_EQ(windows().dialogs().size(), dialogsBefore + 1);
        EXPECT_EQ(windows().dialogs().back().name, request->dialog);
        ASSERT_EQ(sent().size(), sentBefore + 1);
        // Compares the whole message, so a byte the rule does not write must go out as it came in.
        EXPECT_EQ(sent().back(), expected);
    }
    // Headers can be passed over in remapRuns(), so this makes sure that ten different rules were
    // really tried. A new built-in rule changes the number.
    EXPECT_EQ(rulesRun.size(), 10u);
    EXPECT_GT(runs.size(), 40u);
}

}  // namespace
}  // namespace pelk::transmit_test
