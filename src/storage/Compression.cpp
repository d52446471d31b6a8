// The block compressor, its expander and the password keystream.
//
// The compressor must give the same bytes as every other writer of the format, so its choices (hash,
// single-candidate table, run test before the match test, limits) are fixed; everything here only
// makes those choices cheap. The expander reads bytes from files and therefore checks every item
// against the block's remaining input and output before it touches memory.
#include "storage/Compression.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "util/Coding.h"

namespace hirelark::storage {

namespace {

constexpr unsigned char kStoredForm = 0x80;
constexpr unsigned char kCompressedForm = 0x40;
constexpr size_t kWindow = 4096;    // references reach at most 4,095 bytes back
constexpr size_t kMaxMatch = 18;    // longest reference
constexpr size_t kMinMatch = 3;     // shortest reference
constexpr size_t kMinRun = 16;      // shortest run item
constexpr size_t kMaxRun = 4095;    // longest run item
constexpr size_t kHashSize = 4096;  // single-candidate table entries

// Zero bytes after the copied piece: the hash reads two bytes past the end (they count as 0) and
// the word compares read up to 24 bytes past the current position.
constexpr size_t kInputPad = 32;
// Writable bytes past the largest output of one piece, so that literal, reference and run copies
// may use fixed-size moves that spill over the end of what they produce.
constexpr size_t kOutputSlack = 64;

inline uint64_t Load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Number of equal leading bytes (in memory order) of two words whose xor is `diff`, diff != 0.
inline size_t EqualLeadingBytes(uint64_t diff) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<size_t>(__builtin_ctzll(diff)) >> 3;
    } else {
        return static_cast<size_t>(__builtin_clzll(diff)) >> 3;
    }
}

inline uint32_t HashAt(const unsigned char* p) {
    uint32_t key;
    if constexpr (std::endian::native == std::endian::little) {
        const uint32_t v = Load32(p);
        key = ((v & 0xFF) << 8) ^ ((v >> 4) & 0xFF0) ^ ((v >> 16) & 0xFF);
    } else {
        key = ((static_cast<uint32_t>(p[0]) * 16u ^ p[1]) * 16u) ^ p[2];
    }
    return ((key * 40543u) >> 4) & (kHashSize - 1);
}

// Bytes equal to p[0] from p on, counted up to `limit` (1 <= limit). REQUIRES: p[0..limit+7] readable.
inline size_t RunLength(const unsigned char* p, size_t limit) {
    const uint64_t pattern = 0x0101010101010101ull * p[0];
    size_t n = 0;
    while (n < limit) {
        const uint64_t diff = Load64(p + n) ^ pattern;
        if (diff != 0) {
            n += EqualLeadingBytes(diff);
            break;
        }
        n += 8;
    }
    return std::min(n, limit);
}

// Equal bytes at a and b, at most kMaxMatch, before clamping to the piece end.
// REQUIRES: 24 readable bytes from a and from b.
inline size_t MatchLength(const unsigned char* a, const unsigned char* b) {
    uint64_t diff = Load64(a) ^ Load64(b);
    if (diff != 0) {
        return EqualLeadingBytes(diff);
    }
    diff = Load64(a + 8) ^ Load64(b + 8);
    if (diff != 0) {
        return 8 + EqualLeadingBytes(diff);
    }
    diff = Load64(a + 16) ^ Load64(b + 16);
    if (diff != 0) {
        return std::min(kMaxMatch, 16 + EqualLeadingBytes(diff));
    }
    return kMaxMatch;
}

