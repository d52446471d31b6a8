/*
 * Builds the stream errors, which keep the tag, field and offset beside the message, and turns
 * outside bytes into a short printable text for those messages.
 */
#include "params/ParameterStreamError.h"

#include <cstdio>

namespace hirelark::model {

ParameterStreamError::ParameterStreamError(const std::string& message, std::string tag, std::string field,
                                           size_t offset)
    : std::runtime_error(message), tag_(std::move(tag)), field_(std::move(field)), offset_(offset) {}

// Passes an empty field, so field() is empty for a refused name.
DuplicateComponentError::DuplicateComponentError(const std::string& name, std::string tag, size_t offset)
    : ParameterStreamError("A component named " + name + " already exists", std::move(tag), {}, offset),
      name_(name) {}

std::string PrintableText(std::string_view text, size_t maxLength) {
    std::string out;
    const size_t n = std::min(text.size(), maxLength);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The backslash is escaped too, so a shown \x0A always stands for byte 10; bytes of 128
        // and up pass unchanged.
        if (c < 32 || c == 127 || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    // Cutting counts input bytes, not output characters: 50 bytes with a limit of 40 keep 40
    // bytes, then "...".
    if (text.size() > maxLength) {
        out += "...";
    }
    return out;
}

}  // namespace hirelark::model
