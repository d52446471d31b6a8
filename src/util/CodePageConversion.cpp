// Definitions of util/CodePage.h and util/CharsetConversion.h: the one place that runs iconv.
#include "util/CharsetConversion.h"
#include "util/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace hirelark::util {

namespace {

constexpr const char* kAnsiName = "CP1250";
constexpr const char* kUtf8Name = "UTF-8";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

std::string Hex2(unsigned char byte) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", byte);
    return buf;
}

std::string CodePointName(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// One iconv conversion descriptor, closed on scope exit.
class Conversion {
public:
    // iconv_open returns (iconv_t)-1 for a pair it cannot convert, such as an unknown character
    // set name; the runtime_error thrown then is what AnsiToCharset catches to report false.
    Conversion(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to + ": " +
                                     std::strerror(errno));
        }
    }
    ~Conversion() { iconv_close(cd_); }
    // Copying is deleted because the destructor closes the descriptor, and two copies would close
    // it twice.
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // Converts as much of `in` as it can, appending to `out`. Returns the offset in `in` where it
    // stopped: in.size() on success, otherwise the offset of the offending input (errno kept in
    // *error: EILSEQ for a byte sequence that cannot be converted, EINVAL for one cut off at the end).
    size_t run(std::string_view in, std::string& out, int* error) {
        // iconv takes char** for its input but only advances the pointer; the input bytes are not
        // written.
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char buffer[1024];
        *error = 0;
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            // Output is appended before the error check, so text converted ahead of a failing
            // sequence is kept.
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (rc == static_cast<size_t>(-1)) {
                // E2BIG only means the 1024-byte buffer filled; the loop drains it and goes on
                // from where iconv left inPtr.
                if (errno == E2BIG) {
                    continue;
                }
                *error = errno;
                // Resets the conversion state so that a later run on this descriptor starts clean.
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
                return in.size() - inLeft;
            }
        }
        return in.size();
    }

private:
    iconv_t cd_;
};

// Decodes the one UTF-8 sequence at the start of `bytes`: its length and code point, or nothing when
// the bytes there are not well-formed UTF-8.
struct Decoded {
    size_t length;
    char32_t codePoint;
};

std::optional<Decoded> DecodeOne(std::string_view bytes) {
    Conversion toUtf32("UTF-32LE", kUtf8Name);
    // Tries growing prefixes because a cut-off sequence gives EINVAL, not EILSEQ: for E2 82 AC the
    // one- and two-byte prefixes are incomplete, and the three-byte one yields four output bytes
    // and {3, U+20AC}.
    for (size_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
        std::string out;
        int error = 0;
        const size_t stopped = toUtf32.run(bytes.substr(0, length), out, &error);
        if (error == EILSEQ) {
            return std::nullopt;
        }
        if (stopped == length && out.size() == 4) {
            // The UTF-32LE output is assembled least significant byte first.
            const auto* p = reinterpret_cast<const unsigned char*>(out.data());
            const char32_t cp = static_cast<char32_t>(p[0]) | (static_cast<char32_t>(p[1]) << 8) |
                                (static_cast<char32_t>(p[2]) << 16) | (static_cast<char32_t>(p[3]) << 24);
            return Decoded{length, cp};
        }
    }
    return std::nullopt;
}

std::string ToUtf8(std::string_view ansi, bool lossy, size_t* replaced) {
    // ASCII bytes mean the same in both encodings, so they are returned without opening iconv and
    // nothing counts as replaced.
    if (IsAscii(ansi)) {
        if (replaced != nullptr) {
            *replaced = 0;
        }
        return std::string(ansi);
    }
    Conversion conversion(kUtf8Name, kAnsiName);
    std::string out;
    // Non-ASCII Windows-1250 bytes grow to two or three UTF-8 bytes, so half again the input size
    // is a starting guess, not a bound.
    out.reserve(ansi.size() + ansi.size() / 2);
    size_t count = 0;
    size_t offset = 0;
    while (offset < ansi.size()) {
        int error = 0;
        offset += conversion.run(ansi.substr(offset), out, &error);
        if (error == 0) {
            break;
        }
        // After a failing run, offset points at the undefined byte: for 41 81 42 the first run
        // converts 41 and stops at offset 1. The strict path throws naming 0x81 at offset 1; the
        // lossy path appends U+FFFD, counts it, steps over the byte and converts 42.
        const auto byte = static_cast<unsigned char>(ansi[offset]);
        if (!lossy) {
            throw CodePageError("byte 0x" + Hex2(byte) + " at offset " + std::to_string(offset) +
                                    " is not a character of Windows-1250",
                                offset, CodePageError::kNoCodePoint);
        }
        out += kReplacementUtf8;
        ++count;
        ++offset;
    }
    if (replaced != nullptr) {
        *replaced = count;
    }
    return out;
}

