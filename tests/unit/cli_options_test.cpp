// pelk-cli's command line: what each argument list parses to, and the status of bad ones.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "Options.h"

namespace pelk::cli {
namespace {

// What one parse leaves behind. An empty status means the command line was accepted and options
// can be read; a set one means the tool ends there, with kExitUsage for a bad line or kExitSuccess
// after --help or --version. The tests therefore look at status before they look at options, and
// print err when a line they expected to pass was refused.
struct Parsed {
    std::optional<int> status;
    Options options;
    std::string out;
    std::string err;
};

// The program's name goes in front, where argv[0] would be, so a test lists just the words a user
// types after it. The vector is taken by value because of that insertion. String streams replace
// the standard ones, so both texts can be read back once the call is over.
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

// One refused command line. The text in what becomes the test's name through the lambda at the end
// of the suite, so gtest needs it to be unique, not empty and free of spaces and hyphens.
struct BadCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;  // a part of what the user reads
};

class CliBadArguments : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliBadArguments, GetAPlainMessageAndStatusTwo) {
    const Parsed parsed = parse(GetParam().arguments);
    // An ASSERT, not an EXPECT: if the line was accepted the optional is empty, and reading it on
    // the next line would be undefined.
    ASSERT_TRUE(parsed.status.has_value());
    EXPECT_EQ(*parsed.status, kExitUsage);
    EXPECT_NE(parsed.err.find(GetParam().message), std::string::npos) << parsed.err;
    // With a start position of 0, rfind can match at the very beginning or not at all, so a result
    // of 0 means the message opens with the program's name.
    EXPECT_EQ(parsed.err.rfind("pelk-cli: ", 0), 0u) << parsed.err;
    // A refused line leaves standard output empty, so a script that reads it gets nothing it could
    // take for a result.
    EXPECT_TRUE(parsed.out.empty());
}

// The rows for bad values are complete apart from their fault: channel 17 comes with a request and
// -o, so the message has to be about the channel and not about a missing option. Channels 0 and 17
// stand just outside 1 to 16. RequestNamedTwice gives 40017 both by position and with --command,
// so naming the request twice is refused even when the two agree. The last row puts the byte 0x1B
// in a word and expects the four characters \x1B back, which keeps a typed control sequence from
// acting on the terminal.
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
        BadCase{"AnswersWithoutRemap", {"send", "/dev/null", "--channel", "2"}, "--remap"},
        BadCase{"NegativeTimeout", {"request", "40017", "-o", "x.syx", "--timeout", "-1"}, "--timeout"},
        BadCase{"ReceiveWithoutOut", {"receive"}, "--out"}, BadCase{"InfoWithoutFile", {"info"}, "file"},
        BadCase{"UnknownSubcommandIsNamed", {"frobnicate"}, "unknown subcommand \"frobnicate\""},
        BadCase{"UnknownSubcommandAfterSim", {"--sim", "backup"}, "unknown subcommand \"backup\""},
        BadCase{"DashFileNameIsAnUnknownOption", {"info", "-dash.syx"}, "unknown option \"-dash.syx\""},
        BadCase{"UnknownLongOptionIsNamed", {"info", "--brief", "x.syx"}, "unknown option \"--brief\""},
        BadCase{"ControlCharactersInAWordAreEscaped", {"frob\x1b[2J"}, "\"frob\\x1B[2J\""}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.what); });

// Time limits: a finite number of seconds from a millisecond to a year (the quiet time up to a
// minute); anything else is refused before it can overflow a clock.
struct BadTime {
    const char* what;
    std::vector<std::string> arguments;
};

class CliBadTimes : public ::testing::TestWithParam<BadTime> {};

TEST_P(CliBadTimes, AreRefusedWithStatusTwo) {
    const Parsed parsed = parse(GetParam().arguments);
    ASSERT_TRUE(parsed.status.has_value()) << "accepted";
    EXPECT_EQ(*parsed.status, kExitUsage);
    // The searched text stops at "to" because the upper end differs: 31536000 for --timeout and 60
    // for --silence.
    EXPECT_NE(parsed.err.find("is not a number of seconds from 0.001 to"), std::string::npos) << parsed.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadTimes,
    ::testing::Values(BadTime{"TimeoutOverflows", {"request", "40017", "-o", "x.syx", "--timeout", "1e300"}},
                      BadTime{"TimeoutPastAYear", {"request", "40017", "-o", "x.syx", "--timeout", "9.3e15"}},
                      BadTime{"TimeoutJustPastAYear", {"receive", "-o", "x.syx", "--timeout", "31536000.5"}},
                      BadTime{"TimeoutNan", {"receive", "-o", "x.syx", "--timeout", "nan"}},
                      BadTime{"TimeoutInfinite", {"receive", "-o", "x.syx", "--timeout", "inf"}},
                      BadTime{"TimeoutNegative", {"send", "a.syx", "--timeout", "-5"}},
                      BadTime{"TimeoutZero", {"send", "a.syx", "--timeout", "0"}},
                      BadTime{"TimeoutBelowAMillisecond", {"send", "a.syx", "--timeout", "1e-9"}},
                      BadTime{"TimeoutWithUnits", {"send", "a.syx", "--timeout", "10s"}},
                      BadTime{"SilenceAboveAMinute", {"receive", "-o", "x.syx", "--silence", "61"}},
                      BadTime{"SilenceNan", {"request", "40072", "-o", "x.syx", "--silence", "nan"}},
                      BadTime{"SilenceZero", {"request", "40072", "-o", "x.syx", "--silence", "0"}},
                      BadTime{"SilenceNegative", {"receive", "-o", "x.syx", "--silence", "-0.5"}}),
    [](const ::testing::TestParamInfo<BadTime>& info) { return std::string(info.param.what); });

