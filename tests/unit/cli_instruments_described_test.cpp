// pelk-cli and the descriptions of a user's folder: listed with the built-ins (as text and JSON),
// one instrument's requests, and a description tried against the stand-in, which answers as the
// description declares.

#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace pelk::test {
// Declared here without a header, so the signature must match the definition the test links with.
std::span<const instruments::BuiltinText> documentedInstruments();
}

namespace pelk::cli::test {
namespace {

// Cuts the first toml block holding the marker out of the instrument guide, so the tests run the
// very examples the guide shows. With no such block the test is marked failed but goes on with an
// empty string, since ADD_FAILURE, unlike FAIL, may be used in a function that returns a value.
std::string documentedExample(std::string_view marker) {
    const std::string_view document = pelk::test::documentedInstruments().front().text;
    const std::string_view open = "```toml\n";
    for (std::size_t at = document.find(open); at != std::string_view::npos; at = document.find(open, at)) {
        at += open.size();
        const std::size_t end = document.find("```", at);
        // Without a closing fence, end is npos: substr then stops at the document's end, and the
        // next find from npos ends the loop.
        const std::string_view block = document.substr(at, end - at);
        if (block.find(marker) != std::string_view::npos) return std::string(block);
        at = end;
    }
    ADD_FAILURE() << "docs/instruments.md has no example with " << marker;
    return {};
}

void writeText(const fs::path& path, const std::string& text) {
    writeBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

class CliDescribedInstruments : public CliRun {
protected:
    // The base SetUp comes first, before folder_ is used. instrumentPlaces_ is then replaced, not
    // added to, so it holds this test's folder alone.
    void SetUp() override {
        CliRun::SetUp();
        fs::create_directories(folder_ / "instruments");
        instrumentPlaces_ = {(folder_ / "instruments").string()};
    }
    fs::path user(const char* name) const { return folder_ / "instruments" / name; }
};

TEST_F(CliDescribedInstruments, TheUsersInstrumentsAreListedAfterTheBuiltInsAndABrokenOneIsNamed) {
    writeText(user("sc-55.toml"), documentedExample("roland-sc-55"));
    writeText(user("broken.toml"), "id = \"broken\"\n");
    // One unreadable description does not fail the run: the listing goes to standard output with
    // status 0, and the file at fault is named on the error stream.
    const Outcome outcome = run({"instruments"}, false);
    EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
    std::vector<std::string> lines;
    std::istringstream in(outcome.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Eleven built-ins and the one sound description make 12, so this number changes with each
    // built-in added. The assertion also keeps back() off an empty vector.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.back(), "roland-sc-55  Roland/SC-55  2 requests  " + user("sc-55.toml").string());
    EXPECT_NE(outcome.err.find(user("broken.toml").string() + ":"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("1 instrument description could not be read"), std::string::npos) << outcome.err;
}

TEST_F(CliDescribedInstruments, JsonCarriesEveryInstrumentWithItsRequests) {
    writeText(user("sc-55.toml"), documentedExample("roland-sc-55"));
    const Outcome outcome = run({"instruments", "--json"}, false);
    EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_EQ(outcome.out.front(), '[');
    // Matched as text, so key order and spacing count too.
    EXPECT_NE(outcome.out.find("{\"id\": \"korg-m1\", \"maker\": \"Korg\", \"model\": \"M1\", \"source\": \"built-in "
                               "korg-m1.toml\", \"builtin\": true, \"requests\": [{\"id\": \"current-program\""),
              std::string::npos)
        << outcome.out;
    // The template is shown as declared, with 00 where the checksum goes; --try fills it in when
    // sending. The device's default, 16, is the 10 in the third byte.
    EXPECT_NE(outcome.out.find("{\"id\": \"master-volume\", \"name\": \"Master Volume\", \"command\": 42000, "
                               "\"template\": \"F0 41 10 42 11 40 00 04 00 00 01 00 F7\", \"reply\": \"11 bytes\", "
                               "\"fields\": [{\"id\": \"device\", \"type\": \"device-id\", \"label\": \"Device ID "
                               "(0 - 31)\", \"minimum\": 0, \"maximum\": 31, \"default\": 16}]}"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - 2), "]\n");
}

TEST_F(CliDescribedInstruments, RequestsOfOneInstrument) {
    writeText(user("dx7ii.toml"), documentedExample("yamaha-dx7ii"));
    const Outcome described = run({"requests", "--instrument", "yamaha-dx7ii"}, false);
    EXPECT_EQ(described.status, kExitSuccess) << described.err;
    EXPECT_EQ(described.out,
              "42000  Yamaha/DX7II/32 Voices\n"
              "       fields: channel (channel, \"Device Number (1 - 16)\", 1-16, default 1)\n"
              "       reply: 4104 bytes\n"
              "42001  Yamaha/DX7II/Edit Voice\n"
              "       fields: channel (channel, \"Device Number (1 - 16)\", 1-16, default 1)\n"
              "       reply: 163 bytes\n");
    // A built-in's are the rows `requests` lists, alone.
    const Outcome builtin = run({"requests", "--instrument", "yamaha-tx81z"}, false);
    EXPECT_EQ(builtin.status, kExitSuccess) << builtin.err;
    const Outcome all = run({"requests"}, false);
    // The instrument's rows must appear in the full list as one unbroken run. An empty output
    // would be found at 0 as well, so the next check asks for a TX81Z row too.
    const std::size_t at = all.out.find(builtin.out);
    EXPECT_NE(at, std::string::npos);
    EXPECT_NE(builtin.out.find("Yamaha/TX81Z/"), std::string::npos);
    EXPECT_EQ(builtin.out.find("Korg"), std::string::npos);
    const Outcome unknown = run({"requests", "--instrument", "no-such"}, false);
    EXPECT_EQ(unknown.status, kExitFailure);
    EXPECT_NE(unknown.err.find("no instrument has the id \"no-such\""), std::string::npos) << unknown.err;
}

// --try needs no instrument and no folder: the file alone, its requests sent to the stand-in.
TEST_F(CliDescribedInstruments, TryShowsWhatIsSentAndSavedForEachRequest) {
    writeText(fs::path(path("sc-55.toml")), documentedExample("roland-sc-55"));
    const Outcome outcome = run({"instruments", "--try", path("sc-55.toml")}, false);
    EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err << outcome.out;
    // The Roland checksum brings address, size and checksum to a multiple of 128: 40 + 00 + 04 +
    // 00 + 00 + 01 is 45 hex, or 69, and 128 - 69 = 59, which is 3B. The second request sums to 68
    // and so carries 3C.
    EXPECT_NE(outcome.out.find("Master Volume\n  device = 16\n  sends   F0 41 10 42 11 40 00 04 00 00 01 3B F7\n"
                               "  waits   for 11 bytes\n  saves   11 bytes in 1 message as \"Roland SC-55 Master "
                               "Volume\": F0 41 "),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("  sends   F0 41 10 42 11 40 00 00 00 00 04 3C F7\n  waits   for 14 bytes\n"),
              std::string::npos)
        << outcome.out;
}

TEST_F(CliDescribedInstruments, TryFailsOnABrokenDescriptionAndOnAReplyItCannotBe) {
    writeText(fs::path(path("broken.toml")), "id = \"broken\"\nmaker = 3\n");
    const Outcome broken = run({"instruments", "--try", path("broken.toml")}, false);
    EXPECT_EQ(broken.status, kExitFailure);
    EXPECT_NE(broken.out.find(path("broken.toml") + ":2:"), std::string::npos) << broken.out;
    // A reply smaller than the manufacturer ID and its frame cannot be answered at its size.
    writeText(fs::path(path("tiny.toml")), "id = \"tiny\"\nmaker = \"Nobody\"\nmodel = \"Tiny\"\n[identity]\n"
                                           "manufacturer = \"00 20 33\"\n[[request]]\nid = \"a\"\nmenu = \"&A\"\n"
                                           "template = \"F0 00 20 33 01 F7\"\nreply = { size = 3 }\n");
    // F0, the three ID bytes and F7 already take 5 bytes, so no answer can have the declared 3.
    const Outcome tiny = run({"instruments", "--try", path("tiny.toml")}, false);
    EXPECT_EQ(tiny.status, kExitFailure) << tiny.out;
    EXPECT_NE(tiny.out.find("the answer is not the size Pelk waits for"), std::string::npos) << tiny.out;
}

}  // namespace
}  // namespace pelk::cli::test
