// Step of the agency-source compiler: the dictionary file, one record per word with its translations
// (or the stored value as it is when it has another shape), and the file's own attributes. Internal
// to the agencysource library.
#pragma once

#include <QJsonObject>
#include <string>

namespace hirelark::model::source_records {

// One word's stored value from its source object, and the source object of a stored one.
std::string BuildDictionaryValue(const QJsonObject& object, const std::string& where);
QJsonObject DumpDictionaryRecord(const std::string& word, const std::string& value);

// The source's "dictionary" and "dictionaryAttributes" into the dictionary file at `path` (created
// with the companions' `password`), and back.
void BuildDictionaryFile(const QJsonObject& source, const std::string& path, const std::string& password);
void DumpDictionaryFile(const std::string& path, const std::string& password, QJsonObject& source);

}  // namespace hirelark::model::source_records
