// Step of the agency-source compiler: the language-list file, as readable rows (a language code and
// its names in other languages) when they write back the same file, else as the raw container.
// Internal to the agencysource library.
#pragma once

#include <QJsonObject>
#include <string>

#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyDatabaseSettings.h"

namespace hirelark::model::source_records {

// The source's "languageListRaw" or "languages" into the open database's language-list file.
void BuildLanguageList(const QJsonObject& source, AgencyDatabase& db, const AgencyDatabaseSettings& settings);
// The language-list file at `path` into "languages" or "languageListRaw".
void DumpLanguageList(const std::string& path, const AgencyDatabaseSettings& settings, QJsonObject& source);

}  // namespace hirelark::model::source_records
