// The built-in descriptions against what the program does today: every request of the Dump Request
// menu with its texts, dialog, bytes and reply size, run through the program for a table of field
// values; the stand-in instrument's own reading of the same bytes; and the message recognition and
// remap kinds of the message list, over many headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "instrument/VirtualInstrument.h"
#include "instruments/Builtin.h"
#include "instruments_oracle.h"
#include "requests/Catalogue.h"
#include "requests/MessageList.h"
#include "requests_test_support.h"
#include "resources/Resources.h"
#include "support/SimProgram.h"

namespace pelk {
namespace {

using instruments::Field;
using instruments::FieldType;
using instruments::FieldValues;
using instruments::Instrument;
using instruments::Request;

constexpr unsigned kM1CurrentProgram = 40066;  // a channel dialog that leaves the last channel behind
constexpr int kChannelControl = 1017;

std::span<const Instrument> builtins() { return instruments::builtinInstruments(); }

struct Described {
    const Instrument* instrument;
    const Request* request;
};

std::vector<Described> describedRequests() {
    std::vector<Described> all;
    for (const Instrument& instrument : builtins()) {
        for (const Request& request : instrument.requests) all.push_back({&instrument, &request});
    }
    return all;
}

bool showsDialog(const Request& request) { return !request.dialog.empty() && request.dialog != "none"; }

// The values each field takes in the table: its ends, a middle, and every choice.
std::vector<std::int32_t> candidates(const Field& field) {
    switch (field.type) {
    case FieldType::Choice: {
        std::vector<std::int32_t> values;
        for (const auto& choice : field.choices) values.push_back(choice.value);
        return values;
    }
    case FieldType::Flag: return {0, 1};
    case FieldType::Channel:
    case FieldType::DeviceId:
    case FieldType::Number:
    case FieldType::Bank: break;
    }
    return {field.minimum, field.minimum + 1, (field.minimum + field.maximum) / 2, field.maximum};
}

// The defaults, each field moved alone through its candidates, and every field at its last one.
std::vector<FieldValues> valueTable(const Request& request) {
    const FieldValues base = instruments::defaults(request);
    std::vector<FieldValues> table{base};
    FieldValues last = base;
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        for (std::int32_t value : candidates(request.fields[i])) {
            FieldValues values = base;
            values[i] = value;
            if (values != base) table.push_back(values);
            last[i] = value;
        }
    }
    if (last != base) table.push_back(last);
    return table;
}

// What a user does in the request's own dialog to enter the values, from a fresh start.
std::vector<test::DialogStep> stepsFor(const Request& request, const FieldValues& values) {
    std::vector<test::DialogStep> steps;
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const Field& field = request.fields[i];
        switch (field.type) {
        case FieldType::Choice:
            for (const auto& choice : field.choices) {
                if (choice.value == values[i]) steps.push_back(test::click(choice.control));
            }
            break;
        case FieldType::Flag:
            if (values[i] != 0) steps.push_back(test::click(field.control));
            break;
        case FieldType::Channel:
        case FieldType::DeviceId:
        case FieldType::Number:
        case FieldType::Bank: steps.push_back(test::type(field.control, std::to_string(values[i]))); break;
        }
    }
    return steps;
}

std::string describe(const Described& d, const FieldValues& values) {
    std::string text = d.instrument->id + "/" + d.request->id + " with";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += " " + d.request->fields[i].id + "=" + std::to_string(values[i]);
    return text;
}

TEST(InstrumentsBuiltin, EveryDescriptionLoadsWithoutAProblem) {
    const instruments::LoadedSet set = instruments::loadBuiltins();
    for (const instruments::Problem& problem : set.problems) ADD_FAILURE() << problem.text();
    EXPECT_EQ(set.refused, 0u);
    EXPECT_EQ(set.instruments.size(), instruments::builtinTexts().size());
    EXPECT_EQ(set.instruments.size(), requestModels().size());
}

