// The dictionary database of an agency database and TranslateText, which turns the $-words of a
// text into a language.
//
// A dictionary record is keyed by a $-word; its value is lines separated by CR LF: for each language
// a header line (char 7, language code, " : ") and then the translation line. The dictionary file is
// opened once (read-only use: nothing is ever written back) and kept open for as long as its agency
// database is open; looked-up records are kept in memory.
//
// Not thread-safe: one caller at a time, like the agency database that owns it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "params/Translator.h"

namespace hirelark::storage {
class TQDB;
}

namespace hirelark::model {

class Dictionary {
public:
    Dictionary();
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // Opens the dictionary file with the companion password. The file must exist (a missing file
    // throws MissingCompanionError naming it); storage errors pass through.
    void Open(const std::string& path, const std::string& password);
    // Closes without writing anything back.
    void Close();
    bool IsOpen() const;
    const std::string& Path() const { return path_; }

    // The record's lines for `word`, or nullptr when the dictionary has no record under it.
    const std::vector<std::string>* Lines(const std::string& word);
    // The translation line of a record for `language`: the line after the header line that equals
    // char 7 + language + " : " without regard to letter case. A record without a header line for the
    // language gives its first translation (line 1), and a record without any header line gives "".
    static std::string TranslationFor(const std::vector<std::string>& lines, std::string_view language);

    // The text with its $-words translated (the rules of TranslateText below).
    std::string Translate(std::string_view text, std::string_view language);

    // Adds or replaces a record for `word` with one translation per (language, translation) pair,
    // in the order given. For building dictionaries; the file is then written when closed.
    static std::string RecordValue(const std::vector<std::pair<std::string, std::string>>& translations);

private:
    std::unique_ptr<storage::TQDB> db_;
    std::string path_;
    std::unordered_map<std::string, std::unique_ptr<std::vector<std::string>>> cache_;
};

// TranslateText over a dictionary. A text without "$" comes back unchanged (and the dictionary is
// not consulted). Otherwise the text is walked word by word (blank-delimited):
//   - a word not beginning with "$" is kept;
//   - a word beginning with kWholeTextPrefix, when the dictionary has kWholeTextKey, replaces the
//     result so far by that record's translation;
//   - a $-word is cut before its first CR LF and, when the dictionary has it, replaced by its
//     translation (the record's second line when the result would otherwise stay empty); a $-word
//     without a record is dropped;
//   - words are joined by single blanks (a blank follows every kept word but the last).
// An empty result gives the text unchanged.
std::string TranslateText(std::string_view text, std::string_view language, Dictionary& dictionary);

// The Translator of parameter pages over a dictionary.
class DictionaryTranslator final : public Translator {
public:
    explicit DictionaryTranslator(Dictionary& dictionary) : dictionary_(dictionary) {}
    std::string translate(std::string_view text, std::string_view language) override {
        return TranslateText(text, language, dictionary_);
    }

private:
    Dictionary& dictionary_;
};

}  // namespace hirelark::model
