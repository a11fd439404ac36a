// The client text: whole device names, both device lines of one width, long names over
// continuation lines, and the notice line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ClientText.h"

namespace pelk {
namespace {

// Sets device names and a notice on a ClientText, splits its text() at the newlines and checks the
// resulting lines. With short names there are four: an empty line, the notice, the input field and
// the output field; a long name adds lines between. Widths are counted in characters, not bytes,
// so names with UTF-8 letters can be checked for alignment too. The splitter keeps empty pieces,
// so an empty text still gives one line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // For the last piece end is npos, and npos - start is still more than what remains, so
        // substr takes the rest.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// The characters of a UTF-8 line.
std::size_t characters(const std::string& line) {
    std::size_t count = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "Kl\xC3\xA4nge In" is
    // 10 bytes but 9 characters.
    for (char c : line) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

TEST(AppClientText, StartsWithTheNoticeAndTwoBlankFieldsOfSixteen) {
    const ClientText text;
    const std::vector<std::string> lines = linesOf(text.text());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(lines[2], " In Device = " + std::string(16, ' '));
    EXPECT_EQ(lines[3], "Out Device = " + std::string(16, ' '));
}

TEST(AppClientText, BothFieldsTakeTheLongerNamesWidthSoTheLinesAlign) {
    struct Case {
        std::string in;
        std::string out;
        std::size_t width;
    };
    // The width is that of the longer name, but at least 16: 18 against 5 gives 18, 2 against 3
    // gives 16.
    const std::vector<Case> cases = {
        {"Short", "Pelk Instrument:in", 18},
        {"Pelk Instrument:out", "Pelk Instrument:in", 19},
        {"In", "Out", 16},
        {std::string(40, 'i'), "Out", 40},
        {"Kl\xC3\xA4nge In", "x", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " / " + c.out);
        ClientText text;
        text.setInputName(c.in);
        text.setOutputName(c.out);
        const std::vector<std::string> lines = linesOf(text.text());
        ASSERT_EQ(lines.size(), 4u);
        // Both labels are 13 characters long, " In Device = " thanks to its leading space.
        EXPECT_EQ(characters(lines[2]), 13 + c.width);
        EXPECT_EQ(characters(lines[3]), 13 + c.width);
        EXPECT_EQ(lines[2].rfind(" In Device = " + c.in, 0), 0u);
        EXPECT_EQ(lines[3].rfind("Out Device = " + c.out, 0), 0u);
        EXPECT_EQ(text.inputName(), c.in);
        EXPECT_EQ(text.outputName(), c.out);
    }
}

TEST(AppClientText, ANameLongerThanALineGoesOnIndentedUnderTheField) {
    struct Case {
        const char* why;
        std::vector<std::string> parts;  // the name's parts, one to a line
    };
    // A line holds 40 characters. The a2j part ends after 37, since the next word would run to 45.
    // In the case after it the only space is the 16th character, too early to cut at, so the word
    // itself is cut at 40.
    const std::vector<Case> cases = {
        {"one character over", {std::string(40, 'n'), "n"}},
        {"cut between words in the second half",
         {"a2j:Scarlett 2i2 USB [24] (capture): ", "Scarlett 2i2 USB MIDI 1"}},
        {"no space late enough", {std::string(15, 'w') + " " + std::string(24, 'w'), std::string(6, 'w')}},
        {"three lines", {std::string(40, 'z'), std::string(40, 'z'), std::string(20, 'z')}},
        {"characters, not bytes", {std::string(38, 'e') + "\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string name;
        for (const std::string& part : c.parts) name += part;
        ClientText text;
        text.setInputName(name);
        text.setOutputName("Out");
        const std::vector<std::string> lines = linesOf(text.text());
        // The empty line, the notice and the output line make the 3; each part of the name adds
        // one.
        ASSERT_EQ(lines.size(), 3 + c.parts.size());
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const std::string label = i == 0 ? " In Device = " : std::string(13, ' ');
            EXPECT_EQ(lines[2 + i], label + c.parts[i] + std::string(40 - characters(c.parts[i]), ' '));
        }
        EXPECT_EQ(text.inputName(), name);
        EXPECT_EQ(lines.back(), "Out Device = Out" + std::string(37, ' ')) << "the other line has the same width";
    }
}

TEST(AppClientText, LineBreaksAndControlCharactersInANameShowAsSpaces) {
    ClientText text;
    // A newline kept in the name would add a fifth line to the text; each of the three characters
    // becomes one space.
    text.setInputName("Two\nLines\tand\x7F");
    EXPECT_EQ(text.inputName(), "Two Lines and ");
    EXPECT_EQ(linesOf(text.text()).size(), 4u);
}

TEST(AppClientText, TheNoticeLineIsReplacedAndTheDeviceLinesStay) {
    ClientText text;
    text.setInputName("Pelk Instrument:in");
    text.setOutputName("Pelk Instrument:out");
    const std::vector<std::string> before = linesOf(text.text());
    text.setNotice("Demo: a virtual instrument answers");
    const std::vector<std::string> after = linesOf(text.text());
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], "");
    EXPECT_EQ(after[1], "Demo: a virtual instrument answers");
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[3], before[3]);
    text.setNotice("one\nline");
    EXPECT_EQ(linesOf(text.text())[1], "one line");
    text.setInputName("Other");
    EXPECT_EQ(linesOf(text.text())[1], "one line") << "a later name keeps the notice";
}

}  // namespace
}  // namespace pelk
