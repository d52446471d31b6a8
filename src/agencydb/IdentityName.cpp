/*
 * Checks that a name is a plausible file name and converts it to and from the three enciphered
 * attribute values of an identity name. EncipherIdentityName refuses an implausible name before
 * enciphering. DecipherIdentityName joins the parts, deciphers them, and turns both cipher errors
 * and implausible results into an IdentityError that names the file.
 */
#include "agencydb/IdentityName.h"

#include "agencydb/AgencyErrors.h"
#include "agencydb/TextCipher.h"

namespace hirelark::model {

namespace {

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool IsPlausibleFileName(std::string_view name) {
    if (name.size() < 3 || name.size() > 255) {
        return false;
    }
    constexpr std::string_view kForbidden = "/\\:*?\"<>|";
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == 0x81 || c == 0x83 || c == 0x88 || c == 0x90 || c == 0x98 ||
            kForbidden.find(ch) != std::string_view::npos) {
            return false;
        }
    }
    size_t dot = name.rfind('.');
    // rfind takes the last dot, so "a.tar.gz" checks "gz". A dot at position 0 leaves nothing
    // before it.
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 8) {
        return false;
    }
    for (char ch : extension) {
        if (!IsAsciiAlnum(static_cast<unsigned char>(ch))) {
            return false;
        }
    }
    return true;
}

std::array<std::string, 3> EncipherIdentityName(std::string_view name, std::string_view keyText) {
    if (!IsPlausibleFileName(name)) {
        throw IdentityError("'" + std::string(name) + "' is not a file name that can serve as identity", {});
    }
    std::string text = EncipherText(name, keyText);
    // Joined as second, third, first: cut the text in three and hand the parts out in that order.
    size_t third = text.size() / 3;
    std::string second = text.substr(0, third);
    std::string thirdPart = text.substr(third, third);
    std::string first = text.substr(2 * third);
    return {first, second, thirdPart};
}

std::string DecipherIdentityName(const std::string& first, const std::string& second,
                                 const std::string& third, std::string_view keyText,
                                 const std::string& file) {
    std::string name;
    try {
        name = DecipherText(second + third + first, keyText);
    } catch (const TextCipherError& e) {
        throw IdentityError(std::string("identity name is damaged: ") + e.what(), file);
    }
    // A wrong key yields bytes rather than an error, so only this check catches it.
    if (!IsPlausibleFileName(name)) {
        throw IdentityError("identity name does not decipher to a file name (wrong key or damaged text)",
                            file);
    }
    return name;
}

}  // namespace hirelark::model