// Compresses s[0..n) (with kInputPad zero bytes after it) into out, which has room for
// kMaxBlockSize bytes. Returns the number of bytes written, which is > n when the stored form
// must be used instead.
size_t CompressPadded(const unsigned char* s, size_t n, unsigned char* out) {
    uint16_t table[kHashSize];
    std::memset(table, 0xFF, sizeof table);  // every entry 0xFFFF: no position yet

    out[0] = kCompressedForm;
    size_t z = 1;  // place of the current control word
    unsigned char* op = out + 3;
    unsigned char* const opLimit = out + n;  // compression goes on while op <= opLimit
    size_t x = 0;
    uint32_t control = 0;
    unsigned items = 0;

    while (x < n && op <= opLimit) {
        if (items == 16) {
            out[z] = static_cast<unsigned char>(control >> 8);
            out[z + 1] = static_cast<unsigned char>(control);
            z = static_cast<size_t>(op - out);
            op += 2;
            items = 0;
            control = 0;
        }
        const unsigned char* p = s + x;
        const size_t remaining = n - x;
        // A run needs 16 equal bytes, so a difference among the first 9 settles it cheaply.
        if (Load64(p) == Load64(p + 1) && remaining >= kMinRun) {
            const size_t run = RunLength(p, std::min(remaining, kMaxRun));
            if (run >= kMinRun) {
                op[0] = 0;
                op[1] = static_cast<unsigned char>((run - kMinRun) >> 8);
                op[2] = static_cast<unsigned char>(run - kMinRun);
                op[3] = p[0];
                op += 4;
                x += run;
                control = control * 2 + 1;
                ++items;
                continue;
            }
        }
        const uint32_t h = HashAt(p);
        const size_t candidate = table[h];
        table[h] = static_cast<uint16_t>(x);
        // The empty mark 0xFFFF lies above every position, so it fails the window test too. The
        // first three bytes are compared before anything else is looked at; one branch decides
        // between literal and reference for the common cases.
        const size_t distance = x - candidate;
        const bool inWindow = distance < kWindow;
        const unsigned char* q = s + (inWindow ? candidate : x);
        const uint32_t head = (Load32(q) ^ Load32(p)) & 0x00FFFFFF;
        if (inWindow & (head == 0) & (remaining >= kMinMatch)) {
            const size_t length = std::min(MatchLength(q, p), remaining);
            const uint32_t v = static_cast<uint32_t>(distance * 16 + (length - kMinMatch));
            op[0] = static_cast<unsigned char>(v >> 8);
            op[1] = static_cast<unsigned char>(v);
            op += 2;
            x += length;
            control = control * 2 + 1;
            ++items;
            continue;
        }
        *op++ = p[0];
        ++x;
        control = control * 2;
        ++items;
    }
    control <<= (16 - items);
    out[z] = static_cast<unsigned char>(control >> 8);
    out[z + 1] = static_cast<unsigned char>(control);
    return static_cast<size_t>(op - out);
}

[[noreturn]] void Fail(const char* what) {
    throw CompressionError(what);
}

// Most bytes one block of `length` bytes can expand to: stored blocks give length - 1, and a
// compressed block gives at most 4,095 bytes per 4-byte run item.
size_t ExpandBound(const unsigned char* block, size_t length) {
    if (length <= 1) {
        return 0;
    }
    if (block[0] == kStoredForm) {
        return length - 1;
    }
    return std::min(kPieceSize, length * 1024);
}

// Expands one block into dst, which has room for `bound` bytes plus kOutputSlack; stops early once
// `enough` bytes are produced (a reader that only wants the start of a value).
// Returns the bytes produced.
size_t ExpandInto(const unsigned char* block, size_t length, unsigned char* dst, size_t bound,
                  size_t enough = SIZE_MAX) {
    if (length <= 1) {
        return 0;
    }
    if (block[0] == kStoredForm) {
        if (length - 1 > kPieceSize) {
            Fail("stored block larger than a piece");
        }
        std::memcpy(dst, block + 1, length - 1);
        return length - 1;
    }
    if (length < 3) {
        Fail("control word cut short");
    }
    const unsigned char* ip = block + 3;
    const unsigned char* const ipEnd = block + length;
    unsigned char* op = dst;
    unsigned char* const opLimit = dst + std::min(bound, kPieceSize);
    // The current bit is bit 15; `bits` of them are left in this control word.
    uint32_t control = (static_cast<uint32_t>(block[1]) << 8) | block[2];
    unsigned bits = 16;

    while (ip < ipEnd && static_cast<size_t>(op - dst) < enough) {
        if (bits == 0) {
            if (ipEnd - ip < 2) {
                Fail("control word cut short");
            }
            control = (static_cast<uint32_t>(ip[0]) << 8) | ip[1];
            ip += 2;
            bits = 16;
            if (ip == ipEnd) {
                Fail("item cut short");
            }
        }
        if ((control & 0x8000) == 0) {
            // A stretch of literals: as many as there are zero bits before the next one bit. Zero
            // bits beyond the last item are padding, so the stretch may end with the block.
            const uint32_t masked = control & 0xFFFF;
            unsigned zeros = masked == 0 ? bits : static_cast<unsigned>(__builtin_clz(masked << 16));
            zeros = std::min(zeros, bits);
            const size_t available = static_cast<size_t>(ipEnd - ip);
            const size_t count = std::min<size_t>(zeros, available);
            if (static_cast<size_t>(opLimit - op) < count) {
                Fail("block expands past the piece size");
            }
            if (available >= 16) {
                std::memcpy(op, ip, 16);
            } else {
                std::memcpy(op, ip, count);
            }
            ip += count;
            op += count;
            control <<= count;
            bits -= static_cast<unsigned>(count);
            continue;
        }
        control <<= 1;
        --bits;
        if (ipEnd - ip < 2) {
            Fail("item cut short");
        }
        const unsigned b0 = ip[0];
        const unsigned b1 = ip[1];
        if (b0 == 0 && b1 < 16) {
            if (ipEnd - ip < 4) {
                Fail("item cut short");
            }
            const size_t count = b1 * 256u + ip[2] + kMinRun;
            if (static_cast<size_t>(opLimit - op) < count) {
                Fail("block expands past the piece size");
            }
            std::memset(op, ip[3], count);
            op += count;
            ip += 4;
            continue;
        }
        const size_t distance = b0 * 16u + (b1 >> 4);
        const size_t count = (b1 & 15u) + kMinMatch;
        ip += 2;
        if (distance > static_cast<size_t>(op - dst)) {
            Fail("reference before the start of the output");
        }
        if (static_cast<size_t>(opLimit - op) < count) {
            Fail("block expands past the piece size");
        }
        const unsigned char* from = op - distance;
        if (distance >= kMaxMatch) {
            std::memcpy(op, from, 16);
            std::memcpy(op + 16, from + 16, 2);
        } else if (distance >= 8) {
            // Each 8-byte step reads only bytes that are already final.
            std::memcpy(op, from, 8);
            std::memcpy(op + 8, from + 8, 8);
            std::memcpy(op + 16, from + 16, 2);
        } else if (distance == 1) {
            std::memset(op, from[0], kMaxMatch);
        } else {
            for (size_t i = 0; i < count; ++i) {
                op[i] = from[i];
            }
        }
        op += count;
    }
    return static_cast<size_t>(op - dst);
}

}  // namespace

