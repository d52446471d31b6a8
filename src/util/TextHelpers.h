// Helpers for the byte texts every stored value is made of.
//
// All texts are std::string holding Windows-1250 bytes, never reinterpreted. Positions passed to and
// returned by these functions count from 1, as stored formats and callers count them; 0 means
// "not found". The helpers keep no state and touch no file.
//
// Separators in use (never escaped inside stored texts): char 7 between fields of one value and
// between the values of a multi-choice parameter, char 8 between the parts of a cached translation,
// CR LF between lines, the blank between words of a translatable text, "|" in file-type filters,
// "," between numeric language ids.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "util/MemoryStream.h"

namespace hirelark::util {

inline constexpr char kFieldSeparator = '\x07';        // char 7
inline constexpr char kTranslationSeparator = '\x08';  // char 8
inline constexpr std::string_view kLineBreak = "\r\n";

using StringList = std::vector<std::string>;

// A set of delimiter bytes for CountWords and NthWord.
class CharSet {
public:
    CharSet() = default;
    CharSet(std::string_view members);
    bool contains(char c) const { return bits_[static_cast<unsigned char>(c)]; }

private:
    bool bits_[256] = {};
};

// Fills `parts` (cleared first) with the parts of `text` between `separator` bytes. k separators give
// k + 1 parts; an empty text gives one empty part.
void SplitText(std::string_view text, char separator, StringList& parts);
StringList SplitText(std::string_view text, char separator);
// SplitText into views of `text`, for a caller that reads the parts while `text` lives.
void SplitTextViews(std::string_view text, char separator, std::vector<std::string_view>& parts);
// The reverse of SplitText.
std::string JoinText(const StringList& parts, char separator);

// Words are maximal runs of bytes outside the delimiter set. Counts are 0 to 255, as the stored texts
// that use them hold at most 255 words.
int CountWords(std::string_view text, const CharSet& delimiters);
// The n-th word (n from 1), or an empty text when there are fewer words.
std::string NthWord(int n, std::string_view text, const CharSet& delimiters);

// Without leading, trailing or both kinds of bytes 0 to 32.
std::string StripLeft(std::string_view text);
std::string StripRight(std::string_view text);
std::string StripBoth(std::string_view text);

// Windows-1250 upper case of one letter: the 22 accented pairs of the code page's Czech, Slovak and
// German letters, then a-z; every other byte unchanged.
char UpperCaseLetter(char c);

// The run of decimal digits that ends the text ("CS12" gives "12"; "D1x" gives "").
std::string TrailingNumber(std::string_view text);

std::string RemoveChar(std::string_view text, char c);
std::string ReplaceChar(std::string_view text, char from, char to);

// Every occurrence of `pattern` replaced, scanning left to right without overlaps; the replacement is
// never scanned again. Case-insensitive comparison maps both sides through the Windows-1250 upper-case
// table of all 256 byte values. REQUIRES: pattern is not empty.
std::string ReplaceAll(std::string_view source, std::string_view pattern, std::string_view replacement,
                       bool caseSensitive);

// Position (from 1) of the first occurrence of `pattern` at or after `start` (from 1), 0 when absent.
// Case-sensitive.
size_t FindFrom(std::string_view text, std::string_view pattern, size_t start);

// Upper case of any Windows-1250 byte, the table ReplaceAll uses when comparing without case.
char AnsiUpper(char c);
// The same table, indexed by the byte: for loops over many bytes, which would otherwise make a call
// for each.
const std::array<unsigned char, 256>& AnsiUpperTable();

// Length-prefixed text: int32 little-endian count, then the bytes.
void WriteText(std::string_view text, MemoryStream& stream);
// Reads one length-prefixed text. A count of 0 or less gives "" and reads nothing more. A stream
// that ends inside the count or the text throws StreamError naming the offset and the count; the
// position is then left where the text began.
std::string ReadText(MemoryStream& stream);
// As ReadText, the text as a view into the stream's bytes (valid while the stream is not written).
std::string_view ReadTextView(MemoryStream& stream);
// As ReadText, from the front of `bytes` without a stream: on success `text` is a view into `bytes`,
// from which the count and the text are dropped; false (and `bytes` left as it was) when they end
// inside the count or the text.
bool TakeText(std::string_view& bytes, std::string_view& text);
void WriteRawText(std::string_view text, MemoryStream& stream);
// The whole stream from the current position to its end.
std::string ReadWholeStream(MemoryStream& stream);

// A line list: one length-prefixed text with CR LF after every line.
void WriteLines(const StringList& lines, MemoryStream& stream);
void ReadLines(StringList& lines, MemoryStream& stream);

// A string list's text: every line followed by CR LF.
std::string LinesText(const StringList& lines);
// Splits a text into lines at CR LF, a lone CR or a lone LF; a final line break adds no empty line.
StringList TextLines(std::string_view text);

}  // namespace hirelark::util
