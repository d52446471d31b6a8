/*
 * Looks up translations of $-words in a read-only dictionary database. Each record is keyed by a
 * word and holds CrLf-separated lines, where a header line made of the field separator, a language
 * code and " : " is followed by its translation. Lines fetches and splits a record once and caches
 * it, TranslationFor picks the line for one language, and TranslateText rebuilds a text word by
 * word from these. RecordValue writes the layout that Lines and TranslationFor read. Lookups find
 * nothing until Open has succeeded, and Close drops both the cache and the database.
 */
#include "agencydb/Dictionary.h"

#include <filesystem>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyErrors.h"
#include "params/SameText.h"
#include "storage/QDB.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace {

// Splits on each CrLf pair: a\r\nb gives a and b, an empty value gives one empty line, and a
// trailing CrLf gives a trailing empty line.
std::vector<std::string> SplitCrLf(const std::string& value) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t pos = value.find("\r\n", start);
        if (pos == std::string::npos) {
            lines.push_back(value.substr(start));
            break;
        }
        lines.push_back(value.substr(start, pos - start));
        start = pos + 2;
    }
    return lines;
}

// A header line is at least the separator, one character and " : ".
bool IsHeaderLine(std::string_view line) {
    return line.size() >= 4 && line.front() == util::kFieldSeparator && line.substr(line.size() - 3) == " : ";
}

}  // namespace

Dictionary::Dictionary() = default;
Dictionary::~Dictionary() {
    Close();
}

void Dictionary::Open(const std::string& path, const std::string& password) {
    // Closing first drops the previous database and every cached lookup, so pointers from Lines
    // must not be kept across Open.
    Close();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw MissingCompanionError("the dictionary file does not exist", path);
    }
    auto db = std::make_unique<storage::TQDB>();
    db->Compression = false;
    db->SetCacheSize(65536);
    db->SaveOnClose = false;
    db->SetReadOnly(true);  // never written: closing must not rebuild the file
    db->Password = password;
    // The password is also supplied whenever the storage engine asks for one.
    db->OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
    db->SetFileName(path);
    db_ = std::move(db);
    path_ = path;
}

void Dictionary::Close() {
    cache_.clear();
    if (db_) {
        // db_ is emptied first so that IsOpen returns false from here on. The storage object is
        // destroyed at the end of this block, after its file name has been cleared.
        auto db = std::move(db_);
        db->SetFileName("");
    }
    path_.clear();
}

bool Dictionary::IsOpen() const {
    return db_ != nullptr;
}

const std::vector<std::string>* Dictionary::Lines(const std::string& word) {
    // Misses are cached too, as a null entry, so an unknown word is looked up in the database only
    // once until Close. The returned pointer stays valid until then because each entry owns its
    // vector.
    auto it = cache_.find(word);
    if (it != cache_.end()) {
        return it->second.get();
    }
    std::unique_ptr<std::vector<std::string>> lines;
    if (db_ && db_->FindRecord(word)) {
        util::MemoryStream value;
        db_->ReadRecord(value);
        lines = std::make_unique<std::vector<std::string>>(SplitCrLf(value.bytes()));
    }
    const std::vector<std::string>* result = lines.get();
    cache_.emplace(word, std::move(lines));
    return result;
}

std::string Dictionary::TranslationFor(const std::vector<std::string>& lines, std::string_view language) {
    std::string header;
    header += util::kFieldSeparator;
    header += language;
    header += " : ";
    bool anyHeader = false;
    // For example, with the lines separator-en-header, Size, separator-de-header, Grosse and
    // language de, the third line matches and Grosse is returned. A matching header on the last
    // line gives an empty text.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (SameText(lines[i], header)) {
            return i + 1 < lines.size() ? lines[i + 1] : std::string();
        }
        anyHeader = anyHeader || IsHeaderLine(lines[i]);
    }
    // When no header matches but the lines are in header form, the first language's translation is
    // the fallback, so for language fr in the example above the result is Size. Lines without any
    // header give an empty text.
    if (anyHeader && lines.size() > 1 && IsHeaderLine(lines[0])) {
        return lines[1];
    }
    return {};
}

std::string Dictionary::Translate(std::string_view text, std::string_view language) {
    return TranslateText(text, language, *this);
}

std::string Dictionary::RecordValue(const std::vector<std::pair<std::string, std::string>>& translations) {
    std::string value;
    for (const auto& [language, translation] : translations) {
        if (!value.empty()) {
            value += "\r\n";
        }
        value += util::kFieldSeparator;
        value += language;
        value += " : \r\n";
        value += translation;
    }
    return value;
}

std::string TranslateText(std::string_view text, std::string_view language, Dictionary& dictionary) {
    // A text without $ is returned unchanged, and a result that ends up empty falls back to the
    // original text.
    if (text.find('$') == std::string_view::npos) {
        return std::string(text);
    }
    static const util::CharSet kBlank(" ");
    const int n = util::CountWords(text, kBlank);
    std::string result;
    for (int k = 1; k <= n; ++k) {
        std::string word = util::NthWord(k, text, kBlank);
        if (word.empty() || word.front() != '$') {
            result += word;
            // Words are appended with a blank after each one but the last.
            if (k < n) {
                result += ' ';
            }
            continue;
        }
        // A word starting with kWholeTextPrefix replaces everything built so far with the
        // translation stored under kWholeTextKey, and the word itself is still looked up below.
        if (word.compare(0, kWholeTextPrefix.size(), kWholeTextPrefix) == 0) {
            if (const auto* whole = dictionary.Lines(std::string(kWholeTextKey))) {
                result = Dictionary::TranslationFor(*whole, language);
            }
        }
        // Only the part before a CrLf is used as the key.
        size_t lineBreak = word.find("\r\n");
        if (lineBreak != std::string::npos) {
            word.resize(lineBreak);
        }
        if (const auto* lines = dictionary.Lines(word)) {
            result += Dictionary::TranslationFor(*lines, language);
            if (k < n) {
                result += ' ';
            }
            // The result can be empty here only when the translation was empty and no blank was
            // added. In that case the second line of the record is used.
            if (result.empty()) {
                result = lines->size() > 1 ? (*lines)[1] : std::string();
            }
        }
    }
    return result.empty() ? std::string(text) : result;
}

}  // namespace hirelark::model