// Both ends belong to the range: 31536000 and 60 pass here, while 31536000.5 and 61 are refused
// above. The low end is written once as 0.001 and once as 1e-3, so exponents must be understood as
// well.
TEST(CliOptions, TimeLimitsAreTakenUpToTheirEnds) {
    const Parsed year = parse({"receive", "-o", "x.syx", "--timeout", "31536000", "--silence", "60"});
    ASSERT_FALSE(year.status.has_value()) << year.err;
    EXPECT_DOUBLE_EQ(year.options.timeout, 31536000);
    EXPECT_DOUBLE_EQ(year.options.silence, 60);
    const Parsed shortest =
        parse({"request", "40072", "-o", "x.syx", "--timeout", "0.001", "--silence", "1e-3"});
    ASSERT_FALSE(shortest.status.has_value()) << shortest.err;
    EXPECT_DOUBLE_EQ(shortest.options.timeout, 0.001);
    EXPECT_DOUBLE_EQ(shortest.options.silence, 0.001);
}

TEST(CliOptions, SimMayFollowTheSubcommand) {
    // The first element spells out its type so the compiler can deduce what the list holds; the
    // bare braces after it then convert to the same vector.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--sim", "ports"},
                                                      {"ports", "--sim"},
                                                      {"info", "a.syx", "--sim"},
                                                      {"request", "40017", "--sim", "-o", "x.syx"}}) {
        const Parsed parsed = parse(arguments);
        ASSERT_FALSE(parsed.status.has_value()) << parsed.err;
        EXPECT_TRUE(parsed.options.sim) << arguments.front();
    }
    // Without this check, a sim that was true from the start would pass the loop with the option
    // never read.
    EXPECT_FALSE(parse({"ports"}).options.sim);
}

// After "--" a word is a file name whatever it begins with. Without the two dashes the same name
// is refused, as DashFileNameIsAnUnknownOption shows.
TEST(CliOptions, AFileNameThatBeginsWithADashGoesAfterTwoDashes) {
    const Parsed parsed = parse({"info", "--", "-dash.syx"});
    ASSERT_FALSE(parsed.status.has_value()) << parsed.err;
    EXPECT_EQ(parsed.options.subcommand, Subcommand::Info);
    EXPECT_EQ(parsed.options.file, "-dash.syx");
}

TEST(CliOptions, SavePlacesForRequestAndReceive) {
    for (const char* subcommand : {"request", "receive"}) {
        // The lone dash after -o must be taken as that option's value, not as the start of another
        // option.
        std::vector<std::string> arguments = {subcommand,       "-o",        "-",
                                              "--keep-partial", "part.syx",  "--fallback",
                                              "spare.syx",      "--silence", "0.25"};
        // A request has to be named, while receive works without one. The number goes in at
        // begin() + 1, straight after the subcommand, which gives "request 40072 -o -" and so on.
        if (std::string(subcommand) == "request") arguments.insert(arguments.begin() + 1, "40072");
        const Parsed parsed = parse(arguments);
        ASSERT_FALSE(parsed.status.has_value()) << parsed.err;
        EXPECT_EQ(parsed.options.out, "-");
        EXPECT_EQ(parsed.options.keepPartial, "part.syx");
        EXPECT_EQ(parsed.options.fallback, "spare.syx");
        EXPECT_DOUBLE_EQ(parsed.options.silence, 0.25);
    }
}

TEST(CliOptions, HelpForTheToolAndEachSubcommandEndsWithStatusZero) {
    for (const char* subcommand : {"", "ports", "instruments", "requests", "request", "send", "send-hex", "receive", "info"}) {
        std::vector<std::string> arguments;
        // The empty string stands for the tool itself: no word is added, so that round parses
        // --help alone.
        if (*subcommand != '\0') arguments.emplace_back(subcommand);
        arguments.emplace_back("--help");
        const Parsed parsed = parse(arguments);
        ASSERT_TRUE(parsed.status.has_value()) << subcommand;
        // Help has to be dealt with before required arguments are checked: "receive --help" has no
        // -o and "info --help" no file, yet both must end with success and not with a usage error.
        EXPECT_EQ(*parsed.status, kExitSuccess) << subcommand;
        EXPECT_NE(parsed.out.find("Usage:"), std::string::npos) << subcommand;
    }
}

