// Block compressor, expander and password keystream: exact bytes, damaged input, keystream values.
#include "storage/Compression.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "storage/StorageTestUtil.h"

namespace hirelark::storage {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

// The block compressor written out step by step, with no shortcuts: the tuned compressor must give
// exactly these bytes for every input.
std::string SlowCompressBlock(std::string_view piece) {
    const long n = static_cast<long>(piece.size());
    auto s = [&](long i) -> uint32_t { return i < n ? static_cast<unsigned char>(piece[i]) : 0u; };
    std::vector<long> table(4096, -1);
    std::string out(n + 16, '\0');
    out[0] = '\x40';
    long z = 1, y = 3, x = 0, b = 0;
    uint32_t c = 0;
    while (x < n && y <= n) {
        if (b == 16) {
            out[z] = static_cast<char>((c >> 8) & 0xFF);
            out[z + 1] = static_cast<char>(c & 0xFF);
            z = y;
            y += 2;
            b = 0;
        }
        long run = 0;
        while (x + run < n && run < 4095 && s(x + run) == s(x)) {
            ++run;
        }
        if (run >= 16) {
            out[y++] = 0;
            out[y++] = static_cast<char>((run - 16) / 256);
            out[y++] = static_cast<char>((run - 16) % 256);
            out[y++] = static_cast<char>(s(x));
            x += run;
            c = c * 2 + 1;
        } else {
            const uint32_t h = ((((s(x) * 16) ^ s(x + 1)) * 16 ^ s(x + 2)) * 40543u / 16) % 4096;
            const long p = table[h];
            table[h] = x;
            long length = 0;
            if (p != -1 && x - p < 4096) {
                while (length < 18 && x + length < n && s(p + length) == s(x + length)) {
                    ++length;
                }
            }
            if (length >= 3) {
                const long v = (x - p) * 16 + (length - 3);
                out[y++] = static_cast<char>(v / 256);
                out[y++] = static_cast<char>(v % 256);
                x += length;
                c = c * 2 + 1;
            } else {
                out[y++] = static_cast<char>(s(x));
                x += 1;
                c = c * 2;
            }
        }
        b += 1;
    }
    c <<= (16 - b);
    out[z] = static_cast<char>((c >> 8) & 0xFF);
    out[z + 1] = static_cast<char>(c & 0xFF);
    if (y > n) {
        return std::string("\x80", 1) + std::string(piece);
    }
    out.resize(y);
    return out;
}

std::string Compress(std::string_view piece) {
    std::string out;
    CompressBlock(piece, out);
    return out;
}

std::string Expand(std::string_view block) {
    std::string out;
    ExpandBlock(block, out);
    return out;
}

std::string CompressAll(std::string_view value) {
    std::string out;
    const size_t appended = CompressValue(value, out);
    EXPECT_EQ(appended, out.size());
    return out;
}

// Text with the traits of agency data: markup, repeated field names, accented Windows-1250 words,
// length-prefixed records and the occasional run of blanks.
std::string AgencyLikeText(size_t size, uint32_t seed) {
    static const char* words[] = {"<input",
                                  "type=\"text\"",
                                  "name=\"jmeno\"",
                                  "value=\"\"",
                                  "<td>",
                                  "</td>",
                                  "P\xF8\xEDjmen\xED",
                                  "Adresa",
                                  "Telefon",
                                  "E-mail",
                                  "\xDA\xE8\x65t",
                                  "registration",
                                  "agency",
                                  "the",
                                  "candidate",
                                  "$Position",
                                  "Praha",
                                  "\x9Akola",
                                  "<option value=\"1\">",
                                  "</select>",
                                  "salary",
                                  "CV"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        const uint32_t r = rng() % 100;
        if (r < 3) {
            s.append(static_cast<size_t>(rng() % 40), ' ');
        } else if (r < 8) {
            const uint32_t length = rng() % 64;
            s.append(reinterpret_cast<const char*>(&length), 4);
        } else if (r < 10) {
            s.push_back(static_cast<char>(rng()));
        } else {
            s += words[rng() % (sizeof words / sizeof *words)];
            s.push_back(rng() % 7 == 0 ? '\x07' : ' ');
        }
    }
    s.resize(size);
    return s;
}

std::string RandomBytes(size_t size, uint32_t seed, unsigned alphabet) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s) {
        c = static_cast<char>('a' + rng() % alphabet);
    }
    return s;
}

// ---- Exact bytes --------------------------------------------------------------------------------

TEST(CompressBlockTest, GivesKnownBytesForHandTracedPieces) {
    struct Case {
        const char* name;
        std::string piece;
        std::string block;
    };
    const Case cases[] = {
        {"one byte is stored", "x", Bytes({0x80, 'x'})},
        {"two bytes are stored", "xy", Bytes({0x80, 'x', 'y'})},
        {"three literals outgrow the piece", "xyz", Bytes({0x80, 'x', 'y', 'z'})},
        {"40 equal bytes make one run item", std::string(40, 'A'),
         Bytes({0x40, 0x80, 0x00, 0x00, 0x00, 0x18, 'A'})},
        {"15 equal bytes are a literal and a distance-1 reference", std::string(15, 'a'),
         Bytes({0x40, 0x40, 0x00, 'a', 0x00, 0x1B})},
        {"16 equal bytes are the shortest run", std::string(16, 'z'),
         Bytes({0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 'z'})},
        {"4,095 equal bytes are the longest run", std::string(4095, '\0'),
         Bytes({0x40, 0x80, 0x00, 0x00, 0x0F, 0xEF, 0x00})},
        {"4,096 equal bytes: a longest run, then the last byte as literal", std::string(4096, '\0'),
         Bytes({0x40, 0x80, 0x00, 0x00, 0x0F, 0xEF, 0x00, 0x00})},
        {"a repeated triple becomes three literals and one reference", "abcabcabcabc",
         Bytes({0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x36})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(Compress(c.piece)), Hex(c.block)) << c.name;
        EXPECT_EQ(Hex(SlowCompressBlock(c.piece)), Hex(c.block)) << c.name;
        EXPECT_EQ(Expand(c.block), c.piece) << c.name;
    }
}

