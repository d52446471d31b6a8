// Byte-text helpers: separators, words, stripping, letter case, replacement and the length-prefixed
// texts and line lists that every stream is made of.
#include "util/TextHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hirelark::util {
namespace {

using namespace std::string_literals;

// --- SplitText / JoinText --------------------------------------------------------------------------

struct SplitCase {
    std::string text;
    char separator;
    StringList parts;
};

class SplitTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextTest, GivesEveryPartAndJoinsBack) {
    const SplitCase& c = GetParam();
    // parts starts with a stale entry, so the test shows that SplitText replaces the list instead
    // of appending to it.
    StringList parts{"left over from before"};
    SplitText(c.text, c.separator, parts);
    // Every separator ends one part and begins the next, so n separators give n + 1 parts, empty
    // ones included. For example, "a", separator, separator, "b" gives "a", "", "b", and the empty
    // text gives one empty part.
    EXPECT_EQ(parts, c.parts);
    // Because no part is ever dropped, joining with the same separator rebuilds the input byte for
    // byte.
    EXPECT_EQ(JoinText(parts, c.separator), c.text);
}

// The literals are split after each hex escape so the next letter is not read as another hex
// digit; "\x07b" would be a single escape.
INSTANTIATE_TEST_SUITE_P(
    Separators, SplitTextTest,
    ::testing::Values(SplitCase{"a\x07\x07"
                                "b",
                                '\x07',
                                {"a", "", "b"}},
                      SplitCase{"", '\x07', {""}}, SplitCase{"a\x07", '\x07', {"a", ""}},
                      SplitCase{"\x07", '\x07', {"", ""}}, SplitCase{"abc", '\x07', {"abc"}},
                      SplitCase{"src\x08"
                                "cs\x08translated",
                                '\x08',
                                {"src", "cs", "translated"}},
                      SplitCase{"Text|*.txt|All|*.*", '|', {"Text", "*.txt", "All", "*.*"}},
                      // A separator byte above 127 is an ordinary byte too.
                      SplitCase{"a\xE8"
                                "b",
                                '\xE8',
                                {"a", "b"}}));

// --- CountWords / NthWord --------------------------------------------------------------------------

struct WordsCase {
    std::string text;
    std::string delimiters;
    std::vector<std::string> words;
};

class WordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(WordsTest, CountsAndPicksRunsBetweenDelimiters) {
    const WordsCase& c = GetParam();
    // Each byte of the delimiters string counts as one delimiter, so "\r\n" splits at either byte.
    const CharSet delimiters(c.delimiters);
    // Words are runs of non-delimiter bytes, so leading, trailing and repeated delimiters make no
    // empty words: "   one    two   " counts 2.
    EXPECT_EQ(CountWords(c.text, delimiters), static_cast<int>(c.words.size()));
    for (size_t i = 0; i < c.words.size(); ++i) {
        // NthWord counts words from 1, not 0.
        EXPECT_EQ(NthWord(static_cast<int>(i + 1), c.text, delimiters), c.words[i]) << "word " << i + 1;
    }
    // One past the last word, 0 and negative indexes all give an empty string rather than an
    // error.
    EXPECT_EQ(NthWord(static_cast<int>(c.words.size() + 1), c.text, delimiters), "");
    EXPECT_EQ(NthWord(0, c.text, delimiters), "");
    EXPECT_EQ(NthWord(-1, c.text, delimiters), "");
}

INSTANTIATE_TEST_SUITE_P(
    Delimiters, WordsTest,
    ::testing::Values(WordsCase{"   one    two   ", " ", {"one", "two"}}, WordsCase{"", " ", {}},
                      WordsCase{"     ", " ", {}}, WordsCase{"single", " ", {"single"}},
                      // CR and LF as delimiters walk the lines of a text and skip the empty ones.
                      WordsCase{"first\r\n\r\nsecond\r\n", "\r\n", {"first", "second"}},
                      WordsCase{"\\folder\\sub\\file.txt", "\\", {"folder", "sub", "file.txt"}},
                      WordsCase{"$word1 $word2 plain", " ", {"$word1", "$word2", "plain"}}));

// --- Strip -------------------------------------------------------------------------------------------

