// The agency-source compiler's driver: parsing, the order of the build steps and of the dump steps,
// and the files' move into place. Each record kind is built and dumped by its own step
// (AgencySourceAgencies, AgencySourceDetails, AgencySourceDictionary, AgencySourceAttributes with
// AgencySourceTrees, AgencySourceLanguages; shared helpers in AgencySourceCommon).
#include "agencysource/AgencySource.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <filesystem>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyErrors.h"
#include "agencysource/AgencySourceAgencies.h"
#include "agencysource/AgencySourceAttributes.h"
#include "agencysource/AgencySourceCommon.h"
#include "agencysource/AgencySourceDetails.h"
#include "agencysource/AgencySourceDictionary.h"
#include "agencysource/AgencySourceLanguages.h"
#include "storage/QDB.h"

namespace hirelark::model {

namespace fs = std::filesystem;
namespace sj = source_json;
using namespace source_records;

namespace {

// Build rejects a "format" other than this name and a "version" other than this number. Dump
// writes both, so a dumped source passes both checks. A missing "format" is accepted, and a
// missing "version" counts as this one.
constexpr const char* kFormatName = "hirelark-agency-source";
constexpr int kFormatVersion = 1;

// Takes the stem of the database name and appends the suffix. For example, "demo.mfd" with
// "-details.qdb" gives "demo-details.qdb". The stem drops only the last extension, so "a.b.mfd"
// gives "a.b-details.qdb".
std::string DefaultCompanion(const std::string& fileName, const char* suffix) {
    const fs::path path(fileName);
    return path.stem().string() + suffix;
}

// "companions" and each of its members are optional, and a missing one falls back to the default
// name. An unknown key inside it throws.
CompanionNames CompanionsFromJson(const QJsonObject& source, const std::string& fileName) {
    const QJsonObject companions = source.contains("companions")
                                       ? sj::ObjectAt(source.value("companions"), "companions")
                                       : QJsonObject();
    sj::RequireKnownKeys(companions, {"details", "dictionary", "languageList"}, "companions");
    CompanionNames names;
    names.details =
        sj::TextOr(companions, "details", DefaultCompanion(fileName, "-details.qdb"), "companions");
    names.dictionary =
        sj::TextOr(companions, "dictionary", DefaultCompanion(fileName, "-dictionary.qdb"), "companions");
    names.languageList =
        sj::TextOr(companions, "languageList", DefaultCompanion(fileName, "-languages.qdb"), "companions");
    // Rejects a name that is empty, that NamePart would change, or that equals the database's own
    // file name. The error names the offending value.
    for (const std::string* name : {&names.details, &names.dictionary, &names.languageList}) {
        if (AgencyDatabase::NamePart(*name) != *name || name->empty() || *name == fileName) {
            throw AgencySourceError("companions", "'" + *name + "' is no file name beside the database");
        }
    }
    return names;
}

}  // namespace

// ---- Public operations ------------------------------------------------------------------------

QJsonObject AgencySource::Parse(std::string_view text, const std::string& fileName,
                                const std::map<std::string, std::string>& variables) {
    // Variables are substituted in the map's key order. The search resumes after the inserted
    // value, so a value that contains its own token is not expanded again. A value holding a later
    // variable's token is expanded by that later pass: {"A":"@B@","B":"x"} turns "@A@" into "@B@"
    // and then into "x".
    std::string substituted(text);
    for (const auto& [name, value] : variables) {
        const std::string token = "@" + name + "@";
        for (size_t at = substituted.find(token); at != std::string::npos;
             at = substituted.find(token, at + value.size())) {
            substituted.replace(at, token.size(), value);
        }
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(substituted.data(), static_cast<qsizetype>(substituted.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        const size_t offset = std::min(static_cast<size_t>(std::max(0, error.offset)), substituted.size());
        const size_t line =
            1 + static_cast<size_t>(std::count(
                    substituted.begin(), substituted.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        const size_t lineStart = substituted.rfind('\n', offset == 0 ? 0 : offset - 1);
        const size_t column = offset - (lineStart == std::string::npos ? 0 : lineStart + 1) + 1;
        throw AgencySourceError(fileName + ":" + std::to_string(line) + ":" + std::to_string(column),
                                "not valid JSON: " + error.errorString().toStdString());
    }
    if (!document.isObject()) {
        throw AgencySourceError(fileName, "the source must be one JSON object");
    }
    return document.object();
}

// The source is checked before anything touches the disk: its keys, format, version, file name and
// companion names. Only then is the output folder created.
std::string AgencySource::Build(const QJsonObject& source, const std::string& outputFolder,
                                const AgencySourceBuildOptions& options) {
    sj::RequireKnownKeys(source,
                         {"format",
                          "version",
                          "fileName",
                          "companions",
                          "identity",
                          "language",
                          "reportLanguage",
                          "commonParameters",
                          "sharedTexts",
                          "trees",
                          "changeList",
                          "attributes",
                          "agencies",
                          "details",
                          "dictionary",
                          "languages",
                          "languageListRaw",
                          "detailsAttributes",
                          "dictionaryAttributes",
                          "comment"},
                         "");
    if (source.contains("format") && source.value("format").toString() != QLatin1String(kFormatName)) {
        throw AgencySourceError("format", std::string("expected \"") + kFormatName + "\"");
    }
    if (sj::IntOr(source, "version", kFormatVersion, "") != kFormatVersion) {
        throw AgencySourceError("version", "this program reads version " + std::to_string(kFormatVersion));
    }
    // "fileName" is required and must be a bare name with an extension. "demo.mfd" passes, while
    // "demo" and "" throw.
    const std::string fileName = sj::TextOr(source, "fileName", "", "");
    if (fileName.empty() || AgencyDatabase::NamePart(fileName) != fileName ||
        fs::path(fileName).extension().empty()) {
        throw AgencySourceError("fileName", "expected a file name with an extension (such as \"demo.mfd\")");
    }
    const CompanionNames companions = CompanionsFromJson(source, fileName);

    // The error from create_directories is ignored. Whether the folder exists afterwards is what
    // decides success or failure.
    std::error_code ec;
    fs::create_directories(outputFolder, ec);
    if (!fs::is_directory(outputFolder, ec)) {
        throw AgencyDbError("the output folder cannot be created", outputFolder);
    }
    // Every file is created under folder.path(). Nothing reaches outputFolder until all steps have
    // run and the database is closed.
    BuildFolder folder(outputFolder);
    const std::string path = folder.path() + "/" + fileName;

    AgencyDatabase db(options.settings);
    db.Create(path, companions);

    // "language" defaults to "en", and "reportLanguage" defaults to whatever language was chosen.
    BuildContext context;
    context.language = sj::TextOr(source, "language", "en", "");
    context.reportLanguage = sj::TextOr(source, "reportLanguage", context.language, "");
    context.sourceFolder = options.sourceFolder;
    context.maxFileSize = options.maxFileSize;

    // Dictionary first: the other parts take their cached translations from it.
    BuildDictionaryFile(source, db.CompanionPath(kDictionaryFileKey), options.settings.companionPassword);
    // The lambda holds db by reference, so context.translate is usable only while db lives, which
    // here means within Build. It is installed after the dictionary file has been written.
    context.translate = [&db](std::string_view text, std::string_view language) {
        return db.TranslateText(text, language);
    };
    // Agencies, details, attributes and language list follow the dictionary step. Each of them
    // writes into the open database or its companions.
    BuildAgencies(source, db.Storage(), context);
    BuildDetailsFile(source, db.Details(), context);
    BuildAttributes(source, companions, options.settings, context, db.Storage());
    BuildLanguageList(source, db, options.settings);
    // The database is closed before the moves, so no file is renamed while still open under its
    // build path.
    db.Close();

    // Into place, one file at a time.
    for (const std::string& name :
         {fileName, companions.details, companions.dictionary, companions.languageList}) {
        const fs::path from = fs::path(folder.path()) / name;
        const fs::path to = fs::path(outputFolder) / name;
        fs::rename(from, to, ec);
        if (ec) {
            throw AgencyDbError("cannot move the built file into place: " + ec.message(), to.string());
        }
    }
    // The returned path is the final one in outputFolder, not the path inside the build folder.
    return (fs::path(outputFolder) / fileName).string();
}

// Only the .mfd path is given. Its companions are located through its attributes and looked for in
// the .mfd's own folder.
QJsonObject AgencySource::Dump(const std::string& path, const AgencyDatabaseSettings& settings) {
    storage::TQDB database;
    OpenForReading(database, path, settings.databasePassword);
    const AttributeMap attributes = ReadAttributes(database);
    const std::string folder = fs::path(database.GetFileName()).parent_path().string() + "/";

    // A companion's attribute value is cut at its first NUL and passed through NamePart. The
    // result is later joined to the .mfd's folder. A missing attribute, or one that yields an
    // empty name, throws MissingCompanionError.
    auto companion = [&](std::string_view key) {
        auto it = attributes.find(std::string(key));
        if (it == attributes.end()) {
            throw MissingCompanionError("the agency database has no attribute '" + std::string(key) + "'",
                                        path);
        }
        const std::string name = AgencyDatabase::NamePart(it->second.substr(0, it->second.find('\0')));
        if (name.empty()) {
            throw MissingCompanionError("attribute '" + std::string(key) + "' names no file", path);
        }
        return name;
    };
    // The aggregate's order is details, dictionary, language list.
    CompanionNames companions{companion(kDetailsFileKey), companion(kDictionaryFileKey),
                              companion(kLanguageListFileKey)};
    const std::string fileName = fs::path(database.GetFileName()).filename().string();

    // The companions are written first because DumpAttributes recomputes the attributes a build
    // would make from them. It then records only the differences.
    QJsonObject source{{"format", kFormatName},
                       {"version", kFormatVersion},
                       {"fileName", sj::Text(fileName)},
                       {"companions", QJsonObject{{"details", sj::Text(companions.details)},
                                                  {"dictionary", sj::Text(companions.dictionary)},
                                                  {"languageList", sj::Text(companions.languageList)}}}};
    DumpAttributes(attributes, source, companions, settings);

    DumpAgencies(database, source);
    // The .mfd's records are not read after this point. Its file name is cleared before the
    // companion files are opened.
    database.SetFileName("");

    // The details and dictionary files open with the companion password, while the language list
    // receives the whole settings.
    DumpDetailsFile(folder + companions.details, settings.companionPassword, source);
    DumpDictionaryFile(folder + companions.dictionary, settings.companionPassword, source);
    DumpLanguageList(folder + companions.languageList, settings, source);
    return source;
}

std::string AgencySource::ToText(const QJsonObject& source) {
    const QByteArray text = QJsonDocument(source).toJson(QJsonDocument::Indented);
    return text.toStdString();
}

}  // namespace hirelark::model
