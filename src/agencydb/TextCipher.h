// The text cipher of identity names and of the stored mail-server login: Blowfish in a feedback
// chaining mode, with the cipher text written in the XX text coding.
//
// Chaining (per 8-byte block P, feedback F, block cipher E):
//   full block:     C = E(P xor F);  F = F xor C
//   trailing part:  C = P xor E(F)   (only as many bytes as the part has)
// The feedback starts as E(0^8), the encipherment of an all-zero block. The Blowfish key is the key
// text's bytes as they are (1 to 56 bytes). The block function is libcrypto's.
//
// XX text coding: the bytes in groups of three, each group as four characters of the alphabet
// "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz" (six bits each, most significant
// first); a final group of one or two bytes gives two or three characters; no padding, no line
// breaks. Layout and a worked example: docs/formats/agency-database.md.
//
// Stateless; safe from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace hirelark::model {

// A cipher text that is not valid XX text, or an unusable key text.
class TextCipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string XXEncode(std::string_view bytes);
// Throws TextCipherError naming the offset of the first character outside the alphabet, or a length
// that no byte string encodes to (4k + 1).
std::string XXDecode(std::string_view text);

// Enciphers `plain` and returns its XX text. Throws TextCipherError for a key text that is empty or
// longer than 56 bytes.
std::string EncipherText(std::string_view plain, std::string_view keyText);
// The reverse of EncipherText. A wrong key gives wrong bytes, not an error: callers that need to
// know check what they get (see DecipherIdentityName).
std::string DecipherText(std::string_view xxText, std::string_view keyText);

}  // namespace hirelark::model
