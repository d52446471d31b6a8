// Conversion between Windows-1250 bytes and UTF-8: lossless round trips, refusal of what the code
// page cannot hold, and the explicit replacement of the display variants.
#include "util/CodePage.h"
#include "util/CharsetConversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <string>

#include "util/TextHelpers.h"

namespace hirelark::util {
namespace {

using namespace std::string_literals;

// "Příliš žluťoučký kůň úpěl ďábelské ódy" in Windows-1250 and in UTF-8.
const std::string kCzechAnsi =
    "P\xF8\xED"
    "li\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl \xEF\xE1"
    "belsk\xE9 \xF3"
    "dy";
const std::string kCzechUtf8 = "Příliš žluťoučký kůň úpěl ďábelské ódy";

TEST(CodePageTest, CzechTextRoundTrips) {
    EXPECT_EQ(AnsiToUtf8(kCzechAnsi), kCzechUtf8);
    EXPECT_EQ(Utf8ToAnsi(kCzechUtf8), kCzechAnsi);
}

TEST(CodePageTest, EveryDefinedByteRoundTrips) {
    const std::string undefined = "\x81\x83\x88\x90\x98";
    std::string ansi;
    for (int i = 0; i < 256; ++i) {
        if (undefined.find(static_cast<char>(i)) == std::string::npos) {
            ansi += static_cast<char>(i);
        }
    }
    const std::string utf8 = AnsiToUtf8(ansi);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
    EXPECT_EQ(AnsiToUtf8("\x80"), "€");  // the euro sign is in the code page
    EXPECT_EQ(AnsiToUtf8(""), "");
    EXPECT_EQ(AnsiToUtf8("a\0b"s), "a\0b"s);
}

struct RefusedCase {
    std::string utf8;
    size_t offset;
    char32_t codePoint;
    std::string named;  // what the message must name
};

class RefusedCharacterTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCharacterTest, ThrowsNamingCharacterAndOffset) {
    const RefusedCase& c = GetParam();
    try {
        Utf8ToAnsi(c.utf8);
        FAIL() << "converted " << c.utf8;
    } catch (const CodePageError& e) {
        EXPECT_EQ(e.offset(), c.offset);
        EXPECT_EQ(e.codePoint(), c.codePoint);
        const std::string message = e.what();
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        EXPECT_NE(message.find("offset " + std::to_string(c.offset)), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    NotInWindows1250, RefusedCharacterTest,
    ::testing::Values(
        RefusedCase{"Ω", 0, 0x03A9, "U+03A9"}, RefusedCase{"ab漢", 2, 0x6F22, "U+6F22"},
        RefusedCase{"čř😀", 4, 0x1F600, "U+1F600"},
        RefusedCase{"x\xC3(", 1, CodePageError::kNoCodePoint, "damaged UTF-8"},          // bad continuation
        RefusedCase{"x\xE2\x82", 1, CodePageError::kNoCodePoint, "damaged UTF-8"},       // cut short
        RefusedCase{"\xC0\xAF", 0, CodePageError::kNoCodePoint, "damaged UTF-8"},        // overlong "/"
        RefusedCase{"\xED\xA0\x80", 0, CodePageError::kNoCodePoint, "damaged UTF-8"}));  // surrogate

TEST(CodePageTest, UndefinedByteIsRefusedByName) {
    for (const char byte : {'\x81', '\x83', '\x88', '\x90', '\x98'}) {
        try {
            AnsiToUtf8("ab"s + byte);
            FAIL() << "converted byte " << int(static_cast<unsigned char>(byte));
        } catch (const CodePageError& e) {
            EXPECT_EQ(e.offset(), 2u);
            EXPECT_EQ(e.codePoint(), CodePageError::kNoCodePoint);
            EXPECT_NE(std::string(e.what()).find("offset 2"), std::string::npos) << e.what();
        }
    }
}

TEST(CodePageTest, LossyVariantsReplaceAndCount) {
    size_t replaced = 99;
    EXPECT_EQ(Utf8ToAnsiLossy("aΩb漢c\xFF", '?', &replaced), "a?b?c?");
    EXPECT_EQ(replaced, 3u);
    EXPECT_EQ(Utf8ToAnsiLossy(kCzechUtf8, '?', &replaced), kCzechAnsi);
    EXPECT_EQ(replaced, 0u);
    EXPECT_EQ(AnsiToUtf8Lossy("a\x81"
                              "b\x98",
                              &replaced),
              "a\uFFFDb\uFFFD");
    EXPECT_EQ(replaced, 2u);
    EXPECT_EQ(AnsiToUtf8Lossy(kCzechAnsi), kCzechUtf8);
}

TEST(CodePageTest, ValidatesUtf8) {
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8(kCzechUtf8));
    EXPECT_TRUE(IsValidUtf8("😀"));
    EXPECT_FALSE(IsValidUtf8("\xFF"));
    EXPECT_FALSE(IsValidUtf8("ok\xE2\x82"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
    // A long text is checked in slices; a sequence across a slice boundary is still whole.
    std::string longText(4095, 'a');
    longText += "ř";
    longText += std::string(5000, 'b');
    EXPECT_TRUE(IsValidUtf8(longText));
    longText += "\xC5";
    EXPECT_FALSE(IsValidUtf8(longText));
}

// The constexpr upper-case table of ReplaceAll must agree with the code page itself: every byte,
// decoded, upper-cased by Unicode and encoded again, gives AnsiUpper of the byte, unless its upper-case
// partner lies outside the code page (then the byte stays).
TEST(CodePageTest, AnsiUpperAgreesWithTheCodePage) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    for (int byte = 0x41; byte < 256; ++byte) {
        const std::string ansi(1, static_cast<char>(byte));
        std::string utf8;
        try {
            utf8 = AnsiToUtf8(ansi);
        } catch (const CodePageError&) {
            continue;  // undefined byte
        }
        wchar_t wide = 0;
        std::mbstate_t state{};
        ASSERT_GT(std::mbrtowc(&wide, utf8.data(), utf8.size(), &state), 0u);
        const wchar_t upperWide = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(wide)));
        char buffer[8] = {};
        state = {};
        const size_t n = std::wcrtomb(buffer, upperWide, &state);
        ASSERT_NE(n, static_cast<size_t>(-1));
        std::string expected = ansi;
        try {
            expected = Utf8ToAnsi(std::string(buffer, n));
        } catch (const CodePageError&) {
        }
        EXPECT_EQ(std::string(1, AnsiUpper(static_cast<char>(byte))), expected)
            << "byte " << std::hex << byte;
    }
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
}  // namespace hirelark::util

namespace hirelark::util {
namespace {

// Conversion into the character set a peer asks for: transliterated or "?", never refused; an
// unknown character set is reported and leaves the output alone.
TEST(AnsiToCharsetTest, ConvertsIntoThePeersCharacterSet) {
    std::string out = "untouched";
    EXPECT_FALSE(AnsiToCharset("abc", "NO-SUCH-CHARSET", out));
    EXPECT_EQ(out, "untouched");

    ASSERT_TRUE(AnsiToCharset("\x9Elu\x9Dou\xE8k\xFD", "UTF-8", out));
    EXPECT_EQ(out, "žluťoučký");
    ASSERT_TRUE(AnsiToCharset("\x9Elu\x9Dou\xE8k\xFD", "ISO-8859-2", out));
    EXPECT_EQ(out, "\xBElu\xBBou\xE8k\xFD");
    ASSERT_TRUE(AnsiToCharset("a\x81z", "UTF-8", out));
    EXPECT_EQ(out, "a?z") << "an undefined byte";
}

TEST(AnsiToCharsetTest, ApproximationKeepsWhatTheCodePageHolds) {
    EXPECT_EQ(Utf8ToAnsiApproximate("P\xC5\x99ijato"), "P\xF8ijato");
    EXPECT_EQ(Utf8ToAnsiApproximate("a\xF0\x9F\x98\x80z"), "a?z");
}

}  // namespace
}  // namespace hirelark::util