void CompressBlock(std::string_view piece, std::string& out) {
    const size_t n = piece.size();
    if (n > kPieceSize) {
        Fail("piece larger than 32,768 bytes");
    }
    alignas(16) unsigned char input[kPieceSize + kInputPad];
    std::memcpy(input, piece.data(), n);
    std::memset(input + n, 0, kInputPad);

    // Room for the largest compressed attempt, on the stack: growing `out` by that much would fill
    // 32 KB with zeros for every value, however small.
    unsigned char block[kMaxBlockSize];
    const size_t written = n < 3 ? n + 1 : CompressPadded(input, n, block);
    if (written > n) {
        out.push_back(static_cast<char>(kStoredForm));
        out.append(reinterpret_cast<const char*>(input), n);
    } else {
        out.append(reinterpret_cast<const char*>(block), written);
    }
}

void ExpandBlock(std::string_view block, std::string& out) {
    const auto* data = reinterpret_cast<const unsigned char*>(block.data());
    const size_t bound = ExpandBound(data, block.size());
    const size_t old = out.size();
    out.resize(old + bound + kOutputSlack);
    const size_t produced =
        ExpandInto(data, block.size(), reinterpret_cast<unsigned char*>(out.data() + old), bound);
    out.resize(old + produced);
}

size_t CompressValue(std::string_view value, std::string& out) {
    const size_t old = out.size();
    for (size_t at = 0; at < value.size(); at += kPieceSize) {
        const std::string_view piece = value.substr(at, kPieceSize);
        const size_t lengthAt = out.size();
        out.append(2, '\0');
        CompressBlock(piece, out);
        util::EncodeFixed16(out.data() + lengthAt, static_cast<uint16_t>(out.size() - lengthAt - 2));
    }
    return out.size() - old;
}

std::string ExpandValue(std::string_view stored) {
    const auto* data = reinterpret_cast<const unsigned char*>(stored.data());
    const size_t size = stored.size();
    // First pass: the framing.
    for (size_t at = 0; at < size;) {
        if (size - at < 2) {
            Fail("block length cut short");
        }
        const size_t length = util::DecodeFixed16(stored.data() + at);
        at += 2;
        if (size - at < length) {
            Fail("block cut short");
        }
        at += length;
    }
    // Each block expands into a scratch piece (never read before written) and only what it produced
    // is kept: a compressed block's bound is a whole piece, and filling that with zeros cost more
    // than expanding a small record.
    const auto scratch = std::make_unique_for_overwrite<unsigned char[]>(kPieceSize + kOutputSlack);
    std::string out;
    for (size_t at = 0; at < size;) {
        const size_t length = util::DecodeFixed16(stored.data() + at);
        at += 2;
        const size_t bound = ExpandBound(data + at, length);
        const size_t produced = ExpandInto(data + at, length, scratch.get(), bound);
        out.append(reinterpret_cast<const char*>(scratch.get()), produced);
        at += length;
    }
    return out;
}

