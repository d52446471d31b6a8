/*
 * Gives the compiler steps their shared helpers: splitting and joining CR LF texts, reading
 * size-limited files that must lie inside the source folder, opening storage containers and moving
 * their attributes and records, turning attribute maps and whole containers into JSON lists and
 * back, and a temporary build folder. Attribute bytes whose first NUL is their last byte go to
 * JSON as "text" and come back through StringAttribute, so a list read back gives the same bytes.
 * The storage readers work on the TQDB cursor, so FindAttribute or GoToIndex must come before each
 * read of the current item.
 */
#include "agencysource/AgencySourceCommon.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "agencydb/AgencyErrors.h"
#include "storage/QDB.h"
#include "util/MemoryStream.h"

namespace hirelark::model::source_records {

namespace fs = std::filesystem;
namespace sj = source_json;

// ---- Small text helpers -----------------------------------------------------------------------

// Parts between CR LF pairs (lone CR or LF stay inside their part); "" gives one empty part.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        // Only a full CR LF pair splits. For example "a\r\nb\r\n" gives "a", "b" and a trailing
        // "", so JoinLines of the parts gives back the same text.
        size_t end = text.find(kLineBreak, start);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + kLineBreak.size();
    }
}

// The inverse of SplitLines: parts are joined with CR LF and nothing is added after the last one,
// so an empty list and a list holding one "" both give "".
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += kLineBreak;
        }
        text += lines[i];
    }
    return text;
}

// A key that is `prefix` followed by a decimal number written without leading zeros.
bool NumberedKey(std::string_view key, std::string_view prefix, int& number) {
    // The cap of nine digits keeps std::stoi inside int range, because 999999999 is below 2^31-1.
    // A bare prefix with no digits is refused.
    if (!key.starts_with(prefix) || key.size() == prefix.size() || key.size() - prefix.size() > 9) {
        return false;
    }
    std::string_view digits = key.substr(prefix.size());
    // Leading zeros are refused so that each number has only one key. With the prefix "Item",
    // "Item12" gives 12 and "Item012" is no numbered key, while "Item0" still gives 0.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (digits.size() > 1 && digits[0] == '0')) {
        return false;
    }
    number = std::stoi(std::string(digits));
    return true;
}

std::string StringAttribute(std::string_view value) {
    std::string bytes(value);
    // For example "abc" becomes four bytes, the last a NUL; AttributeListJson recognises exactly
    // this shape as text.
    bytes.push_back('\0');
    return bytes;
}

std::string ReadFileBytes(const std::string& path, const std::string& where, int64_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw AgencySourceError(where, "cannot read the file '" + path + "'");
    }
    // Read in pieces so that an endless file (a device, a pipe) stops at the limit.
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    // A short last read sets the stream's fail state, but gcount still reports the bytes it got,
    // so they are counted and appended before the loop ends.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        // The check comes before the append, so the string never holds more than `limit` bytes,
        // and a file of exactly `limit` bytes is accepted.
        if (static_cast<int64_t>(bytes.size() + got) > limit) {
            throw AgencySourceError(where, "the file '" + path + "' is larger than the limit of " +
                                               std::to_string(limit) + " bytes");
        }
        bytes.append(buffer.data(), got);
    }
    // Reaching end of file sets eof and fail but not bad, so only a real read error is reported
    // here.
    if (in.bad()) {
        throw AgencySourceError(where, "cannot read the file '" + path + "'");
    }
    return bytes;
}

// The file a "file" member names, which must lie inside the source's folder once every link is
// followed: an absolute path, "../" or a link out of the folder is refused.
fs::path EmbeddedFilePath(const std::string& file, const std::string& sourceFolder,
                          const std::string& where) {
    const fs::path named(file);
    // Empty and absolute names are refused before anything is resolved, because joining an
    // absolute path onto the folder would simply replace the folder.
    if (file.empty() || named.is_absolute()) {
        throw AgencySourceError(where,
                                "the file '" + file + "' must be named relative to the source's folder");
    }
    std::error_code ec;
    const fs::path folder =
        fs::weakly_canonical(fs::absolute(sourceFolder.empty() ? "." : sourceFolder, ec), ec);
    const fs::path path = fs::weakly_canonical(folder / named, ec);
    if (ec) {
        throw AgencySourceError(where, "cannot read the file '" + file + "'");
    }
    // The resolved path must begin with every component of the folder and have at least one more
    // component. For example, with the folder /src and the file "../x", the path resolves to /x;
    // the comparison stops at "src" against "x", folderEnd is not the end, and the file is
    // refused.
    const auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (folderEnd != folder.end() || pathAt == path.end()) {
        throw AgencySourceError(where, "the file '" + file + "' lies outside the source's folder");
    }
    return path;
}

// ---- Storage files ----------------------------------------------------------------------------

// Opens an existing container for reading only; nothing is ever written back.
void OpenForReading(storage::TQDB& db, const std::string& path, const std::string& password) {
    std::error_code ec;
    // The error_code form turns a missing path, or one that cannot be checked, into
    // MissingCompanionError instead of a filesystem exception.
    if (!fs::is_regular_file(path, ec)) {
        throw MissingCompanionError("the file does not exist", path);
    }
    db.SaveOnClose = false;
    db.SetReadOnly(true);
    db.Password = password;
    // The on-demand callback answers any password prompt with the same password that is set
    // directly.
    db.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
    db.SetFileName(path);
}

void OpenForWriting(storage::TQDB& db, const std::string& path, const std::string& password) {
    db.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
    db.Password = password;
    db.SetFileName(path);
    db.Password = password;
}

