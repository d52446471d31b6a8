#include "submit/SubmitText.h"

#include <iconv.h>

#include <cerrno>

#include "submit/SubmitConstants.h"

namespace hirelark::submit {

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

namespace {

// Runs iconv over the whole input; unconvertible characters become "?" one input byte at a time.
bool Convert(std::string_view bytes, const char* from, const char* to, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::string result;
    result.reserve(bytes.size() * 2);
    char buffer[256];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        result.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: skip the offending input byte.
            result.push_back('?');
            ++in;
            --inLeft;
        }
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    result.append(buffer, static_cast<size_t>(outPtr - buffer));
    iconv_close(cd);
    out = std::move(result);
    return true;
}

}  // namespace

QString FromStored(std::string_view bytes) {
    std::string utf8;
    if (!Convert(bytes, constants::kStoredCharset.data(), "UTF-8", utf8)) {
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToStored(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    if (!Convert(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), "UTF-8",
                 "WINDOWS-1250//TRANSLIT", out)) {
        return text.toLatin1().toStdString();
    }
    return out;
}

bool ConvertFromStored(std::string_view bytes, std::string_view charset, std::string& out) {
    const std::string target = std::string(charset) + "//TRANSLIT";
    return Convert(bytes, constants::kStoredCharset.data(), target.c_str(), out);
}

QString EscapeControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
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
