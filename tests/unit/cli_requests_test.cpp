// pelk-cli's view of the request catalogue: naming a request, the fields it asks for, its reply.

#include <gtest/gtest.h>

#include "Commands.h"
#include "resources/Resources.h"

namespace pelk::cli {
namespace {

const RequestRowInfo* lookUp(Options options, std::string& error) { return findRequest(options, error); }

Options named(std::string what) {
    Options options;
    options.what = std::move(what);
    return options;
}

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
        if (row.dialog.empty()) continue;
        EXPECT_NE(resources::findDialogTemplate(row.dialog), nullptr) << row.command << " " << row.dialog;
    }
}

TEST(CliRequests, EveryRowIsFoundByItsOwnPathAndNumber) {
    for (const RequestRowInfo& row : requestRows()) {
        std::string error;
        const std::string path =
            std::string(row.maker) + "/" + std::string(row.model) + "/" + requestName(row);
        EXPECT_EQ(lookUp(named(path), error), &row) << path << ": " << error;
        EXPECT_EQ(lookUp(named(std::to_string(row.command)), error), &row);
    }
}

TEST(CliRequests, FieldsFollowTheRowsDialog) {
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
    EXPECT_EQ(unusedAnswers(*findRequestRow(40020), answers),
              (std::vector<std::string>{"--channel", "--number"}));
    answers = {};
    answers.unit = batch::Dp2Unit::Config;
    EXPECT_EQ(unusedAnswers(*findRequestRow(40014), answers), std::vector<std::string>{"--unit"});
    EXPECT_TRUE(unusedAnswers(*findRequestRow(40046), answers).empty());
}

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