TEST(CompressBlockTest, SeventeenItemsStartASecondControlWord) {
    // 16 distinct literals fill the first control word; a run of 40 is the 17th item.
    std::string piece = "ABCDEFGHIJKLMNOP" + std::string(40, '#');
    std::string expected =
        Bytes({0x40, 0x00, 0x00}) + "ABCDEFGHIJKLMNOP" + Bytes({0x80, 0x00, 0x00, 0x00, 0x18, '#'});
    EXPECT_EQ(Hex(Compress(piece)), Hex(expected));
    EXPECT_EQ(Expand(expected), piece);
}

TEST(CompressBlockTest, MatchesTheStepByStepCompressorOnManyInputs) {
    std::mt19937 rng(20240611);
    int compressedForms = 0;
    for (int i = 0; i < 300; ++i) {
        size_t size = rng() % 3 == 0 ? rng() % 64 : rng() % (kPieceSize + 1);
        if (i < 4) {
            size = kPieceSize;
        }
        std::string piece;
        switch (i % 4) {
            case 0:
                piece = AgencyLikeText(size, rng());
                break;
            case 1:
                piece = RandomBytes(size, rng(), 1 + rng() % 4);
                break;
            case 2:
                piece = RandomBytes(size, rng(), 256);
                break;
            default: {
                // Runs of every length around the run threshold, mixed with text.
                piece = AgencyLikeText(size, rng());
                for (size_t at = 0; at + 4200 < piece.size(); at += 1 + rng() % 5000) {
                    const size_t length = rng() % 2 ? 12 + rng() % 8 : 4000 + rng() % 200;
                    piece.replace(at, length, length, static_cast<char>(rng()));
                }
                break;
            }
        }
        const std::string block = Compress(piece);
        ASSERT_EQ(Hex(block), Hex(SlowCompressBlock(piece))) << "input " << i << " of " << size << " bytes";
        ASSERT_EQ(Expand(block), piece) << "input " << i;
        ASSERT_LE(block.size(), std::max<size_t>(piece.size() + 1, 1));
        compressedForms += block.size() > 0 && static_cast<unsigned char>(block[0]) == 0x40;
    }
    EXPECT_GT(compressedForms, 100);
}

// The bytes a fixed value of some pieces compresses to, pinned by their size and FNV-1a hash:
// stored files must come out byte for byte the same whatever is done to make the compressor faster.
// The value mixes form-like text, runs around the run threshold, small alphabets and noise.
TEST(CompressValueTest, CompressedBytesOfAFixedValueArePinned) {
    std::string value;
    for (uint32_t part = 0; part < 12; ++part) {
        switch (part % 4) {
            case 0:
                value += AgencyLikeText(kPieceSize - 1000 + part * 97, 1000 + part);
                break;
            case 1:
                value += RandomBytes(9000 + part * 31, 2000 + part, 3);
                break;
            case 2: {
                std::string text = AgencyLikeText(20000, 3000 + part);
                for (size_t at = 100; at + 4200 < text.size(); at += 1777) {
                    const size_t length = at % 2 ? 15 + at % 4 : 4090 + at % 10;
                    text.replace(at, length, length, static_cast<char>('a' + at % 26));
                }
                value += text;
                break;
            }
            default:
                value += RandomBytes(3000, 4000 + part, 256);
                break;
        }
    }
    const std::string stored = CompressAll(value);
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : stored) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    ASSERT_EQ(value.size(), 192933u);
    EXPECT_EQ(stored.size(), 55592u);
    EXPECT_EQ(hash, 12937868215837886154ull);
    EXPECT_EQ(ExpandValue(stored), value);
}

TEST(CompressBlockTest, IncompressiblePieceIsStored) {
    const std::string piece = RandomBytes(kPieceSize, 7, 256);
    const std::string block = Compress(piece);
    ASSERT_EQ(block.size(), piece.size() + 1);
    EXPECT_EQ(static_cast<unsigned char>(block[0]), 0x80);
    EXPECT_EQ(block.substr(1), piece);
}

TEST(CompressBlockTest, AppendsToWhatTheOutputHolds) {
    std::string out = "prefix";
    CompressBlock(std::string(40, 'A'), out);
    EXPECT_EQ(Hex(out), Hex("prefix" + Bytes({0x40, 0x80, 0x00, 0x00, 0x00, 0x18, 'A'})));
    ExpandBlock(Bytes({0x80, 'q'}), out);
    EXPECT_EQ(out.back(), 'q');
}

// ---- Values -------------------------------------------------------------------------------------

