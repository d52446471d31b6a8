// What the steps of the agency-source compiler share (AgencySource.cpp drives them, one record kind
// a file: AgencySourceHeader, AgencySourceAgencies, AgencySourceDetails, AgencySourceDictionary,
// AgencySourceTrees, AgencySourceAttributes, AgencySourceLanguages): the lines of stored texts,
// attributes and records of the storage files, attribute lists in JSON, the build context and the
// private build folder. Internal to the agencysource library. Single-threaded.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agencysource/AgencySourceControls.h"
#include "agencysource/AgencySourceJson.h"

namespace hirelark::storage {
class TQDB;
}  // namespace hirelark::storage

namespace hirelark::model::source_records {

using Translate = source_controls::TranslateFunction;
using AttributeMap = std::map<std::string, std::string>;  // key -> stored bytes

inline constexpr std::string_view kLineBreak = "\r\n";

// ---- Texts ------------------------------------------------------------------------------------

// Parts between CR LF pairs (lone CR or LF stay inside their part); "" gives one empty part.
std::vector<std::string> SplitLines(std::string_view text);
std::string JoinLines(const std::vector<std::string>& lines);
// A key that is `prefix` followed by a decimal number written without leading zeros.
bool NumberedKey(std::string_view key, std::string_view prefix, int& number);
// A text as a string attribute's bytes (NUL-terminated).
std::string StringAttribute(std::string_view value);

// ---- Embedded files ---------------------------------------------------------------------------

// The bytes of `path`, at most `limit` of them; errors name `where`.
std::string ReadFileBytes(const std::string& path, const std::string& where, int64_t limit);
// The file a "file" member names, which must lie inside the source's folder once every link is
// followed: an absolute path, "../" or a link out of the folder is refused.
std::filesystem::path EmbeddedFilePath(const std::string& file, const std::string& sourceFolder,
                                       const std::string& where);

// ---- Storage files ----------------------------------------------------------------------------

// Opens an existing container for reading only; nothing is ever written back.
void OpenForReading(storage::TQDB& db, const std::string& path, const std::string& password);
// Opens (creating it) a companion file the build writes, with the companions' password.
void OpenForWriting(storage::TQDB& db, const std::string& path, const std::string& password);
AttributeMap ReadAttributes(storage::TQDB& db);
void WriteAttribute(storage::TQDB& db, const std::string& key, const std::string& bytes);
// Adds a record; a key that is empty, too long, holds a NUL or comes twice is an error at `where`.
void WriteRecord(storage::TQDB& db, const std::string& key, const std::string& value,
                 const std::string& where);
std::vector<std::pair<std::string, std::string>> ReadRecords(storage::TQDB& db);

// ---- Attribute lists ({"key", "text"} or {"key", "bytes"}) -------------------------------------

QJsonArray AttributeListJson(const AttributeMap& attributes);
AttributeMap AttributeListFromJson(const QJsonArray& list, const std::string& where);
// A whole container as {"attributes": [...], "records": [{"key", "value"}]}, and back.
QJsonObject RawContainerJson(storage::TQDB& db);
void WriteRawContainer(storage::TQDB& db, const QJsonObject& raw, const std::string& where);

// ---- Building ---------------------------------------------------------------------------------

// What the build steps take from the source as a whole. Dump's checks build with an empty context
// (no translation, no embedded files).
struct BuildContext {
    std::string language;
    std::string reportLanguage;
    Translate translate;
    std::string sourceFolder;
    int64_t maxFileSize = 0;

    std::string Translated(const std::string& text, const std::string& lang) const {
        return translate ? translate(text, lang) : text;
    }
};

// A private folder for the files being built; removed with what is left in it.
class BuildFolder {
public:
    explicit BuildFolder(const std::string& parent);
    ~BuildFolder();
    BuildFolder(const BuildFolder&) = delete;
    BuildFolder& operator=(const BuildFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace hirelark::model::source_records
