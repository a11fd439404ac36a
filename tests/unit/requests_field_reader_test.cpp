// Reading a dialog field as a signed decimal number, the way every dialog reads its fields.

#include "dialogs/SelectionDialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelk {
namespace {

// Runs readDialogInteger over a table of texts and expected values. Leading blanks, one sign and
// leading zeros are accepted, and reading stops at the first character that is not a digit.
struct FieldText {
    std::string text;
    std::int32_t value = 0;
};

TEST(RequestsFieldReader, ReadsLikeTheSystemConversion) {
    // Values outside 32 bits give 0 rather than the nearest limit. The last text is split in two
    // so that the 7 does not join the octal escape; its length of 3 keeps the embedded null, where
    // reading stops with 5.
    const std::vector<FieldText> cases = {
        {"", 0},
        {"abc", 0},
        {"x12", 0},
        {"  -5x", -5},
        {"+7", 7},
        {"\t 42", 42},
        {"0042", 42},
        {"12 34", 12},
        {"-", 0},
        {"+", 0},
        {"- 5", 0},
        {"--5", 0},
        {"200", 200},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", INT32_MIN},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"00000000000000000000000000017", 17},
        {std::string("5\0"
                     "7",
                     3),
         5},
    };
    for (const FieldText& c : cases) {
        EXPECT_EQ(readDialogInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace pelk