TEST(CompressValueTest, CutsValuesIntoPiecesOf32768Bytes) {
    EXPECT_EQ(CompressAll(""), "");
    EXPECT_EQ(ExpandValue(""), "");

    EXPECT_EQ(Hex(CompressAll(std::string(40, 'A'))),
              Hex(Bytes({0x07, 0x00, 0x40, 0x80, 0x00, 0x00, 0x00, 0x18, 'A'})));

    struct Case {
        size_t size;
        size_t blocks;
    };
    for (const Case c : {Case{1, 1}, Case{kPieceSize - 1, 1}, Case{kPieceSize, 1}, Case{kPieceSize + 1, 2},
                         Case{3 * kPieceSize + 5, 4}}) {
        const std::string value = AgencyLikeText(c.size, static_cast<uint32_t>(c.size));
        const std::string stored = CompressAll(value);
        size_t blocks = 0;
        size_t lastLength = 0;
        for (size_t at = 0; at < stored.size(); at += 2 + lastLength) {
            lastLength =
                static_cast<unsigned char>(stored[at]) | (static_cast<unsigned char>(stored[at + 1]) << 8);
            ++blocks;
        }
        EXPECT_EQ(blocks, c.blocks) << c.size;
        EXPECT_EQ(ExpandValue(stored), value) << c.size;
    }
    // The second block of a 32,769-byte value holds its one last byte in stored form.
    const std::string value = AgencyLikeText(kPieceSize + 1, 3);
    const std::string stored = CompressAll(value);
    EXPECT_EQ(Hex(stored.substr(stored.size() - 4)), Hex(Bytes({0x02, 0x00, 0x80, value.back()})));
}

TEST(CompressValueTest, IncompressibleValueCostsThreeBytesPerPiece) {
    const std::string value = RandomBytes(2 * kPieceSize, 99, 256);
    EXPECT_EQ(CompressAll(value).size(), value.size() + 6);
}

TEST(CompressValueTest, ExpandsBlocksOfEveryShape) {
    // Short blocks expand to nothing, any first byte but 80 is the compressed form.
    const std::string stored = Bytes({0x00, 0x00}) + Bytes({0x01, 0x00, 0x40}) +
                               Bytes({0x03, 0x00, 0x80, 'h', 'i'}) +
                               Bytes({0x06, 0x00, 0x00, 0x40, 0x00, '!', 0x00, 0x12});
    EXPECT_EQ(ExpandValue(stored), "hi!!!!!!");
}

// The start of a value, expanded no further than asked: always the value's own first bytes, at least
// as many as asked (all of them when it is shorter), across block borders too.
TEST(CompressValueTest, PrefixIsTheValuesStart) {
    const std::string values[] = {AgencyLikeText(3 * kPieceSize + 5, 11), std::string(5000, 'r') + "tail",
                                  RandomBytes(kPieceSize + 100, 12, 256), "short"};
    std::string room;
    for (const std::string& value : values) {
        const std::string stored = CompressAll(value);
        for (size_t atLeast : {size_t{0}, size_t{1}, size_t{17}, size_t{256}, kPieceSize, kPieceSize + 1,
                               2 * kPieceSize + 7, value.size(), SIZE_MAX}) {
            const std::string prefix = ExpandValuePrefix(stored, atLeast);
            EXPECT_GE(prefix.size(), std::min(atLeast, value.size())) << value.size() << " / " << atLeast;
            EXPECT_EQ(prefix, value.substr(0, prefix.size())) << value.size() << " / " << atLeast;
            // Into a room kept from value to value (grown by the longer ones, left large for the
            // shorter): the same bytes, at the room's start.
            EXPECT_EQ(ExpandValuePrefixInto(stored, atLeast, room), prefix) << value.size() << " / " << atLeast;
            EXPECT_EQ(ExpandValuePrefixInto(stored, atLeast, room).data(), room.data());
        }
    }
    // Damage inside the part expanded is found; a block after it is not looked at.
    const std::string first = CompressAll(AgencyLikeText(kPieceSize, 5));
    EXPECT_THROW(ExpandValuePrefix(first.substr(0, 40), 100), CompressionError);
    EXPECT_NO_THROW(ExpandValuePrefix(first + Bytes({0x05, 0x00, 0x40}), 100));
    EXPECT_THROW(ExpandValuePrefixInto(first.substr(0, 40), 100, room), CompressionError);
    EXPECT_NO_THROW(ExpandValuePrefixInto(first + Bytes({0x05, 0x00, 0x40}), 100, room));
}

// ---- Damage -------------------------------------------------------------------------------------

TEST(ExpandValueTest, RejectsDamagedValues) {
    std::string literals17 = Bytes({0x40, 0x00, 0x00}) + std::string(16, 'L');
    std::string tooManyRuns = Bytes({0x40, 0xFF, 0x80});
    for (int i = 0; i < 9; ++i) {
        tooManyRuns += Bytes({0x00, 0x0F, 0xEF, 'R'});
    }
    std::string tooManyLiterals = Bytes({0x40});
    for (size_t i = 0; i < kPieceSize / 16 + 1; ++i) {
        tooManyLiterals += Bytes({0x00, 0x00}) + std::string(16, 'x');
    }
    auto framed = [](const std::string& block) {
        return Bytes({static_cast<int>(block.size() & 0xFF), static_cast<int>(block.size() >> 8)}) + block;
    };
    struct Case {
        const char* name;
        std::string stored;
    };
    const Case cases[] = {
        {"length field cut short", Bytes({0x05})},
        {"length field cut short after a block", framed(Bytes({0x80, 'a'})) + Bytes({0x01})},
        {"block shorter than its length", Bytes({0x05, 0x00, 0x40, 0x80})},
        {"stored form larger than a piece",
         framed(std::string(1, '\x80') + std::string(kPieceSize + 1, 's'))},
        {"first control word cut short", framed(Bytes({0x40, 0x80}))},
        {"reference before the start", framed(Bytes({0x40, 0x80, 0x00, 0x00, 0x10}))},
        {"reference further back than the output", framed(Bytes({0x40, 0x40, 0x00, 'a', 0x00, 0x20}))},
        {"reference cut short", framed(Bytes({0x40, 0x80, 0x00, 0x05}))},
        {"run cut short", framed(Bytes({0x40, 0x80, 0x00, 0x00, 0x05, 'r'}))},
        {"next control word cut short", framed(literals17 + "x")},
        {"control word with no item", framed(literals17 + Bytes({0x00, 0x00}))},
        {"runs past the piece size", framed(tooManyRuns)},
        {"literals past the piece size", framed(tooManyLiterals)},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(ExpandValue(c.stored), CompressionError) << c.name;
    }
    // The same block-level damage through ExpandBlock.
    EXPECT_THROW(Expand(tooManyRuns), CompressionError);
    EXPECT_THROW(Expand(Bytes({0x40, 0x80, 0x00, 0x00, 0x10})), CompressionError);
}

