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
constexpr size_t kWindow = 4096;    // references reach at most 4,095 bytes back (distance >> 12 == 0)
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
// Writable bytes past the piece's length that the compressor may use: a control word and the
// items of one more before it notices that the output outgrew the piece, and a literal's second
// byte.
constexpr size_t kCompressSlack = 2 + 16 * 4 + 2;
static_assert(kCompressRoom >= kPieceSize + kCompressSlack && kExpandRoom == kPieceSize + kOutputSlack);

// The 8 bytes at p as a little-endian word on every host, so that the first byte in memory is the
// lowest: then "the first three bytes are equal" is a mask of the low 24 bits and "equal leading
// bytes" a count of trailing zero bits.
inline uint64_t Load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}

// Number of equal leading bytes of two words (from Load64) whose xor is `diff`, diff != 0.
inline size_t EqualLeadingBytes(uint64_t diff) {
    return static_cast<unsigned>(__builtin_ctzll(diff)) >> 3;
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

// The compressor's working memory, kept per thread so that no block allocates. Positions in the
// table are stored kFront higher than they are, so that an empty entry (0) lies a whole window
// back from every position and the window test alone rejects it.
constexpr size_t kFront = kWindow;

struct CompressScratch {
    uint16_t hashes[kPieceSize];    // the hash of every position of the piece
    uint16_t positions[kHashSize];  // the table: position + kFront of an earlier item, 0 for none
    uint64_t heads[kHashSize];      // the first 8 bytes at that position (Load64)
    unsigned char input[kPieceSize + kInputPad];
};

CompressScratch& Scratch() {
    // Value-initialised once, so that even the heads of empty entries, which are compared before
    // the window test rejects them, are defined bytes.
    thread_local const std::unique_ptr<CompressScratch> scratch(new CompressScratch());
    return *scratch;
}

// Hash of the three bytes at p. Only the low 16 bits of the product reach the result, so 16-bit
// arithmetic gives the same value and lets the loop over a whole piece use vector multiplies.
inline uint16_t Hash16(const unsigned char* p) {
    const auto key = static_cast<uint16_t>((p[0] << 8) ^ (p[1] << 4) ^ p[2]);
    return static_cast<uint16_t>(static_cast<uint16_t>(key * 40543u) >> 4);
}

// The state of one block being compressed.
struct BlockWriter {
    unsigned char* op;            // next output byte
    unsigned char* const opLimit; // compression goes on while op <= opLimit
    unsigned char* control;       // where the current control word goes
    size_t x;                     // next input position
    uint32_t bits;                // the control bits so far behind a leading 1: 16 items set bit 16
};

// Codes items from b.x on while x < end and the output has not outgrown the piece. kNearEnd: the
// piece may end within kMaxMatch bytes of a position before `end`, so lengths are cut at n.
//
// In text, whether an item is a literal or a reference is as good as random, and so is whether a
// reference is shorter than 8 bytes; the next item's position waits for both. So the table keeps
// the first 8 bytes of each position beside it (the literal test needs no load that waits for the
// table) and the length of a reference is found without branches.
template <bool kNearEnd>
void CompressItems(CompressScratch& w, size_t n, size_t end, BlockWriter& b) {
    const unsigned char* const s = w.input;
    size_t x = b.x;
    unsigned char* op = b.op;
    uint32_t bits = b.bits;
    while (x < end && op <= b.opLimit) {
        if (bits >= 0x10000) {
            b.control[0] = static_cast<unsigned char>(bits >> 8);
            b.control[1] = static_cast<unsigned char>(bits);
            b.control = op;
            op += 2;
            bits = 1;
        }
        // The items of one control word. The output limit is tested between words only: once passed
        // it stays passed, and the output has room for a word's items beyond it.
        do {
            const unsigned char* p = s + x;
            const uint64_t here = Load64(p);
            // A run needs 16 equal bytes, so a difference among the first 9 settles it cheaply.
            if (here == Load64(p + 1) && (!kNearEnd || n - x >= kMinRun)) [[unlikely]] {
                const size_t run = RunLength(p, std::min(n - x, kMaxRun));
                if (run >= kMinRun) {
                    op[0] = 0;
                    op[1] = static_cast<unsigned char>((run - kMinRun) >> 8);
                    op[2] = static_cast<unsigned char>(run - kMinRun);
                    op[3] = p[0];
                    op += 4;
                    x += run;
                    bits = bits * 2 + 1;
                    continue;
                }
            }
            const uint32_t h = w.hashes[x];
            const size_t candidate = w.positions[h];
            const uint64_t head = w.heads[h];
            w.positions[h] = static_cast<uint16_t>(x + kFront);
            w.heads[h] = here;
            const size_t distance = x + kFront - candidate;
            // A reference needs its first three bytes equal and the candidate inside the window.
            // The bytes are tested first: they need no load that waits for the table, and in text
            // a candidate outside the window seldom has them.
            const uint64_t d0 = head ^ here;
            if (((d0 & 0xFFFFFF) | (distance >> 12)) != 0 || (kNearEnd && n - x < kMinMatch)) {
                *op++ = p[0];
                ++x;
                bits *= 2;
                continue;
            }
            // The length from three overlapping words at 0, 7 and 14: each counts its equal leading
            // bytes up to 7 (the last up to 4), and a word whose first 7 bytes are equal hands on to
            // the next.
            const unsigned char* q = s + (candidate - kFront);
            const uint64_t d1 = Load64(q + 7) ^ Load64(p + 7);
            const uint64_t d2 = Load64(q + 14) ^ Load64(p + 14);
            constexpr uint64_t kFirst7 = 0x00FFFFFFFFFFFFFF;
            const size_t e0 = static_cast<unsigned>(__builtin_ctzll(d0 | ~kFirst7)) >> 3;
            const size_t e1 = static_cast<unsigned>(__builtin_ctzll(d1 | ~kFirst7)) >> 3;
            const size_t e2 = static_cast<unsigned>(__builtin_ctzll(d2 | (uint64_t{1} << 32))) >> 3;
            const size_t on1 = 0 - static_cast<size_t>((d0 & kFirst7) == 0);
            const size_t on2 = 0 - static_cast<size_t>((d1 & kFirst7) == 0);
            size_t length = e0 + ((e1 + (e2 & on2)) & on1);
            if constexpr (kNearEnd) {
                length = std::min(length, n - x);
            }
            const size_t v = distance * 16 + length - kMinMatch;
            op[0] = static_cast<unsigned char>(v >> 8);
            op[1] = static_cast<unsigned char>(v);
            op += 2;
            x += length;
            bits = bits * 2 + 1;
        } while (bits < 0x10000 && x < end);
    }
    b.x = x;
    b.op = op;
    b.bits = bits;
}

// Compresses the piece of n bytes in scratch.input (with kInputPad zero bytes after it) into out, which has room for n + kCompressSlack bytes. Returns the number of bytes written,
// which is > n when the stored form must be used instead.
size_t CompressPadded(CompressScratch& w, size_t n, unsigned char* out) {
    const unsigned char* const s = w.input;
    for (size_t i = 0; i < n; ++i) {
        w.hashes[i] = Hash16(s + i);
    }
    std::memset(w.positions, 0, sizeof w.positions);

    out[0] = kCompressedForm;
    BlockWriter b{out + 3, out + n, out + 1, 0, 1};
    if (n > kMaxMatch) {
        CompressItems<false>(w, n, n - kMaxMatch, b);
    }
    CompressItems<true>(w, n, n, b);
    // The bits of the last word move to its top; the leading 1 marks how many there are.
    const int items = 31 - __builtin_clz(b.bits);
    const uint32_t control = b.bits << (16 - items);
    b.control[0] = static_cast<unsigned char>(control >> 8);
    b.control[1] = static_cast<unsigned char>(control);
    return static_cast<size_t>(b.op - out);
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

// Where an expansion stands: the next input byte, the next output byte, and the control word
// with its current bit at bit 15 and `bits` bits left.
struct ExpandState {
    const unsigned char* ip;
    unsigned char* op;
    uint32_t control;
    unsigned bits;
};

// A reference from `distance` (at least 1) bytes back, whose copy may overlap what it produces:
// byte by byte in effect, in steps that read only bytes already final. Writes up to kMaxMatch + 7
// bytes.
inline void CopyNear(unsigned char* op, size_t distance, size_t count) {
    const unsigned char* from = op - distance;
    if (distance >= 8) {
        std::memcpy(op, from, 8);
        std::memcpy(op + 8, from + 8, 8);
        std::memcpy(op + 16, from + 16, 2);
    } else if (distance == 1) {
        std::memset(op, from[0], kMaxMatch);
    } else {
        // Each step moves 8 bytes through a register, of which the first `distance` are final (they
        // repeat bytes that are) and the rest are written over by the next step.
        for (size_t i = 0; i < count; i += distance) {
            uint64_t v;
            std::memcpy(&v, from + i, 8);
            std::memcpy(op + i, &v, 8);
        }
    }
}

// The items left in the current control word, each tested against the input and the output before
// it touches memory. Stops at the end of the word or of the input.
void ExpandChecked(const unsigned char* ipEnd, unsigned char* dst, unsigned char* opLimit, ExpandState& st) {
    const unsigned char* ip = st.ip;
    unsigned char* op = st.op;
    uint32_t control = st.control;
    unsigned bits = st.bits;
    while (bits > 0 && ip < ipEnd) {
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
        if (distance >= kMaxMatch) {
            std::memcpy(op, op - distance, 16);
            std::memcpy(op + 16, op - distance + 16, 2);
        } else {
            CopyNear(op, distance, count);
        }
        op += count;
    }
    st = {ip, op, control, bits};
}

// Input and output room that let a whole control word's items go without tests of their own:
// 15 two-byte items and then a literal, which ExpandFast copies as 18 bytes (ExpandFastLiterals
// copies a stretch as 16); and 16 references of 18 bytes, the last copy of literals again writing
// up to 16 bytes (runs are left to the checked path).
constexpr size_t kFastInput = 15 * 2 + kMaxMatch;
constexpr size_t kFastOutput = 16 * kMaxMatch;

// The 16 items of a fresh control word, given kFastInput bytes of input and kFastOutput of output
// (plus kOutputSlack), at least kMaxMatch bytes already produced. Every item copies 18 bytes, from
// the input for a literal or from the output for a reference, and moves on by its length: picking
// source and length by masks spares the branch between literal and reference, which in text is as
// good as random. A reference closer than 18 bytes (whose copy overlaps what it produces) is
// copied in steps; a run and a reference before the output's start are left, with the rest of the
// word, to the checked path.
void ExpandFast(unsigned char* dst, ExpandState& st) {
    const unsigned char* ip = st.ip;
    unsigned char* op = st.op;
    uint32_t control = st.control;
    for (unsigned k = 0; k < 16; ++k) {
        const size_t reference = (control >> 15) & 1;
        const unsigned b0 = ip[0];
        const unsigned b1 = ip[1];
        const size_t distance = b0 * 16u + (b1 >> 4);
        // With at least kMaxMatch bytes produced, one comparison finds both a copy that would
        // overlap what it produces and one that would reach before the output.
        if ((reference != 0) & (distance - kMaxMatch > static_cast<size_t>(op - dst) - kMaxMatch)) [[unlikely]] {
            if (distance == 0 || distance > static_cast<size_t>(op - dst)) {
                st = {ip, op, control, 16 - k};
                return;
            }
            const size_t count = (b1 & 15u) + kMinMatch;
            CopyNear(op, distance, count);
            op += count;
            ip += 2;
            control <<= 1;
            continue;
        }
        const size_t mask = 0 - reference;
        const auto literalFrom = reinterpret_cast<uintptr_t>(ip);
        const auto referenceFrom = reinterpret_cast<uintptr_t>(op) - distance;
        const auto* from = reinterpret_cast<const unsigned char*>(literalFrom ^ ((literalFrom ^ referenceFrom) & mask));
        std::memcpy(op, from, 16);
        std::memcpy(op + 16, from + 16, 2);
        op += 1 + (((b1 & 15u) + kMinMatch - 1) & mask);
        ip += 1 + reference;
        control <<= 1;
    }
    st = {ip, op, control, 0};
}

// The one bits of a 16-bit control word: its references and runs. Written out because without a
// population-count instruction in the baseline instruction set the library call costs more.
inline unsigned References(uint32_t control) {
    uint32_t v = control & 0xFFFF;
    v = v - ((v >> 1) & 0x5555);
    v = (v & 0x3333) + ((v >> 2) & 0x3333);
    v = (v + (v >> 4)) & 0x0F0F;
    return (v + (v >> 8)) & 0x1F;
}

// ExpandFast for a word with more literals than references: each step copies a stretch of
// literals (as 16 bytes, however many it holds) and then one reference, so that a literal costs
// no step of its own. Same room, same handling of close references and same exits as ExpandFast.
// kAtStart: for the words that begin before kMaxMatch bytes are produced (the first one or two of
// every block, which in small records is a good part of them), whatever their references: each
// reference is tested against the output's start on its own.
template <bool kAtStart>
void ExpandFastLiterals(unsigned char* dst, ExpandState& st) {
    const unsigned char* ip = st.ip;
    unsigned char* op = st.op;
    // The word's bits from bit 31 down, then a 1 that ends a count of zeros after the last bit.
    uint32_t c = (st.control << 16) | 0x8000;
    unsigned left = 16;
    for (;;) {
        const unsigned literals = static_cast<unsigned>(__builtin_clz(c));
        std::memcpy(op, ip, 16);
        op += literals;
        ip += literals;
        left -= literals;
        if (left == 0) {
            break;
        }
        c <<= literals;
        const unsigned b0 = ip[0];
        const unsigned b1 = ip[1];
        const size_t distance = b0 * 16u + (b1 >> 4);
        const size_t count = (b1 & 15u) + kMinMatch;
        const size_t produced = static_cast<size_t>(op - dst);
        // With at least kMaxMatch bytes produced, one comparison finds both a copy that would
        // overlap what it produces and one that would reach before the output.
        const bool unusual = kAtStart ? distance < kMaxMatch || distance > produced
                                      : distance - kMaxMatch > produced - kMaxMatch;
        if (unusual) [[unlikely]] {
            if (distance == 0 || distance > produced) {
                st = {ip, op, (c >> 16) & 0xFFFF, left};
                return;
            }
            CopyNear(op, distance, count);
        } else {
            std::memcpy(op, op - distance, 16);
            std::memcpy(op + 16, op - distance + 16, 2);
        }
        op += count;
        ip += 2;
        c <<= 1;
        if (--left == 0) {
            break;
        }
    }
    st = {ip, op, 0, 0};
}

// Expands one block into dst, which has room for `bound` bytes plus kOutputSlack; stops early, at the
// end of a control word, once `enough` bytes are produced (a reader that only wants the start of a
// value). Returns the bytes produced.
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
    const unsigned char* const ipEnd = block + length;
    unsigned char* const opLimit = dst + std::min(bound, kPieceSize);
    ExpandState st{block + 3, dst, (static_cast<uint32_t>(block[1]) << 8) | block[2], 16};
    while (st.ip < ipEnd && static_cast<size_t>(st.op - dst) < enough) {
        if (static_cast<size_t>(ipEnd - st.ip) >= kFastInput && static_cast<size_t>(opLimit - st.op) >= kFastOutput) {
            if (static_cast<size_t>(st.op - dst) < kMaxMatch) {
                ExpandFastLiterals<true>(dst, st);
            } else if (References(st.control) >= 6) {
                ExpandFast(dst, st);
            } else {
                ExpandFastLiterals<false>(dst, st);
            }
        }
        ExpandChecked(ipEnd, dst, opLimit, st);
        if (st.ip == ipEnd) {
            break;
        }
        // The word is used up and input remains: the next control word, and at least one item.
        if (ipEnd - st.ip < 2) {
            Fail("control word cut short");
        }
        st.control = (static_cast<uint32_t>(st.ip[0]) << 8) | st.ip[1];
        st.ip += 2;
        st.bits = 16;
        if (st.ip == ipEnd) {
            Fail("item cut short");
        }
    }
    return static_cast<size_t>(st.op - dst);
}

// Input and output room that let WalkBlock take a whole control word without testing each item
// against them: 16 runs of 4 bytes, and 16 items of at most kMaxMatch bytes when none is a run.
constexpr size_t kWalkFastInput = 16 * 4;
constexpr size_t kWalkFastOutput = 16 * kMaxMatch;

// The bytes one block expands to, found by walking its items as ExpandInto expands them (the items
// its fast paths take go the same way through its checked path) without writing anything: the same
// tests in the same order, so the same damage fails.
size_t WalkBlock(const unsigned char* block, size_t length) {
    if (length <= 1) {
        return 0;
    }
    if (block[0] == kStoredForm) {
        if (length - 1 > kPieceSize) {
            Fail("stored block larger than a piece");
        }
        return length - 1;
    }
    if (length < 3) {
        Fail("control word cut short");
    }
    const unsigned char* ip = block + 3;
    const unsigned char* const ipEnd = block + length;
    const size_t limit = std::min(ExpandBound(block, length), kPieceSize);
    uint32_t control = (static_cast<uint32_t>(block[1]) << 8) | block[2];
    unsigned bits = 16;
    size_t produced = 0;
    for (;;) {
        // A fresh word with room for all its items in the input (16 runs at most) and, runs aside,
        // in the output goes without the tests that cannot fail: each stretch of literals is one
        // step, and each reference only tests its distance. A run hands the rest of the word to the
        // checked loop below, which tests it as ExpandInto does.
        if (bits == 16 && static_cast<size_t>(ipEnd - ip) >= kWalkFastInput &&
            limit - produced >= kWalkFastOutput) {
            // The word's bits from bit 31 down, then a 1 that ends a count of zeros after the last bit.
            uint32_t c = (control << 16) | 0x8000;
            while (bits > 0) {
                const unsigned literals = static_cast<unsigned>(__builtin_clz(c));
                ip += literals;
                produced += literals;
                bits -= literals;
                c <<= literals;
                if (bits == 0 || (ip[0] == 0 && ip[1] < 16)) {
                    break;
                }
                const size_t distance = ip[0] * 16u + (ip[1] >> 4);
                if (distance > produced) {
                    Fail("reference before the start of the output");
                }
                produced += (ip[1] & 15u) + kMinMatch;
                ip += 2;
                c <<= 1;
                --bits;
            }
            control = c >> 16;
        }
        while (bits > 0 && ip < ipEnd) {
            if ((control & 0x8000) == 0) {
                const uint32_t masked = control & 0xFFFF;
                unsigned zeros = masked == 0 ? bits : static_cast<unsigned>(__builtin_clz(masked << 16));
                zeros = std::min(zeros, bits);
                const size_t count = std::min<size_t>(zeros, static_cast<size_t>(ipEnd - ip));
                if (limit - produced < count) {
                    Fail("block expands past the piece size");
                }
                ip += count;
                produced += count;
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
                if (limit - produced < count) {
                    Fail("block expands past the piece size");
                }
                produced += count;
                ip += 4;
                continue;
            }
            const size_t distance = b0 * 16u + (b1 >> 4);
            const size_t count = (b1 & 15u) + kMinMatch;
            ip += 2;
            if (distance > produced) {
                Fail("reference before the start of the output");
            }
            if (limit - produced < count) {
                Fail("block expands past the piece size");
            }
            produced += count;
        }
        if (ip == ipEnd) {
            return produced;
        }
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
}

// Refuses a block sequence cut anywhere, before anything of it is expanded.
void CheckFraming(std::string_view stored) {
    const size_t size = stored.size();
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
}

}  // namespace

size_t CompressBlockInto(std::string_view piece, char* out) {
    const size_t n = piece.size();
    if (n > kPieceSize) {
        Fail("piece larger than 32,768 bytes");
    }
    CompressScratch& w = Scratch();
    unsigned char* const input = w.input;
    std::memcpy(input, piece.data(), n);
    std::memset(input + n, 0, kInputPad);
    auto* dst = reinterpret_cast<unsigned char*>(out);
    const size_t written = n < 3 ? n + 1 : CompressPadded(w, n, dst);
    if (written > n) {
        dst[0] = kStoredForm;
        std::memcpy(dst + 1, input, n);
        return n + 1;
    }
    return written;
}

void CompressBlock(std::string_view piece, std::string& out) {
    // Compressed into room kept per thread and appended: growing `out` by the room of the largest
    // attempt zero-filled 32 KB for every piece, which cost more than compressing a small record.
    thread_local const std::unique_ptr<char[]> room = std::make_unique_for_overwrite<char[]>(kCompressRoom);
    out.append(room.get(), CompressBlockInto(piece, room.get()));
}

size_t ExpandBlockInto(std::string_view block, char* out) {
    const auto* data = reinterpret_cast<const unsigned char*>(block.data());
    return ExpandInto(data, block.size(), reinterpret_cast<unsigned char*>(out), ExpandBound(data, block.size()));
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
    CheckFraming(stored);
    return ExpandValuePrefix(stored, SIZE_MAX);
}

size_t ExpandedLength(std::string_view stored) {
    CheckFraming(stored);
    const auto* data = reinterpret_cast<const unsigned char*>(stored.data());
    size_t total = 0;
    for (size_t at = 0; at < stored.size();) {
        const size_t length = util::DecodeFixed16(stored.data() + at);
        total += WalkBlock(data + at + 2, length);
        at += 2 + length;
    }
    return total;
}

namespace {

// Expands the blocks of `stored` in order until at least `atLeast` bytes are produced (or all are):
// each block through `expandBlock(block, length, bound, enough, produced)`, which expands it (as
// ExpandInto does, stopping once `enough` more bytes are produced) after the `produced` bytes so far
// and returns the bytes it added. Refuses framing cut short as ExpandValue does. Returns the total.
template <typename ExpandBlockAt>
size_t ExpandBlocks(std::string_view stored, size_t atLeast, const ExpandBlockAt& expandBlock) {
    const auto* data = reinterpret_cast<const unsigned char*>(stored.data());
    const size_t size = stored.size();
    size_t produced = 0;
    for (size_t at = 0; at < size && produced < atLeast;) {
        if (size - at < 2) {
            Fail("block length cut short");
        }
        const size_t length = util::DecodeFixed16(stored.data() + at);
        at += 2;
        if (size - at < length) {
            Fail("block cut short");
        }
        produced += expandBlock(data + at, length, ExpandBound(data + at, length), atLeast - produced, produced);
        at += length;
    }
    return produced;
}

}  // namespace

std::string ExpandValuePrefix(std::string_view stored, size_t atLeast) {
    // Each block expands into a scratch piece (never read before written) and only what it produced
    // is kept: a compressed block's bound is a whole piece, and filling that with zeros cost more
    // than expanding a small record. The piece is kept per thread: allocating 32 KB cost more than
    // expanding the head of a record.
    thread_local const std::unique_ptr<unsigned char[]> scratch =
        std::make_unique_for_overwrite<unsigned char[]>(kPieceSize + kOutputSlack);
    std::string out;
    ExpandBlocks(stored, atLeast,
                 [&](const unsigned char* block, size_t length, size_t bound, size_t enough, size_t) {
                     const size_t produced = ExpandInto(block, length, scratch.get(), bound, enough);
                     out.append(reinterpret_cast<const char*>(scratch.get()), produced);
                     return produced;
                 });
    return out;
}

std::string_view ExpandValuePrefixInto(std::string_view stored, size_t atLeast, std::string& room) {
    const size_t produced = ExpandBlocks(
        stored, atLeast, [&](const unsigned char* block, size_t length, size_t bound, size_t enough, size_t before) {
            // Grown (and zero-filled) only past what an earlier call left: a head expands into the
            // room the previous one had.
            if (room.size() < before + bound + kOutputSlack) {
                room.resize(before + bound + kOutputSlack);
            }
            return ExpandInto(block, length, reinterpret_cast<unsigned char*>(room.data() + before), bound, enough);
        });
    return std::string_view(room).substr(0, produced);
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

// The generator state `steps` steps after `state`: the step s -> A s + C applied k times is
// s -> A^k s + C_k, and (A^k, C_k) is found by squaring, as a power is.
uint32_t JumpAhead(uint32_t state, uint64_t steps) {
    uint32_t a = kLcgMultiplier, c = kLcgIncrement;  // one step, then 2, 4, 8, ... steps
    for (; steps > 0; steps >>= 1) {
        if (steps & 1)
            state = a * state + c;
        c = a * c + c;
        a = a * a;
    }
    return state;
}

// Applies the keystream of a chunk of `chunkLength` bytes to the `length` bytes at `offset` of that
// chunk, given in `p`: as ApplyKeystream over the whole chunk would treat them.
void ApplyKeystreamInChunk(char* p, size_t length, size_t chunkLength, size_t offset, uint32_t seed) {
    constexpr uint32_t a1 = kLcgMultiplier, c1 = kLcgIncrement;
    const size_t wordBytes = chunkLength / 4 * 4;
    size_t at = offset;
    const size_t end = offset + length;
    // The chunk's words take one generator step each, the bytes after them one step each too.
    const size_t step = at < wordBytes ? at / 4 : wordBytes / 4 + (at - wordBytes);
    uint32_t state = JumpAhead(seed, step + 1);
    auto xorPartOfWord = [&](size_t until) {
        for (; at < until; ++at, ++p)
            *p = static_cast<char>(static_cast<unsigned char>(*p) ^ ((state >> (8 * (at % 4))) & 0xFF));
    };
    if (at < wordBytes && at % 4 != 0) {
        xorPartOfWord(std::min(end, (at / 4 + 1) * 4));
        state = a1 * state + c1;
    }
    if (at < wordBytes) {
        const size_t words = (std::min(end, wordBytes) - at) / 4;
        for (size_t w = 0; w < words; ++w, at += 4, p += 4) {
            XorLe32(p, state);
            state = a1 * state + c1;
        }
        if (at < wordBytes) {
            xorPartOfWord(end);
            return;
        }
    }
    for (; at < end; ++at, ++p) {
        *p = static_cast<char>(static_cast<unsigned char>(*p) ^ (state & 0xFF));
        state = a1 * state + c1;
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

void ApplyKeystreamRange(char* buffer, size_t length, size_t sectionLength, size_t offset, const Digest& digest) {
    const size_t chunk = CipherChunkSize(sectionLength);
    const uint32_t seed = KeystreamSeed(digest);
    for (size_t at = offset, end = offset + length; at < end;) {
        const size_t chunkStart = at / chunk * chunk;
        const size_t chunkLength = std::min(chunk, sectionLength - chunkStart);
        const size_t piece = std::min(end, chunkStart + chunkLength) - at;
        ApplyKeystreamInChunk(buffer + (at - offset), piece, chunkLength, at - chunkStart, seed);
        at += piece;
    }
}

}  // namespace hirelark::storage
