// Record-value expander on arbitrary bytes, and compress-then-expand round trips of the same bytes.
//
// The expander must either give a value or throw CompressionError: never read or write outside
// its buffers (ExpandBlockInto: the kExpandRoom bytes it is given), never produce more than one
// piece per block. The compressor must give back exactly the input, in blocks no larger than the
// stored form.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "storage/Compression.h"

using namespace hirelark::storage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    try {
        const std::string value = ExpandValue(input);
        // Every block is at least its 2-byte length and yields at most one piece.
        if (value.size() > (size / 2) * kPieceSize) {
            std::abort();
        }
    } catch (const CompressionError&) {
    }
    try {
        std::string piece;
        ExpandBlock(input, piece);
        if (piece.size() > kPieceSize) {
            std::abort();
        }
    } catch (const CompressionError&) {
    }

    // The same block into a buffer of exactly the room the caller must give: the sanitizer sees any
    // write past it.
    {
        const auto room = std::make_unique<char[]>(kExpandRoom);
        try {
            if (ExpandBlockInto(input, room.get()) > kPieceSize) {
                std::abort();
            }
        } catch (const CompressionError&) {
        }
    }
    if (size <= kPieceSize) {
        const auto room = std::make_unique<char[]>(kCompressRoom);
        const size_t length = CompressBlockInto(input, room.get());
        std::string piece;
        ExpandBlock(std::string_view(room.get(), length), piece);
        if (length > size + 1 || piece != input) {
            std::abort();
        }
    }

    std::string stored;
    const size_t written = CompressValue(input, stored);
    const size_t pieces = (size + kPieceSize - 1) / kPieceSize;
    if (written != stored.size() || stored.size() > size + 3 * pieces) {
        std::abort();
    }
    if (ExpandValue(stored) != input) {
        std::abort();
    }
    return 0;
}
