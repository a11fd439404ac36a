// The stand-in answering from descriptions, as `pelk-cli instruments --try` runs it: each request
// a description renders is answered in the shape its reply declares, and nothing else is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/DescribedAnswers.h"
#include "instrument/VirtualInstrument.h"
#include "instruments/Builtin.h"
#include "instruments/Loader.h"
#include "requests_test_support.h"

namespace pelk::test {
// Checks that a described instrument answers only the requests its templates render, with replies
// of the declared shape. The first test loads the descriptions embedded in a document, installs
// them in a virtual rack as extra answers and sends it whole messages. The second calls the
// answering function directly on a small description, so that the separate messages of one answer
// can be counted.
std::span<const instruments::BuiltinText> documentedInstruments();
}

namespace pelk {
namespace {

std::vector<instruments::Instrument> documented() {
    const std::string_view document = test::documentedInstruments().front().text;
    std::vector<instruments::Instrument> found;
    const std::string_view open = "```toml\n";
    for (std::size_t at = document.find(open); at != std::string_view::npos; at = document.find(open, at)) {
        // Stepping past the opening fence matters: a search from the fence itself would find its
        // own backticks as the end, and the loop would never advance.
        at += open.size();
        const std::size_t end = document.find("```", at);
        instruments::Loaded loaded = instruments::loadDescription(document.substr(at, end - at), "docs");
        // A block that yields no instrument is dropped without a word here; the count of two
        // asserted by the caller is what exposes it.
        if (loaded.instrument) found.push_back(std::move(*loaded.instrument));
        at = end;
    }
    return found;
}

TEST(InstrumentDescribed, EachRenderedRequestIsAnsweredInTheDeclaredShape) {
    const std::vector<instruments::Instrument> described = documented();
    ASSERT_EQ(described.size(), 2u);
    instrument::VirtualInstrument rack;
    // The lambda holds a reference to the descriptions, so they are declared before the rack and
    // outlive it.
    rack.setExtraAnswers(
        [&described](std::span<const std::uint8_t> message) { return instrument::describedAnswer(described, message); },
        instrument::longestRequest(described));
    struct Case {
        std::string request;
        std::size_t size;  // 0: not answered
        std::string start;
    };
    // In the F0 41 requests the bytes from 40 up to and including the checksum add up to a
    // multiple of 0x80: 40+04+01 is 0x45, and 0x45+0x3B is 0x80. Asking for 1 byte gives 11 in
    // reply, asking for 4 gives 14.
    for (const Case& c : {Case{"F0 41 10 42 11 40 00 04 00 00 01 3B F7", 11, "F0 41"},
                          Case{"F0 41 1F 42 11 40 00 00 00 00 04 3C F7", 14, "F0 41"},
                          Case{"F0 43 2F 09 F7", 4104, "F0 43"}, Case{"F0 43 22 00 F7", 163, "F0 43"},
                          // A wrong checksum, a device ID past the range, a byte not the template's.
                          Case{"F0 41 10 42 11 40 00 04 00 00 01 3C F7", 0, ""},
                          Case{"F0 41 20 42 11 40 00 04 00 00 01 3B F7", 0, ""}, Case{"F0 43 20 08 F7", 0, ""},
                          // The rack's own instruments keep their own answers.
                          Case{"F0 42 30 19 10 F7", 170, "F0 42"}}) {
        SCOPED_TRACE(c.request);
        const std::vector<std::uint8_t> reply = rack.receive(test::hex(c.request));
        ASSERT_EQ(reply.size(), c.size);
        // An empty reply has no first two bytes or last byte to read.
        if (c.size == 0) continue;
        EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 2), test::hex(c.start));
        EXPECT_EQ(reply.back(), 0xF7);
        // Between the opening F0 and the closing F7, data bytes must keep the top bit clear.
        for (std::size_t i = 1; i + 1 < reply.size(); ++i) ASSERT_LT(reply[i], 0x80) << "byte " << i;
    }
}

TEST(InstrumentDescribed, MessagesEndPatternsAndUnknownSizes) {
    const std::string text = R"(id = "shapes"
maker = "Nobody"
model = "Shapes"
[identity]
manufacturer = "7D"
[[request]]
id = "three"
menu = "&Three"
template = "F0 7D 01 F7"
reply = { messages = 3 }
[[request]]
id = "ended"
menu = "&Ended"
template = "F0 7D 02 F7"
reply = { end = "F0 7D 7F" }
[[request]]
id = "unknown"
menu = "&Unknown"
template = "F0 7D 03 F7"
)";
    instruments::Loaded loaded = instruments::loadDescription(text, "shapes.toml");
    for (const instruments::Problem& problem : loaded.problems) ADD_FAILURE() << problem.text();
    ASSERT_TRUE(loaded.instrument);
    const std::vector<instruments::Instrument> described{*loaded.instrument};
    const auto answer = [&described](const std::string& request) {
        return instrument::describedAnswer(described, test::hex(request));
    };
    EXPECT_EQ(answer("F0 7D 01 F7").size(), 3u);
    const auto ended = answer("F0 7D 02 F7");
    ASSERT_EQ(ended.size(), 2u);
    // The end pattern is written without F7, yet the closing message carries it.
    EXPECT_EQ(ended[1], test::hex("F0 7D 7F F7"));
    const auto unknown = answer("F0 7D 03 F7");
    ASSERT_EQ(unknown.size(), 1u);
    // With no reply declared, the answer is still one message, of 64 bytes.
    EXPECT_EQ(unknown[0].size(), 64u);
    EXPECT_TRUE(answer("F0 7D 04 F7").empty());
}

}  // namespace
}  // namespace pelk