TEST(CliOptions, VersionPrintsTheProgramsNameAndVersionAndEndsWithStatusZero) {
    // The second list shows that an option in front of --version does not change the outcome.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"--sim", "--version"}}) {
        const Parsed parsed = parse(arguments);
        ASSERT_TRUE(parsed.status.has_value()) << arguments.back();
        EXPECT_EQ(*parsed.status, kExitSuccess);
        // regex_match has to fit the whole output, so exactly one line passes, such as "Pelk
        // 1.2\n" or "Pelk 1.2.3\n"; a missing newline or any further text fails.
        const std::regex versionLine("Pelk [0-9]+\\.[0-9]+(\\.[0-9]+)?\n");
        EXPECT_TRUE(std::regex_match(parsed.out, versionLine)) << parsed.out;
        EXPECT_TRUE(parsed.err.empty()) << parsed.err;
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
    // A single --bank fills the answers of both instruments: 2 gives bank 2 here and 'B' in
    // prophecyBank, although the request names just one of them.
    EXPECT_EQ(options.answers.dp2Bank, 2);
    EXPECT_EQ(options.answers.prophecyBank, 'B');
    EXPECT_EQ(options.answers.unit, batch::Dp2Unit::Config);
    // An answer that was not given stays empty, which keeps it apart from one given as false.
    EXPECT_FALSE(options.answers.allPatterns.has_value());
    EXPECT_DOUBLE_EQ(options.timeout, 2.5);
    // Devices stay text at this stage: "1" is kept as a string and not turned into a number.
    EXPECT_EQ(options.inDevice, "1");
    EXPECT_EQ(options.outDevice, "Pelk Virtual Out");
}

TEST(CliOptions, BankAAndOneAreTheFirstBankOfEitherInstrument) {
    // Either case of the letter and the digit must give the same pair, 'A' and 1. With "2" giving
    // 'B' and 2 above, letters and numbers run in step.
    for (const char* bank : {"A", "a", "1"}) {
        const Parsed parsed = parse({"request", "40014", "-o", "x.syx", "--bank", bank, "--all-patterns"});
        ASSERT_FALSE(parsed.status.has_value()) << parsed.err;
        EXPECT_EQ(parsed.options.answers.prophecyBank, 'A');
        EXPECT_EQ(parsed.options.answers.dp2Bank, 1);
        // Comparing the optional with true fails for an empty one as well as for false.
        EXPECT_EQ(parsed.options.answers.allPatterns, true);
    }
}

TEST(CliOptions, SendTakesSpeedAndRemapAnswers) {
    // Speed 0 is a real setting and must not be mistaken for a missing option. --channel is
    // allowed because --remap is there; without it the line is refused, as in AnswersWithoutRemap.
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
    // This is the default of a line without --timeout. A typed 0 is below the accepted range, so a
    // 0 found here cannot have come from the user.
    EXPECT_DOUBLE_EQ(parsed.options.timeout, 0);
}

}  // namespace
}  // namespace pelk::cli

namespace pelk::cli {
namespace {

// A command line refused once its subcommand is known points to that subcommand's help.
TEST(CliOptions, AnErrorNamesTheHelpThatListsTheOptions) {
    struct Case {
        std::vector<std::string> arguments;
        const char* hint;
    };
    // The send-hex row uses --channel, which request accepts: an option that another subcommand
    // knows is still refused here, and the hint stays with send-hex. With an unknown subcommand or
    // none, the hint falls back to the tool's own help.
    for (const Case& c : {Case{{"request", "40017", "-o", "x.syx", "--channel", "17"}, "'pelk-cli request --help'"},
                          Case{{"request", "-o", "x.syx"}, "'pelk-cli request --help'"},
                          Case{{"send", "x.syx", "--frobnicate"}, "'pelk-cli send --help'"},
                          Case{{"send-hex", "F0 01 F7", "--channel", "3"}, "'pelk-cli send-hex --help'"},
                          Case{{"receive"}, "'pelk-cli receive --help'"},
                          Case{{"frobnicate"}, "'pelk-cli --help'"}, Case{{}, "'pelk-cli --help'"}}) {
        const Parsed parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.status.has_value());
        EXPECT_EQ(*parsed.status, kExitUsage);
        EXPECT_NE(parsed.err.find(std::string("Run ") + c.hint), std::string::npos) << parsed.err;
    }
}

}  // namespace
}  // namespace pelk::cli
