// The catalogue as the menu and the status bar's help read it.

#include "requests/Catalogue.h"
#include "requests/Menu.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelk {
namespace {

// These tests check the table of dump requests from several sides: lookup by command number, the
// menu and help texts, the order of instruments, and the menu built for them. Rows are compared by
// address where identity matters, so a lookup or a menu item must lead to the very row in the
// table. The expected texts and instruments are written out here by hand, so a change to the
// catalogue has to be repeated in these lists.
TEST(RequestsRows, FiftyThreeCommandsEachFoundByItsNumber) {
    std::set<unsigned> commands;
    for (const RequestRowInfo& row : requestRows()) {
        commands.insert(row.command);
        EXPECT_TRUE(isDumpRequestCommand(row.command));
        // Comparing addresses also catches a number used twice, since the lookup can return only
        // one of the two rows.
        ASSERT_EQ(findRequestRow(row.command), &row);
    }
    EXPECT_EQ(commands.size(), 53u);
    // These numbers lie outside the used range or in gaps within it: 40012 falls between 40011 and
    // 40013, and 40089 follows 40088.
    for (unsigned other : {0u, 40006u, 40009u, 40012u, 40018u, 40025u, 40079u, 40083u, 40089u}) {
        EXPECT_FALSE(isDumpRequestCommand(other)) << other;
        EXPECT_EQ(findRequestRow(other), nullptr) << other;
    }
}

TEST(RequestsRows, AlesisKawaiAndS3CommandsHaveNoHelpText) {
    for (const RequestRowInfo& row : requestRows()) {
        const bool silent =
            row.maker == "Alesis" || row.maker == "Kawai" || row.model == "S3 Rhythm Workstation";
        // The comparison works both ways: a silent row must have no help text, and every other row
        // must have some.
        EXPECT_EQ(row.helpText.empty(), silent) << row.command;
        EXPECT_FALSE(row.menuText.empty()) << row.command;
    }
}

TEST(RequestsRows, TextsAreKeptExactly) {
    struct Texts {
        unsigned command;
        std::string menu;
        std::string help;
    };
    // The strings are compared byte for byte, including the double space in the first help text,
    // the & before the mnemonic letter and the tab before the shortcut.
    const Texts texts[] = {
        {40047, "All &Presets...", "Request the  DP/2 to Send All 1 Unit, 2 Unit, and Config Presets"},
        {40049, "&All Data...", "Request the DP/2 Send All 1Unit, 2 Unit, Config, and System Data"},
        {40013, "&Current Voice...\tCtrl+C", "Request the Prophecy to Send the Currently Selected Voice"},
        {40060, "&System Setup", "Request the Wavestation to Send the System Setup"},
        {40084, "&Single program...", ""},
        {40072, "&All Singles", ""},
        {40077, "Seq &Data...", ""},
        {40016, "Arpeggio &Pattern...", "Request the Prophecy to Send Arpeggio Pattern(s)"},
    };
    for (const Texts& t : texts) {
        const RequestRowInfo* row = findRequestRow(t.command);
        ASSERT_NE(row, nullptr) << t.command;
        EXPECT_EQ(row->menuText, t.menu);
        EXPECT_EQ(row->helpText, t.help);
    }
}

TEST(RequestsRows, GroupedByInstrumentInMenuOrder) {
    std::vector<std::string> order;
    for (const RequestRowInfo& row : requestRows()) {
        const std::string instrument = std::string(row.maker) + " " + std::string(row.model);
        // A name is added only when it differs from the one before. If an instrument's rows were
        // split by another's, its name would appear twice and the comparison would fail.
        if (order.empty() || order.back() != instrument) order.push_back(instrument);
    }
    const std::vector<std::string> expected = {
        "Alesis MIDIVerb 4",
        "E-mu Proteus",
        "Ensoniq DP/2",
        "Kawai K5000S",
        "Korg M1",
        "Korg Prophecy",
        "Korg S3 Rhythm Workstation",
        "Korg Wavestation",
        "Oberheim Matrix 6",
        "Yamaha FB-01",
        "Yamaha TX81Z",
    };
    EXPECT_EQ(order, expected);
    EXPECT_EQ(requestRows().front().command, 40086u);
    EXPECT_EQ(requestRows().back().command, 40062u);
}

// The Dump Request menu walked in order gives back every row, once, under its own instrument's
// maker and model texts, and each request's help string is its row's.
TEST(RequestsRows, TheDumpRequestMenuListsTheRowsInOrderUnderTheirInstruments) {
    using resources::MenuItem;
    // Dump Request is the second entry of the top-level menu. Below it come makers, then models,
    // then the request items, which the three loops follow.
    const MenuItem& dumpRequest = resources::pelkMenu()[1];
    std::vector<const RequestRowInfo*> walked;
    for (const MenuItem& maker : dumpRequest.children) {
        for (const MenuItem& model : maker.children) {
            for (const MenuItem& item : model.children) {
                const RequestRowInfo* row = findRequestRow(item.command);
                // Stops the test before the row is dereferenced, for example when an item carries
                // a command that is not in the table.
                ASSERT_NE(row, nullptr) << item.command;
                ASSERT_NE(row->instrument, nullptr) << item.command;
                EXPECT_EQ(item.text, row->menuText);
                EXPECT_EQ(model.text, row->instrument->menuText) << item.command;
                EXPECT_EQ(maker.text, row->instrument->makerMenuText) << item.command;
                EXPECT_EQ(row->maker, row->instrument->maker);
                EXPECT_EQ(row->model, row->instrument->name);
                EXPECT_EQ(resources::commandHelpText(item.command), row->helpText);
                walked.push_back(row);
            }
        }
    }
    std::vector<const RequestRowInfo*> rows;
    for (const RequestRowInfo& row : requestRows()) rows.push_back(&row);
    // Comparing the two pointer lists finds a row that is missing, repeated or out of order in one
    // step.
    EXPECT_EQ(walked, rows);
    std::size_t models = 0;
    std::set<std::string_view> makers;
    for (const MenuItem& maker : dumpRequest.children) {
        models += maker.children.size();
        // insert reports false for a text already in the set, so a maker with several models, such
        // as Korg, must have a single entry that holds them all.
        EXPECT_TRUE(makers.insert(maker.text).second) << maker.text << " stands twice";
    }
    EXPECT_EQ(models, requestModels().size());
}

}  // namespace
}  // namespace pelk