TEST(StripTest, RemovesControlCharactersAndBlanksOnlyAtTheAskedEnds) {
    // The text starts with byte 0x01 and a tab, and ends with CR, LF and a space, so each end has
    // bytes to strip.
    const std::string text = "\x01\t a b \r\n\x20"s;
    // StripLeft leaves the right end as it was, CR LF and trailing space included.
    EXPECT_EQ(StripLeft(text), "a b \r\n ");
    EXPECT_EQ(StripRight(text), "\x01\t a b");
    EXPECT_EQ(StripBoth(text), "a b");
    // NUL counts among the stripped bytes; bytes above 127 (nbsp A0 included) do not.
    EXPECT_EQ(StripBoth("\0x\0"s), "x");
    EXPECT_EQ(StripBoth("\xA0x\xA0"), "\xA0x\xA0");
    // A text made only of strippable bytes, NUL among them, comes back empty.
    EXPECT_EQ(StripBoth(" \r\n\t\0 "s), "");
    EXPECT_EQ(StripBoth(""), "");
}

// --- UpperCaseLetter -------------------------------------------------------------------------------

// The 22 letter pairs the category trees sort by (Windows-1250 codes).
constexpr unsigned char kSortPairs[22][2] = {
    {0xFC, 0xDC}, {0xF6, 0xD6}, {0xE9, 0xC9}, {0xF9, 0xD9}, {0xEF, 0xCF}, {0xFD, 0xDD},
    {0xE4, 0xC4}, {0x9D, 0x8D}, {0xE8, 0xC8}, {0xE1, 0xC1}, {0xEC, 0xCC}, {0xED, 0xCD},
    {0xE5, 0xC5}, {0xF3, 0xD3}, {0xBE, 0xBC}, {0xFA, 0xDA}, {0x9E, 0x8E}, {0xF2, 0xD2},
    {0xF4, 0xD4}, {0x9A, 0x8A}, {0xF8, 0xD8}, {0xE0, 0xC0},
};

TEST(UpperCaseLetterTest, MapsExactlyTheTablePairsAndAsciiLetters) {
    unsigned char expected[256];
    for (int i = 0; i < 256; ++i) {
        // The expected table starts as identity, with ASCII a to z shifted by 32 to A to Z. Then
        // each sort pair overrides its lower byte.
        expected[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
    }
    for (const auto& pair : kSortPairs) {
        expected[pair[0]] = pair[1];
    }
    // All 256 bytes must match, so UpperCaseLetter maps nothing beyond ASCII letters and the
    // table. Passing each byte through char also covers bytes above 127 where char is signed.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(static_cast<unsigned char>(UpperCaseLetter(static_cast<char>(i))), expected[i])
            << "byte " << std::hex << i;
    }
}

TEST(UpperCaseLetterTest, NamedCases) {
    EXPECT_EQ(UpperCaseLetter('\xF8'), '\xD8');  // ř -> Ř
    EXPECT_EQ(UpperCaseLetter('q'), 'Q');
    EXPECT_EQ(UpperCaseLetter('\xB3'), '\xB3');  // ł stays: not one of the sort pairs
    EXPECT_EQ(UpperCaseLetter('\xDF'), '\xDF');  // ß has no upper-case form
    EXPECT_EQ(UpperCaseLetter('1'), '1');
    EXPECT_EQ(UpperCaseLetter('\xD8'), '\xD8');  // already upper case
}

// AnsiUpper is the full code-page table: it agrees with UpperCaseLetter on the sort pairs and also
// maps the Polish, Hungarian, Romanian and other letters that the sort table leaves alone.
TEST(AnsiUpperTest, CoversEveryLowerCaseLetterOfTheCodePage) {
    // On every sort pair AnsiUpper must give the same upper byte as UpperCaseLetter.
    for (const auto& pair : kSortPairs) {
        EXPECT_EQ(static_cast<unsigned char>(AnsiUpper(static_cast<char>(pair[0]))), pair[1]);
    }
    const unsigned char more[][2] = {{0xB3, 0xA3}, {0xB9, 0xA5}, {0x9C, 0x8C}, {0x9F, 0x8F}, {0xBF, 0xAF},
                                     {0xBA, 0xAA}, {0xE6, 0xC6}, {0xEA, 0xCA}, {0xF1, 0xD1}, {0xF5, 0xD5},
                                     {0xFB, 0xDB}, {0xE3, 0xC3}, {0xFE, 0xDE}, {0xF0, 0xD0}};
    // Each further pair must map its first byte to its second, beyond what the sort table covers.
    for (const auto& pair : more) {
        EXPECT_EQ(static_cast<unsigned char>(AnsiUpper(static_cast<char>(pair[0]))), pair[1])
            << "byte " << std::hex << int(pair[0]);
    }
    // These bytes have no partner in AnsiUpper and must come back unchanged.
    for (unsigned char unchanged : {0xDF, 0xF7, 0xD7, 0xFF, 0xB5, 0xA0, 0x80, 0x5B}) {
        EXPECT_EQ(static_cast<unsigned char>(AnsiUpper(static_cast<char>(unchanged))), unchanged)
            << "byte " << std::hex << int(unchanged);
    }
    // Applying AnsiUpper to its own result must change nothing for all 256 bytes, so no upper-case
    // byte maps onward.
    for (int c = 0; c < 256; ++c) {
        const auto upper = static_cast<unsigned char>(AnsiUpper(static_cast<char>(c)));
        // Upper case is idempotent.
        EXPECT_EQ(static_cast<unsigned char>(AnsiUpper(static_cast<char>(upper))), upper) << std::hex << c;
    }
}