TEST(ExpandValueTest, AcceptsAPieceOfExactly32768BytesAndNoMore) {
    // Eight runs of 4,095 bytes, then a distance-1 reference of 8 (or 9) bytes.
    auto block = [](int lastCount) {
        std::string b = Bytes({0x40, 0xFF, 0x80});
        for (int i = 0; i < 8; ++i) {
            b += Bytes({0x00, 0x0F, 0xEF, 'R'});
        }
        return b + Bytes({0x00, 0x10 + lastCount - 3});
    };
    EXPECT_EQ(Expand(block(8)), std::string(kPieceSize, 'R'));
    EXPECT_THROW(Expand(block(9)), CompressionError);
}

TEST(ExpandValueTest, SurvivesEveryTruncationAndBitFlipOfAValue) {
    const std::string value = AgencyLikeText(2 * kPieceSize + 100, 42);
    const std::string stored = CompressAll(value);
    for (size_t cut = 0; cut < stored.size(); cut += 97) {
        try {
            (void)ExpandValue(std::string_view(stored).substr(0, cut));
        } catch (const CompressionError&) {
        }
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        std::string damaged = stored;
        damaged[rng() % damaged.size()] ^= static_cast<char>(1 << (rng() % 8));
        try {
            const std::string out = ExpandValue(damaged);
            EXPECT_LE(out.size(), 3 * kPieceSize);
        } catch (const CompressionError&) {
        }
    }
}

// ExpandedLength walks a value without writing it out: for sound values of every shape it gives the
// expanded length, and every damaged value (the hand-made cases above, truncations and bit flips of
// compressed text) it refuses exactly when ExpandValue refuses it, or it would prove sound a record
// that cannot be read.
TEST(ExpandedLengthTest, AgreesWithExpandValueOnSoundAndDamagedValues) {
    auto agree = [](const std::string& stored, const std::string& what) {
        std::optional<size_t> expanded, walked;
        try {
            expanded = ExpandValue(stored).size();
        } catch (const CompressionError&) {
        }
        try {
            walked = ExpandedLength(stored);
        } catch (const CompressionError&) {
        }
        EXPECT_EQ(walked, expanded) << what;
    };
    const std::string values[] = {"",
                                  "ab",
                                  "short",
                                  std::string(kPieceSize, 'r'),
                                  AgencyLikeText(2 * kPieceSize + 100, 42),
                                  RandomBytes(kPieceSize + 7, 3, 256),
                                  RandomBytes(5000, 4, 2) + std::string(9000, '\0') + RandomBytes(300, 5, 4)};
    for (const auto& value : values) {
        const std::string stored = CompressAll(value);
        EXPECT_EQ(ExpandedLength(stored), value.size());
        for (size_t cut = 0; cut < stored.size(); cut += 1 + stored.size() / 60) {
            agree(stored.substr(0, cut), "cut at " + std::to_string(cut));
        }
        std::mt19937 rng(static_cast<uint32_t>(value.size()));
        for (int i = 0; i < 200 && !stored.empty(); ++i) {
            std::string damaged = stored;
            const size_t at = rng() % damaged.size();
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << (rng() % 8)));
            agree(damaged, "bit flipped at " + std::to_string(at));
        }
    }
    // Blocks of hand-traced shapes: a reference reaching exactly to the start and one before it, a
    // run cut short, a piece of exactly 32,768 bytes (and one more), blocks of a single byte.
    auto framed = [](const std::string& block) {
        return Bytes({static_cast<int>(block.size() & 0xFF), static_cast<int>(block.size() >> 8)}) + block;
    };
    std::string fullPiece = Bytes({0x40, 0xFF, 0x80});
    for (int i = 0; i < 8; ++i) {
        fullPiece += Bytes({0x00, 0x0F, 0xEF, 'R'});
    }
    agree(framed(fullPiece + Bytes({0x00, 0x15})), "exactly a piece");
    agree(framed(fullPiece + Bytes({0x00, 0x16})), "a byte past the piece");
    agree(framed(Bytes({0x40, 0x40, 0x00, 'a', 0x00, 0x10})), "reference to the first byte");
    agree(framed(Bytes({0x40, 0x40, 0x00, 'a', 0x00, 0x00})), "run cut short");
    agree(framed(Bytes({0x40, 0x40, 0x00, 'a', 0x00, 0x20})), "reference before the start");
    agree(framed(Bytes({0x80})) + framed(Bytes({0x40})), "blocks of one byte");
}

// ---- Password digest and keystream ---------------------------------------------------------------

TEST(PasswordTest, DigestAndCheckValueAreSha1AndSha1OfSha1) {
    EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(PasswordDigest("abc").data()), 20)),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(PasswordCheck("abc").data()), 20)),
              "0d3ced9bec10a777aec23ccc353a8c08a633045e");
    EXPECT_NE(PasswordCheck("abc"), PasswordCheck("ABC"));
}

