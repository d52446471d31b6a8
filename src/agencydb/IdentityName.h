// The identity name of an agency database: the file name (name and extension) of the database an
// edition belongs to, enciphered (TextCipher) and kept in three attributes, joined in the order
// second, third, first.
//
// Deciphering checks that the result is a plausible file name, because a wrong key or a damaged text
// deciphers to bytes, not to an error: it must be 3 to 255 bytes, hold no control character, no
// DEL, none of / \ : * ? " < > | and no byte that Windows-1250 leaves undefined, and end in a dot
// followed by 1 to 8 letters or digits with at least one byte before the dot. Anything else is an
// IdentityError.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace hirelark::model {

bool IsPlausibleFileName(std::string_view name);

// The three attribute values (first, second, third) for `name`. Throws IdentityError for a name that
// is not a plausible file name.
std::array<std::string, 3> EncipherIdentityName(std::string_view name, std::string_view keyText);

// The name from the three attribute values (first, second, third). Throws IdentityError naming
// `file` when the text is not XX text or does not decipher to a plausible file name.
std::string DecipherIdentityName(const std::string& first, const std::string& second,
                                 const std::string& third, std::string_view keyText,
                                 const std::string& file = {});

}  // namespace hirelark::model
