// Fuzzes the readers of length-prefixed texts and line lists on arbitrary bytes.
//
// The first byte chooses how the rest is read (texts or line lists, and where reading starts); every
// read either yields bytes that are in the stream or throws StreamError leaving the position where
// the text began. What was read must write back to the same bytes (texts) or to the same lines (line
// lists), and the code-page conversion must round-trip every byte it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/CodePage.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

using namespace hirelark::util;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void ReadAllTexts(MemoryStream& stream) {
    while (!stream.atEnd()) {
        const size_t begin = stream.position();
        const size_t before = stream.remaining();
        try {
            const std::string text = ReadText(stream);
            Check(text.size() <= before);
            Check(stream.position() == begin + 4 + text.size());
            // A non-empty text writes back to exactly the bytes it came from.
            if (!text.empty()) {
                MemoryStream again;
                WriteText(text, again);
                Check(again.bytes() == stream.bytes().substr(begin, 4 + text.size()));
            }
        } catch (const StreamError& e) {
            Check(stream.position() == begin);
            Check(e.offset() == begin);
            return;
        }
    }
}

void ReadAllLineLists(MemoryStream& stream) {
    while (!stream.atEnd()) {
        const size_t begin = stream.position();
        StringList lines{"stale"};
        try {
            ReadLines(lines, stream);
        } catch (const StreamError&) {
            Check(stream.position() == begin);
            Check(lines.empty());
            return;
        }
        for (const std::string& line : lines) {
            Check(line.find_first_of("\r\n") == std::string::npos);
        }
        // Lines without breaks survive a write and a read unchanged.
        MemoryStream again;
        WriteLines(lines, again);
        again.rewind();
        StringList back;
        ReadLines(back, again);
        Check(back == lines);
        Check(again.atEnd());
    }
}

void RoundTripCodePage(const std::string& bytes) {
    std::string utf8;
    try {
        utf8 = AnsiToUtf8(bytes);
    } catch (const CodePageError& e) {
        Check(e.offset() < bytes.size());
        return;
    }
    Check(IsValidUtf8(utf8));
    Check(Utf8ToAnsi(utf8) == bytes);
    size_t replaced = 1;
    Check(AnsiToUtf8Lossy(bytes, &replaced) == utf8 && replaced == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    MemoryStream stream(bytes);
    stream.seek((mode >> 2) % (bytes.size() + 1));
    switch (mode & 3) {
        case 0:
            ReadAllTexts(stream);
            break;
        case 1:
            ReadAllLineLists(stream);
            break;
        case 2:
            RoundTripCodePage(bytes);
            break;
        default: {
            // Damaged UTF-8 and characters outside the code page are refused, never crash.
            try {
                Check(IsValidUtf8(AnsiToUtf8(Utf8ToAnsi(bytes))));
            } catch (const CodePageError& e) {
                Check(e.offset() < bytes.size());
            }
            size_t replaced = 0;
            Check(IsValidUtf8(AnsiToUtf8Lossy(Utf8ToAnsiLossy(bytes, '?', &replaced))));
            break;
        }
    }
    return 0;
}
