// One-digit numbers.
#include "util/SmallHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace hirelark::util {
namespace {

// --- DigitValue / DigitText ------------------------------------------------------------------------------

TEST(DigitValueTest, OneToFiveGiveThemselvesOtherNumbersZero) {
    // Only 1 to 5 give themselves; every other well-formed integer gives 0, including 0, -0, 6 and
    // both int32 limits. A leading plus and leading zeros are accepted, so "+4" is 4 and "03" is
    // 3.
    const std::pair<std::string, int> cases[] = {
        {"1", 1},  {"3", 3},  {"5", 5},  {"0", 0},  {"6", 0},          {"7", 0},
        {"-1", 0}, {"+4", 4}, {"03", 3}, {"-0", 0}, {"2147483647", 0}, {"-2147483648", 0},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(DigitValue(text), value) << text;
    }
}

TEST(DigitValueTest, TextThatIsNoNumberThrowsNamingIt) {
    // Anything but a whole decimal integer in int range throws: blanks on either side, a lone
    // sign, decimals, hex, a symbol, and 2147483648, one past the int32 maximum.
    for (const std::string text : {"x", "", " 3", "3 ", "3x", "+", "-", "1.0", "0x3", "$3", "2147483648"}) {
        try {
            DigitValue(text);
            FAIL() << "no error for '" << text << "'";
        } catch (const ConversionError& e) {
            EXPECT_NE(std::string(e.what()).find("'" + text + "'"), std::string::npos) << e.what();
        }
    }
}

TEST(DigitTextTest, ZeroToFiveOnly) {
    const std::pair<int, std::string> cases[] = {{0, "0"}, {1, "1"}, {5, "5"}, {6, ""}, {-1, ""}, {10, ""}};
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(DigitText(number), text) << number;
    }
    // Each number 1 to 5 survives a round trip through DigitText and then DigitValue.
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(DigitValue(DigitText(n)), n);
    }
}

}  // namespace
}  // namespace hirelark::util
