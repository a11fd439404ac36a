// pelk-cli instruments: every instrument Pelk knows, in the Dump Request menu's order, with its
// id, maker and model, how many requests it has and where its description came from.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "instruments/Loader.h"
#include "requests/Catalogue.h"

namespace pelk::cli::test {
namespace {

class CliInstruments : public CliRun {};

TEST_F(CliInstruments, ListsEveryInstrumentWithItsRequestsAndItsSource) {
    const Outcome outcome = run({"instruments"}, false);
    EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    std::vector<std::string> lines;
    std::istringstream in(outcome.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), requestModels().size());
    EXPECT_EQ(lines.front(),
              "alesis-midiverb-4  Alesis/MIDIVerb 4  5 requests  built-in alesis-midiverb-4.toml");
    EXPECT_EQ(lines.back(), "yamaha-tx81z  Yamaha/TX81Z  2 requests  built-in yamaha-tx81z.toml");
    // The menu's order, each model with as many requests as its rows.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const RequestModel& model = *requestModels()[i];
        std::size_t rows = 0;
        for (const RequestRowInfo& row : requestRows()) rows += row.instrument == &model;
        const std::string named = "  " + std::string(model.maker) + '/' + std::string(model.name) + "  " +
                                  std::to_string(rows) + " requests  built-in ";
        EXPECT_NE(lines[i].find(named), std::string::npos) << lines[i];
    }
}

// --check reads each file on its own: a sound one is named with its instrument, a broken one with
// every problem at its line and column, a missing one with the system's reason, and any problem
// ends the run with 1.
TEST_F(CliInstruments, CheckNamesEveryProblemOfEachFileAndFailsOnAny) {
    const fs::path good = fs::path(path("good.toml"));
    const fs::path broken = fs::path(path("broken.toml"));
    const std::string sound =
        "id = \"test-synth\"\nmaker = \"Test\"\nmodel = \"Synth\"\n\n[[request]]\nid = \"voice\"\n"
        "menu = \"&Voice\"\ntemplate = \"F0 7D 00 F7\"\n";
    const auto write = [](const fs::path& path, const std::string& text) {
        writeBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    write(good, sound);
    write(
        broken,
        sound +
            "\n[[request.field]]\nid = \"number\"\ntype = \"number\"\nlabel = \"N\"\nbyte = 2\nbytes = 2\n");

    Outcome outcome = run({"instruments", "--check", good.string()}, false);
    EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_EQ(outcome.out, good.string() + ": Test/Synth, 1 request, no problem\n");

    const std::string missing = path("missing.toml");
    outcome = run({"instruments", "--check", good.string(), broken.string(), missing}, false);
    EXPECT_EQ(outcome.status, kExitFailure);
    const std::string expected =
        good.string() + ": Test/Synth, 1 request, no problem\n" + broken.string() +
        ":14:8: voice.template, byte 2: field number needs 2 bytes, the template has 1 "
        "left\n" +
        missing + ": cannot be read: ";
    EXPECT_EQ(outcome.out.substr(0, expected.size()), expected);
    // The system's own words for a file that is not there, on one line.
    const std::string reason = outcome.out.substr(std::min(expected.size(), outcome.out.size()));
    EXPECT_GT(reason.size(), 1u);
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << reason;
}

TEST_F(CliInstruments, CheckRefusesAFolderAndAFileLargerThanADescriptionMayBe) {
    const std::string large = path("large.toml");
    writeBytes(large, std::vector<std::uint8_t>(instruments::kMaxDescriptionBytes + 1, '#'));
    const Outcome outcome = run({"instruments", "--check", path(""), large}, false);
    EXPECT_EQ(outcome.status, kExitFailure);
    EXPECT_EQ(outcome.out, path("") + ": is not a regular file\n" + large +
                               ": the file is 1048577 bytes; a description is at most 1048576 bytes\n");
}

}  // namespace
}  // namespace pelk::cli::test
