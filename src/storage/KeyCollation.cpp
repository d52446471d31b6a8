#include "storage/KeyCollation.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace hirelark::storage {
namespace {

constexpr std::array<unsigned char, 256> MakeUpperTable() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = static_cast<unsigned char>(c - 32);
    // Windows-1250 letters outside the contiguous block: š ś ť ž ź ł ą ľ ż.
    t[0x9A] = 0x8A;
    t[0x9C] = 0x8C;
    t[0x9D] = 0x8D;
    t[0x9E] = 0x8E;
    t[0x9F] = 0x8F;
    t[0xB3] = 0xA3;
    t[0xB9] = 0xA5;
    t[0xBE] = 0xBC;
    t[0xBF] = 0xAF;
    // ŕ..ţ to Ŕ..Ţ, except the division sign (F7), which is no letter; ß (DF) and ˙ (FF) stay.
    for (int c = 0xE0; c <= 0xFE; ++c) {
        if (c != 0xF7)
            t[c] = static_cast<unsigned char>(c - 32);
    }
    return t;
}

constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

}  // namespace

unsigned char FoldCase(unsigned char c) {
    return kUpper[c];
}

int CompareKeys(std::string_view a, std::string_view b, bool caseSensitive) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    // Equal bytes compare equal folded or not: keys in an index share long beginnings ("Tree2",
    // "TreeItem#"), which are passed over eight bytes at a time.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            break;
    }
    for (; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (!caseSensitive) {
            x = kUpper[x];
            y = kUpper[y];
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace hirelark::storage
