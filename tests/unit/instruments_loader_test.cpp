// Reading instrument descriptions: the worked examples of docs/instruments.md and the exact bytes
// they send; every kind of mistake refused with its place and reason; a broken description refused
// alone; the limits; and the values a request refuses before anything is sent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instruments/Builtin.h"
#include "instruments/Loader.h"
#include "requests_test_support.h"

namespace pelk::test {
// documentedExamples() calls front() on this span, so it must hold at least one entry, and the
// first must carry the text of docs/instruments.md.
std::span<const instruments::BuiltinText> documentedInstruments();
}

namespace pelk {
namespace {

using instruments::FieldValues;
using instruments::Instrument;
using instruments::loadDescription;
using instruments::Loaded;
using instruments::Request;

// The ```toml blocks of docs/instruments.md, in order.
std::vector<std::string> documentedExamples() {
    const std::string_view document = test::documentedInstruments().front().text;
    std::vector<std::string> blocks;
    const std::string_view open = "```toml\n";
    // Each pass leaves `at` on the closing fence. The next search starts there and passes over it,
    // since a bare fence lacks the "toml" and newline that `open` needs.
    for (std::size_t at = document.find(open); at != std::string_view::npos; at = document.find(open, at)) {
        at += open.size();
        const std::size_t end = document.find("```", at);
        // A block with no closing fence ends the scan and is dropped; blocks already collected are
        // kept.
        if (end == std::string_view::npos) break;
        blocks.emplace_back(document.substr(at, end - at));
        at = end;
    }
    return blocks;
}

// Loads the blocks in document order until one has the id. A problem in a block met on the way
// fails the calling test too, even if that block is not the one asked for; blocks after the match
// are not loaded here.
Instrument loadExample(const std::string& id) {
    for (const std::string& text : documentedExamples()) {
        Loaded loaded = loadDescription(text, "docs/instruments.md");
        for (const instruments::Problem& problem : loaded.problems) ADD_FAILURE() << problem.text();
        if (loaded.instrument && loaded.instrument->id == id) return *loaded.instrument;
    }
    ADD_FAILURE() << "docs/instruments.md has no example " << id;
    return {};
}

// The reference points into `instrument`, so the caller must keep that object in a variable:
// passing the result of loadExample() directly would leave it dangling. A missing request throws
// because ASSERT macros work only in functions returning void; GoogleTest reports the exception as
// a failure of the test.
const Request& requestOf(const Instrument& instrument, const std::string& id) {
    const Request* request = instrument.request(id);
    if (request == nullptr) throw std::runtime_error(instrument.id + " has no request " + id);
    return *request;
}

TEST(InstrumentsDocumentedExamples, TheRolandRequestsSendTheirAddressSizeAndChecksum) {
    // One block for each of the two documented instruments; a new example in the document has to
    // be counted here.
    EXPECT_EQ(documentedExamples().size(), 2u);
    const Instrument sc55 = loadExample("roland-sc-55");
    const Request& volume = requestOf(sc55, "master-volume");
    const Request& tune = requestOf(sc55, "master-tune");
    struct Case {
        const Request* request;
        std::int32_t device;
        std::string sent;
    };
    // The last byte before F7 brings the sum of address and size to a multiple of 128. For the
    // volume 40 + 04 + 01 = 45 hex, or 69, and 128 - 69 = 59, which is 3B; for the tune 40 + 04 =
    // 44 hex, or 68, giving 60, which is 3C. The device stands in byte 2, before the summed bytes,
    // so 3B is the same for devices 0, 16 and 31.
    const Case cases[] = {
        {&volume, 16, "F0 41 10 42 11 40 00 04 00 00 01 3B F7"},
        {&volume, 0, "F0 41 00 42 11 40 00 04 00 00 01 3B F7"},
        {&volume, 31, "F0 41 1F 42 11 40 00 04 00 00 01 3B F7"},
        {&tune, 16, "F0 41 10 42 11 40 00 00 00 00 04 3C F7"},
    };
    for (const Case& c : cases) {
        const instruments::Rendered rendered = instruments::render(*c.request, {c.device});
        ASSERT_TRUE(rendered.ok()) << rendered.reason;
        EXPECT_EQ(rendered.bytes, test::hex(c.sent)) << c.request->id << " device " << c.device;
    }
    EXPECT_EQ(instruments::defaults(volume), FieldValues{16});
    // The size follows from the size bytes in the request: one data byte, plus five bytes of
    // header, three of address, the checksum and F7, makes 11. The tune asks for four data bytes,
    // hence 14.
    EXPECT_EQ(instruments::replySize(volume, {16}), 11);
    EXPECT_EQ(instruments::replySize(tune, {16}), 14);
    // 31 is rendered above and 32 is refused, which pins the upper end of the device range.
    EXPECT_FALSE(instruments::render(volume, {32}).ok());
    // A reply differs from the request in byte 4, 12 in place of 11. Its checksum is worked the
    // same way: 40 + 04 + 7F is 195, 67 above 128, and 128 - 67 = 61, or 3D.
    const std::vector<std::uint8_t> dataSet = test::hex("F0 41 10 42 12 40 00 04 7F 3D F7");
    ASSERT_NE(sc55.recognise(dataSet), nullptr);
    EXPECT_EQ(sc55.recognise(dataSet)->kind, "data set");
}

// Channels are given as 1 to 16 and sent as 0 to 15 in the low half of byte 2, whose high half
// stays 2: channel 1 gives 20, channel 3 gives 22 and channel 16 gives 2F.
TEST(InstrumentsDocumentedExamples, TheYamahaRequestsCarryTheChannelInTheLowNibble) {
    const Instrument dx7 = loadExample("yamaha-dx7ii");
    const Request& bank = requestOf(dx7, "voice-bank");
    const Request& voice = requestOf(dx7, "edit-voice");
    EXPECT_EQ(instruments::render(bank, {1}).bytes, test::hex("F0 43 20 09 F7"));
    EXPECT_EQ(instruments::render(bank, {16}).bytes, test::hex("F0 43 2F 09 F7"));
    EXPECT_EQ(instruments::render(voice, {3}).bytes, test::hex("F0 43 22 00 F7"));
    // The bank's data count is 20 00 in seven-bit bytes, 32 x 128 = 4096; six bytes before the
    // data and the checksum and F7 after it make 4104. The single voice has 155 data bytes, so
    // 163.
    EXPECT_EQ(instruments::replySize(bank, {1}), 4104);
    EXPECT_EQ(instruments::replySize(voice, {1}), 163);
    for (std::int32_t outside : {0, 17}) EXPECT_FALSE(instruments::render(bank, {outside}).ok()) << outside;
    ASSERT_EQ(dx7.names.size(), 1u);
    EXPECT_EQ(dx7.names[0].offset, 151u);
    // Only the first six bytes of a dump, with no F7: recognition has to work from the start of a
    // message. The low half of byte 2 is 2, so the pattern must leave the channel free.
    const std::vector<std::uint8_t> dump = test::hex("F0 43 02 09 20 00");
    ASSERT_NE(dx7.recognise(dump), nullptr);
    EXPECT_EQ(dx7.recognise(dump)->kind, "voice bank");
}

// A small sound description; each case below changes one thing in it.
const std::string kSound = R"(id = "test-synth"
maker = "Test"
model = "Synth"

[identity]
manufacturer = "7D"

[[recognise]]
kind = "voice"
pattern = "F0 7D 0x 01"

[[request]]
id = "voice"
menu = "&Voice..."
template = "F0 7D 00 02 00 00 00 00 F7"
reply = { size = 100 }

[[request.field]]
id = "channel"
type = "channel"
label = "Channel"
byte = 2

[[request.field]]
id = "number"
type = "number"
label = "Voice"
byte = 5
)";

// Changes the first occurrence only, so `from` has to be long enough to pick the intended place in
// the fixture. A text that is not found throws; otherwise an edit to kSound could turn a case into
// a test of the unchanged description.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("the fixture has no " + from);
    return text.replace(at, from.size(), to);
}

