// The token of a pre-request's answer: what follows the marker between the start and end characters.
#include "submit/SubmitText.h"

#include <gtest/gtest.h>

#include <string>

namespace hirelark::submit {
namespace {

// --- ExtractTokenFrom -----------------------------------------------------------------------------------

struct TokenCase {
    // The fields are listed in the same order as ExtractTokenFrom's parameters, with the end
    // character before the start character.
    const char* what;
    std::string text;
    std::string marker;
    char end;
    char start;
    std::string token;
};

class ExtractTokenTest : public ::testing::TestWithParam<TokenCase> {};

// The token is what the scan collects after the start character and up to the end character, cut
// at the first character that is not a letter or digit.
TEST_P(ExtractTokenTest, GivesTheLeadingLettersAndDigitsOfWhatWasCollected) {
    const TokenCase& c = GetParam();
    EXPECT_EQ(ExtractTokenFrom(c.text, c.marker, c.end, c.start), c.token) << c.what;
}

// Read together, the cases give the scan rules. Only the first occurrence of the marker counts.
// The scan starts after the marker, or at the index equal to the marker's length when the marker
// is absent. Collecting begins at the first start character. A quote, hyphen or second start
// character right after it leaves an empty token.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractTokenTest,
    ::testing::Values(
        TokenCase{"a quote right after the start character gives an empty token",
                  R"(<input name="tok" value="Ab12-x">)", "name=\"tok\"", '>', '=', ""},
        TokenCase{"marker, start, letters and digits, hyphen, end", "xx token=Ab12-;rest", "token", ';', '=',
                  "Ab12"},
        TokenCase{"start equal to end collects nothing", "token=Ab12;", "token", '=', '=', ""},
        TokenCase{"stops at the end character", "token=Ab;12", "token", ';', '=', "Ab"},
        TokenCase{"first occurrence of the marker counts", "id=1 id=2", "id", ' ', '=', "1"},
        TokenCase{"a second start character is collected", "k==ab", "k", ';', '=', ""},
        TokenCase{"start inside the marker is not seen", "val=x val2=y", "val=", ' ', '=', ""},
        // An absent marker is not noticed: the scan starts at the position equal to its length.
        TokenCase{"absent marker scans from its length", "xy=TOKEN;", "abc", ';', '=', "TOKEN"},
        TokenCase{"absent marker skips the text before its length", "x=TOKEN;", "abc", ';', '=', ""},
        TokenCase{"no start character", "token Ab12;", "token", ';', '=', ""},
        TokenCase{"empty text", "", "token", ';', '=', ""},
        TokenCase{"quoted value", R"(name="sid" value="9f8e7d6c" />)", "value", '/', '"', "9f8e7d6c"}));

}  // namespace
}  // namespace hirelark::submit
