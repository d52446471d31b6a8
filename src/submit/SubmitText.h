// Byte-text and character-set helpers of the submission engine: splitting multi-values, the bridge
// between stored Windows-1250 bytes and Qt strings, and iconv conversion into a mail character set.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace hirelark::submit {

// Parts of `text` between char 7 bytes; k separators give k + 1 parts, "" gives one empty part.
std::vector<std::string> SplitValues(std::string_view text);

// Windows-1250 bytes to a QString and back (characters outside the code page become "?").
QString FromStored(std::string_view bytes);
std::string ToStored(const QString& text);

// Converts Windows-1250 bytes into `charset` (an iconv name). Characters the target cannot hold are
// transliterated or become "?". Returns false (and leaves `out` untouched) when iconv does not know
// the character set.
bool ConvertFromStored(std::string_view bytes, std::string_view charset, std::string& out);

// `text` with every control character (below 32, 127 and the C1 range 128-159) written as \xNN,
// for terminals and reports: what a server or an agency text holds is shown, never obeyed.
QString EscapeControls(const QString& text);

// True when the text holds a byte below 32 (CR, LF, NUL, ...): such a text must not go into a
// header line as it is.
bool HasControlBytes(std::string_view text);

// The token after `marker`: collecting starts after the first `start` character and stops at `end`;
// the token is the leading run of ASCII letters and digits of what was collected. A missing marker
// starts the scan at the position equal to the marker's length.
std::string ExtractTokenFrom(std::string_view text, std::string_view marker, char end, char start);

}  // namespace hirelark::submit
