// Constants of the storage container: signatures, entry flags, limits and the cipher chunk bounds.
//
// Every byte layout these names belong to is described in docs/formats/container.md; change neither
// without the other. Integers in the container are little-endian and go through util/Coding.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace hirelark::storage::format {

// "QDB" NUL: first four bytes of every container.
inline constexpr std::string_view kFileSignature{"QDB\0", 4};
// "QPW" NUL: present after the file signature only in a protected container, followed by the
// 20-byte password check value.
inline constexpr std::string_view kPasswordSignature{"QPW\0", 4};
// "QIX" NUL: between the data section and the index section's length.
inline constexpr std::string_view kIndexSignature{"QIX\0", 4};

inline constexpr size_t kSignatureSize = 4;
inline constexpr size_t kCheckValueSize = 20;
inline constexpr size_t kLengthSize = 4;

// Entry flags.
inline constexpr uint32_t kFlagAttribute = 1u << 0;
inline constexpr uint32_t kFlagCompressed = 1u << 1;
inline constexpr uint32_t kKnownFlags = kFlagAttribute | kFlagCompressed;

// An entry: key bytes, NUL, then Position, Size and Flags as int32.
inline constexpr size_t kEntryFixedSize = 12;
// The smallest entry: an empty key (just its NUL) and the three integers.
inline constexpr size_t kMinEntrySize = 1 + kEntryFixedSize;

inline constexpr size_t kMaxKeyLength = 255;
inline constexpr size_t kMaxPasswordLength = 255;
inline constexpr int64_t kMaxSectionLength = 2147483647;
// Entries per index: fewer than this many.
inline constexpr int64_t kMaxIndexEntries = 67108864;

// Chunks of an enciphered section: the section length clamped to these bounds.
inline constexpr size_t kMinCipherChunk = 1024;
inline constexpr size_t kMaxCipherChunk = 524288;

// The 21 bytes of a newly created container: no data, an index of count 0 and one spare byte.
inline constexpr std::string_view kEmptyContainer{
    "QDB\0"
    "\0\0\0\0"
    "QIX\0"
    "\x05\0\0\0"
    "\0\0\0\0\0",
    21};

// Extension given to a file name that has none.
inline constexpr std::string_view kDefaultExtension = ".QDB";

// Reserved attribute: exactly one byte equal to 1 makes record keys of the file case-sensitive.
inline constexpr std::string_view kCaseSensitiveAttribute = "QDBCaseSensitive";

// Prefixes of the engine's temporary files.
inline constexpr std::string_view kDataPrefix = "QDB";   // data working copy, compaction
inline constexpr std::string_view kIndexPrefix = "QIX";  // index working copy
inline constexpr std::string_view kIndexRewritePrefix = "QDT";
inline constexpr std::string_view kRebuildPrefix = "QDD";  // container rebuild (destination folder)

}  // namespace hirelark::storage::format
