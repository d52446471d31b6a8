// Conversions that may approximate: Windows-1250 bytes into the character set a peer asks for, and
// texts from peers and the system into Windows-1250 for recording. Unlike util/CodePage.h these never
// refuse a character; they transliterate it where a close form exists and write "?" otherwise, so
// they are only for texts that are sent in a peer's character set or recorded, never for a text the
// user typed (texts/StoredText.h refuses those).
//
// Thread-safe: each call opens its own conversion (iconv, in util/CodePageConversion.cpp).
#pragma once

#include <string>
#include <string_view>

namespace hirelark::util {

// Windows-1250 bytes in `charset` (an iconv name), for a peer that asks for that character set:
// characters the target lacks are transliterated where a close form exists and become "?"
// otherwise. Returns false (and leaves `out` untouched) when iconv does not know the character set.
bool AnsiToCharset(std::string_view ansi, std::string_view charset, std::string& out);

// UTF-8 as Windows-1250 for texts that are recorded but are not the user's own (a peer's reason
// phrase, the system's date): transliterated where a close form exists, "?" otherwise.
std::string Utf8ToAnsiApproximate(std::string_view utf8);

}  // namespace hirelark::util
