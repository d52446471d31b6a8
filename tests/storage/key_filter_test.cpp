// Key filters: the simple matcher and the grep matcher, case folding and invalid patterns.
#include "storage/KeyFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace hirelark::storage {
namespace {

// One table row: the pattern, the key, whether case is kept, and the result MatchesFilter must
// give. The strings are streamed into the failure message, so none may be null.
struct FilterCase {
    const char* filter;
    const char* key;
    bool caseSensitive;
    bool expected;
};

// Checks every row in [begin, end) with the same matcher choice. MatchesFilter takes the key
// before the pattern, the reverse of the row's field order. EXPECT_EQ lets later rows still run
// after a failure, and the message names the matcher, pattern, key and case mode, because rows
// share one source line.
void RunTable(const FilterCase* begin, const FilterCase* end, bool useGrep) {
    for (const FilterCase* c = begin; c != end; ++c) {
        EXPECT_EQ(MatchesFilter(c->key, c->filter, useGrep, c->caseSensitive), c->expected)
            << (useGrep ? "grep" : "simple") << " filter \"" << c->filter << "\" key \"" << c->key << "\""
            << (c->caseSensitive ? " case-sensitive" : "");
    }
}

// These name the caseSensitive column, so rows are not two bare booleans side by side.
constexpr bool kCase = true;
constexpr bool kNoCase = false;

// Without brackets the key must both begin and end with the text. A leading "<" frees the start
// and a trailing ">" frees the end. For example, "abc>" against "abcd" only needs "abcd" to begin
// with "abc", so it matches, while "xabc" does not.
TEST(SimpleFilterTest, AnchorsFollowTheAngleBrackets) {
    const FilterCase cases[] = {
        {"abc", "abc", kNoCase, true},
        {"abc", "abcxabc", kNoCase, true},  // first occurrence starts it, last one ends it
        {"abc", "abcd", kNoCase, false},
        {"abc", "xabc", kNoCase, false},
        {"abc>", "abc", kNoCase, true},
        {"abc>", "abcd", kNoCase, true},
        {"abc>", "xabc", kNoCase, false},
        {"<abc", "xabc", kNoCase, true},
        {"<abc", "abcd", kNoCase, false},
        {"<abc>", "abc", kNoCase, true},
        {"<abc>", "abcd", kNoCase, true},
        {"<abc>", "xabc", kNoCase, true},
        {"<abc>", "xaby", kNoCase, false},
        {"", "anything", kNoCase, true},
        {"<", "anything", kNoCase, true},
        {">", "anything", kNoCase, true},
        {"<>", "", kNoCase, true},
        // "<" or ">" elsewhere only lift the anchor; they stay part of the searched text.
        {"a>b", "a>bc", kNoCase, true},
        {"a>b", "xa>b", kNoCase, false},
        {"a<b", "xa<b", kNoCase, true},
        {"a<b", "a<bx", kNoCase, false},
        {"<ab>>", "xab>>", kNoCase, true},
        {"<ab>>", "xab>", kNoCase, false},
    };
    RunTable(std::begin(cases), std::end(cases), false);
}

// Unless case is kept, both sides are compared in upper case, and the rows show that bytes above
// 127 are folded too. With case kept, "ABC>" cannot match "abcd".
TEST(SimpleFilterTest, ComparesInUpperCaseUnlessCaseSensitive) {
    const FilterCase cases[] = {
        {"ABC>", "abcd", kNoCase, true},
        {"ABC>", "abcd", kCase, false},
        {"abc>", "abcd", kCase, true},
        {"\xF8"
         "ada>",
         "\xD8"
         "ADA 1",
         kNoCase, true},  // ř / Ř
        {"\xF8"
         "ada>",
         "\xD8"
         "ada 1",
         kCase, false},
    };
    RunTable(std::begin(cases), std::end(cases), false);
}

// The grep matcher finds the pattern anywhere in the key. "." matches any character except CR and
// LF. In sets, a leading "^" negates, "-" at either edge is literal, and a reversed range matches
// nothing. Doubled C++ escaping hides the rule: "\\\\" in source is two backslashes, which escape
// the next character, while a single backslash is literal.
TEST(GrepFilterTest, CharactersAndClasses) {
    const FilterCase cases[] = {
        {"abc", "xxabcxx", kNoCase, true},   {"abc", "ab", kNoCase, false},
        {"", "key", kNoCase, true},          {"a.c", "abc", kNoCase, true},
        {"a.c", "a\rc", kNoCase, false},     {"a.c", "a\nc", kNoCase, false},
        {"^:A:D$", "b7", kNoCase, true},     {"^:A:D$", "77", kNoCase, false},
        {"^:A$", "\xE1", kNoCase, false},  // á is no letter of :A
        {"^:N$", "Z", kNoCase, true},        {"^:N$", "5", kNoCase, true},
        {"^:N$", "_", kNoCase, false},       {"a: b", "a-b", kNoCase, true},
        {"a: b", "a@b", kNoCase, true},      {"a: b", "a b", kNoCase, false},
        {"a: b", "aXb", kNoCase, false},     {"[abc]x", "bx", kNoCase, true},
        {"[abc]x", "dx", kNoCase, false},    {"^[a-c0-9]$", "5", kNoCase, true},
        {"^[a-c0-9]$", "d", kNoCase, false}, {"^[^0-9]$", "5", kNoCase, false},
        {"^[^0-9]$", "x", kNoCase, true},    {"^[a-]$", "-", kNoCase, true},
        {"^[a-c-e]$", "-", kNoCase, true},   {"^[a-c-e]$", "d", kNoCase, false},
        {"^[z-a]$", "m", kNoCase, false},    {"^[x^]$", "^", kNoCase, true},
        {"^[\\\\]]$", "]", kNoCase, true},  // escaped "]" inside a set
        {"\\\\$", "a$", kNoCase, true},     // escaped "$" is a plain character
        {"a\\\\^b", "a^b", kNoCase, true},   {"a\\b", "a\\b", kNoCase, true},  // a single backslash is itself
        {"a\\\\", "a\\\\", kNoCase, true},  // two backslashes at the end are themselves
        {"a\\\\", "a\\", kNoCase, false},
    };
    // Passing true selects the grep matcher for every row.
    RunTable(std::begin(cases), std::end(cases), true);
}

// "%" needs the key start or a preceding space, "-" or "@", but not "[" or a letter. "&" needs the
// key end or a following character such as space or "?", but not "@" or a letter. For example,
// "abc&" on "abcxabc" fails at the first "abc", which is followed by "x", but succeeds at the
// second, which ends the key.
TEST(GrepFilterTest, Anchors) {
    const FilterCase cases[] = {
        {"^abc", "abcd", kNoCase, true},
        {"^abc", "xabc", kNoCase, false},
        {"^", "anything", kNoCase, true},
        {"abc$", "xabc", kNoCase, true},
        {"ab$", "xxab", kNoCase, true},
        {"ab$", "abxab", kNoCase, false},  // the "$" is reached early at the first start: no match
        {"^$", "", kNoCase, true},
        {"^$", "a", kNoCase, false},
        {"%abc", "abc", kNoCase, true},
        {"%abc", "x abc", kNoCase, true},
        {"%abc", "x-abc", kNoCase, true},
        {"%abc", "x@abc", kNoCase, true},  // code 64 counts for the start
        {"%abc", "x[abc", kNoCase, false},
        {"%abc", "xabc", kNoCase, false},
        {"%abc", "xabc abc", kNoCase, true},
        {"abc&", "abc x", kNoCase, true},
        {"abc&", "abc?", kNoCase, true},
        {"abc&", "abc@", kNoCase, false},  // code 64 does not count for the end
        {"abc&", "abcx", kNoCase, false},
        {"abc&", "abcxabc", kNoCase, true},  // a later start ends at the key's end
        {"%ab&", "x ab.", kNoCase, true},
    };
    RunTable(std::begin(cases), std::end(cases), true);
}

// A pattern the grep matcher cannot parse matches every key instead of none. This covers a
// trailing ":", an unknown class letter, anchors in mid-pattern, doubled anchors, and unclosed or
// empty sets.
TEST(GrepFilterTest, InvalidPatternsMatchEveryKey) {
    const FilterCase cases[] = {
        {"abc:", "zzz", kNoCase, true},
        {":x", "zzz", kNoCase, true},
        {":a", "zzz", kCase, true},
        {"a^b", "zzz", kNoCase, true},
        {"a%b", "zzz", kNoCase, true},
        {"a$b", "zzz", kNoCase, true},
        {"a&b", "zzz", kNoCase, true},
        {"^^a", "zzz", kNoCase, true},
        {"a$$", "zzz", kNoCase, true},
        {"[abc", "zzz", kNoCase, true},
        {"[]", "zzz", kNoCase, true},
        {"[^]", "zzz", kNoCase, true},
        // The same keys against valid patterns, to show the table above is not vacuous.
        {"abc", "zzz", kNoCase, false},
        {"[abc]", "zzz", kNoCase, false},
    };
    RunTable(std::begin(cases), std::end(cases), true);
}

// Unless case is kept, both sides are folded to lower case, and this reaches set ranges and
// negated sets. So "^[^a]$" rejects "A" only when folded. Class letters like ":A" stay valid and
// still match upper-case keys when case is kept.
TEST(GrepFilterTest, ComparesInLowerCaseUnlessCaseSensitive) {
    const FilterCase cases[] = {
        {"ABC", "xabcx", kNoCase, true},
        {"ABC", "xabcx", kCase, false},
        {"abc", "XABCX", kNoCase, true},
        {"^[A-C]$", "b", kNoCase, true},
        {"^[A-C]$", "b", kCase, false},
        {"^[^a]$", "A", kNoCase, false},
        {"^[^a]$", "A", kCase, true},
        {"\xF8"
         "ada",
         "\xD8"
         "ADA",
         kNoCase, true},                  // ř / Ř
        {"\x8A", "\x9A", kNoCase, true},  // Š / š
        {"\xF8", "\xD8", kCase, false},
        {"^:A:D$", "B7", kCase, true},
    };
    RunTable(std::begin(cases), std::end(cases), true);
}

}  // namespace
}  // namespace hirelark::storage