// --- TrailingNumber, RemoveChar, ReplaceChar ---------------------------------------------------------

TEST(SmallEditsTest, TrailingNumber) {
    // TrailingNumber gives the run of digits at the very end with leading zeros kept, so "a0b007"
    // gives "007". A text that does not end in a digit gives "".
    const std::pair<std::string, std::string> cases[] = {{"CS12", "12"}, {"12", "12"}, {"x", ""},
                                                         {"", ""},       {"D1x", ""},  {"a0b007", "007"}};
    for (const auto& [text, number] : cases) {
        EXPECT_EQ(TrailingNumber(text), number) << text;
    }
}

TEST(SmallEditsTest, RemoveAndReplaceEveryOccurrence) {
    EXPECT_EQ(RemoveChar("..m.f.d", '.'), "mfd");
    EXPECT_EQ(RemoveChar("...", '.'), "");
    // The s suffix keeps both NULs in the source, so RemoveChar is shown removing NUL like any
    // other byte.
    EXPECT_EQ(RemoveChar("a\0b\0"s, '\0'), "ab");
    EXPECT_EQ(ReplaceChar("a\x07"
                          "b\x07",
                          '\x07', '\n'),
              "a\nb\n");
    EXPECT_EQ(ReplaceChar("", 'a', 'b'), "");
}

// --- ReplaceAll ----------------------------------------------------------------------------------------

