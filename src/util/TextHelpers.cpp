/*
 * Text helpers over Windows-1250 bytes, and their length-prefixed encoding on a MemoryStream. Two
 * 256-entry upper-case tables are built at compile time: kAnsiUpper serves AnsiUpper and
 * case-insensitive ReplaceAll, and kSortUpper serves UpperCaseLetter. The splitting, word and
 * stripping helpers work on single bytes. A length-prefixed text is a 4-byte signed count followed
 * by the bytes; WriteText, ReadTextView and TakeText share that layout, and WriteLines and
 * ReadLines carry a line list as one such text.
 */
#include "util/TextHelpers.h"

#include <array>
#include <cstdint>
#include <limits>

namespace hirelark::util {

namespace {

// Used to index the 256-entry tables, since a plain char may be negative for bytes 0x80 and up.
unsigned char Byte(char c) {
    return static_cast<unsigned char>(c);
}

// Upper case of every Windows-1250 byte, as the code page's own case pairs give it:
//   a-z (61-7A)  -> A-Z (41-5A)
//   9A š -> 8A Š    9C ś -> 8C Ś    9D ť -> 8D Ť    9E ž -> 8E Ž    9F ź -> 8F Ź
//   B3 ł -> A3 Ł    B9 ą -> A5 Ą    BA ş -> AA Ş    BE ľ -> BC Ľ    BF ż -> AF Ż
//   E0-FE -> C0-DE (ŕáâăäĺćçčéęëěíîďđńňóôőö øůúűüýţ -> ŔÁÂĂÄĹĆÇČÉĘËĚÍÎĎĐŃŇÓÔŐÖ ŘŮÚŰÜÝŢ),
//           except F7 ÷ (the division sign; its neighbour D7 is ×).
// Bytes without a single upper-case partner in the code page stay as they are: ß (DF), µ (B5, whose
// partner Greek capital mu is not in the code page), the dot above ˙ (FF) and all non-letters.
constexpr std::array<unsigned char, 256> MakeAnsiUpperTable() {
    // Starts as the identity, so every byte not set below maps to itself.
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<unsigned char>(i);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        table[c] = static_cast<unsigned char>(c - 'a' + 'A');
    }
    constexpr std::array<std::array<unsigned char, 2>, 10> kPairs{{
        {0x9A, 0x8A},
        {0x9C, 0x8C},
        {0x9D, 0x8D},
        {0x9E, 0x8E},
        {0x9F, 0x8F},
        {0xB3, 0xA3},
        {0xB9, 0xA5},
        {0xBA, 0xAA},
        {0xBE, 0xBC},
        {0xBF, 0xAF},
    }};
    for (const auto& pair : kPairs) {
        table[pair[0]] = pair[1];
    }
    // In this range each byte maps 0x20 lower, e.g. 0xE1 to 0xC1; 0xF7 is left out.
    for (int c = 0xE0; c <= 0xFE; ++c) {
        if (c != 0xF7) {
            table[c] = static_cast<unsigned char>(c - 0x20);
        }
    }
    return table;
}

constexpr std::array<unsigned char, 256> kAnsiUpper = MakeAnsiUpperTable();

static_assert(kAnsiUpper[0xF8] == 0xD8, "ř -> Ř");
static_assert(kAnsiUpper[0xDF] == 0xDF, "ß has no upper-case partner");
static_assert(kAnsiUpper[0xF7] == 0xF7, "÷ is no letter");

// The letter pairs the category trees sort by. Deliberately narrower than kAnsiUpper: letters such as
// ł, ą or ś keep their case here, so that existing sort orders stay as they are.
constexpr std::array<unsigned char, 256> MakeSortUpperTable() {
    // Same identity start as the full table; only ASCII and the listed pairs change.
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<unsigned char>(i);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        table[c] = static_cast<unsigned char>(c - 'a' + 'A');
    }
    constexpr std::array<std::array<unsigned char, 2>, 22> kPairs{{
        {0xFC, 0xDC},  // ü Ü
        {0xE9, 0xC9},  // é É
        {0xEF, 0xCF},  // ď Ď
        {0xE4, 0xC4},  // ä Ä
        {0xE8, 0xC8},  // č Č
        {0xEC, 0xCC},  // ě Ě
        {0xE5, 0xC5},  // ĺ Ĺ
        {0xBE, 0xBC},  // ľ Ľ
        {0x9E, 0x8E},  // ž Ž
        {0xF4, 0xD4},  // ô Ô
        {0xF8, 0xD8},  // ř Ř
        {0xF6, 0xD6},  // ö Ö
        {0xF9, 0xD9},  // ů Ů
        {0xFD, 0xDD},  // ý Ý
        {0x9D, 0x8D},  // ť Ť
        {0xE1, 0xC1},  // á Á
        {0xED, 0xCD},  // í Í
        {0xF3, 0xD3},  // ó Ó
        {0xFA, 0xDA},  // ú Ú
        {0xF2, 0xD2},  // ň Ň
        {0x9A, 0x8A},  // š Š
        {0xE0, 0xC0},  // ŕ Ŕ
    }};
    for (const auto& pair : kPairs) {
        table[pair[0]] = pair[1];
    }
    return table;
}