std::string ExpandValuePrefix(std::string_view stored, size_t atLeast) {
    const auto* data = reinterpret_cast<const unsigned char*>(stored.data());
    const size_t size = stored.size();
    const auto scratch = std::make_unique_for_overwrite<unsigned char[]>(kPieceSize + kOutputSlack);
    std::string out;
    for (size_t at = 0; at < size && out.size() < atLeast;) {
        if (size - at < 2) {
            Fail("block length cut short");
        }
        const size_t length = util::DecodeFixed16(stored.data() + at);
        at += 2;
        if (size - at < length) {
            Fail("block cut short");
        }
        const size_t bound = ExpandBound(data + at, length);
        const size_t produced = ExpandInto(data + at, length, scratch.get(), bound, atLeast - out.size());
        out.append(reinterpret_cast<const char*>(scratch.get()), produced);
        at += length;
    }
    return out;
}

Digest PasswordDigest(std::string_view password) {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(password.data(), password.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-1 is not available");
    }
    return digest;
}

Digest PasswordCheck(std::string_view password) {
    const Digest first = PasswordDigest(password);
    return PasswordDigest(std::string_view(reinterpret_cast<const char*>(first.data()), first.size()));
}

namespace {

constexpr uint32_t kLcgMultiplier = 1664525u;
constexpr uint32_t kLcgIncrement = 1013904223u;

uint32_t KeystreamSeed(const Digest& digest) {
    uint32_t seed = 0;
    for (size_t i = 0; i < digest.size(); i += 4) {
        seed ^= util::DecodeFixed32(reinterpret_cast<const char*>(digest.data() + i));
    }
    return seed;
}

// XORs the little-endian word at p with `key`; a plain word access on little-endian hosts.
inline void XorLe32(char* p, uint32_t key) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v ^= key;
        std::memcpy(p, &v, 4);
    } else {
        util::EncodeFixed32(p, util::DecodeFixed32(p) ^ key);
    }
}

}  // namespace

void ApplyKeystream(char* buffer, size_t length, const Digest& digest) {
    // Four generator states four steps apart, so that the four multiplications of one round do
    // not wait for each other: s(k+4) = A4 * s(k) + C4.
    constexpr uint32_t a1 = kLcgMultiplier, c1 = kLcgIncrement;
    constexpr uint32_t a2 = a1 * a1, c2 = a1 * c1 + c1;
    constexpr uint32_t a3 = a2 * a1, c3 = a1 * c2 + c1;
    constexpr uint32_t a4 = a2 * a2, c4 = a2 * c2 + c2;

    const uint32_t seed = KeystreamSeed(digest);
    uint32_t s1 = a1 * seed + c1;
    uint32_t s2 = a2 * seed + c2;
    uint32_t s3 = a3 * seed + c3;
    uint32_t s4 = a4 * seed + c4;
    const size_t words = length / 4;
    size_t w = 0;
    char* p = buffer;
    for (; w + 4 <= words; w += 4, p += 16) {
        XorLe32(p, s1);
        XorLe32(p + 4, s2);
        XorLe32(p + 8, s3);
        XorLe32(p + 12, s4);
        s1 = a4 * s1 + c4;
        s2 = a4 * s2 + c4;
        s3 = a4 * s3 + c4;
        s4 = a4 * s4 + c4;
    }
    // s1 is now the state for word w.
    uint32_t state = s1;
    for (; w < words; ++w, p += 4) {
        XorLe32(p, state);
        state = a1 * state + c1;
    }
    for (size_t i = 0; i < length % 4; ++i) {
        p[i] = static_cast<char>(static_cast<unsigned char>(p[i]) ^ (state & 0xFF));
        state = a1 * state + c1;
    }
}

size_t CipherChunkSize(size_t sectionLength) {
    return std::clamp<size_t>(sectionLength, 1024, 524288);
}

void ApplyKeystreamToSection(char* buffer, size_t length, const Digest& digest) {
    const size_t chunk = CipherChunkSize(length);
    for (size_t at = 0; at < length; at += chunk) {
        ApplyKeystream(buffer + at, std::min(chunk, length - at), digest);
    }
}

}  // namespace hirelark::storage
