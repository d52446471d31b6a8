/*
 * Moves the language-list companion file between a database and its source. A build copies
 * "languageListRaw" as is when it is present; otherwise it writes the "languages" rows through
 * AgencyDatabase::WriteLanguageList. A dump first reads the file both as a raw container and as
 * rows. It then writes those rows into a throw-away database and offers the readable rows only
 * when the file written there equals the raw container; otherwise it offers the raw form. When the
 * file has no records and no attributes, it offers nothing.
 */
#include "agencysource/AgencySourceLanguages.h"

#include <filesystem>

#include "agencydb/AgencyConstants.h"
#include "agencysource/AgencySourceCommon.h"
#include "storage/QDB.h"
#include "storage/QDBView.h"

namespace hirelark::model::source_records {

namespace fs = std::filesystem;
namespace sj = source_json;

namespace {

// "names" may be an object keyed by language, or an array of [language, name] pairs. An absent
// "names" gives no names, and an absent "code" gives an empty code.
std::vector<AgencyDatabase::LanguageListRow> LanguageRowsFromJson(const QJsonArray& array,
                                                                  const std::string& where) {
    std::vector<AgencyDatabase::LanguageListRow> rows;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const std::string at = sj::Element(where, i);
        const QJsonObject object = sj::ObjectAt(array.at(i), at);
        sj::RequireKnownKeys(object, {"code", "names"}, at);
        AgencyDatabase::LanguageListRow row;
        row.code = sj::TextOr(object, "code", "", at);
        const QJsonValue names = object.value("names");
        if (names.isObject()) {
            const QJsonObject map = names.toObject();
            for (auto it = map.begin(); it != map.end(); ++it) {
                row.names.emplace_back(it.key().toStdString(),
                                       sj::ReadText(it.value(), sj::Member(sj::Member(at, "names"),
                                                                           it.key().toStdString().c_str())));
            }
        } else {
            const QJsonArray pairs = sj::ArrayOr(object, "names", at);
            for (qsizetype k = 0; k < pairs.size(); ++k) {
                const auto pair = sj::TextList(pairs.at(k), sj::Element(sj::Member(at, "names"), k));
                // Each pair must hold exactly two texts.
                if (pair.size() != 2) {
                    throw AgencySourceError(sj::Element(sj::Member(at, "names"), k),
                                            "expected [language, name]");
                }
                row.names.emplace_back(pair[0], pair[1]);
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Field 0 of a record is the code. Each further field is one language, with the field name as the
// language and the record's value as the name, written as a pair. With no field definitions the
// result is an empty array.
QJsonArray LanguageRowsJson(storage::TQDBItem& file) {
    QJsonArray rows;
    file.LoadFieldDefinitions();
    if (file.FieldCount() == 0) {
        return rows;
    }
    for (int i = 0; i < file.RecordCount(); ++i) {
        file.GoToIndex(i);
        file.LoadFields();
        QJsonArray names;
        for (int f = 1; f < file.FieldCount(); ++f) {
            names.append(QJsonArray{sj::Text(file.FieldName(f)), sj::Text(file.AsText(f))});
        }
        rows.append(QJsonObject{{"code", sj::Text(file.AsText(0))}, {"names", names}});
    }
    return rows;
}

}  // namespace

void BuildLanguageList(const QJsonObject& source, AgencyDatabase& db,
                       const AgencyDatabaseSettings& settings) {
    // When both members are present, the raw one wins. When neither is present, the file is not
    // written.
    if (source.contains("languageListRaw")) {
        storage::TQDB list;
        OpenForWriting(list, db.CompanionPath(kLanguageListFileKey), settings.companionPassword);
        WriteRawContainer(list, sj::ObjectAt(source.value("languageListRaw"), "languageListRaw"),
                          "languageListRaw");
        list.SetFileName("");
    } else if (source.contains("languages")) {
        db.WriteLanguageList(LanguageRowsFromJson(sj::ArrayOr(source, "languages", ""), "languages"));
    }
}

// The rows are fed through the same LanguageRowsFromJson a build uses. The comparison therefore
// tests the exact JSON that will be written.
void DumpLanguageList(const std::string& path, const AgencyDatabaseSettings& settings, QJsonObject& source) {
    storage::TQDBItem list;
    OpenForReading(list, path, settings.companionPassword);
    QJsonObject raw = RawContainerJson(list);
    QJsonArray rows;
    // Rows that cannot be read count as none, which leads to the raw form.
    try {
        rows = LanguageRowsJson(list);
    } catch (const std::exception&) {
        rows = {};
    }
    list.SetFileName("");

    bool same = false;
    if (!rows.isEmpty()) {
        // Any failure while building or reading the throw-away database counts as "not the same".
        try {
            BuildFolder scratch(fs::temp_directory_path().string());
            AgencyDatabase probe(settings);
            probe.Create(scratch.path() + "/probe.mfd", CompanionNames{"d.qdb", "w.qdb", "l.qdb"});
            probe.WriteLanguageList(LanguageRowsFromJson(rows, "languages"));
            probe.Close();
            storage::TQDB written;
            OpenForReading(written, scratch.path() + "/l.qdb", settings.companionPassword);
            same = RawContainerJson(written) == raw;
        } catch (const std::exception&) {
            same = false;
        }
    }
    if (same) {
        source.insert("languages", rows);
    } else if (!raw.value("records").toArray().isEmpty() || !raw.value("attributes").toArray().isEmpty()) {
        source.insert("languageListRaw", raw);
    }
}

}  // namespace hirelark::model::source_records