constexpr std::array<unsigned char, 256> kSortUpper = MakeSortUpperTable();

// Control bytes and the blank; bytes from 0x80 up count as text because Byte makes them unsigned.
bool IsStripped(char c) {
    return Byte(c) <= 32;
}

}  // namespace

CharSet::CharSet(std::string_view members) {
    for (char c : members) {
        // Repeated members are harmless; every other byte stays unset.
        bits_[Byte(c)] = true;
    }
}

namespace {

template <typename Parts>
void SplitInto(std::string_view text, char separator, Parts& parts) {
    // The output is cleared first and always gets at least one part: empty text gives one empty
    // part, "a,,b" with ',' gives "a", "" and "b", and a trailing separator adds an empty last
    // part.
    parts.clear();
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(begin));
            return;
        }
        parts.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

}  // namespace

void SplitText(std::string_view text, char separator, StringList& parts) {
    SplitInto(text, separator, parts);
}

// The views point into text and are valid only while its bytes live.
void SplitTextViews(std::string_view text, char separator, std::vector<std::string_view>& parts) {
    SplitInto(text, separator, parts);
}

StringList SplitText(std::string_view text, char separator) {
    StringList parts;
    SplitText(text, separator, parts);
    return parts;
}

// The separator goes only between parts; for parts that hold no separator, SplitText gives them
// back.
std::string JoinText(const StringList& parts, char separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

// Counts each move from a delimiter, or from the start, onto a non-delimiter: " ab  c " with a
// blank delimiter gives 2, and empty text gives 0.
int CountWords(std::string_view text, const CharSet& delimiters) {
    int count = 0;
    bool inWord = false;
    for (char c : text) {
        const bool delimiter = delimiters.contains(c);
        if (!delimiter && !inWord) {
            ++count;
        }
        inWord = !delimiter;
    }
    return count;
}

// n is 1-based and counts words as CountWords does; n below 1 or past the last word gives an empty
// string.
std::string NthWord(int n, std::string_view text, const CharSet& delimiters) {
    if (n < 1) {
        return {};
    }
    int count = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && delimiters.contains(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            break;
        }
        const size_t begin = i;
        while (i < text.size() && !delimiters.contains(text[i])) {
            ++i;
        }
        if (++count == n) {
            return std::string(text.substr(begin, i - begin));
        }
    }
    return {};
}

std::string StripLeft(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && IsStripped(text[begin])) {
        ++begin;
    }
    return std::string(text.substr(begin));
}

std::string StripRight(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsStripped(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(0, end));
}

std::string StripBoth(std::string_view text) {
    return StripLeft(StripRight(text));
}

// Uses the narrower sort table, while AnsiUpper uses the full one, so the two differ on bytes that
// only kAnsiUpper pairs.
char UpperCaseLetter(char c) {
    return static_cast<char>(kSortUpper[Byte(c)]);
}

char AnsiUpper(char c) {
    return static_cast<char>(kAnsiUpper[Byte(c)]);
}

const std::array<unsigned char, 256>& AnsiUpperTable() {
    return kAnsiUpper;
}

// Only the digits at the very end: "abc123" gives "123", "12ab" gives "".
std::string TrailingNumber(std::string_view text) {
    size_t begin = text.size();
    while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') {
        --begin;
    }
    return std::string(text.substr(begin));
}

std::string RemoveChar(std::string_view text, char c) {
    std::string out;
    out.reserve(text.size());
    for (char x : text) {
        if (x != c) {
            out += x;
        }
    }
    return out;
}

std::string ReplaceChar(std::string_view text, char from, char to) {
    std::string out(text);
    for (char& x : out) {
        if (x == from) {
            x = to;
        }
    }
    return out;
}

std::string ReplaceAll(std::string_view source, std::string_view pattern, std::string_view replacement,
                       bool caseSensitive) {
    // An empty pattern would match everywhere without advancing, so the source is returned as is.
    if (pattern.empty()) {
        return std::string(source);
    }
    auto matchesAt = [&](size_t at) {
        if (caseSensitive) {
            return source.compare(at, pattern.size(), pattern) == 0;
        }
        for (size_t k = 0; k < pattern.size(); ++k) {
            // Case-insensitive matching compares both bytes through kAnsiUpper, one byte at a
            // time.
            if (kAnsiUpper[Byte(source[at + k])] != kAnsiUpper[Byte(pattern[k])]) {
                return false;
            }
        }
        return true;
    };
    std::string out;
    out.reserve(source.size());
    size_t i = 0;
    while (i < source.size()) {
        // Matches are taken left to right without overlap, and the replacement is never rescanned:
        // "aaa" with "aa" replaced by "b" gives "ba".
        if (source.size() - i >= pattern.size() && matchesAt(i)) {
            out += replacement;
            i += pattern.size();
        } else {
            out += source[i];
            ++i;
        }
    }
    return out;
}

