/*
 * Converts the dictionary file between stored words and the source's JSON. A word's value is built
 * from a verbatim "value" or from its translations through Dictionary::RecordValue. Dumping writes
 * translations only when the stored value splits into pairs of header line and translation line
 * and RecordValue rebuilds exactly the same text; otherwise the value is kept verbatim. The file's
 * attributes are copied apart from the records.
 */
#include "agencysource/AgencySourceDictionary.h"

#include "agencydb/Dictionary.h"
#include "agencysource/AgencySourceCommon.h"
#include "storage/QDB.h"
#include "util/TextHelpers.h"

namespace hirelark::model::source_records {

namespace sj = source_json;

std::string BuildDictionaryValue(const QJsonObject& object, const std::string& where) {
    // "value" takes precedence and is stored as given; it may not be combined with "translations".
    if (object.contains("value")) {
        sj::RequireKnownKeys(object, {"word", "value"}, where);
        return sj::TextOr(object, "value", "", where);
    }
    sj::RequireKnownKeys(object, {"word", "translations"}, where);
    std::vector<std::pair<std::string, std::string>> translations;
    const QJsonValue value = object.value("translations");
    const std::string at = sj::Member(where, "translations");
    // In the object form, entries are read in QJsonObject's sorted key order and a language can
    // appear only once. The array form keeps the given order and allows repeated languages.
    if (value.isObject()) {
        const QJsonObject map = value.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            translations.emplace_back(
                it.key().toStdString(),
                sj::ReadText(it.value(), sj::Member(at, it.key().toStdString().c_str())));
        }
    } else if (value.isArray()) {
        const QJsonArray pairs = value.toArray();
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            const std::vector<std::string> pair = sj::TextList(pairs.at(i), sj::Element(at, i));
            if (pair.size() != 2) {
                throw AgencySourceError(sj::Element(at, i), "expected [language, translation]");
            }
            translations.emplace_back(pair[0], pair[1]);
        }
    } else {
        throw AgencySourceError(at, "expected {\"en\": \"...\", ...} or [[\"en\", \"...\"], ...]");
    }
    return Dictionary::RecordValue(translations);
}

QJsonObject DumpDictionaryRecord(const std::string& word, const std::string& value) {
    QJsonObject object{{"word", sj::Text(word)}};
    std::vector<std::string> lines = SplitLines(value);
    QJsonArray pairs;
    std::vector<std::pair<std::string, std::string>> translations;
    // The value splits into alternating header and translation lines, so an odd number of lines,
    // or an empty value, cannot be a translation list.
    bool shaped = !value.empty() && lines.size() % 2 == 0;
    for (size_t i = 0; shaped && i + 1 < lines.size(); i += 2) {
        const std::string& head = lines[i];
        // A header line is the field separator, the language, then " : "; for a separator followed
        // by "en : ", the language is the text from index 1 up to size minus 4, which is "en".
        if (head.size() < 4 || head[0] != util::kFieldSeparator || !head.ends_with(" : ")) {
            shaped = false;
            break;
        }
        translations.emplace_back(head.substr(1, head.size() - 4), lines[i + 1]);
        pairs.append(QJsonArray{sj::Text(translations.back().first), sj::Text(translations.back().second)});
    }
    // The array form is chosen over the object form so the language order survives the round trip;
    // the comparison rejects any value whose rebuilt text would differ.
    if (shaped && Dictionary::RecordValue(translations) == value) {
        object.insert("translations", pairs);
    } else {
        object.insert("value", sj::Text(value));
    }
    return object;
}

void BuildDictionaryFile(const QJsonObject& source, const std::string& path, const std::string& password) {
    storage::TQDB dictionary;
    OpenForWriting(dictionary, path, password);
    const QJsonArray words = sj::ArrayOr(source, "dictionary", "");
    for (qsizetype i = 0; i < words.size(); ++i) {
        const std::string at = sj::Element("dictionary", i);
        const QJsonObject word = sj::ObjectAt(words.at(i), at);
        WriteRecord(dictionary, sj::TextOr(word, "word", "", at), BuildDictionaryValue(word, at), at);
    }
    for (const auto& [key, bytes] :
         AttributeListFromJson(sj::ArrayOr(source, "dictionaryAttributes", ""), "dictionaryAttributes")) {
        WriteAttribute(dictionary, key, bytes);
    }
    dictionary.SetFileName("");
}

void DumpDictionaryFile(const std::string& path, const std::string& password, QJsonObject& source) {
    storage::TQDB dictionary;
    OpenForReading(dictionary, path, password);
    QJsonArray words;
    for (const auto& [word, value] : ReadRecords(dictionary)) {
        words.append(DumpDictionaryRecord(word, value));
    }
    source.insert("dictionary", words);
    const AttributeMap extra = ReadAttributes(dictionary);
    if (!extra.empty()) {
        source.insert("dictionaryAttributes", AttributeListJson(extra));
    }
}

}  // namespace hirelark::model::source_records
