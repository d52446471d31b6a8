/*
 * These helpers turn text into mail-safe header and body forms. Charsets are looked up by name in
 * a constant table whose index serves as the charset code, and unknown names and codes fall back
 * to the UTF-8 entry. Header text goes through PrepareHeaderText, which substitutes a default for
 * empty text, expands '$' placeholders, and converts to RFC 2047 encoded words only when
 * NeedsEncoding finds a byte that cannot stand as plain text. Bodies are quoted-printable encoded,
 * and separate checks cover addresses, domain names and attachment file names.
 */
#include "submit/MailComposer.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>
#include <cctype>

#include "submit/SubmitConstants.h"
#include "texts/StoredText.h"
#include "util/CharsetConversion.h"

namespace hirelark::submit {

// Space is allowed, so "A b" stays plain, but "a_b" is encoded because '_' is among the specials
// (it stands for a space in Q encoding).
bool NeedsEncoding(std::string_view text) {
    static constexpr std::string_view kSpecials = "\"(),./:;<=>?@[\\]_";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c >= 128 || kSpecials.find(ch) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

namespace {

// Names are compared case-insensitively and in full; with duplicates, the first index wins.
int FindCharset(std::string_view charset) {
    for (size_t i = 0; i < constants::kCharsetNames.size(); ++i) {
        const std::string_view name = constants::kCharsetNames[i];
        if (name.size() == charset.size() &&
            std::equal(name.begin(), name.end(), charset.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

int CharsetCode(std::string_view charset) {
    const int code = FindCharset(charset);
    return code >= 0 ? code : constants::kUtf8CharsetCode;
}

bool IsKnownCharset(std::string_view charset) {
    return FindCharset(charset) >= 0;
}

std::string_view CharsetName(int code) {
    if (code < 0 || code >= static_cast<int>(constants::kCharsetNames.size())) {
        return constants::kCharsetNames[constants::kUtf8CharsetCode];
    }
    return constants::kCharsetNames[static_cast<size_t>(code)];
}

// Only CRLF pairs are kept as hard line breaks; a lone CR or LF is encoded as =0D or =0A. Space
// and tab stay literal except before a line end or at the end of input, so "a \r\n" gives
// "a=20\r\n". A triplet never straddles a soft break because put adds whole pieces.
std::string QuotedPrintable(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    size_t lineLength = 0;
    auto put = [&](std::string_view piece) {
        // Soft break so that the line with its "=" stays within 76 characters.
        if (lineLength + piece.size() > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            lineLength = 0;
            ++i;
            continue;
        }
        const bool atLineEnd =
            i + 1 == bytes.size() || (bytes[i + 1] == '\r' && i + 2 < bytes.size() && bytes[i + 2] == '\n');
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
        // A dot alone at the start of a line is encoded so no transport can take it for the end.
        if (literal && !(c == '.' && lineLength == 0)) {
            const char piece[1] = {static_cast<char>(c)};
            put(std::string_view(piece, 1));
        } else {
            const char piece[3] = {'=', kHex[c >> 4], kHex[c & 15]};
            put(std::string_view(piece, 3));
        }
    }
    return out;
}

// When conversion fails, the unconverted bytes are encoded under the same charset name.
std::string EncodedWords(std::string_view text, int code) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::string name(CharsetName(code));
    std::string converted;
    if (!util::AnsiToCharset(text, name, converted)) {
        converted = std::string(text);
    }
    const std::string prefix = "=?" + name + "?Q?";
    // The room excludes the closing "?=", so with a prefix such as "=?iso-8859-1?Q?" (15
    // characters) each word carries 58 encoded characters.
    const size_t room = 75 - prefix.size() - 2;
    // A character never straddles two encoded words (RFC 2047 5): in UTF-8 the continuation
    // bytes stay in the word of their lead byte.
    const bool utf8 = code == constants::kUtf8CharsetCode;
    std::vector<std::string> words;
    std::string current;
    for (size_t i = 0; i < converted.size();) {
        size_t end = i + 1;
        while (utf8 && end < converted.size() && (static_cast<unsigned char>(converted[end]) & 0xC0) == 0x80) {
            ++end;
        }
        std::string piece;
        for (size_t k = i; k < end; ++k) {
            const char ch = converted[k];
            const auto c = static_cast<unsigned char>(ch);
            // Only letters, digits and !*+-/ stay literal; a space becomes "=20" rather than '_'.
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
                c == '*' || c == '+' || c == '-' || c == '/') {
                piece.push_back(ch);
            } else {
                piece += {'=', kHex[c >> 4], kHex[c & 15]};
            }
        }
        i = end;
        // A word is closed when the next piece would overflow it, but a piece is never split, so a
        // piece longer than the room still forms a word of its own. Empty input yields one empty
        // word.
        if (!current.empty() && current.size() + piece.size() > room) {
            words.push_back(current);
            current.clear();
        }
        current += piece;
    }
    words.push_back(current);
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            // Folding with CRLF and a space keeps each encoded word on its own header line.
            out += "\r\n ";
        }
        out += prefix + words[i] + "?=";
    }
    return out;
}

std::string PrepareHeaderText(std::string text, int code, const std::string& defaultText,
                              const std::function<std::string(const std::string&)>& translate) {
    if (text.empty()) {
        text = defaultText;
    }
    // Translation runs at most twice, so a placeholder whose expansion contains another one is
    // resolved one level deep.
    if (translate && text.find('$') != std::string::npos) {
        text = translate(text);
        if (text.find('$') != std::string::npos) {
            text = translate(text);
        }
    }
    if (NeedsEncoding(text)) {
        return EncodedWords(text, code);
    }
    return text;
}

// Any control byte, space, non-ASCII byte or listed character rejects the address. Only the first
// '@' is checked, which must be neither first nor last: "a@" and "@b" fail.
bool IsSafeAddress(std::string_view address) {
    static constexpr std::string_view kForbidden = "<>()[]\\,;:\"";
    if (address.empty()) {
        return false;
    }
    for (const char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 32 || c >= 127 || kForbidden.find(ch) != std::string_view::npos) {
            return false;
        }
    }
    const size_t at = address.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < address.size();
}

bool IsDomainName(std::string_view name) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    bool lastHasLetter = false;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        const std::string_view label = name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        lastHasLetter = false;
        for (const char c : label) {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (!letter && !(c >= '0' && c <= '9') && c != '-') {
                return false;
            }
            lastHasLetter = lastHasLetter || letter;
        }
        if (dot == std::string_view::npos) {
            return lastHasLetter;
        }
        start = dot + 1;
    }
}

// The first label is dropped, so "smtp.example.com" gives "example.com". A host without a dot is
// checked whole. An invalid result gives an empty string.
std::string GreetingName(std::string_view host) {
    const size_t dot = host.find('.');
    std::string name(dot == std::string_view::npos ? host : host.substr(dot + 1));
    return IsDomainName(name) ? name : std::string();
}

// The base name follows the last slash or backslash, and control bytes and DEL become '_'. Any
// byte above 127, a quote or a backslash sends the whole name, converted by texts::FromStored, out
// as a Base64 UTF-8 encoded word.
std::string AttachmentName(std::string_view storedPath) {
    const size_t slash = storedPath.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? storedPath : storedPath.substr(slash + 1));
    bool plain = true;
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            c = '_';
        } else if (u >= 128 || c == '"' || c == '\\') {
            plain = false;
        }
    }
    if (plain) {
        return name;
    }
    const QByteArray utf8 = texts::FromStored(name).toUtf8();
    return "=?utf-8?B?" + utf8.toBase64().toStdString() + "?=";
}

// Local time, in Qt's RFC 2822 format.
std::string MailDateNow() {
    return QDateTime::currentDateTime().toString(Qt::RFC2822Date).toStdString();
}

}  // namespace hirelark::submit