TEST(KeystreamTest, XorsWordsAndBytesWithTheGeneratorOutputs) {
    // Seed for "abc": 363e99a9 ^ 6a810647 ^ 71253eba ^ 6cc25078 ^ 9dd8d09c = dc8021b0.
    // Outputs: c68cc94f, 1281a662, 14e17259, ...
    const Digest key = PasswordDigest("abc");
    std::string buffer(9, '\0');
    ApplyKeystream(buffer.data(), buffer.size(), key);
    EXPECT_EQ(Hex(buffer), "4fc98cc662a6811259");

    // Longer chunks: word k gets output k+1, whatever the length; applying twice restores.
    std::string plain = AgencyLikeText(1000 + 3, 1);
    std::string enciphered = plain;
    ApplyKeystream(enciphered.data(), enciphered.size(), key);
    uint32_t state = 0xdc8021b0u;
    for (size_t i = 0; i + 4 <= plain.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        for (size_t j = 0; j < 4; ++j) {
            ASSERT_EQ(static_cast<unsigned char>(enciphered[i + j] ^ plain[i + j]),
                      static_cast<unsigned char>(state >> (8 * j)))
                << "byte " << i + j;
        }
    }
    for (size_t i = plain.size() / 4 * 4; i < plain.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        ASSERT_EQ(static_cast<unsigned char>(enciphered[i] ^ plain[i]), state & 0xFF) << "byte " << i;
    }
    ApplyKeystream(enciphered.data(), enciphered.size(), key);
    EXPECT_EQ(enciphered, plain);
}

TEST(KeystreamTest, SectionsAreCutIntoChunksThatRestartTheKeystream) {
    struct Case {
        size_t section;
        size_t chunk;
    };
    for (const Case c : {Case{0, 1024}, Case{1, 1024}, Case{1024, 1024}, Case{70000, 70000},
                         Case{524288, 524288}, Case{524289, 524288}, Case{5000000, 524288}}) {
        EXPECT_EQ(CipherChunkSize(c.section), c.chunk) << c.section;
    }

    const Digest key = PasswordDigest("abc");
    auto enciphered = [&](size_t length, bool wholeSection) {
        std::string s(length, '\0');
        if (wholeSection) {
            ApplyKeystreamToSection(s.data(), s.size(), key);
        } else {
            ApplyKeystream(s.data(), s.size(), key);
        }
        return s;
    };
    // 1,024 bytes: one chunk.
    EXPECT_EQ(enciphered(1024, true), enciphered(1024, false));
    // 524,289 bytes: a full chunk, then one byte enciphered with the first output's low byte.
    const std::string big = enciphered(524289, true);
    EXPECT_EQ(big.substr(0, 524288), enciphered(524288, false));
    EXPECT_EQ(static_cast<unsigned char>(big.back()), 0x4F);
    // 1,200 bytes: one chunk of the section length.
    EXPECT_EQ(enciphered(1200, true), enciphered(1200, false));
}

TEST(KeystreamTest, RangesDecipherAsTheWholeSectionDoes) {
    // A range deciphered alone must give the bytes the whole section gives there: the generator
    // jumps to the range's start within its chunk, and a range crossing a chunk border restarts.
    struct Case {
        size_t section, offset, length;
        const char* what;
    };
    const Case cases[] = {
        {1000, 0, 1000, "a whole section shorter than a chunk"},
        {1003, 0, 0, "empty at the start"},
        {1003, 517, 0, "empty inside"},
        {1003, 0, 7, "from the start, ending inside a word"},
        {1003, 1, 2, "inside one word"},
        {1003, 3, 1, "the last byte of a word"},
        {1003, 5, 600, "unaligned start and end"},
        {1003, 996, 7, "the last word and the bytes after the words"},
        {1003, 1000, 3, "only the bytes after the words"},
        {1003, 1001, 2, "the last two bytes"},
        {1003, 999, 1, "the last byte of the last word"},
        {2, 0, 2, "a section of two bytes"},
        {2, 1, 1, "the second byte of a two-byte section"},
        {524289, 524287, 2, "across the chunk border into a one-byte chunk"},
        {524289, 524288, 1, "the one-byte last chunk"},
        {1300000, 524280, 20, "across the first chunk border, aligned"},
        {1300000, 524285, 11, "across the first chunk border, unaligned"},
        {1300000, 100003, 1000000, "over a whole chunk and two borders"},
        {1300000, 1048576, 251424, "the whole last chunk"},
        {1300003, 1299990, 13, "the end of a last chunk not a multiple of 4"},
        {1300003, 1048575, 3, "the end of one chunk and the start of the next"},
    };
    const Digest key = PasswordDigest("Secret");
    std::map<size_t, std::pair<std::string, std::string>> sections;  // length -> plain, enciphered
    for (const Case& c : cases) {
        auto& [plain, enciphered] = sections[c.section];
        if (plain.empty()) {
            plain = AgencyLikeText(c.section, 7);
            enciphered = plain;
            ApplyKeystreamToSection(enciphered.data(), enciphered.size(), key);
        }
        ASSERT_LE(c.offset + c.length, c.section) << c.what;
        std::string part = enciphered.substr(c.offset, c.length);
        ApplyKeystreamRange(part.data(), part.size(), c.section, c.offset, key);
        EXPECT_EQ(part, plain.substr(c.offset, c.length)) << c.what;
    }
}

}  // namespace
}  // namespace hirelark::storage

