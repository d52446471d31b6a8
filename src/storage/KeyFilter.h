// Key filters: which record keys a filtered navigation of the storage engine visits.
//
// MatchesFilter(key, filter, useGrep, caseSensitive) chooses one of two matchers. The engine never
// calls it with an empty filter (it then visits every record); both matchers accept every key for
// an empty filter anyway.
//
// Simple matcher (useGrep false). Without caseSensitive both key and filter are upper-cased with
// util::AnsiUpper first. A filter that contains "<" anywhere may match away from the key's start
// (a leading "<" is removed); one that then contains ">" anywhere may match away from the key's end
// (a ">" that is both its first ">" and its last character is removed). What is left is searched as
// plain text: its first occurrence must start the key unless "<" allowed otherwise, its last
// occurrence must end the key unless ">" allowed otherwise. So "abc" matches "abc" and "abcxabc",
// "abc>" keys that begin with "abc", "<abc" keys that end with it, "<abc>" keys that contain it.
// "<" or ">" elsewhere are searched as ordinary characters.
//
// Grep matcher (useGrep true). The filter is a pattern of single-character tokens (there are no
// repetitions), matched against the key at each start position from the first on:
//   c        the character itself           .      any character but CR and LF
//   :A       a letter A-Z or a-z             :D     a digit 0-9
//   :N       a letter A-Z or a-z or a digit 0-9
//   ": "     a character that is not a space and whose code is at most 64
//   [set]    one character of the set; "x-y" inside stands for the range x to y
//   \\c      (two backslashes) the character c itself, also inside a set
// and anchors: "^" first (the match starts at the key's start), "%" first (it starts at the key's
// start or after a character whose code is at most 64, the space among them), "$" last (it ends at
// the key's end), "&" last (it ends at the key's end or before a character whose code is below 64).
// A "$" reached before the key's end ends the whole search with no match: "ab$" does not match
// "abxab", since the first start position already reaches the "$" early.
// Outside caseSensitive the key and the pattern's characters (single ones, set members and range
// ends) compare in Windows-1250 lower case, the inverse of util::AnsiUpper; the token letters of
// ":A", ":D", ":N" are always upper case.
//
// Invalid patterns match every key: "^", "%", "$" or "&" anywhere else than stated (outside a set
// and not escaped), ":" at the end or followed by anything but "A", "D", "N" or a space, a "[" with
// no closing "]", and an empty set "[]" or "[^]".
//
// Choices within the grep syntax:
// - A "^" right after "[" negates the set: "[^0-9]" is one character that is not a digit. Elsewhere
//   in a set "^" is a member.
// - A set may mix members and ranges ("[a-cx_0-9]"). A "-" first or last in the set, or right after a
//   range, is a member. A range whose ends are reversed ("[z-a]") contains nothing.
// - Two backslashes at the very end of a pattern, with no character after them, are two ordinary
//   backslashes.
// - With "^" or "%" the result is the same whether the pattern matches at one or at several start
//   positions: the key matches.
//
// Pure functions: no state, safe from any thread.
#pragma once

#include <string_view>

namespace hirelark::storage {

bool MatchesFilter(std::string_view key, std::string_view filter, bool useGrep, bool caseSensitive);

// The two matchers on their own.
bool SimpleFilterMatch(std::string_view key, std::string_view filter, bool caseSensitive);
bool GrepFilterMatch(std::string_view key, std::string_view pattern, bool caseSensitive);

}  // namespace hirelark::storage
