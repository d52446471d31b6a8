// Errors of reading a parameter control stream.
//
// Records carry no length, so a reader that meets an unknown tag or a stream that ends inside a
// record cannot go on: it throws ParameterStreamError naming the tag, the field and the byte offset
// (counted from the start of the buffer being read) where the damage was found. Controls read before
// the damaged record stay on the page.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hirelark::model {

class ParameterStreamError : public std::runtime_error {
public:
    ParameterStreamError(const std::string& message, std::string tag, std::string field, size_t offset);
    // The record tag being read (as far as it could be read), shown printable.
    const std::string& tag() const { return tag_; }
    // The field that could not be read; empty for an unknown tag or a refused name.
    const std::string& field() const { return field_; }
    size_t offset() const { return offset_; }

private:
    std::string tag_;
    std::string field_;
    size_t offset_;
};

// The framework refuses a control name that the owner form already uses; the reading stops there.
// what() is exactly "A component named <name> already exists".
class DuplicateComponentError : public ParameterStreamError {
public:
    DuplicateComponentError(const std::string& name, std::string tag, size_t offset);
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// A text of outside bytes made fit for a message: control bytes shown as \xNN, long texts cut.
std::string PrintableText(std::string_view text, size_t maxLength = 40);

}  // namespace hirelark::model
