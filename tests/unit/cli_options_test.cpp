// pelk-cli's command line: what each argument list parses to, and the status of bad ones.

#include <gtest/gtest.h>

#include <sstream>

#include "Options.h"

namespace pelk::cli {
namespace {

struct Parsed {
    std::optional<int> status;
    Options options;
    std::string out;
    std::string err;
};

Parsed parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "pelk-cli");
    Parsed parsed;
    std::ostringstream out;
    std::ostringstream err;
    parsed.status = parseCommandLine(arguments, parsed.options, out, err);
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

struct BadCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;  // a part of what the user reads
};

class CliBadArguments : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliBadArguments, GetAPlainMessageAndStatusTwo) {
    const Parsed parsed = parse(GetParam().arguments);
    ASSERT_TRUE(parsed.status.has_value());
    EXPECT_EQ(*parsed.status, kExitUsage);
    EXPECT_NE(parsed.err.find(GetParam().message), std::string::npos) << parsed.err;
    EXPECT_EQ(parsed.err.rfind("pelk-cli: ", 0), 0u) << parsed.err;
    EXPECT_TRUE(parsed.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadArguments,
    ::testing::Values(
        BadCase{"NoSubcommand", {}, "subcommand"},
        BadCase{"UnknownOption", {"ports", "--frobnicate"}, "--frobnicate"},
        BadCase{"RequestWithoutOut", {"request", "40017"}, "--out"},
        BadCase{"ChannelAboveSixteen", {"request", "40017", "-o", "x.syx", "--channel", "17"}, "--channel"},
        BadCase{"ChannelZero", {"request", "40017", "-o", "x.syx", "--channel", "0"}, "--channel"},
        BadCase{"ChannelNotANumber", {"request", "40017", "-o", "x.syx", "--channel", "one"}, "--channel"},
        BadCase{"BankC", {"request", "40014", "-o", "x.syx", "--bank", "C"}, "--bank"},
        BadCase{"UnitThree", {"request", "40045", "-o", "x.syx", "--unit", "3"}, "--unit"},
        BadCase{"RequestNamedTwice",
                {"request", "40017", "--command", "40017", "-o", "x.syx"},
                "name one request"},
        BadCase{"RequestNotNamed", {"request", "-o", "x.syx"}, "name one request"},
        BadCase{"SpeedSeven", {"send", "/dev/null", "--speed", "7"}, "--speed"},
        BadCase{"SendMissingFile", {"send", "/nonexistent/file.syx"}, "file.syx"},
        BadCase{"AnswersWithoutRemap", {"send", "/dev/null", "--channel", "2"}, "--remap"},
        BadCase{"NegativeTimeout", {"request", "40017", "-o", "x.syx", "--timeout", "-1"}, "--timeout"},
        BadCase{"ReceiveWithoutOut", {"receive"}, "--out"}, BadCase{"InfoWithoutFile", {"info"}, "file"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.what); });

TEST(CliOptions, HelpForTheToolAndEachSubcommandEndsWithStatusZero) {
    for (const char* subcommand : {"", "ports", "requests", "request", "send", "receive", "info"}) {
        std::vector<std::string> arguments;
        if (*subcommand != '\0') arguments.emplace_back(subcommand);
        arguments.emplace_back("--help");
        const Parsed parsed = parse(arguments);
        ASSERT_TRUE(parsed.status.has_value()) << subcommand;
        EXPECT_EQ(*parsed.status, kExitSuccess) << subcommand;
        EXPECT_NE(parsed.out.find("Usage:"), std::string::npos) << subcommand;
    }
}

TEST(CliOptions, RequestFieldsBecomeDialogAnswers) {
    const Parsed parsed = parse({"--sim", "request", "Ensoniq/DP/2/Single Preset", "--out", "dump.syx",
                                 "--channel", "3", "--number", "42", "--bank", "2", "--unit", "Config",
                                 "--timeout", "2.5", "--in-device", "1", "--out-device", "Pelk Virtual Out"});
    ASSERT_FALSE(parsed.status.has_value()) << parsed.err;
    const Options& options = parsed.options;
    EXPECT_EQ(options.subcommand, Subcommand::Request);
    EXPECT_TRUE(options.sim);
    EXPECT_EQ(options.what, "Ensoniq/DP/2/Single Preset");
    EXPECT_EQ(options.out, "dump.syx");
    EXPECT_EQ(options.answers.channel, 3);
    EXPECT_EQ(options.answers.number, 42);
    EXPECT_EQ(options.answers.dp2Bank, 2);
    EXPECT_EQ(options.answers.prophecyBank, 'B');
    EXPECT_EQ(options.answers.unit, batch::Dp2Unit::Config);
    EXPECT_FALSE(options.answers.allPatterns.has_value());
    EXPECT_DOUBLE_EQ(options.timeout, 2.5);
    EXPECT_EQ(options.inDevice, "1");
    EXPECT_EQ(options.outDevice, "Pelk Virtual Out");
}

TEST(CliOptions, BankAAndOneAreTheFirstBankOfEitherInstrument) {
    for (const char* bank : {"A", "a", "1"}) {
        const Parsed parsed = parse({"request", "40014", "-o", "x.syx", "--bank", bank, "--all-patterns"});
        ASSERT_FALSE(parsed.status.has_value()) << parsed.err;
        EXPECT_EQ(parsed.options.answers.prophecyBank, 'A');
        EXPECT_EQ(parsed.options.answers.dp2Bank, 1);
        EXPECT_EQ(parsed.options.answers.allPatterns, true);
    }
}

TEST(CliOptions, SendTakesSpeedAndRemapAnswers) {
    const Parsed parsed = parse({"send", "/dev/null", "--speed", "0", "--remap", "--channel", "5"});
    ASSERT_FALSE(parsed.status.has_value()) << parsed.err;
    EXPECT_EQ(parsed.options.subcommand, Subcommand::Send);
    EXPECT_EQ(parsed.options.speed, 0);
    EXPECT_TRUE(parsed.options.remap);
    EXPECT_EQ(parsed.options.answers.channel, 5);
    EXPECT_EQ(parsed.options.file, "/dev/null");
}

TEST(CliOptions, ReceiveTakesItsEnds) {
    const Parsed parsed = parse({"receive", "-o", "in.syx", "--size", "5108", "--silence", "0.5"});
    ASSERT_FALSE(parsed.status.has_value()) << parsed.err;
    EXPECT_EQ(parsed.options.subcommand, Subcommand::Receive);
    EXPECT_EQ(parsed.options.size, 5108);
    EXPECT_DOUBLE_EQ(parsed.options.silence, 0.5);
    EXPECT_DOUBLE_EQ(parsed.options.timeout, 0);
}

}  // namespace
}  // namespace pelk::cli