// Positions are 1-based and 0 means not found: start 0 counts as 1, and an empty pattern or a
// start past the end also gives 0. For "abcabc", "c" from 4 searches from index 3, finds index 5
// and returns 6.
size_t FindFrom(std::string_view text, std::string_view pattern, size_t start) {
    if (pattern.empty()) {
        return 0;
    }
    const size_t from = start == 0 ? 0 : start - 1;
    if (from >= text.size()) {
        return 0;
    }
    const size_t at = text.find(pattern, from);
    return at == std::string_view::npos ? 0 : at + 1;
}

void WriteText(std::string_view text, MemoryStream& stream) {
    // Checked before anything is written, so a too-long text leaves the stream unchanged; the
    // count must fit the signed 4-byte prefix.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw StreamError(
            "text of " + std::to_string(text.size()) + " bytes is too long for a length-prefixed text",
            stream.position(), text.size(), 0);
    }
    stream.writeInt32(static_cast<int32_t>(text.size()));
    stream.write(text);
}

namespace {

// The errors of ReadTextView, kept out of its way.
[[noreturn]] void ThrowCountCut(const MemoryStream& stream, size_t begin) {
    throw StreamError("length-prefixed text at offset " + std::to_string(begin) +
                          ": stream ends inside the byte count (" + std::to_string(stream.remaining()) +
                          " of 4 bytes left)",
                      begin, 4, stream.remaining());
}

[[noreturn]] void ThrowTextCut(MemoryStream& stream, size_t begin, int32_t count) {
    // Taken before the seek, which makes remaining() 4 larger again. Seeking back to the count
    // leaves the position where the read began, as failed reads in MemoryStream do.
    const size_t left = stream.remaining();
    stream.seek(begin);
    throw StreamError("length-prefixed text at offset " + std::to_string(begin) + ": count " +
                          std::to_string(count) + " exceeds the " + std::to_string(left) +
                          " bytes left in the stream",
                      begin, static_cast<size_t>(count), left);
}

}  // namespace

std::string ReadText(MemoryStream& stream) {
    return std::string(ReadTextView(stream));
}

std::string_view ReadTextView(MemoryStream& stream) {
    const size_t begin = stream.position();
    // Checked here rather than left to readInt32, so that the error names a length-prefixed text.
    if (stream.remaining() < 4) {
        ThrowCountCut(stream, begin);
    }
    const int32_t count = stream.readInt32();
    // A zero or negative count reads as empty text and consumes only the 4 count bytes.
    if (count <= 0) {
        return {};
    }
    if (static_cast<size_t>(count) > stream.remaining()) {
        ThrowTextCut(stream, begin, count);
    }
    // The view points into the stream's buffer and is valid only until the stream's content is
    // changed or taken.
    const std::string_view text = std::string_view(stream.bytes()).substr(begin + 4, static_cast<size_t>(count));
    stream.seek(begin + 4 + static_cast<size_t>(count));
    return text;
}

// The non-throwing form over raw bytes: on false, bytes and text are left as they were; on true,
// bytes is advanced past the count and the text.
bool TakeText(std::string_view& bytes, std::string_view& text) {
    if (bytes.size() < 4) {
        return false;
    }
    const int32_t count = DecodeInt32(bytes.data());
    if (count <= 0) {
        text = {};
        bytes.remove_prefix(4);
        return true;
    }
    if (static_cast<size_t>(count) > bytes.size() - 4) {
        return false;
    }
    text = bytes.substr(4, static_cast<size_t>(count));
    bytes.remove_prefix(4 + static_cast<size_t>(count));
    return true;
}

// No count is written, so the reader must know the length, as ReadWholeStream does by reading to
// the end.
void WriteRawText(std::string_view text, MemoryStream& stream) {
    stream.write(text);
}

std::string ReadWholeStream(MemoryStream& stream) {
    return stream.readRest();
}

std::string LinesText(const StringList& lines) {
    std::string out;
    // Every line, the last included, is followed by kLineBreak.
    for (const std::string& line : lines) {
        out += line;
        out += kLineBreak;
    }
    return out;
}

StringList TextLines(std::string_view text) {
    StringList lines;
    size_t begin = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // CR, LF and a CR LF pair each end one line, and empty lines between breaks are kept.
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(begin, i - begin));
            ++i;
            if (c == '\r' && i < text.size() && text[i] == '\n') {
                ++i;
            }
            begin = i;
        } else {
            ++i;
        }
    }
    // A last line without a break is kept, but a trailing break adds no empty line, and empty text
    // gives no lines.
    if (begin < text.size()) {
        lines.emplace_back(text.substr(begin));
    }
    return lines;
}

void WriteLines(const StringList& lines, MemoryStream& stream) {
    WriteText(LinesText(lines), stream);
}

void ReadLines(StringList& lines, MemoryStream& stream) {
    // Cleared first, so lines is left empty when ReadText throws.
    lines.clear();
    lines = TextLines(ReadText(stream));
}

}  // namespace hirelark::util