namespace hirelark::storage {
namespace {

// The window of back references: a match exactly 4,095 bytes back is referenced; one 4,096 bytes
// back lies outside the window and its bytes are written as literals. A long run between the two
// copies keeps the hash table free of other candidates.
TEST(CompressBlockTest, ReferencesReachExactlyTheLargestDistanceAndNoFurther) {
    struct Case {
        const char* name;
        size_t gap;  // equal bytes between the two copies of "XYZ"
        std::string block;
    };
    const Case cases[] = {
        {"distance 4,095: a reference", 4092,
         Bytes({0x40, 0x18, 0x00, 'X', 'Y', 'Z', 0x00, 0x0F, 0xEC, 'a', 0xFF, 0xF0})},
        {"distance 4,096: literals", 4093,
         Bytes({0x40, 0x10, 0x00, 'X', 'Y', 'Z', 0x00, 0x0F, 0xED, 'a', 'X', 'Y', 'Z'})},
    };
    for (const auto& c : cases) {
        const std::string piece = "XYZ" + std::string(c.gap, 'a') + "XYZ";
        EXPECT_EQ(Hex(Compress(piece)), Hex(c.block)) << c.name;
        EXPECT_EQ(Hex(SlowCompressBlock(piece)), Hex(c.block)) << c.name;
        EXPECT_EQ(Expand(c.block), piece) << c.name;
    }
}

}  // namespace
}  // namespace hirelark::storage

namespace hirelark::storage {
namespace {

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
    return Hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// Writer-like text of a few megabytes: sentences over a vocabulary whose frequent words recur
// within the window and whose rare ones do not, lines repeated from up to ~5,000 bytes back (so
// that references fall on both sides of the window's edge), indentation runs around the run
// threshold, numbers, markup and the odd control byte.
std::string TextCorpus(size_t size, uint32_t seed) {
    static const char* const syllables[] = {"ka", "ne", "ro", "st", "vi",  "la",  "mo", "pr", "ze", "tion",
                                            "in", "ar", "ch", "ou", "\xE1", "\xEC", "er", "th", "po", "ing"};
    std::mt19937 rng(seed);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 600; ++i) {
        std::string word;
        const uint32_t parts = 1 + rng() % 4;
        for (uint32_t k = 0; k < parts; ++k) {
            word += syllables[rng() % (sizeof syllables / sizeof *syllables)];
        }
        vocabulary.push_back(word);
    }
    // Low indices far more often than high ones.
    auto word = [&]() -> const std::string& {
        const uint32_t a = rng() % 600;
        const uint32_t b = rng() % 600;
        return vocabulary[(a * b) / 600];
    };
    std::string s;
    std::vector<size_t> lineStarts{0};
    while (s.size() < size) {
        const uint32_t r = rng() % 100;
        if (r < 12 && lineStarts.size() > 2) {
            // Repeat a recent line.
            const size_t back = 1 + rng() % std::min<size_t>(lineStarts.size() - 1, 60);
            const size_t from = lineStarts[lineStarts.size() - 1 - back];
            const size_t to = s.find('\n', from);
            s += s.substr(from, to - from);
        } else if (r < 16) {
            s.append(8 + rng() % 14, ' ');
            s += "<td class=\"" + word() + "\">" + word() + "</td>";
        } else if (r < 20) {
            s += std::to_string(rng() % 100000) + "," + std::to_string(rng() % 100) + " Kc";
        } else if (r < 21) {
            s.push_back(static_cast<char>(rng() % 32));
            s.append(rng() % 30, static_cast<char>('-' + rng() % 3));
        } else {
            const uint32_t n = 3 + rng() % 14;
            for (uint32_t i = 0; i < n; ++i) {
                s += word();
                s.push_back(i + 1 < n ? ' ' : '.');
            }
        }
        s += rng() % 5 == 0 ? "\r\n" : "\n";
        lineStarts.push_back(s.size());
    }
    s.resize(size);
    return s;
}

std::string SlowCompressValue(std::string_view value) {
    std::string out;
    for (size_t at = 0; at < value.size(); at += kPieceSize) {
        const std::string block = SlowCompressBlock(value.substr(at, kPieceSize));
        out.push_back(static_cast<char>(block.size() & 0xFF));
        out.push_back(static_cast<char>(block.size() >> 8));
        out += block;
    }
    return out;
}

// Megabytes of text through the whole value path: the bytes stay those of the step-by-step
// compressor and, pinned by their SHA-256, those the compressor wrote before it was made faster.
TEST(CompressValueTest, LargeTextCorpusKeepsItsPinnedBytes) {
    const std::string value = TextCorpus(3 * 1024 * 1024 + 12345, 31337);
    const std::string stored = CompressAll(value);
    ASSERT_EQ(stored, SlowCompressValue(value));
    EXPECT_EQ(stored.size(), 1696106u);
    EXPECT_EQ(Sha256Hex(stored), "bc4ff211329116794121ae5f832d2fb76df1c3ea750a4748e65f7441dc6becf2");
    EXPECT_EQ(ExpandValue(stored), value);
}

// The shipped demonstration data, as real agency text: the same bytes as the step-by-step compressor
// and back.
TEST(CompressValueTest, DemoDataMatchesTheStepByStepCompressor) {
    for (const char* name : {"/demo/demo.json", "/demo/demo-update.json"}) {
        const std::string value = test::ReadFileBytes(std::string(HIRELARK_SOURCE_DIR) + name);
        ASSERT_GT(value.size(), 100000u) << name;
        const std::string stored = CompressAll(value);
        EXPECT_EQ(stored, SlowCompressValue(value)) << name;
        EXPECT_EQ(ExpandValue(stored), value) << name;
    }
}

}  // namespace
}  // namespace hirelark::storage