std::string ToAnsi(std::string_view utf8, bool lossy, char replacement, size_t* replaced) {
    if (IsAscii(utf8)) {
        if (replaced != nullptr) {
            *replaced = 0;
        }
        return std::string(utf8);
    }
    Conversion conversion(kAnsiName, kUtf8Name);
    std::string out;
    out.reserve(utf8.size());
    size_t count = 0;
    size_t offset = 0;
    while (offset < utf8.size()) {
        int error = 0;
        offset += conversion.run(utf8.substr(offset), out, &error);
        if (error == 0) {
            break;
        }
        // The failing character is decoded once for both paths. For "a", C3 A9, F0 9F 98 80 the
        // run stops at offset 3 and DecodeOne gives {4, U+1F600}; the strict path throws with that
        // code point, and the lossy path writes one replacement and skips all four bytes.
        const std::optional<Decoded> decoded = DecodeOne(utf8.substr(offset));
        if (!lossy) {
            if (decoded) {
                throw CodePageError("character " + CodePointName(decoded->codePoint) + " (\"" +
                                        std::string(utf8.substr(offset, decoded->length)) + "\") at offset " +
                                        std::to_string(offset) + " cannot be written in Windows-1250",
                                    offset, decoded->codePoint);
            }
            throw CodePageError("damaged UTF-8 at offset " + std::to_string(offset) + " (byte 0x" +
                                    Hex2(static_cast<unsigned char>(utf8[offset])) + ")",
                                offset, CodePageError::kNoCodePoint);
        }
        out += replacement;
        ++count;
        // Bytes that do not decode as UTF-8 are skipped one at a time, each giving its own
        // replacement.
        offset += decoded ? decoded->length : 1;
    }
    if (replaced != nullptr) {
        *replaced = count;
    }
    return out;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    return ToUtf8(ansi, false, nullptr);
}

std::string Utf8ToAnsi(std::string_view utf8) {
    return ToAnsi(utf8, false, '?', nullptr);
}

std::string AnsiToUtf8Lossy(std::string_view ansi, size_t* replaced) {
    return ToUtf8(ansi, true, replaced);
}

std::string Utf8ToAnsiLossy(std::string_view utf8, char replacement, size_t* replaced) {
    return ToAnsi(utf8, true, replacement, replaced);
}

bool IsValidUtf8(std::string_view text) {
    Conversion toUtf32("UTF-32LE", kUtf8Name);
    std::string sink;
    size_t offset = 0;
    while (offset < text.size()) {
        // Converts in slices so that the sink never holds more than a slice's worth.
        const std::string_view slice = text.substr(offset, 4096);
        int error = 0;
        const size_t done = toUtf32.run(slice, sink, &error);
        sink.clear();
        if (error == EILSEQ || (error == EINVAL && offset + slice.size() == text.size())) {
            return false;
        }
        // A slice that converts nothing would leave offset where it is, so this ends the loop
        // instead of repeating it forever.
        if (done == 0) {
            return false;
        }
        offset += done;
    }
    return true;
}

namespace {

// Converts `in` with a conversion whose target may lack characters: what cannot be converted becomes
// "?" (one for each undecodable input character) and the conversion goes on after it.
std::string ConvertReplacing(Conversion& conversion, std::string_view in, bool inputIsUtf8) {
    std::string out;
    out.reserve(in.size() + in.size() / 2);
    size_t offset = 0;
    while (offset < in.size()) {
        int error = 0;
        offset += conversion.run(in.substr(offset), out, &error);
        if (error == 0) {
            break;
        }
        out += '?';
        std::optional<Decoded> decoded;
        if (inputIsUtf8) {
            decoded = DecodeOne(in.substr(offset));
        }
        // Windows-1250 input is stepped one byte at a time; UTF-8 input skips the whole decoded
        // character, or one byte when it does not decode.
        offset += decoded ? decoded->length : 1;
    }
    return out;
}

}  // namespace

bool AnsiToCharset(std::string_view ansi, std::string_view charset, std::string& out) {
    // With //TRANSLIT, iconv writes a close form for a character the target lacks where it has
    // one; the rest still fail and get "?" in ConvertReplacing.
    const std::string target = std::string(charset) + "//TRANSLIT";
    std::optional<Conversion> conversion;
    try {
        conversion.emplace(target.c_str(), kAnsiName);
    } catch (const std::runtime_error&) {
        return false;
    }
    // out is assigned only after the conversion opens, so an unknown character set leaves it
    // untouched.
    out = ConvertReplacing(*conversion, ansi, false);
    return true;
}

std::string Utf8ToAnsiApproximate(std::string_view utf8) {
    if (IsAscii(utf8)) {
        // ASCII input is returned as is, without opening a conversion.
        return std::string(utf8);
    }
    Conversion conversion("CP1250//TRANSLIT", kUtf8Name);
    return ConvertReplacing(conversion, utf8, true);
}

bool IsAscii(std::string_view bytes) {
    // An empty text counts as ASCII.
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace hirelark::util
