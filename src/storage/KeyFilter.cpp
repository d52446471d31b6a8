/*
 * Decides whether a key passes a list filter, in one of two syntaxes chosen by MatchesFilter. In
 * the simple syntax the filter is literal text, upper-cased along with the key through
 * util::AnsiUpper when case does not matter. Unless a leading '<' or trailing '>' frees that side,
 * it must both begin and end the key. The grep syntax is compiled by GrepParser into one byte
 * class per key character plus optional start and end anchors, then tried at each start position
 * of the key. For case-insensitive grep matching, both the pattern and the key are folded through
 * LowerTable, the inverse of AnsiUpper; a pattern that fails to parse matches every key.
 */
#include "storage/KeyFilter.h"

#include <array>
#include <bitset>
#include <string>
#include <vector>

#include "util/TextHelpers.h"

namespace hirelark::storage {

namespace {

inline unsigned char Byte(char c) {
    return static_cast<unsigned char>(c);
}

// Windows-1250 lower case: the inverse of the upper-case table, so that the two never disagree
// about which bytes form a letter pair.
const std::array<unsigned char, 256>& LowerTable() {
    // Starts as the identity, then each byte whose AnsiUpper differs becomes the lower case of
    // that capital. The check on t[upper] keeps the lowest such byte when several map to one
    // capital, and bytes that are no capital's image stay unchanged.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int i = 0; i < 256; ++i) {
            t[i] = static_cast<unsigned char>(i);
        }
        for (int i = 0; i < 256; ++i) {
            const unsigned char upper = Byte(util::AnsiUpper(static_cast<char>(i)));
            if (upper != i && t[upper] == upper) {
                t[upper] = static_cast<unsigned char>(i);
            }
        }
        return t;
    }();
    return table;
}

// Byte-wise upper case for the simple filter; the grep filter folds to lower case instead.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = util::AnsiUpper(c);
    }
    return out;
}

// ---- Grep patterns ------------------------------------------------------------------------------

using CharClass = std::bitset<256>;

enum class StartAnchor { kNone, kKeyStart, kWordStart };
enum class EndAnchor { kNone, kKeyEnd, kWordEnd };

struct GrepPattern {
    bool valid = true;
    StartAnchor start = StartAnchor::kNone;
    EndAnchor end = EndAnchor::kNone;
    // Matched in order against consecutive key bytes, a byte fitting when its bit is set, so m
    // tokens always cover exactly m bytes of the key.
    std::vector<CharClass> tokens;  // one class per key character
};

class GrepParser {
public:
    // A null fold_ means case-sensitive; otherwise each literal byte and set member is stored in
    // lower case, to meet the key that GrepFilterMatch lowers the same way.
    GrepParser(std::string_view pattern, bool caseSensitive)
        : p_(pattern), fold_(caseSensitive ? nullptr : &LowerTable()) {}

    GrepPattern parse() {
        GrepPattern result;
        size_t i = 0;
        const size_t n = p_.size();
        // Only the first character can be a start anchor; a '^' or '%' anywhere else makes the
        // pattern invalid.
        if (n > 0 && (p_[0] == '^' || p_[0] == '%')) {
            result.start = p_[0] == '^' ? StartAnchor::kKeyStart : StartAnchor::kWordStart;
            i = 1;
        }
        while (i < n) {
            const char c = p_[i];
            // The escape is two backslashes followed by the character they make literal; a
            // backslash not followed by a second one and a further character is itself a literal
            // backslash.
            if (c == '\\') {
                if (i + 2 < n && p_[i + 1] == '\\') {
                    result.tokens.push_back(Single(p_[i + 2]));
                    i += 3;
                } else {
                    result.tokens.push_back(Single(c));
                    i += 1;
                }
            } else if (c == '^' || c == '%') {
                return Invalid();
            } else if (c == '$' || c == '&') {
                // An end anchor is valid only as the pattern's last character.
                if (i + 1 != n) {
                    return Invalid();
                }
                result.end = c == '$' ? EndAnchor::kKeyEnd : EndAnchor::kWordEnd;
                i += 1;
            } else if (c == '.') {
                // A dot stands for any byte except CR and LF.
                CharClass any;
                any.set();
                any.reset('\r');
                any.reset('\n');
                result.tokens.push_back(any);
                i += 1;
            } else if (c == ':') {
                if (i + 1 == n) {
                    return Invalid();
                }
                CharClass cls;
                switch (p_[i + 1]) {
                    // These classes hold only ASCII letters, in both cases, so accented letters
                    // belong to neither :A nor :N.
                    case 'A':
                        AddLetters(cls);
                        break;
                    case 'D':
                        AddDigits(cls);
                        break;
                    case 'N':
                        AddLetters(cls);
                        AddDigits(cls);
                        break;
                    case ' ':
                        // A colon with a space stands for every byte from 0 to 64 except the space
                        // itself.
                        for (int k = 0; k <= 64; ++k) {
                            cls.set(k);
                        }
                        cls.reset(' ');
                        break;
                    default:
                        return Invalid();
                }
                result.tokens.push_back(cls);
                i += 2;
            } else if (c == '[') {
                CharClass set;
                if (!ParseSet(i, set)) {
                    return Invalid();
                }
                result.tokens.push_back(set);
            } else {
                result.tokens.push_back(Single(c));
                i += 1;
            }
        }
        return result;
    }

private:
    static GrepPattern Invalid() {
        GrepPattern p;
        p.valid = false;
        return p;
    }

