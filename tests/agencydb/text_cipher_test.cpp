/*
 * Tests the XX text encoding and the cipher and identity-name helpers built on it. XXEncode turns
 * each group of up to 3 bytes into up to 4 characters of a 64-character alphabet, and XXDecode
 * reverses it and refuses foreign characters or impossible lengths. EncipherText and DecipherText
 * carry enciphered bytes in that text form and need a key text. Identity names are enciphered into
 * three parts; a wrong key, swapped parts or damage raise an IdentityError that carries the
 * database file name.
 */
#include "agencydb/TextCipher.h"

#include <gtest/gtest.h>

#include "agencydb/AgencyErrors.h"
#include "agencydb/IdentityName.h"

namespace hirelark::model {
namespace {

TEST(XXCoding, AlphabetAndGroupLengths) {
    EXPECT_EQ(XXEncode(""), "");
    // Three zero bytes give four copies of '+' and three 0xFF bytes four copies of 'z', so these
    // are the alphabet's values 0 and 63.
    EXPECT_EQ(XXEncode(std::string(3, '\0')), "++++");
    EXPECT_EQ(XXEncode(std::string(3, '\xFF')), "zzzz");
    EXPECT_EQ(XXEncode("\x04"), "-+");   // 000001 00(0000): value 1 is '-'
    EXPECT_EQ(XXEncode("Cat"), "Eq3o");  // 010000 110110 000101 110100
    // Two bytes hold 16 bits, and three characters of 6 bits (18) are enough, so no filler
    // character is added.
    EXPECT_EQ(XXEncode("ab").size(), 3u);
}

TEST(XXCoding, RoundTripOfEveryLength) {
    std::string bytes;
    // Lengths 0 to 63 give every remainder modulo 3 many times, and n * 37 + 11 wraps in char,
    // which mixes in bytes above 0x7F.
    for (int n = 0; n < 64; ++n) {
        EXPECT_EQ(XXDecode(XXEncode(bytes)), bytes) << n;
        // The byte is appended after the check, so the first round tests the empty string.
        bytes += static_cast<char>(n * 37 + 11);
    }
}

TEST(XXCoding, DamagedTextIsAnError) {
    EXPECT_THROW(XXDecode("Eq3o="), TextCipherError);  // '=' is no XX character
    EXPECT_THROW(XXDecode("Eq3o/"), TextCipherError);
    // A single character after a full group carries only 6 bits, less than one byte, so no
    // encoding ends this way.
    EXPECT_THROW(XXDecode("Eq3oG"), TextCipherError);  // 4k + 1 characters
    EXPECT_THROW(XXDecode("E q3"), TextCipherError);
}

TEST(TextCipher, RoundTripAcrossBlockBoundaries) {
    // These lengths sit on both sides of 8 and 16, so the last block is both partial and exactly
    // full.
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
        std::string plain;
        for (size_t i = 0; i < n; ++i) {
            plain += static_cast<char>('a' + i % 26);
        }
        std::string cipher = EncipherText(plain, "HlIdnt01");
        EXPECT_EQ(DecipherText(cipher, "HlIdnt01"), plain) << n;
        if (n > 0) {
            // Decoding only the text form must not give back the plain text, so the cipher really
            // changed the bytes.
            EXPECT_NE(XXDecode(cipher), plain) << n;
        }
    }
}

TEST(TextCipher, ChainingMakesEqualBlocksDiffer) {
    std::string cipher = XXDecode(EncipherText(std::string(16, 'A'), "key"));
    // Sixteen 'A's are two equal 8-byte blocks; different cipher halves show that each block also
    // depends on the one before it.
    EXPECT_NE(cipher.substr(0, 8), cipher.substr(8, 8));
}

TEST(TextCipher, KeyTextMustFitBlowfish) {
    EXPECT_THROW(EncipherText("x", ""), TextCipherError);
    // Both the empty key and a 57-byte key are refused.
    EXPECT_THROW(EncipherText("x", std::string(57, 'k')), TextCipherError);
}

TEST(IdentityName, RoundTripThroughThreeParts) {
    auto parts = EncipherIdentityName("jobs-cz.mfd", "HlIdnt01");
    for (const auto& part : parts) {
        EXPECT_FALSE(part.empty());
    }
    EXPECT_EQ(DecipherIdentityName(parts[0], parts[1], parts[2], "HlIdnt01"), "jobs-cz.mfd");
}

TEST(IdentityName, WrongKeyOrDamageIsAClearError) {
    auto parts = EncipherIdentityName("Agencies of Moravia 2024.mfd", "HlIdnt01");
    // The fifth argument is the database file name that the error reports (checked below).
    EXPECT_THROW(DecipherIdentityName(parts[0], parts[1], parts[2], "OtherKey", "db.mfd"), IdentityError);
    EXPECT_THROW(DecipherIdentityName(parts[1], parts[0], parts[2], "HlIdnt01", "db.mfd"), IdentityError);
    // '!' is not an XX character, so the first part no longer decodes.
    EXPECT_THROW(DecipherIdentityName(parts[0] + "!", parts[1], parts[2], "HlIdnt01", "db.mfd"),
                 IdentityError);
    try {
        DecipherIdentityName(parts[0], parts[1], parts[2], "OtherKey", "db.mfd");
    } catch (const IdentityError& e) {
        EXPECT_EQ(e.file(), "db.mfd");
    }
}

TEST(IdentityName, PlausibleFileNames) {
    // The good names include an upper-case extension, a blank and a byte above 0x7F.
    for (const char* good : {"a.mfd", "jobs cz.MFD", "x.y",
                             "Pr\xe1"
                             "ce.mfd"}) {
        EXPECT_TRUE(IsPlausibleFileName(good)) << good;
    }
    // A name with no dot, an empty stem or an empty extension, a path separator, a control byte,
    // '-' or nine letters in the extension, or byte 0x81 is refused.
    for (const char* bad : {"", "ab", ".mfd", "jobs", "jobs.", "a/b.mfd", "a\\b.mfd", "a\x01.mfd", "a.mf-d",
                            "a.abcdefghi", "a\x81.mfd"}) {
        EXPECT_FALSE(IsPlausibleFileName(bad)) << bad;
    }
    // "../x" fails the same test, so enciphering refuses it with IdentityError.
    EXPECT_THROW(EncipherIdentityName("../x", "k"), IdentityError);
}

}  // namespace
}  // namespace hirelark::model
