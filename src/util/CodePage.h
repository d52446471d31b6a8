// Conversion between the Windows-1250 byte texts of the core and Unicode (UTF-8), through iconv.
//
// Every stored text is Windows-1250 ("ANSI" below). Texts leave the core as UTF-8 for the user
// interface, the desktop and the network, and come back the same way. The strict conversions never
// lose a character silently: a byte that the code page leaves undefined (81, 83, 88, 90, 98), a
// character that Windows-1250 cannot hold, or damaged UTF-8 throws CodePageError naming the
// character and its offset. The Lossy variants are for display only and say so in their names: they
// substitute a replacement for what cannot be converted and count the substitutions, so a caller can
// tell the user that the text shown is not the text stored. Never store the result of a Lossy call.
//
// Thread-safe: each call opens its own conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hirelark::util {

// A text that cannot be converted. offset() is the byte offset in the input where conversion
// stopped; codePoint() the Unicode character that Windows-1250 cannot hold, or kNoCodePoint when the
// input bytes themselves are at fault (an undefined Windows-1250 byte, damaged UTF-8).
class CodePageError : public std::runtime_error {
public:
    static constexpr char32_t kNoCodePoint = 0xFFFFFFFF;

    CodePageError(const std::string& what, size_t offset, char32_t codePoint)
        : std::runtime_error(what), offset_(offset), codePoint_(codePoint) {}
    size_t offset() const { return offset_; }
    char32_t codePoint() const { return codePoint_; }

private:
    size_t offset_;
    char32_t codePoint_;
};

// Windows-1250 bytes to UTF-8. Throws CodePageError at a byte the code page leaves undefined.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 to Windows-1250 bytes. Throws CodePageError for a character outside the code page (the
// message names it as U+XXXX with its UTF-8 form and offset) and for damaged UTF-8.
std::string Utf8ToAnsi(std::string_view utf8);

// For display only: undefined bytes become U+FFFD (the replacement character). `replaced`, when
// given, receives how many bytes were replaced.
std::string AnsiToUtf8Lossy(std::string_view ansi, size_t* replaced = nullptr);

// For display only: characters outside the code page and damaged UTF-8 sequences become
// `replacement`. `replaced`, when given, receives how many were replaced.
std::string Utf8ToAnsiLossy(std::string_view utf8, char replacement = '?', size_t* replaced = nullptr);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);
// True when every byte is below 128, where Windows-1250, UTF-8 and ASCII agree: such a text
// converts to itself, and its length in bytes is its length in characters.
bool IsAscii(std::string_view bytes);

}  // namespace hirelark::util
