/*
 * Byte-level text helpers: splitting char-7 joined values, spotting and escaping control
 * characters, and pulling an alphanumeric token out of an answer text.
 */
#include "submit/SubmitText.h"

namespace hirelark::submit {

// For "a\x07\x07b" the result is "a", "" and "b". A trailing separator adds a final empty part.
std::vector<std::string> SplitValues(std::string_view text) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find('\x07', begin);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(begin));
            return parts;
        }
        parts.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

QString EscapeControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Tab (9) becomes \x09 and 0x85 becomes \x85. Each escape is always two upper-case hex
        // digits, so 0x1b shows as \x1B.
        if (u < 32 || u == 127 || (u >= 0x80 && u <= 0x9F)) {
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

bool HasControlBytes(std::string_view text) {
    for (const char c : text) {
        // The cast keeps bytes of 128 and above from counting as below 32 where char is signed.
        if (static_cast<unsigned char>(c) < 32 || c == '\x7f') {
            return true;
        }
    }
    return false;
}

std::string ExtractTokenFrom(std::string_view text, std::string_view marker, char end, char start) {
    const size_t found = text.find(marker);
    // A missing marker is not detected: the scan starts at the marker's length (1-based p = 0).
    size_t pos = found == std::string_view::npos ? marker.size() : found + marker.size();
    if (pos > 0 && found == std::string_view::npos) {
        pos -= 1;  // 1-based position "length" is 0-based index length - 1
    }
    std::string collected;
    bool collecting = false;
    // The first start character turns collecting on but is not itself collected. Any later start
    // character is collected.
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == end) {
            break;
        }
        if (collecting) {
            collected.push_back(c);
        }
        if (c == start) {
            collecting = true;
        }
    }
    // With text `id="ab12-x";`, marker `id=`, end `;` and start `"`, the collected text is
    // `ab12-x"`, and the leading alphanumeric run returned is "ab12".
    size_t n = 0;
    while (n < collected.size()) {
        const char c = collected[n];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            break;
        }
        ++n;
    }
    return collected.substr(0, n);
}

}  // namespace hirelark::submit