// The menu as the catalogue has it: the same rows in the same order, with the same texts, help,
// dialog and fixed reply sizes.
TEST(InstrumentsBuiltin, TheDescriptionsGiveTheCataloguesMenuRowByRow) {
    const std::vector<Described> described = describedRequests();
    const std::span<const RequestRowInfo> rows = requestRows();
    ASSERT_EQ(described.size(), rows.size());
    ASSERT_EQ(rows.size(), 53u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RequestRowInfo& row = rows[i];
        const Described& d = described[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ", command " << row.command);
        // The rows take their maker, model and menu texts from the descriptions: those are checked
        // against a table of their own in RequestsRows.TheModelsAndTheirMenuTexts.
        EXPECT_EQ(d.request->command, row.command);
        EXPECT_EQ(d.request->menu, row.menuText);
        EXPECT_EQ(d.request->help, row.helpText);
        EXPECT_EQ(showsDialog(*d.request) ? d.request->dialog : std::string(), row.dialog);
        if (row.reply.rule == ReplyRule::Fixed) {
            EXPECT_EQ(instruments::replySize(*d.request, instruments::defaults(*d.request)),
                      row.reply.sizes[0]);
        } else {
            EXPECT_EQ(d.request->reply.kind, instruments::ReplyKind::ByField);
        }
    }
}

// Every request run through the program for each set of values of the table: the dialog it shows,
// the bytes that go out and the reply size armed are what the description renders.
TEST(InstrumentsBuiltin, EveryRequestSendsTheDescribedBytesForATableOfValues) {
    std::size_t runs = 0;
    for (const Described& d : describedRequests()) {
        const Request& request = *d.request;
        for (const FieldValues& values : valueTable(request)) {
            SCOPED_TRACE(describe(d, values));
            const instruments::Rendered rendered = instruments::render(request, values);
            ASSERT_TRUE(rendered.ok()) << rendered.reason;

            sim::SimProgram program;
            ASSERT_TRUE(program.start());
            if (!showsDialog(request) && !request.fields.empty()) {
                // A request without a dialog takes the channel last chosen in another.
                ASSERT_EQ(request.fields.size(), 1u);
                ASSERT_EQ(request.fields[0].start, instruments::FieldStart::Last);
                test::answerDialog(program.windows, {test::type(kChannelControl, std::to_string(values[0]))});
                program.command(kM1CurrentProgram);
            }
            const std::size_t dialogsBefore = program.windows.dialogs().size();
            if (showsDialog(request)) test::answerDialog(program.windows, stepsFor(request, values));
            program.app.state.capture.expectedBytes = 999999;
            const std::size_t sentBefore = program.midi.longMessages().size();

            program.command(request.command);

            ASSERT_EQ(program.midi.longMessages().size(), sentBefore + 1);
            EXPECT_EQ(program.midi.longMessages().back(), rendered.bytes);
            EXPECT_EQ(program.app.state.capture.expectedBytes, instruments::replySize(request, values));
            if (showsDialog(request)) {
                ASSERT_EQ(program.windows.dialogs().size(), dialogsBefore + 1);
                EXPECT_EQ(program.windows.dialogs().back().name, request.dialog);
            } else {
                EXPECT_EQ(program.windows.dialogs().size(), dialogsBefore);
            }
            EXPECT_EQ(program.windows.unscriptedCalls(), 0);
            ++runs;
        }
    }
    EXPECT_GT(runs, 53u * 2);
}

