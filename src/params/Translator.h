// What the parameter controls need of the dictionary: a text with its `$`-words put into a language.
//
// The real dictionary (TranslateText over the agency database's dictionary file) implements this in
// the agency-database layer; tests use a small in-memory dictionary. A translator returns a text
// without "$" unchanged; a `$`-word it does not know stays as given. Calls happen on the caller's
// thread, one at a time.
#pragma once

#include <string>
#include <string_view>

namespace hirelark::model {

class Translator {
public:
    virtual ~Translator() = default;
    virtual std::string translate(std::string_view text, std::string_view language) = 0;
};

// Returns every text unchanged: for pages read without a dictionary.
class IdentityTranslator final : public Translator {
public:
    std::string translate(std::string_view text, std::string_view) override { return std::string(text); }
};

}  // namespace hirelark::model