namespace hirelark::storage {
namespace {

// The expander written out step by step from the format: the bytes of a block, or nothing when the
// block is damaged. The tuned expander must agree with it on every block, damaged or not.
std::optional<std::string> SlowExpandBlock(std::string_view block) {
    const size_t length = block.size();
    auto at = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(block[i])); };
    if (length <= 1) {
        return std::string();
    }
    if (at(0) == 0x80) {
        return length - 1 > kPieceSize ? std::nullopt : std::optional<std::string>(block.substr(1));
    }
    if (length < 3) {
        return std::nullopt;
    }
    std::string out;
    unsigned control = at(1) << 8 | at(2);
    int bits = 16;
    size_t i = 3;
    while (i < length) {
        if (bits == 0) {
            if (length - i < 2) {
                return std::nullopt;
            }
            control = at(i) << 8 | at(i + 1);
            i += 2;
            bits = 16;
            if (i == length) {
                return std::nullopt;
            }
        }
        const bool one = (control & 0x8000) != 0;
        control <<= 1;
        --bits;
        if (!one) {
            out.push_back(block[i++]);
        } else if (length - i < 2) {
            return std::nullopt;
        } else if (at(i) == 0 && at(i + 1) < 16) {
            if (length - i < 4) {
                return std::nullopt;
            }
            out.append(at(i + 1) * 256 + at(i + 2) + 16, block[i + 3]);
            i += 4;
        } else {
            const size_t distance = at(i) * 16 + (at(i + 1) >> 4);
            const size_t count = (at(i + 1) & 15) + 3;
            i += 2;
            if (distance > out.size()) {
                return std::nullopt;
            }
            for (size_t k = 0; k < count; ++k) {
                out.push_back(out[out.size() - distance]);
            }
        }
        if (out.size() > kPieceSize) {
            return std::nullopt;
        }
    }
    return out;
}

// Blocks of every shape the expander's paths tell apart: long stretches of literals and of
// references (whole control words at once), references closer than 18 bytes (copies that overlap
// what they produce), references exactly as far back as the output reaches and one byte further,
// runs of every size up to past the piece, and blocks cut anywhere.
TEST(ExpandBlockTest, AgreesWithTheStepByStepExpanderOnGeneratedBlocks) {
    std::mt19937 rng(4242);
    int damaged = 0;
    int whole = 0;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t literalShare = rng() % 100;  // per cent of items that are literals
        std::string block = Bytes({0x40});
        size_t produced = 0;
        const size_t words = 1 + rng() % 60;
        for (size_t w = 0; w < words; ++w) {
            unsigned control = 0;
            std::string items;
            for (int k = 0; k < 16; ++k) {
                control <<= 1;
                if (rng() % 100 < literalShare || produced == 0) {
                    items.push_back(static_cast<char>('a' + rng() % 4));
                    ++produced;
                    continue;
                }
                control |= 1;
                const uint32_t kind = rng() % 100;
                if (kind < 3) {  // a run, now and then far too long
                    const size_t count = rng() % 10 == 0 ? 4000 + rng() % 96 : 16 + rng() % 40;
                    items += Bytes({0x00, static_cast<int>((count - 16) >> 8), static_cast<int>((count - 16) & 0xFF),
                                    static_cast<int>('A' + rng() % 3)});
                    produced += count;
                    continue;
                }
                size_t distance;
                if (kind < 25) {
                    distance = 1 + rng() % 17;
                } else if (kind < 26 && rng() % 4 == 0) {
                    distance = produced + rng() % 2;  // exactly the start, or one before it
                } else {
                    distance = 1 + rng() % std::min<size_t>(produced + 3, 4095);
                }
                distance = std::clamp<size_t>(distance, 1, 4095);
                const size_t count = 3 + rng() % 16;
                items += Bytes({static_cast<int>(distance >> 4), static_cast<int>(((distance & 15) << 4) | (count - 3))});
                produced += count;
            }
            block += Bytes({static_cast<int>(control >> 8), static_cast<int>(control & 0xFF)}) + items;
        }
        if (rng() % 4 == 0) {
            block.resize(1 + rng() % block.size());
        }
        const std::optional<std::string> expected = SlowExpandBlock(block);
        // A buffer of exactly the block's size: the sanitizer sees any read past its end.
        const auto exact = std::make_unique<char[]>(block.size());
        std::memcpy(exact.get(), block.data(), block.size());
        try {
            const std::string got = Expand(std::string_view(exact.get(), block.size()));
            ASSERT_TRUE(expected.has_value()) << "round " << round << ": damaged block expanded";
            ASSERT_EQ(got, *expected) << "round " << round;
            ++whole;
        } catch (const CompressionError&) {
            ASSERT_FALSE(expected.has_value()) << "round " << round << ": good block refused";
            ++damaged;
        }
    }
    // Both outcomes are common enough to mean something.
    EXPECT_GT(whole, 300) << damaged;
    EXPECT_GT(damaged, 300);
}