// Where each field starts when its dialog opens, after another request left a number and a
// channel behind: the last ones, its default, or what its fresh template holds.
TEST(InstrumentsBuiltin, EveryDialogFieldStartsWhereTheDescriptionSays) {
    constexpr unsigned kProteusSingleVoice = 40027;
    constexpr std::int32_t kLastNumber = 77;
    constexpr std::int32_t kLastChannel = 5;
    std::size_t checkedFields = 0;
    for (const Described& d : describedRequests()) {
        const Request& request = *d.request;
        if (!showsDialog(request)) continue;
        SCOPED_TRACE(d.instrument->id + "/" + d.request->id);
        sim::SimProgram program;
        ASSERT_TRUE(program.start());
        test::answerDialog(program.windows, {test::type(1018, std::to_string(kLastNumber)),
                                             test::type(kChannelControl, std::to_string(kLastChannel))});
        program.command(kProteusSingleVoice);

        std::vector<test::DialogStep> expected;
        for (const Field& field : request.fields) {
            const std::uint8_t byte = request.bytes[field.byte];
            switch (field.type) {
            case FieldType::Choice:
                for (const auto& choice : field.choices) {
                    const bool chosen = field.start == instruments::FieldStart::Template
                                            ? (byte & field.mask) == choice.value
                                            : choice.value == field.defaultValue;
                    expected.push_back(chosen ? test::checked(choice.control)
                                              : test::unchecked(choice.control));
                }
                break;
            case FieldType::Flag: {
                const bool on = field.start == instruments::FieldStart::Template ? (byte & field.mask) != 0
                                                                                 : field.defaultValue != 0;
                expected.push_back(on ? test::checked(field.control) : test::unchecked(field.control));
                break;
            }
            case FieldType::Channel:
            case FieldType::DeviceId:
            case FieldType::Number:
            case FieldType::Bank: {
                const bool channel = field.type == FieldType::Channel;
                std::int32_t shown = field.defaultValue;
                if (field.start == instruments::FieldStart::Last) {
                    shown = channel ? kLastChannel : kLastNumber + field.offset;
                } else if (field.start == instruments::FieldStart::Template) {
                    shown = channel ? (byte & field.mask) + 1 : (byte & field.mask) + field.offset;
                }
                expected.push_back(test::shows(field.control, std::to_string(shown)));
                break;
            }
            }
            ++checkedFields;
        }
        test::cancelDialog(program.windows, expected);
        program.command(request.command);
        EXPECT_EQ(program.windows.dialogs().back().name, request.dialog);
    }
    EXPECT_GT(checkedFields, 60u);
}

// The built-in dialogs' controls are the fields' own: each field's control is in the template with
// the field's label before it (a radio button or box carries its own), and every edit, radio
// button and box of the template belongs to a field, but the voice that the Prophecy's Voice Bank
// keeps. When the templates' texts change, the descriptions must change with them.
TEST(InstrumentsBuiltin, TheFieldsLabelsAndControlsAreThoseOfTheBuiltInDialogs) {
    for (const Described& d : describedRequests()) {
        const Request& request = *d.request;
        if (!showsDialog(request)) continue;
        SCOPED_TRACE(d.instrument->id + "/" + request.id);
        const resources::DialogTemplate* dialog = resources::findDialogTemplate(request.dialog);
        ASSERT_NE(dialog, nullptr) << request.dialog;
        const std::span<const resources::DialogControl> controls = dialog->controls;
        const auto find = [&controls](int id) {
            return std::find_if(controls.begin(), controls.end(),
                                [id](const resources::DialogControl& c) { return c.id == id; });
        };
        std::set<int> named;
        for (const Field& field : request.fields) {
            if (field.type == FieldType::Choice) {
                for (const auto& choice : field.choices) {
                    const auto control = find(choice.control);
                    ASSERT_NE(control, controls.end()) << choice.label;
                    EXPECT_EQ(control->kind, resources::ControlKind::AutoRadioButton);
                    EXPECT_EQ(control->text, choice.label);
                    named.insert(choice.control);
                }
                continue;
            }
            const auto control = find(field.control);
            ASSERT_NE(control, controls.end()) << field.id;
            named.insert(field.control);
            if (field.type == FieldType::Flag) {
                EXPECT_EQ(control->kind, resources::ControlKind::AutoCheckBox);
                EXPECT_EQ(control->text, field.label);
                continue;
            }
            EXPECT_EQ(control->kind, resources::ControlKind::Edit);
            ASSERT_NE(control, controls.begin());
            const auto label = std::prev(control);
            EXPECT_EQ(label->kind, resources::ControlKind::Label) << field.id;
            EXPECT_EQ(label->text, field.label) << field.id;
        }
        for (const resources::DialogControl& control : controls) {
            const bool input = control.kind == resources::ControlKind::Edit ||
                               control.kind == resources::ControlKind::AutoRadioButton ||
                               control.kind == resources::ControlKind::AutoCheckBox;
            const bool keptVoice = request.behaviour == "prophecy-voice-bank" && control.id == 1018;
            if (input && !keptVoice) {
                EXPECT_TRUE(named.count(control.id)) << "control " << control.id << " has no field";
            }
        }
    }
}

