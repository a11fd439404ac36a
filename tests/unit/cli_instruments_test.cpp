// pelk-cli instruments: every instrument Pelk knows, in the Dump Request menu's order, with its
// id, maker and model, how many requests it has and where its description came from.

#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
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

}  // namespace
}  // namespace pelk::cli::test
