// The block compressor of record values and the password protection of containers.
//
// Compressed record value: the value cut into pieces of 32,768 bytes, each stored as
// L (uint16 little-endian) + L bytes of block data; block data starts with 0x80 (stored form) or
// 0x40 (compressed form: 16-bit control words high byte first, each followed by up to 16 items:
// literal byte, 2-byte back reference, or 4-byte run). The output is deterministic: the same value
// always gives the same bytes. See docs/formats/container.md.
//
// These functions keep no state between calls and are safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hirelark::storage {

inline constexpr size_t kPieceSize = 32768;
// Largest block data the compressor emits for one piece: the piece plus one control word and one
// run item of overrun before it falls back to the stored form.
inline constexpr size_t kMaxBlockSize = kPieceSize + 6;

// Thrown by the expanders on damaged input (bad lengths, references before the start, output past
// the piece size, value cut short). The engine turns it into its "not a valid QDB file" error.
class CompressionError : public std::exception {
public:
    explicit CompressionError(const char* what) : what_(what) {}
    const char* what() const noexcept override { return what_; }

private:
    const char* what_;
};

// One piece (at most kPieceSize bytes) to its block data, appended to `out`.
void CompressBlock(std::string_view piece, std::string& out);
// One block's data back to its piece, appended to `out`.
void ExpandBlock(std::string_view block, std::string& out);

// Writable bytes the *Into forms need at their destination: the largest result and the slack
// that their wide copies may write past it.
inline constexpr size_t kCompressRoom = kPieceSize + 72;
inline constexpr size_t kExpandRoom = kPieceSize + 64;
// CompressBlock writing the block data at `out` (kCompressRoom bytes); returns its length.
size_t CompressBlockInto(std::string_view piece, char* out);
// ExpandBlock writing the piece at `out` (kExpandRoom bytes); returns its length.
size_t ExpandBlockInto(std::string_view block, char* out);

// A whole value to its block sequence, appended to `out`; returns the bytes appended.
size_t CompressValue(std::string_view value, std::string& out);
// A whole block sequence back to the value.
std::string ExpandValue(std::string_view stored);
// The length of the value a block sequence expands to, found without writing the value out: the
// sequence is walked item by item and refused (CompressionError) exactly where ExpandValue refuses it.
// For proving a value sound that is copied as it is stored.
size_t ExpandedLength(std::string_view stored);
// The start of the value: at least `atLeast` bytes of it (all of it when it is shorter), expanding
// no further than needed. Damage in the part expanded throws as ExpandValue does; the rest is not
// looked at.
std::string ExpandValuePrefix(std::string_view stored, size_t atLeast);
// ExpandValuePrefix into `room`, a buffer its caller keeps from call to call (it is grown as needed
// and never shrunk, so that expanding the heads of many values allocates nothing): the bytes
// produced, a view at the start of `room` valid until it next changes.
std::string_view ExpandValuePrefixInto(std::string_view stored, size_t atLeast, std::string& room);

using Digest = std::array<unsigned char, 20>;

// SHA-1 of the password bytes: the keystream key.
Digest PasswordDigest(std::string_view password);
// SHA-1 of PasswordDigest: the check value stored after "QPW\0".
Digest PasswordCheck(std::string_view password);

// Enciphers or deciphers one chunk in place with the keystream keyed by `digest` (the same
// operation both ways; the keystream starts afresh for every call).
void ApplyKeystream(char* buffer, size_t length, const Digest& digest);
// The chunk size used for a section of `sectionLength` bytes: the length, clamped to 1,024..524,288.
size_t CipherChunkSize(size_t sectionLength);
// Applies the keystream chunk by chunk over a whole section.
void ApplyKeystreamToSection(char* buffer, size_t length, const Digest& digest);
// Applies the keystream to `length` bytes that lie at `offset` of a section of `sectionLength`
// bytes, given in `buffer`, as ApplyKeystreamToSection over the whole section treats them: a part
// of a section deciphered without the rest. REQUIRES: offset + length <= sectionLength.
void ApplyKeystreamRange(char* buffer, size_t length, size_t sectionLength, size_t offset, const Digest& digest);

}  // namespace hirelark::storage