struct ReplaceCase {
    std::string source;
    std::string pattern;
    std::string replacement;
    // When false, letters are compared without case, accented letters included, as the cases below
    // show.
    bool caseSensitive;
    std::string expected;
};

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesLeftToRightWithoutOverlap) {
    const ReplaceCase& c = GetParam();
    // After each match the search resumes past the matched text in the source, so matches never
    // overlap and replacements are never rescanned.
    EXPECT_EQ(ReplaceAll(c.source, c.pattern, c.replacement, c.caseSensitive), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    ::testing::Values(
        ReplaceCase{"a\x07"
                    "b\x07",
                    "\x07", "\r\n", false, "a\r\nb\r\n"},
        ReplaceCase{"", "x", "y", true, ""},
        // Occurrences do not overlap: "aaa" holds one "aa", then a lone "a".
        ReplaceCase{"aaa", "aa", "b", true, "ba"},
        // The replacement is never scanned again, even when it makes a new occurrence.
        ReplaceCase{"aab", "ab", "b", true, "ab"}, ReplaceCase{"xx", "x", "xx", true, "xxxx"},
        ReplaceCase{"Hello hello HELLO", "hello", "-", true, "Hello - HELLO"},
        ReplaceCase{"Hello hello HELLO", "hello", "-", false, "- - -"},
        // Without case, accented letters match their partners: "ŘEKA" vs "řeka", "ŁÓDŹ" vs "łódź".
        ReplaceCase{"\xD8"
                    "EKA",
                    "\xF8"
                    "eka",
                    "x", false, "x"},
        ReplaceCase{"\xA3\xD3"
                    "D\x8F",
                    "\xB3\xF3"
                    "d\x9F",
                    "Lodz", false, "Lodz"},
        ReplaceCase{"\xD8"
                    "EKA",
                    "\xF8"
                    "eka",
                    "x", true,
                    "\xD8"
                    "EKA"},
        // A pattern longer than what is left does not match a partial tail.
        ReplaceCase{"abcab", "abc", "", true, "ab"}));

// --- FindFrom ---------------------------------------------------------------------------------------------

TEST(FindFromTest, PositionsCountFromOne) {
    const struct {
        std::string text, pattern;
        size_t start, found;
    } cases[] = {
        {"abcabc", "bc", 1, 2}, {"abcabc", "bc", 2, 2}, {"abcabc", "bc", 3, 5}, {"abcabc", "bc", 6, 0},
        {"abcabc", "x", 1, 0},  {"", "x", 1, 0},        {"abc", "abc", 1, 1},   {"abc", "abcd", 1, 0},
        {"abc", "c", 100, 0},   {"abc", "a", 0, 1},
    };
    for (const auto& c : cases) {
        // FindFrom returns the 1-based position of the first match at or after start, or 0 for
        // none. In "abcabc", "bc" from 3 skips the match at 2 and finds 5; a start of 0 acts like
        // 1, and a start past the end gives 0.
        EXPECT_EQ(FindFrom(c.text, c.pattern, c.start), c.found)
            << c.text << " / " << c.pattern << " @" << c.start;
    }
}

// --- WriteText / ReadText ---------------------------------------------------------------------------------

TEST(LengthPrefixedTextTest, WritesCountThenBytesAndReadsThemBack) {
    MemoryStream stream;
    WriteText("abc", stream);
    // WriteText writes a four-byte little-endian count and then the bytes themselves, with no
    // terminator.
    EXPECT_EQ(stream.bytes(),
              "\x03\x00\x00\x00"
              "abc"s);
    WriteText("", stream);
    EXPECT_EQ(stream.bytes(),
              "\x03\x00\x00\x00"
              "abc"
              "\x00\x00\x00\x00"s);
    stream.rewind();
    EXPECT_EQ(ReadText(stream), "abc");
    // Reading back moves past the count and the bytes, 4 + 3 = 7, to the start of the next text.
    EXPECT_EQ(stream.position(), 7u);
    EXPECT_EQ(ReadText(stream), "");
    EXPECT_TRUE(stream.atEnd());
}

TEST(LengthPrefixedTextTest, KeepsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        // All 256 byte values, NUL and bytes above 127 included, must survive the round trip.
        all += static_cast<char>(i);
    }
    MemoryStream stream;
    WriteText(all, stream);
    stream.rewind();
    EXPECT_EQ(ReadText(stream), all);
}

TEST(LengthPrefixedTextTest, NegativeCountGivesEmptyTextAndReadsOnlyTheCount) {
    MemoryStream stream(
        "\xFF\xFF\xFF\xFF"
        "abc"s);  // count -1
    // A negative count reads as an empty text, and only its four bytes are consumed, so "abc" is
    // still ahead at position 4.
    EXPECT_EQ(ReadText(stream), "");
    EXPECT_EQ(stream.position(), 4u);
    MemoryStream minimum("\x00\x00\x00\x80"s);  // INT32_MIN
    // The most negative count also gives "" and consumes only its four bytes, which here is the
    // whole stream.
    EXPECT_EQ(ReadText(minimum), "");
    EXPECT_TRUE(minimum.atEnd());
}

// ReadTextView reads what ReadText reads, as a view into the stream's bytes, and moves as far.
TEST(LengthPrefixedTextTest, TheViewReaderReadsTheSameTextsInPlace) {
    MemoryStream stream;
    WriteText("abc", stream);
    WriteText("", stream);
    WriteRawText("\xFF\xFF\xFF\xFF"s, stream);  // count -1: only the count is read
    WriteText("tail", stream);
    stream.rewind();
    const std::string_view abc = ReadTextView(stream);
    EXPECT_EQ(abc, "abc");
    // The view points at byte 4 of the stream's own buffer, just past the count, rather than at a
    // copy.
    EXPECT_EQ(abc.data(), stream.bytes().data() + 4);
    EXPECT_EQ(stream.position(), 7u);
    EXPECT_EQ(ReadTextView(stream), "");
    EXPECT_EQ(ReadTextView(stream), "");
    // The position adds up as 7 after "abc", 11 after the empty text, and 15 after the four bytes
    // of the -1 count.
    EXPECT_EQ(stream.position(), 15u);
    EXPECT_EQ(ReadTextView(stream), "tail");
    EXPECT_TRUE(stream.atEnd());
}