struct BrokenCase {
    const char* name;
    std::string text;
    // When empty, the test checks only that the reason starts with "not TOML: ", leaving the rest
    // of the wording to the TOML library.
    std::string what;  // the whole reason
    std::uint32_t line;
    // Counted from 1; 0 leaves the column unchecked.
    std::uint32_t column;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenCase. Without it a parameter would be printed as raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

std::vector<BrokenCase> brokenCases() {
    const std::string s = kSound;
    // The template runs from F0 at byte 0 to F7 at byte 8, so a two-byte field at byte 7 has one
    // byte left. A channel is stored less one, so a range from 0 would store -1. The value 20
    // needs five bits and the mask 0F has four. A checksum's `to` is itself summed, which is why
    // `at = 6` clashes with `to = 6`.
    return {
        {"NotToml", replace(s, "maker = \"Test\"", "maker = \"Test"), "", 2, 0},
        // A character the TOML library once took down a branch it thought unreachable.
        {"NonAsciiOutsideAString", "\xCD\x96\"l\"number\"astme\"", "", 1, 0},
        {"NonAsciiAfterAnEscapeInAMultiLineString", "id = \"\"\"a\\\xCD\x96\"\"\"\n", "", 1, 0},
        {"MissingId", replace(s, "id = \"test-synth\"\n", ""), "needs the key id", 1, 1},
        {"MisspeltKey", replace(s, "model = \"Synth\"", "modle = \"Synth\""), "modle: no such key here", 3,
         1},
        {"IdInCapitals", replace(s, "\"test-synth\"", "\"Test Synth\""),
         "id: \"Test Synth\" is not lower-case letters, digits and '-'", 1, 6},
        {"ManufacturerOfTwoBytes", replace(s, "\"7D\"", "\"00 20\""),
         "identity.manufacturer: is one byte, or 00 and two more", 6, 16},
        {"PatternBitsOutsideItsMask",
         replace(s, "pattern = \"F0 7D 0x 01\"", "pattern = \"F0 7D 05 01\"\nmask = \"FF FF F0 FF\""),
         "recognise[0].pattern, byte 2: 05 has bits its mask F0 leaves out: nothing would match", 10, 11},
        {"TemplateWithoutF7", replace(s, "00 00 F7\"", "00 00 00\""),
         "voice.template: must begin with F0 and end with F7", 15, 12},
        {"TemplateWithAStatusByte", replace(s, "F0 7D 00 02 00", "F0 7D 00 92 00"),
         "voice.template, byte 3: 92 is not a data byte (above 7F)", 15, 12},
        {"TemplateNotHex", replace(s, "F0 7D 00 02 00", "F0 7D 00 2 00"),
         "voice.template, byte 3: \"2\" is not two hex digits", 15, 12},
        {"FieldNeedsTwoBytes", replace(s, "byte = 5\n", "byte = 7\nbytes = 2\n"),
         "voice.template, byte 7: field number needs 2 bytes, the template has 1 left", 28, 8},
        {"FieldOnTheF7", replace(s, "byte = 5\n", "byte = 8\n"),
         "voice.template, byte 8: field number must lie between the F0 (byte 0) and the F7 (byte 8)", 28, 8},
        {"UnknownFieldType", replace(s, "type = \"number\"", "type = \"numbr\""),
         "voice.field number.type: \"numbr\" is none of channel, device-id, number, bank, choice, flag", 26,
         8},
        {"RangeBeyondTheMask", replace(s, "byte = 5\n", "byte = 5\nmask = 0x0F\nrange = [0, 20]\n"),
         "voice.field number.range: 0-20 stores as 0-20, which does not fit the mask 0F", 30, 9},
        {"ChannelFromZero", replace(s, "byte = 2\n", "byte = 2\nrange = [0, 16]\n"),
         "voice.field channel.range: 0-16 stores as -1-15, which does not fit the mask 0F", 23, 9},
        {"DefaultOutsideTheRange", replace(s, "byte = 5\n", "byte = 5\nrange = [1, 8]\ndefault = 9\n"),
         "voice.field number.default: 9 is outside 1-8", 30, 11},
        {"TwoFieldsOnTheSameBits", replace(s, "byte = 5\n", "byte = 2\n"),
         "voice.template, byte 2: field number writes bits another field writes", 12, 1},
        {"SecondRequestWithTheSameId",
         s + "\n[[request]]\nid = \"voice\"\nmenu = \"V\"\ntemplate = \"F0 7D F7\"\n",
         "request[1].id: \"voice\" is the id of an earlier request", 31, 6},
        {"ChecksumOverItsOwnByte",
         replace(s, "reply = { size = 100 }", "checksum = { kind = \"roland\", from = 3, to = 6, at = 6 }"),
         "voice.checksum.at: lies inside the bytes it sums", 16, 54},
        {"UnknownChecksum",
         replace(s, "reply = { size = 100 }", "checksum = { kind = \"crc\", from = 3, to = 5, at = 6 }"),
         "voice.checksum.kind: \"crc\" is none of roland, yamaha, xor, none", 16, 21},
        {"ReplySizedByNoField",
         replace(s, "reply = { size = 100 }", "reply = { by = \"bank\", sizes = [{ when = 0, size = 1 }] }"),
         "voice.reply.by: the request has no field \"bank\"", 16, 16},
        {"ReplyOfTwoKinds", replace(s, "reply = { size = 100 }", "reply = { size = 100, messages = 2 }"),
         "voice.reply: says more than one of size, by, messages and end", 16, 9},
        {"FlagWithoutValue", replace(s, "type = \"number\"", "type = \"flag\""),
         "voice.field number: needs the key value", 24, 1},
        {"ChoicesWithOneValueTwice",
         replace(s, "type = \"number\"",
                 "type = \"choice\"\nchoices = [{ label = \"A\", value = 0 }, { label = \"B\", value = 0 }]"),
         "voice.field number.choices[1].value: another choice has the value 0", 27, 40},
        {"SharesNoRequest", replace(s, "template = \"F0 7D 00 02 00 00 00 00 F7\"", "shares = \"bank\""),
         "voice.shares: no earlier request has the id \"bank\"", 15, 10},
        {"UnknownBehaviour", replace(s, "reply = { size = 100 }", "behaviour = \"magic\""),
         "voice.behaviour: \"magic\" is no behaviour Pelk has", 16, 13},
        {"RemapOfNoKind",
         s + "\n[[remap]]\nkind = \"bank\"\nname = \"Bank\"\nrequest = \"voice\"\nnumber = 5\n",
         "remap[0].kind: no recogniser names the kind \"bank\"", 31, 8},
        {"NamesInAnUnknownCharset",
         s + "\n[[names]]\nkind = \"voice\"\noffset = 6\nlength = 10\ncharset = \"ebcdic\"\n",
         "names[0].charset: \"ebcdic\" is not a character set Pelk reads (ascii)", 34, 11},
    };
}

class InstrumentsLoaderRefuses : public testing::TestWithParam<BrokenCase> {};

// Only the first problem is compared, so a mistake may lead to further ones without failing its
// case. No instrument may come back, however small the mistake.
TEST_P(InstrumentsLoaderRefuses, NamingThePlaceAndWhatIsWrong) {
    const BrokenCase& c = GetParam();
    const Loaded loaded = loadDescription(c.text, "broken.toml");
    EXPECT_FALSE(loaded.instrument.has_value());
    // Has to stop the test, because front() on an empty list is undefined.
    ASSERT_FALSE(loaded.problems.empty());
    const instruments::Problem& problem = loaded.problems.front();
    EXPECT_EQ(problem.file, "broken.toml");
    if (c.what.empty()) {
        EXPECT_EQ(problem.what.rfind("not TOML: ", 0), 0u) << problem.what;
    } else {
        EXPECT_EQ(problem.what, c.what);
    }
    EXPECT_EQ(problem.line, c.line) << problem.text();
    if (c.column != 0) {
        EXPECT_EQ(problem.column, c.column) << problem.text();
    }
}

// The case names become part of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InstrumentsLoaderRefuses, testing::ValuesIn(brokenCases()),
                         [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// The counterpart of the two non-ASCII cases above: the bytes CD 96, refused outside a string, are
// accepted inside one and must reach the label unchanged.
TEST(InstrumentsLoader, TextsBeyondAsciiLoadInStringsAndComments) {
    const Loaded loaded = loadDescription(
        replace(replace(kSound, "label = \"Voice\"", "label = \"Sc\xC3\xA8ne \xCD\x96 \xE2\xBD\x80\""),
                "[identity]", "# Caf\xC3\xA9 \xEF\xB9\x90\n[identity]"),
        "accents.toml");
    ASSERT_TRUE(loaded.instrument.has_value()) << loaded.problems.at(0).text();
    EXPECT_EQ(loaded.instrument->requests.at(0).fields.at(1).label, "Sc\xC3\xA8ne \xCD\x96 \xE2\xBD\x80");
}

// Guards the refusal cases: if kSound had a mistake of its own, they could be refused for that and
// not for the change they make.
TEST(InstrumentsLoader, TheFixtureItselfLoads) {
    const Loaded loaded = loadDescription(kSound, "sound.toml");
    for (const instruments::Problem& problem : loaded.problems) ADD_FAILURE() << problem.text();
    ASSERT_TRUE(loaded.instrument.has_value());
    EXPECT_EQ(loaded.instrument->source, "sound.toml");
    const Request& voice = loaded.instrument->requests.at(0);
    // Values go in the order of the fields. Channel 3 is stored as 02 in byte 2, and 42 is 2A in
    // byte 5; the other bytes stay as in the template.
    EXPECT_EQ(instruments::render(voice, {3, 42}).bytes, test::hex("F0 7D 02 02 00 2A 00 00 F7"));
}

TEST(InstrumentsLoader, TheLimitsOfSizeAndCount) {
    // The excess is a single TOML comment after a valid description, so its size is all there is
    // to refuse.
    std::string large = kSound + "# " + std::string(instruments::kMaxDescriptionBytes, 'x') + "\n";
    Loaded loaded = loadDescription(large, "large.toml");
    ASSERT_EQ(loaded.problems.size(), 1u);
    EXPECT_EQ(loaded.problems[0].line, 0u);
    EXPECT_NE(loaded.problems[0].what.find("at most 1048576 bytes"), std::string::npos)
        << loaded.problems[0].what;

    std::string longTemplate = "F0";
    // F0, then 255 times 00, then F7: 257 bytes, one more than allowed.
    for (std::size_t i = 0; i < instruments::kMaxTemplateBytes - 1; ++i) longTemplate += " 00";
    longTemplate += " F7";
    loaded = loadDescription(replace(kSound, "F0 7D 00 02 00 00 00 00 F7", longTemplate), "long.toml");
    ASSERT_FALSE(loaded.problems.empty());
    EXPECT_EQ(loaded.problems[0].what, "voice.template: has 257 bytes; a template is at most 256");
    longTemplate = longTemplate.substr(3);  // 256 bytes is allowed
    // The first cut removed "F0 " and left 256 bytes starting with 00. Dropping that 00 and
    // putting F0 in its place keeps the count at 256 and the template well formed.
    loaded = loadDescription(replace(kSound, "F0 7D 00 02 00 00 00 00 F7", "F0" + longTemplate.substr(2)),
                             "fits.toml");
    EXPECT_TRUE(loaded.problems.empty()) << (loaded.problems.empty() ? "" : loaded.problems[0].text());

    std::string many = replace(kSound, "[[request]]", "");
    // Keeps just what comes before the first request, so the requests counted are those the loop
    // adds.
    many = many.substr(0, many.find("id = \"voice\""));
    // The `<=` makes one request too many, r0 to r512. Their ids differ, so the count is the
    // reason given and not a repeated id.
    for (std::size_t i = 0; i <= instruments::kMaxRequests; ++i)
        many += "[[request]]\nid = \"r" + std::to_string(i) + "\"\nmenu = \"R\"\ntemplate = \"F0 7D F7\"\n";
    loaded = loadDescription(many, "many.toml");
    ASSERT_FALSE(loaded.problems.empty());
    EXPECT_EQ(loaded.problems[0].what, "request: 513 requests; an instrument has at most 512");
}

TEST(InstrumentsLoader, ABrokenDescriptionIsRefusedAloneAndAnIdIsTakenOnce) {
    // The id has to change as well as the model, or this text would be refused as a second
    // test-synth.
    const std::string other =
        replace(replace(kSound, "test-synth", "test-other"), "model = \"Synth\"", "model = \"Other\"");
    const std::vector<instruments::DescriptionText> texts = {
        {"a.toml", kSound},
        {"b.toml", replace(kSound, "byte = 5\n", "byte = 9\n")},
        {"c.toml", other},
        {"d.toml", kSound},
    };
    // Two of the four are refused: b.toml for a field beyond its template, and d.toml because
    // a.toml, given earlier, holds the id. The rest do not keep the order of the texts: "Other"
    // from c.toml comes before "Synth" from a.toml.
    const instruments::LoadedSet set = instruments::loadDescriptions(texts);
    ASSERT_EQ(set.instruments.size(), 2u);
    EXPECT_EQ(set.instruments[0].model, "Other");
    EXPECT_EQ(set.instruments[1].source, "a.toml");
    EXPECT_EQ(set.refused, 2u);
    ASSERT_EQ(set.problems.size(), 2u);
    EXPECT_EQ(set.problems[0].file, "b.toml");
    EXPECT_EQ(set.problems[1].text(), "d.toml: the id \"test-synth\" is already a.toml's");
}

// What a request refuses before anything is sent, and the checksums of each kind.
TEST(InstrumentsRender, RefusesValuesOutsideTheirFieldsAndWritesEachChecksum) {
    Loaded loaded = loadDescription(
        replace(kSound, "byte = 5\n", "byte = 5\nbytes = 2\nrange = [1, 300]\noffset = 1\n"), "two.toml");
    ASSERT_TRUE(loaded.instrument.has_value()) << loaded.problems.at(0).text();
    const Request& voice = loaded.instrument->requests.at(0);
    // 300 less the offset 1 is 299, or 2 x 128 + 43. The low seven bits go first, so byte 5 is 2B
    // and byte 6 is 02.
    EXPECT_EQ(instruments::render(voice, {1, 300}).bytes, test::hex("F0 7D 00 02 00 2B 02 00 F7"));
    struct Refused {
        FieldValues values;
        std::string reason;
    };
    const Refused refused[] = {
        {{0, 1}, "field channel: 0 is outside 1-16"},
        {{17, 1}, "field channel: 17 is outside 1-16"},
        {{1, 0}, "field number: 0 is outside 1-300"},
        {{1, 301}, "field number: 301 is outside 1-300"},
        {{1}, "the request has 2 fields, 1 values were given"},
    };
    for (const Refused& r : refused) {
        const instruments::Rendered rendered = instruments::render(voice, r.values);
        EXPECT_FALSE(rendered.ok());
        // A refusal leaves no half-written message behind for a caller to send.
        EXPECT_TRUE(rendered.bytes.empty());
        EXPECT_EQ(rendered.reason, r.reason);
    }

    struct Sum {
        const char* kind;
        std::string sent;
    };
    // Bytes 3 to 6 are summed and the result goes to byte 7. In xor 02 and 05 give 07; with none,
    // byte 7 keeps the template's 00.
    const Sum sums[] = {
        {"roland", "F0 7D 00 02 00 05 00 79 F7"},  // 02 + 05 = 07; 128 - 7 = 121
        {"yamaha", "F0 7D 00 02 00 05 00 79 F7"},
        {"xor", "F0 7D 00 02 00 05 00 07 F7"},
        {"none", "F0 7D 00 02 00 05 00 00 F7"},
    };
    for (const Sum& sum : sums) {
        // This assignment replaces the description that `voice` refers into, so `voice` must not
        // be used from here on.
        loaded = loadDescription(
            replace(kSound, "reply = { size = 100 }",
                    std::string("checksum = { kind = \"") + sum.kind + "\", from = 3, to = 6, at = 7 }"),
            "sum.toml");
        ASSERT_TRUE(loaded.instrument.has_value()) << loaded.problems.at(0).text();
        EXPECT_EQ(instruments::render(loaded.instrument->requests.at(0), {1, 5}).bytes, test::hex(sum.sent))
            << sum.kind;
    }
}

}  // namespace
}  // namespace pelk