AttributeMap ReadAttributes(storage::TQDB& db) {
    std::vector<std::string> keys;
    // The empty prefix lists every key. A key that FindAttribute then cannot find is left out
    // instead of failing.
    db.ListAttributeKeys(keys, "");
    AttributeMap attributes;
    for (const auto& key : keys) {
        if (db.FindAttribute(key)) {
            attributes[key] = db.ReadAttributeBytes();
        }
    }
    return attributes;
}

void WriteAttribute(storage::TQDB& db, const std::string& key, const std::string& bytes) {
    // FindAttribute makes the key current, so ChangeAttribute replaces its bytes; writing the same
    // key twice leaves the last bytes.
    if (db.FindAttribute(key)) {
        db.ChangeAttribute(bytes.data(), bytes.size());
    } else {
        db.AddAttribute(key, bytes.data(), bytes.size());
    }
}

void WriteRecord(storage::TQDB& db, const std::string& key, const std::string& value,
                 const std::string& where) {
    // Unlike attributes, records are checked: an invalid key, or a key that is already present, is
    // an error at `where` instead of an overwrite.
    if (key.empty() || key.size() > 255 || key.find('\0') != std::string::npos) {
        throw AgencySourceError(where, "a record key must have 1 to 255 bytes and no NUL");
    }
    if (db.FindRecord(key)) {
        throw AgencySourceError(where, "a second record under the key '" + key + "'");
    }
    util::MemoryStream stream(value);
    db.AddRecord(key, stream);
    // Each record is posted as soon as it is added.
    db.Post();
}

std::vector<std::pair<std::string, std::string>> ReadRecords(storage::TQDB& db) {
    std::vector<std::pair<std::string, std::string>> records;
    const int count = db.RecordCount();
    for (int i = 0; i < count; ++i) {
        // GoToIndex sets the current record for both ReadRecord and CurrentKey, so records come
        // out in index order.
        db.GoToIndex(i);
        util::MemoryStream value;
        db.ReadRecord(value);
        records.emplace_back(db.CurrentKey(), value.bytes());
    }
    return records;
}

// ---- Attribute lists ({"key", "text"} or {"key", "bytes"}) -------------------------------------

QJsonArray AttributeListJson(const AttributeMap& attributes) {
    QJsonArray list;
    for (const auto& [key, bytes] : attributes) {
        // Only bytes whose first NUL is the last byte are shown as text. "abc\0" gives "abc",
        // while "abc" (no NUL) and "a\0b\0" are written as bytes.
        const size_t nul = bytes.find('\0');
        if (nul != std::string::npos && nul + 1 == bytes.size()) {
            list.append(QJsonObject{{"key", sj::Text(key)}, {"text", sj::Text(bytes.substr(0, nul))}});
        } else {
            list.append(QJsonObject{{"key", sj::Text(key)}, {"bytes", sj::Bytes(bytes)}});
        }
    }
    return list;
}

AttributeMap AttributeListFromJson(const QJsonArray& list, const std::string& where) {
    AttributeMap attributes;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const std::string at = sj::Element(where, i);
        const QJsonObject entry = sj::ObjectAt(list.at(i), at);
        sj::RequireKnownKeys(entry, {"key", "text", "bytes"}, at);
        const std::string key = sj::ReadText(entry.value("key"), sj::Member(at, "key"));
        // Comparing the two contains tests refuses both cases at once: both members present, or
        // neither.
        if (entry.contains("text") == entry.contains("bytes")) {
            throw AgencySourceError(at, "an attribute has either \"text\" or \"bytes\"");
        }
        // A key that appears twice in the list keeps the value of its later entry.
        attributes[key] = entry.contains("text")
                              ? StringAttribute(sj::ReadText(entry.value("text"), at))
                              : sj::ReadBytes(entry.value("bytes"), sj::Member(at, "bytes"));
    }
    return attributes;
}

// A whole container as {"attributes": [...], "records": [{"key", "value"}]}.
QJsonObject RawContainerJson(storage::TQDB& db) {
    QJsonArray records;
    for (const auto& [key, value] : ReadRecords(db)) {
        records.append(QJsonObject{{"key", sj::Text(key)}, {"value", sj::Bytes(value)}});
    }
    // The attributes appear in key order because AttributeMap is a std::map.
    return QJsonObject{{"attributes", AttributeListJson(ReadAttributes(db))}, {"records", records}};
}

void WriteRawContainer(storage::TQDB& db, const QJsonObject& raw, const std::string& where) {
    sj::RequireKnownKeys(raw, {"attributes", "records"}, where);
    for (const auto& [key, bytes] :
         AttributeListFromJson(sj::ArrayOr(raw, "attributes", where), sj::Member(where, "attributes"))) {
        WriteAttribute(db, key, bytes);
    }
    const QJsonArray records = sj::ArrayOr(raw, "records", where);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const std::string at = sj::Element(sj::Member(where, "records"), i);
        const QJsonObject record = sj::ObjectAt(records.at(i), at);
        sj::RequireKnownKeys(record, {"key", "value"}, at);
        WriteRecord(db, sj::ReadText(record.value("key"), at), sj::ReadBytes(record.value("value"), at), at);
    }
}

// ---- Build folder -----------------------------------------------------------------------------

BuildFolder::BuildFolder(const std::string& parent) {
    // mkdtemp replaces the XXXXXX in place, which is why it is given the string's own writable
    // buffer. The folder is created inside `parent`.
    std::string pattern = (fs::path(parent) / ".hirelark-db-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw AgencyDbError("cannot create a build folder", parent);
    }
    path_ = pattern;
}

BuildFolder::~BuildFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind without any report.
    fs::remove_all(path_, ec);
}

}  // namespace hirelark::model::source_records
