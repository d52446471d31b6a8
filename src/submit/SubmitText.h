// Byte-text helpers of the submission engine: splitting multi-values, control bytes in header lines
// and shown texts, tokens in answers. Stored texts and QString meet only in texts/StoredText.h;
// conversion into a peer's character set is util::AnsiToCharset.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace hirelark::submit {

// Parts of `text` between char 7 bytes; k separators give k + 1 parts, "" gives one empty part.
std::vector<std::string> SplitValues(std::string_view text);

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