    static void AddLetters(CharClass& cls) {
        for (int k = 'A'; k <= 'Z'; ++k) {
            cls.set(k);
            cls.set(k - 'A' + 'a');
        }
    }

    static void AddDigits(CharClass& cls) {
        for (int k = '0'; k <= '9'; ++k) {
            cls.set(k);
        }
    }

    unsigned char Fold(unsigned char c) const { return fold_ ? (*fold_)[c] : c; }

    CharClass Single(char c) const {
        CharClass cls;
        cls.set(Fold(Byte(c)));
        return cls;
    }

    // One set member at j, "\\c" escapes included; advances j.
    unsigned char Member(size_t& j) const {
        if (p_[j] == '\\' && j + 2 < p_.size() && p_[j + 1] == '\\') {
            const char c = p_[j + 2];
            j += 3;
            return Byte(c);
        }
        return Byte(p_[j++]);
    }

    // Parses "[...]" starting at i (the "["); on success i is past the "]".
    bool ParseSet(size_t& i, CharClass& set) const {
        const size_t n = p_.size();
        size_t j = i + 1;
        bool negate = false;
        if (j < n && p_[j] == '^') {
            negate = true;
            ++j;
        }
        bool any = false;
        while (j < n && p_[j] != ']') {
            const unsigned char low = Member(j);
            // A '-' makes a range unless the next character is the closing ']', where it is a
            // plain member: [a-c-] holds a, b, c and '-'.
            if (j + 1 < n && p_[j] == '-' && p_[j + 1] != ']') {
                ++j;
                const unsigned char high = Member(j);
                // Each byte of the range is folded, so in case-insensitive mode [A-C] sets a, b
                // and c.
                for (unsigned k = low; k <= high; ++k) {
                    set.set(Fold(static_cast<unsigned char>(k)));
                }
            } else {
                set.set(Fold(low));
            }
            any = true;
        }
        // An unterminated set, or an empty one such as [] or [^], makes the whole pattern invalid.
        if (j >= n || !any) {
            return false;
        }
        // The flip comes after folding and covers all 256 bytes.
        if (negate) {
            set.flip();
        }
        i = j + 1;
        return true;
    }

    std::string_view p_;
    const std::array<unsigned char, 256>* fold_;
};

}  // namespace

bool SimpleFilterMatch(std::string_view key, std::string_view filter, bool caseSensitive) {
    std::string k(key);
    std::string f(filter);
    if (!caseSensitive) {
        k = Upper(k);
        f = Upper(f);
    }
    // Without markers the filter must be both a prefix and a suffix. For example, AB matches AB
    // and ABXAB (first 0, last 3, 3 + 2 = 5) but not ABX. A leading '<' lifts the prefix rule and
    // a trailing '>' lifts the suffix rule, so <AB> asks only that the key contain AB.
    const bool lead = f.find('<') != std::string::npos;
    if (!f.empty() && f.front() == '<') {
        f.erase(0, 1);
    }
    const size_t firstGt = f.find('>');
    const bool trail = firstGt != std::string::npos;
    if (trail && firstGt + 1 == f.size()) {
        f.pop_back();
    }
    // An empty filter, or one made only of the markers, matches every key.
    if (f.empty()) {
        return true;
    }
    const size_t first = k.find(f);
    if (first == std::string::npos) {
        return false;
    }
    const size_t last = k.rfind(f);
    if (!lead && first != 0) {
        return false;
    }
    if (!trail && last + f.size() != k.size()) {
        return false;
    }
    return true;
}

bool GrepFilterMatch(std::string_view key, std::string_view pattern, bool caseSensitive) {
    const GrepPattern compiled = GrepParser(pattern, caseSensitive).parse();
    if (!compiled.valid) {
        return true;
    }
    std::string k(key);
    if (!caseSensitive) {
        const auto& lower = LowerTable();
        for (char& c : k) {
            c = static_cast<char>(lower[Byte(c)]);
        }
    }
    const size_t m = compiled.tokens.size();
    const size_t n = k.size();
    // The bound start + m <= n leaves room for every token; a pattern with no tokens is still
    // tried at position 0, even on an empty key.
    for (size_t start = 0; start + m <= n; ++start) {
        if (start > 0) {
            if (compiled.start == StartAnchor::kKeyStart) {
                break;
            }
            // A word start needs the preceding byte to be at most 64, which includes the space,
            // digits and most punctuation; a letter or any byte above 64 there skips this
            // placement.
            if (compiled.start == StartAnchor::kWordStart && Byte(k[start - 1]) > 64) {
                continue;
            }
        }
        size_t t = 0;
        while (t < m && compiled.tokens[t].test(Byte(k[start + t]))) {
            ++t;
        }
        if (t < m) {
            continue;
        }
        const size_t end = start + m;
        switch (compiled.end) {
            case EndAnchor::kKeyEnd:
                return end == n;
            case EndAnchor::kWordEnd:
                // A word end needs the key to end here or the next byte to be below 64; otherwise
                // later placements are still tried.
                if (end == n || Byte(k[end]) < 64) {
                    return true;
                }
                continue;
            case EndAnchor::kNone:
                return true;
        }
    }
    return false;
}

// The filter text is not examined before dispatch, so useGrep alone selects the syntax.
bool MatchesFilter(std::string_view key, std::string_view filter, bool useGrep, bool caseSensitive) {
    return useGrep ? GrepFilterMatch(key, filter, caseSensitive)
                   : SimpleFilterMatch(key, filter, caseSensitive);
}

}  // namespace hirelark::storage