// TakeText reads from a view what ReadTextView reads from a stream, and refuses (leaving the view as
// it was) where ReadTextView throws: a count or a text cut short.
TEST(LengthPrefixedTextTest, TakingFromAViewReadsWhatTheStreamReaderReads) {
    MemoryStream written;
    WriteText("abc", written);
    WriteText("", written);
    WriteRawText("\xFF\xFF\xFF\xFF"s, written);  // count -1: only the count is read
    WriteText("tail", written);
    // Every prefix of the written bytes, from empty to whole, is fed to both readers, so cuts
    // inside a count and inside a text are all compared.
    for (size_t cut = 0; cut <= written.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string bytes = written.bytes().substr(0, cut);
        MemoryStream stream(bytes);
        std::string_view view = bytes;
        for (;;) {
            const std::string_view before = view;
            std::string_view taken;
            // Both readers advance in step; they must succeed or refuse together, agree on the
            // text, and leave the same number of bytes.
            const bool took = TakeText(view, taken);
            std::optional<std::string_view> read;
            try {
                // A StreamError leaves read empty, which stands for the stream reader's refusal.
                read = ReadTextView(stream);
            } catch (const StreamError&) {
            }
            ASSERT_EQ(took, read.has_value());
            if (!took) {
                EXPECT_EQ(view, before);
                break;
            }
            EXPECT_EQ(taken, *read);
            EXPECT_EQ(view.size(), stream.remaining());
            // The loop stops once the view is used up, since the next call would only repeat the
            // refusal already checked at shorter cuts.
            if (view.empty()) {
                break;
            }
        }
    }
}

struct DamageCase {
    const char* name;
    std::string bytes;
    size_t startAt;    // where ReadText is called
    size_t wanted;     // the count the error names
    size_t available;  // bytes that were left
};

class ReadTextDamageTest : public ::testing::TestWithParam<DamageCase> {};

// A damaged stream throws an error naming the offset of the text and the count, yields nothing and
// leaves the position where the text began, so the caller can report exactly where reading stopped.
void ExpectDamageReported(const DamageCase& c, const std::function<void(MemoryStream&)>& read) {
    MemoryStream stream(c.bytes);
    stream.seek(c.startAt);
    try {
        read(stream);
        FAIL() << "no error for " << c.name;
    } catch (const StreamError& e) {
        EXPECT_EQ(e.offset(), c.startAt);
        EXPECT_EQ(e.wanted(), c.wanted);
        EXPECT_EQ(e.available(), c.available);
        const std::string message = e.what();
        EXPECT_NE(message.find("offset " + std::to_string(c.startAt)), std::string::npos) << message;
    }
    EXPECT_EQ(stream.position(), c.startAt);
    // A failed read leaves the bytes untouched as well as the position.
    EXPECT_EQ(stream.bytes(), c.bytes);
}

TEST_P(ReadTextDamageTest, ThrowsNamingOffsetAndCountAndKeepsThePosition) {
    ExpectDamageReported(GetParam(), [](MemoryStream& stream) { ReadText(stream); });
}

TEST_P(ReadTextDamageTest, TheViewReaderThrowsTheSame) {
    ExpectDamageReported(GetParam(), [](MemoryStream& stream) { ReadTextView(stream); });
}

