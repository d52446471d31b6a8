/*
 * Implements the text cipher in two layers. EncipherText and DecipherText chain libcrypto's
 * Blowfish blocks, then XXEncode and XXDecode map bytes to and from text. The XX coding reuses
 * OpenSSL's base64 and swaps characters position by position, so it differs only in letters and
 * padding. Each call builds its own key schedule; the only shared state is the read-only tables.
 */
#include "agencydb/TextCipher.h"

// The low-level Blowfish block functions are marked deprecated in OpenSSL 3 in favour of EVP, whose
// Blowfish lives in the legacy provider and is not loaded everywhere. The block function is all we
// need; the chaining mode is ours.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <vector>

namespace hirelark::model {

namespace {

constexpr std::string_view kXXAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kBlock = 8;

// Character translation tables between the two 64-letter alphabets; -1 marks a non-member.
struct Tables {
    // Indexed by a character's byte value, each entry holds the character at the same position in
    // the other alphabet, so the six-bit value is kept.
    std::array<int, 256> base64ToXX{};
    std::array<int, 256> xxToBase64{};
    Tables() {
        base64ToXX.fill(-1);
        xxToBase64.fill(-1);
        for (size_t i = 0; i < 64; ++i) {
            base64ToXX[static_cast<unsigned char>(kBase64Alphabet[i])] =
                static_cast<unsigned char>(kXXAlphabet[i]);
            xxToBase64[static_cast<unsigned char>(kXXAlphabet[i])] =
                static_cast<unsigned char>(kBase64Alphabet[i]);
        }
    }
};

// A function-local static is initialized once, even when first calls race, and is only read
// afterwards.
const Tables& CodingTables() {
    static const Tables tables;
    return tables;
}

class BlockCipher {
public:
    explicit BlockCipher(std::string_view keyText) {
        // Empty or overlong key texts are refused rather than cut to size.
        if (keyText.empty() || keyText.size() > 56) {
            throw TextCipherError("cipher key text must be 1 to 56 bytes long, not " +
                                  std::to_string(keyText.size()));
        }
        BF_set_key(&key_, static_cast<int>(keyText.size()),
                   reinterpret_cast<const unsigned char*>(keyText.data()));
    }
    void Encipher(unsigned char* block) const { BF_ecb_encrypt(block, block, &key_, BF_ENCRYPT); }
    void Decipher(unsigned char* block) const { BF_ecb_encrypt(block, block, &key_, BF_DECRYPT); }

private:
    BF_KEY key_{};
};

std::array<unsigned char, kBlock> InitialFeedback(const BlockCipher& cipher) {
    std::array<unsigned char, kBlock> feedback{};
    cipher.Encipher(feedback.data());
    return feedback;
}

}  // namespace

std::string XXEncode(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    // Room for padded base64 of every 3-byte group plus the terminating zero EVP_EncodeBlock
    // writes.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    std::string text;
    text.reserve(static_cast<size_t>(n));
    const Tables& tables = CodingTables();
    for (int i = 0; i < n; ++i) {
        // Padding only occurs at the end. For example, 4 bytes give 8 base64 characters ending in
        // "==", so 6 XX characters.
        if (out[static_cast<size_t>(i)] == '=') {
            break;
        }
        text += static_cast<char>(tables.base64ToXX[out[static_cast<size_t>(i)]]);
    }
    return text;
}

std::string XXDecode(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (text.size() % 4 == 1) {
        throw TextCipherError("XX text of " + std::to_string(text.size()) +
                              " characters is cut short (no byte string has that length)");
    }
    const Tables& tables = CodingTables();
    std::string base64;
    base64.reserve(text.size() + 3);
    for (size_t i = 0; i < text.size(); ++i) {
        int mapped = tables.xxToBase64[static_cast<unsigned char>(text[i])];
        if (mapped < 0) {
            throw TextCipherError("XX text has a character outside its alphabet at offset " +
                                  std::to_string(i));
        }
        base64 += static_cast<char>(mapped);
    }
    // Restores base64 padding: 6 XX characters get 2 '=' to make 8.
    size_t padding = (4 - base64.size() % 4) % 4;
    base64.append(padding, '=');
    std::vector<unsigned char> out(base64.size() / 4 * 3 + 1);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                            static_cast<int>(base64.size()));
    // EVP_DecodeBlock counts padding positions as zero bytes, so they are subtracted: the 8
    // characters decode to 6 bytes, 4 of them real.
    if (n < 0 || static_cast<size_t>(n) < padding) {
        throw TextCipherError("XX text cannot be decoded");
    }
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n) - padding);
}

std::string EncipherText(std::string_view plain, std::string_view keyText) {
    BlockCipher cipher(keyText);
    std::array<unsigned char, kBlock> feedback = InitialFeedback(cipher);
    std::string out(plain);
    auto* data = reinterpret_cast<unsigned char*>(out.data());
    size_t pos = 0;
    // Full blocks only; the trailing part is handled below without padding, so the cipher text is
    // exactly as long as the plain text.
    for (; pos + kBlock <= out.size(); pos += kBlock) {
        for (size_t i = 0; i < kBlock; ++i) {
            data[pos + i] ^= feedback[i];
        }
        cipher.Encipher(data + pos);
        for (size_t i = 0; i < kBlock; ++i) {
            feedback[i] ^= data[pos + i];
        }
    }
    if (pos < out.size()) {
        std::array<unsigned char, kBlock> pad = feedback;
        cipher.Encipher(pad.data());
        for (size_t i = 0; pos + i < out.size(); ++i) {
            data[pos + i] ^= pad[i];
        }
    }
    return XXEncode(out);
}

std::string DecipherText(std::string_view xxText, std::string_view keyText) {
    // The key is checked before the text is decoded, so a bad key is reported even for bad XX
    // text.
    BlockCipher cipher(keyText);
    std::string out = XXDecode(xxText);
    std::array<unsigned char, kBlock> feedback = InitialFeedback(cipher);
    auto* data = reinterpret_cast<unsigned char*>(out.data());
    size_t pos = 0;
    for (; pos + kBlock <= out.size(); pos += kBlock) {
        std::array<unsigned char, kBlock> cipherBlock;
        // Saved before the in-place decipherment overwrites it, since the feedback update needs
        // the cipher block.
        std::memcpy(cipherBlock.data(), data + pos, kBlock);
        cipher.Decipher(data + pos);
        for (size_t i = 0; i < kBlock; ++i) {
            data[pos + i] ^= feedback[i];
            feedback[i] ^= cipherBlock[i];
        }
    }
    if (pos < out.size()) {
        std::array<unsigned char, kBlock> pad = feedback;
        // Encipher, not Decipher: the trailing part was xored with E(F), and xoring the same key
        // stream again restores it.
        cipher.Encipher(pad.data());
        for (size_t i = 0; pos + i < out.size(); ++i) {
            data[pos + i] ^= pad[i];
        }
    }
    return out;
}

}  // namespace hirelark::model