namespace pelk {
namespace {

// The instruments of the Dump Request menu with their texts, in menu order, written down apart
// from the descriptions they are read from.
TEST(RequestsRows, TheModelsAndTheirMenuTexts) {
    struct Model {
        std::string_view maker, name, makerMenu, menu;
    };
    const Model expected[] = {
        {"Alesis", "MIDIVerb 4", "&Alesis", "&MIDIVerb 4"},
        {"E-mu", "Proteus", "&E-Mu", "&Proteus"},
        {"Ensoniq", "DP/2", "Ensoni&q", "&DP/2"},
        {"Kawai", "K5000S", "Ka&wai", "&K5000S"},
        {"Korg", "M1", "&Korg", "&M1"},
        {"Korg", "Prophecy", "&Korg", "&Prophecy"},
        {"Korg", "S3 Rhythm Workstation", "&Korg", "&S3 Rhythm Ws"},
        {"Korg", "Wavestation", "&Korg", "&Wavestation"},
        {"Oberheim", "Matrix 6", "&Oberheim", "&Matrix 6"},
        {"Yamaha", "FB-01", "&Yamaha", "&FB-01"},
        {"Yamaha", "TX81Z", "&Yamaha", "&TX81Z"},
    };
    const std::span<const RequestModel* const> models = requestModels();
    // The loop below indexes both lists by the same number, so the sizes have to match before it
    // starts.
    ASSERT_EQ(models.size(), std::size(expected));
    for (std::size_t i = 0; i < models.size(); ++i) {
        EXPECT_EQ(models[i]->maker, expected[i].maker) << i;
        EXPECT_EQ(models[i]->name, expected[i].name) << i;
        EXPECT_EQ(models[i]->makerMenuText, expected[i].makerMenu) << i;
        EXPECT_EQ(models[i]->menuText, expected[i].menu) << i;
    }
    // Each row repeats its maker beside the pointer to its instrument, and the two must agree.
    for (const RequestRowInfo& row : requestRows()) {
        ASSERT_NE(row.instrument, nullptr) << row.command;
        EXPECT_EQ(row.maker, row.instrument->maker) << row.command;
        EXPECT_FALSE(row.maker.empty()) << row.command;
    }
}

}  // namespace
}  // namespace pelk