// "second text ends inside" starts at 5, past the first text's 4 + 1 bytes, wants 2 and finds 1.
// "huge count" is the largest positive int32 against 3 bytes left.
INSTANTIATE_TEST_SUITE_P(Damage, ReadTextDamageTest,
                         ::testing::Values(DamageCase{"empty stream", "", 0, 4, 0},
                                           DamageCase{"ends inside the count", "\x03\x00"s, 0, 4, 2},
                                           DamageCase{"count past end",
                                                      "\x05\x00\x00\x00"
                                                      "abc"s,
                                                      0, 5, 3},
                                           DamageCase{"count of nothing left", "\x01\x00\x00\x00"s, 0, 1, 0},
                                           DamageCase{"huge count",
                                                      "\xFF\xFF\xFF\x7F"
                                                      "abc"s,
                                                      0, 0x7FFFFFFF, 3},
                                           DamageCase{"second text ends inside",
                                                      "\x01\x00\x00\x00"
                                                      "a"
                                                      "\x02\x00\x00\x00"
                                                      "b"s,
                                                      5, 2, 1}),
                         [](const auto& info) {
                             // The case name becomes the test's name: every byte that is not a
                             // letter or digit turns into '_', so "count past end" gives
                             // "count_past_end". The unsigned char cast keeps bytes above 127
                             // valid for isalnum.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(LengthPrefixedTextTest, CountMessageNamesTheCount) {
    MemoryStream stream(
        "\x05\x00\x00\x00"
        "abc"s);
    try {
        ReadText(stream);
        FAIL();
    } catch (const StreamError& e) {
        // Besides the offset, the message must also carry the count the text asked for.
        EXPECT_NE(std::string(e.what()).find("count 5"), std::string::npos) << e.what();
    }
}

// --- WriteLines / ReadLines
// ----------------------------------------------------------------------------------

TEST(LineListTest, WritesEveryLineWithCrLfInOneText) {
    MemoryStream stream;
    WriteLines({"one", "", "three"}, stream);
    // Every line, the last included, gets its own CR LF, all in one length-prefixed text: 3+2 +
    // 0+2 + 5+2 = 14 bytes, hence the count 0x0E.
    EXPECT_EQ(stream.bytes(),
              "\x0E\x00\x00\x00"
              "one\r\n\r\nthree\r\n"s);
    MemoryStream empty;
    WriteLines({}, empty);
    // An empty list writes only a zero count.
    EXPECT_EQ(empty.bytes(), "\x00\x00\x00\x00"s);
}

TEST(LineListTest, RoundTripsLinesWithoutLineBreaks) {
    // Lists round-trip only when their lines hold no CR or LF. {""} writes a lone CR LF and reads
    // back as one empty line, unlike {}, which writes nothing.
    const std::vector<StringList> lists = {{}, {""}, {"", ""}, {"a"}, {"a", "", "b", ""}, {"\x07x\x08"}};
    for (const StringList& lines : lists) {
        MemoryStream stream;
        WriteLines(lines, stream);
        // The "after" text shows ReadLines consumes exactly its own count and bytes and no more.
        WriteText("after", stream);
        stream.rewind();
        StringList back{"stale"};
        ReadLines(back, stream);
        EXPECT_EQ(back, lines);
        EXPECT_EQ(ReadText(stream), "after");
    }
}

struct LinesCase {
    std::string text;
    StringList lines;
};

class TextLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextLinesTest, BreaksAtCrLfLoneCrAndLoneLf) {
    // A final break adds no empty last line. "a\n\rb" is LF then CR, two breaks, giving "a", "",
    // "b"; "a\r\r\n" is a lone CR and then a CR LF, giving "a", "".
    EXPECT_EQ(TextLines(GetParam().text), GetParam().lines);
    MemoryStream stream;
    WriteText(GetParam().text, stream);
    stream.rewind();
    StringList read;
    // Reading any plain text with ReadLines gives the same lines as TextLines does.
    ReadLines(read, stream);
    EXPECT_EQ(read, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Breaks, TextLinesTest,
                         ::testing::Values(LinesCase{"", {}}, LinesCase{"a", {"a"}},
                                           LinesCase{"a\r\n", {"a"}}, LinesCase{"a\r\nb", {"a", "b"}},
                                           LinesCase{"a\rb\nc", {"a", "b", "c"}},
                                           LinesCase{"a\n\rb", {"a", "", "b"}},
                                           LinesCase{"\r\n\r\n", {"", ""}}, LinesCase{"a\r\r\n", {"a", ""}}));

TEST(LineListTest, DamagedListLeavesTheListEmptyAndThrows) {
    MemoryStream stream(
        "\x09\x00\x00\x00"
        "one\r\n"s);
    StringList lines{"stale"};
    // The count 9 runs past the 5 bytes that follow. ReadLines throws, empties the list rather
    // than leaving "stale" in it, and keeps the position at 0.
    EXPECT_THROW(ReadLines(lines, stream), StreamError);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(stream.position(), 0u);
}

// --- Raw texts
// ------------------------------------------------------------------------------------------------

TEST(RawTextTest, WritesBytesAloneAndReadsTheRest) {
    MemoryStream stream;
    WriteRawText("body", stream);
    WriteRawText("\0tail"s, stream);
    // WriteRawText writes the bytes with no count, so two writes simply join, NUL included.
    EXPECT_EQ(stream.bytes(), "body\0tail"s);
    stream.rewind();
    EXPECT_EQ(ReadWholeStream(stream), "body\0tail"s);
    EXPECT_TRUE(stream.atEnd());
    // ReadWholeStream reads from the position to the end, so at the end it gives an empty string.
    EXPECT_EQ(ReadWholeStream(stream), "");
}

}  // namespace
}  // namespace hirelark::util