// References closer than 8 bytes are copied in overlapping steps of 8 bytes: every distance and
// length, taken by each of the expander's paths (the checked one for short blocks and a block's
// last word; the whole-word ones: the words before 18 bytes are produced, which test each
// reference against the output's start, a word of one reference among literals and a word of
// eight references), each step and its spill written over by what follows. References further
// back than the output reaches are refused on every path.
TEST(ExpandBlockTest, CloseReferencesOfEveryDistanceAndLength) {
    auto word = [](unsigned control, const std::string& items) {
        return Bytes({static_cast<int>(control >> 8), static_cast<int>(control & 0xFF)}) + items;
    };
    auto reference = [](size_t distance, size_t count) {
        return Bytes({static_cast<int>(distance >> 4), static_cast<int>(((distance & 15) << 4) | (count - 3))});
    };
    const std::string literals = "abcdefghijklmnopqrstuvwxyz012345";
    std::vector<size_t> distances = {18, 19, 30, 4095};  // and a few that never overlap
    for (size_t distance = 1; distance <= 17; ++distance) {
        distances.push_back(distance);
    }
    for (const size_t distance : distances) {
        for (size_t count = 3; count <= 18; ++count) {
            const std::string ref = reference(distance, count);
            const std::string filler = word(0x0000, literals.substr(0, 16)) + word(0x0000, literals.substr(16, 16));
            std::string eightReferences;
            for (int i = 0; i < 8; ++i) {
                eightReferences += ref + literals.substr(static_cast<size_t>(i), 1);
            }
            const std::string blocks[] = {
                // a short block: the checked path
                Bytes({0x40}) + word(0x0000, literals.substr(0, 16)) +
                    word(0x2000, literals.substr(16, 2) + ref + literals.substr(18, 13)),
                // the first word, and the second, with words to come: 3 or 12 bytes produced before the
                // reference, too few for some distances
                Bytes({0x40}) + word(0x1000, literals.substr(0, 3) + ref + literals.substr(3, 12)) + filler + filler,
                Bytes({0x40}) + word(0x0008, literals.substr(0, 12) + ref + literals.substr(12, 3)) + filler + filler,
                Bytes({0x40}) + word(0x0000, literals.substr(0, 16)) +
                    word(0x2000, literals.substr(16, 2) + ref + literals.substr(18, 13)) + filler + filler,
                // after 32 bytes, with words to come: the word of one reference
                Bytes({0x40}) + filler + word(0x8000, ref + literals.substr(0, 15)) + filler + filler,
                // the same with eight references
                Bytes({0x40}) + filler + word(0xAAAA, eightReferences) + filler + filler,
                // the last word of the block: the checked path again
                Bytes({0x40}) + filler + word(0x8000, ref + "xy"),
            };
            for (const std::string& block : blocks) {
                const std::optional<std::string> expected = SlowExpandBlock(block);
                if (expected.has_value()) {
                    EXPECT_EQ(Expand(block), *expected) << distance << " / " << count;
                } else {
                    EXPECT_THROW(Expand(block), CompressionError) << distance << " / " << count;
                }
            }
        }
    }
}

// Damaged input that once sent the expander's fast path two bytes past the end of its input (a
// literal after fifteen references, near the block's end). Expanded from buffers of exactly its
// size, so that the address sanitizer sees any read past them; it must be refused or expanded,
// nothing else.
TEST(ExpandValueTest, ReadsNothingPastTheEndOfItsInput) {
    const std::string bytes = Bytes({
         0x3f, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x0a, 0xff, 0xb5, 0x00, 0x00, 0x0a, 0xff, 0xb5, 0x10, 0x00,
         0x00, 0x00, 0x50, 0xd6, 0x50, 0xff, 0xff, 0xff, 0xff, 0x10, 0x02, 0x94, 0x94, 0xff, 0xff, 0xff,
         0x10, 0x02, 0x94, 0x94, 0x94, 0x94, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfd, 0xff, 0xff, 0xff,
         0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x6b, 0x6b, 0x6b, 0x00, 0x6b, 0x6b, 0x64, 0x94,
         0x94, 0x94, 0x94, 0x2f, 0x94, 0x94, 0xff, 0x00, 0x00, 0x5e, 0x10, 0x00, 0x00, 0x10, 0x00, 0xff,
         0x00, 0x00, 0xff, 0xff, 0x10, 0x02, 0x94, 0x94, 0x94, 0x94, 0x94, 0x00, 0x00, 0x00, 0x07, 0xff});
    const auto exact = std::make_unique<char[]>(bytes.size());
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    const std::string_view input(exact.get(), bytes.size());
    try {
        ExpandValue(input);
    } catch (const CompressionError&) {
    }
    for (size_t start = 0; start + 2 < input.size(); ++start) {
        try {
            Expand(input.substr(start));
        } catch (const CompressionError&) {
        }
    }
}

// The *Into forms write only into the room they ask for, and give the same bytes as the forms
// that append to a string.
TEST(CompressBlockTest, IntoFormsStayWithinTheirRoom) {
    const std::string text = TextCorpus(kPieceSize * 3, 77);
    const std::string pieces[] = {text.substr(0, kPieceSize), text.substr(kPieceSize, 1000),
                                  RandomBytes(kPieceSize, 3, 256), std::string(kPieceSize, 'r'), "ab"};
    constexpr size_t kGuard = 64;
    for (const std::string& piece : pieces) {
        std::string room(kCompressRoom + kGuard, '\x5A');
        const size_t length = CompressBlockInto(piece, room.data());
        EXPECT_EQ(room.substr(kCompressRoom), std::string(kGuard, '\x5A')) << piece.size();
        const std::string block = room.substr(0, length);
        EXPECT_EQ(block, Compress(piece)) << piece.size();

        std::string back(kExpandRoom + kGuard, '\x5A');
        ASSERT_EQ(ExpandBlockInto(block, back.data()), piece.size());
        EXPECT_EQ(back.substr(0, piece.size()), piece);
        EXPECT_EQ(back.substr(kExpandRoom), std::string(kGuard, '\x5A')) << piece.size();
    }
}

}  // namespace
}  // namespace hirelark::storage