// The stand-in instrument reads the rendered bytes with its own formats: the instrument it takes
// them for, the channel and number it finds, and the size of its answer where Pelk knows the size.
TEST(InstrumentsBuiltin, TheStandInReadsEveryRenderedRequestAsDescribed) {
    for (const Described& d : describedRequests()) {
        const Request& request = *d.request;
        for (const FieldValues& values : valueTable(request)) {
            SCOPED_TRACE(describe(d, values));
            const instruments::Rendered rendered = instruments::render(request, values);
            ASSERT_TRUE(rendered.ok()) << rendered.reason;
            const std::optional<instrument::Request> read = instrument::parseRequest(rendered.bytes);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(instrument::modelName(read->model), d.instrument->maker + " " + d.instrument->model);
            for (std::size_t i = 0; i < request.fields.size(); ++i) {
                const Field& field = request.fields[i];
                if (field.type == FieldType::Channel) {
                    EXPECT_EQ(read->channel, static_cast<unsigned>(values[i] - 1)) << field.id;
                }
                // A number of a whole byte (or two) is the number the stand-in reads.
                if ((field.type == FieldType::Number || field.type == FieldType::Bank) && field.mask == 0x7F) {
                    EXPECT_EQ(read->number, static_cast<unsigned>(values[i] - field.offset)) << field.id;
                }
            }
            if (request.reply.kind != instruments::ReplyKind::Unknown) {
                EXPECT_EQ(read->replySize(),
                          static_cast<std::size_t>(instruments::replySize(request, values)));
            }
        }
    }
}

// Headers built from the recognisers' own patterns, cut short and with bytes changed: the model and
// the remap kind the message list gives them (from the descriptions) are those written down apart.
TEST(InstrumentsBuiltin, RecognitionAndRemapKindsAgreeWithTheMessageList) {
    std::vector<const instruments::Pattern*> patterns;
    for (const Instrument& instrument : builtins()) {
        for (const auto& recogniser : instrument.recognisers) patterns.push_back(&recogniser.pattern);
    }
    std::mt19937 random(26);
    const std::uint8_t interesting[] = {0x00, 0x01, 0x02, 0x04, 0x0F, 0x10, 0x11, 0x20, 0x30, 0x41,
                                        0x4C, 0x69, 0x75, 0x7E, 0x7F, 0x80, 0x8F, 0xD0, 0xF7, 0xFF};
    std::size_t named = 0;
    std::size_t remapped = 0;
    for (int round = 0; round < 40000; ++round) {
        const instruments::Pattern& pattern = *patterns[random() % patterns.size()];
        std::vector<std::uint8_t> message;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const auto free = static_cast<std::uint8_t>(~pattern.mask[i]);
            message.push_back(static_cast<std::uint8_t>(pattern.value[i] | (random() & free)));
        }
        for (std::size_t extra = random() % 5; extra > 0; --extra)
            message.push_back(static_cast<std::uint8_t>(random() & 0x7F));
        if (random() % 3 == 0)
            message[1 + random() % (message.size() - 1)] = interesting[random() % std::size(interesting)];
        if (random() % 4 == 0) message.resize(1 + random() % message.size());
        SCOPED_TRACE(testing::Message() << "header " << testing::PrintToString(message));

        const std::string_view expectedModel = oracle::modelOf(message);
        const std::optional<std::string_view> model = requests::modelOf(message);
        ASSERT_EQ(model.has_value(), !expectedModel.empty());
        if (model) {
            EXPECT_EQ(*model, expectedModel);
            ++named;
        }
        const std::string_view expectedKind = oracle::remapKind(message);
        const instruments::RemapRule* rule = instruments::remapRule(builtins(), message);
        ASSERT_EQ(rule != nullptr, !expectedKind.empty());
        if (rule != nullptr) {
            EXPECT_EQ(rule->name, expectedKind);
            ++remapped;
        }
    }
    EXPECT_GT(named, 20000u);
    EXPECT_GT(remapped, 5000u);
}

}  // namespace
}  // namespace pelk
