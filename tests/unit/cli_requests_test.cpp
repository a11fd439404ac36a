// pelk-cli's view of the request catalogue: naming a request, the fields it asks for, its reply.

#include <gtest/gtest.h>

#include <sstream>

#include "Commands.h"
#include "support/MemoryRegistry.h"
#include "platform/sim/SimMidi.h"
#include "resources/Resources.h"

namespace pelk::cli {
namespace {

// Takes a copy, so the caller's options stay as they are whatever the search does. The row it
// returns belongs to the catalogue and not to the copy, so the pointer stays good after the
// return.
const RequestRowInfo* lookUp(Options options, std::string& error) { return findRequest(options, error); }

Options named(std::string what) {
    Options options;
    options.what = std::move(what);
    return options;
}

// One way of naming a request and what it must lead to. For a failure, the last field is a part of
// the error text; for a row that is found it is not looked at.
struct Naming {
    const char* what;
    Options options;
    unsigned command;  // 0: no row, an error
    const char* error;
};

class CliRequestNaming : public ::testing::TestWithParam<Naming> {};

TEST_P(CliRequestNaming, FindsTheRowOrSaysWhy) {
    std::string error;
    const RequestRowInfo* row = lookUp(GetParam().options, error);
    if (GetParam().command == 0) {
        EXPECT_EQ(row, nullptr);
        EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
        return;
    }
    // The error text is printed on failure, since it says why the search found nothing.
    ASSERT_NE(row, nullptr) << error;
    EXPECT_EQ(row->command, GetParam().command);
}

Options byParts(std::string maker, std::string model, std::string name) {
    Options options;
    options.maker = std::move(maker);
    options.model = std::move(model);
    options.name = std::move(name);
    return options;
}

Options byCommand(unsigned command) {
    Options options;
    options.command = command;
    return options;
}

// The forms are a number, a path and separate parts. DP/2 contains a slash, so its path has four
// pieces and cannot simply be split into three. A failed search must say what kind of failure it
// was: text that is neither a number nor a path gets its own message, and an unknown request of a
// known instrument lists the names that would work.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliRequestNaming,
    ::testing::Values(Naming{"Number", named("40017"), 40017, ""},
                      Naming{"CommandOption", byCommand(40053), 40053, ""},
                      Naming{"Path", named("Korg/Prophecy/All Data"), 40017, ""},
                      Naming{"PathIgnoresCaseAndMenuMarks", named("korg/prophecy/current voice"), 40013, ""},
                      Naming{"ModelWithASlash", named("Ensoniq/DP/2/Single Preset"), 40045, ""},
                      Naming{"Parts", byParts("Yamaha", "TX81Z", "Performance Bank"), 40062, ""},
                      Naming{"UnknownNumber", named("40007"), 0, "no request with command number 40007"},
                      Naming{"UnknownInstrument", named("Roland/D-50/All Data"), 0, "no instrument"},
                      Naming{"UnknownRequestListsTheOthers", named("Oberheim/Matrix 6/Everything"), 0,
                             "\"Master Data\""},
                      Naming{"NotAPath", named("Prophecy"), 0, "not a command number"}),
    [](const ::testing::TestParamInfo<Naming>& info) { return std::string(info.param.what); });

TEST(CliRequests, EveryRowNamesADialogTheResourcesHaveOrNone) {
    for (const RequestRowInfo& row : requestRows()) {
        // A row may have no dialog at all, and then there is no template to look for.
        if (row.dialog.empty()) continue;
        EXPECT_NE(resources::findDialogTemplate(row.dialog), nullptr) << row.command << " " << row.dialog;
    }
}

TEST(CliRequests, EveryRowIsFoundByItsOwnPathAndNumber) {
    for (const RequestRowInfo& row : requestRows()) {
        std::string error;
        const std::string path =
            std::string(row.maker) + "/" + std::string(row.model) + "/" + requestName(row);
        // Compares addresses, not contents, so the search must give back this very row. Two rows
        // with the same path or number would make the test fail for at least one of them.
        EXPECT_EQ(lookUp(named(path), error), &row) << path << ": " << error;
        EXPECT_EQ(lookUp(named(std::to_string(row.command)), error), &row);
    }
}

TEST(CliRequests, FieldsFollowTheRowsDialog) {
    // Joins the fields into one text, so that a check can look for an option alone or together
    // with its choices. The command must be in the catalogue, because the row is dereferenced
    // without a check.
    const auto fields = [](unsigned command) {
        std::string joined;
        for (const std::string& field : requestFields(*findRequestRow(command))) joined += field + ";";
        return joined;
    };
    EXPECT_EQ(fields(40020), "");
    EXPECT_NE(fields(40017).find("--channel"), std::string::npos);
    EXPECT_EQ(fields(40017).find("--number"), std::string::npos);
    const std::string dp2 = fields(40045);
    for (const char* option : {"--bank 1|2", "--unit 1|2|config", "--number", "--channel"}) {
        EXPECT_NE(dp2.find(option), std::string::npos) << option << " in " << dp2;
    }
    EXPECT_NE(fields(40014).find("--bank A|B"), std::string::npos);
    EXPECT_NE(fields(40016).find("--all-patterns"), std::string::npos);
    EXPECT_NE(fields(40081).find("--number"), std::string::npos);
}

TEST(CliRequests, AnswersTheDialogLacksAreNamed) {
    batch::DialogAnswers answers;
    answers.number = 3;
    answers.channel = 2;
    EXPECT_EQ(unusedAnswers(*findRequestRow(40017), answers), std::vector<std::string>{"--number"});
    EXPECT_TRUE(unusedAnswers(*findRequestRow(40084), answers).empty());
    // The names come in the function's own order, not in the order in which the answers were set
    // above.
    EXPECT_EQ(unusedAnswers(*findRequestRow(40020), answers),
              (std::vector<std::string>{"--channel", "--number"}));
    // Clears the number and the channel, which would otherwise be reported along with the unit.
    answers = {};
    answers.unit = batch::Dp2Unit::Config;
    EXPECT_EQ(unusedAnswers(*findRequestRow(40014), answers), std::vector<std::string>{"--unit"});
    EXPECT_TRUE(unusedAnswers(*findRequestRow(40046), answers).empty());
}

// The answer an option gives, for a field `requests` lists ("--bank A|B" and the like).
batch::DialogAnswers answerFor(const std::string& field) {
    batch::DialogAnswers answers;
    // Cuts the choices off, so "--bank A|B" becomes "--bank". A field without a space is kept
    // whole, because find then gives npos and substr takes everything.
    const std::string option = field.substr(0, field.find(' '));
    if (option == "--channel") answers.channel = 2;
    if (option == "--number") answers.number = 1;
    if (option == "--bank") {
        // The field's option does not say which instrument is meant, so both banks are set, as the
        // parser does. The one that the dialog does not use must not be reported as unused.
        answers.prophecyBank = 'B';
        answers.dp2Bank = 2;
    }
    if (option == "--unit") answers.unit = batch::Dp2Unit::TwoUnit;
    if (option == "--all-patterns") answers.allPatterns = true;
    return answers;
}

// Whatever `requests` lists for a row, `request` takes for it: the dialog is answered and the
// request goes out. (The Prophecy Voice Bank's dialog disables its number field.)
TEST(CliRequests, EveryFieldListedIsOneTheRequestTakes) {
    int checked = 0;
    for (const RequestRowInfo& row : requestRows()) {
        for (const std::string& field : requestFields(row)) {
            const batch::DialogAnswers answers = answerFor(field);
            EXPECT_TRUE(unusedAnswers(row, answers).empty()) << row.command << " " << field;
            // Each field gets a new store and a new session, so no setting or message from an
            // earlier request can affect the result.
            sim::MemoryRegistry store;
            std::ostringstream out;
            std::ostringstream err;
            sim::SimMidi* midi = nullptr;
            Session session(
                [&midi](MessageQueue& queue) {
                    auto made = std::make_unique<sim::SimMidi>(queue);
                    // The session takes over the driver, so the test keeps a plain pointer to look
                    // at it. It is null until the factory has run and must not be used after the
                    // session is gone.
                    midi = made.get();
                    return made;
                },
                store, Console{out, err, false}, "/home/pelk");
            // The answers have to be in place before the command opens its dialog.
            session.windows().setAnswers(answers);
            ASSERT_TRUE(session.start()) << err.str();
            ASSERT_TRUE(session.command(row.command));
            EXPECT_TRUE(session.windows().refusedControls().empty()) << row.command << " " << field;
            EXPECT_FALSE(midi->longMessages().empty()) << row.command << " " << field;
            ++checked;
        }
    }
    // Guards against loops that pass because they had nothing to check, for example when the rows
    // list no fields.
    EXPECT_GT(checked, 60);
    std::string voiceBank;
    for (const std::string& field : requestFields(*findRequestRow(40015))) voiceBank += field + ";";
    EXPECT_EQ(voiceBank.find("--number"), std::string::npos) << voiceBank;
    // The loop sees only the fields that are listed and would not notice a missing one, so the
    // bank is looked for by name.
    EXPECT_NE(voiceBank.find("--bank A|B"), std::string::npos) << voiceBank;
}

// The reply may have one fixed size, a size that depends on an answer, or none that is known
// beforehand. For 40046 each choice of --unit has its own size.
TEST(CliRequests, ReplyTextGivesTheSizeOrItsRule) {
    EXPECT_EQ(replyText(*findRequestRow(40017)), "80390 bytes");
    EXPECT_EQ(replyText(*findRequestRow(40016)), "155 bytes, 1471 with --all-patterns");
    EXPECT_EQ(replyText(*findRequestRow(40046)),
              "5108 bytes (--unit 1), 8708 (--unit 2), 9108 (--unit config)");
    EXPECT_NE(replyText(*findRequestRow(40072)).find("not known"), std::string::npos);
    EXPECT_EQ(requestName(*findRequestRow(40013)), "Current Voice");
}

}  // namespace
}  // namespace pelk::cli
