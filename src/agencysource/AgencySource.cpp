#include "agencysource/AgencySource.h"

#include <stdlib.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyErrors.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/DetailsNode.h"
#include "agencydb/Dictionary.h"
#include "agencydb/IdentityName.h"
#include "agencydb/RecipientBlock.h"
#include "agencysource/AgencySourceControls.h"
#include "storage/QDB.h"
#include "storage/QDBView.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace fs = std::filesystem;
namespace sj = source_json;
using Translate = source_controls::TranslateFunction;
using AttributeMap = std::map<std::string, std::string>;  // key -> stored bytes

namespace {

constexpr const char* kFormatName = "hirelark-agency-source";
constexpr int kFormatVersion = 1;
constexpr std::string_view kChangeListPrefix = "CS";
constexpr std::string_view kLineBreak = "\r\n";
constexpr int kDefaultHeaderLines = 41;

// ---- Small text helpers -----------------------------------------------------------------------

// Parts between CR LF pairs (lone CR or LF stay inside their part); "" gives one empty part.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(kLineBreak, start);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + kLineBreak.size();
    }
}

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
    if (!key.starts_with(prefix) || key.size() == prefix.size() || key.size() - prefix.size() > 9) {
        return false;
    }
    std::string_view digits = key.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (digits.size() > 1 && digits[0] == '0')) {
        return false;
    }
    number = std::stoi(std::string(digits));
    return true;
}

std::string StringAttribute(std::string_view value) {
    std::string bytes(value);
    bytes.push_back('\0');
    return bytes;
}

// Splits a list of texts into chunks joined by char 7, a chunk being closed once it grows past the
// definition chunk limit (the rule the program writes common-parameter definitions with).
std::vector<std::string> Chunks(const std::vector<std::string>& parts) {
    std::vector<std::string> chunks;
    std::string chunk;
    for (size_t i = 0; i < parts.size(); ++i) {
        chunk += parts[i];
        if (i + 1 < parts.size()) {
            chunk += util::kFieldSeparator;
            if (chunk.size() > kDefinitionChunkLimit) {
                chunk.pop_back();
                chunks.push_back(std::move(chunk));
                chunk.clear();
            }
        }
    }
    if (!chunk.empty()) {
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::string ReadFileBytes(const std::string& path, const std::string& where, int64_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw AgencySourceError(where, "cannot read the file '" + path + "'");
    }
    // Read in pieces so that an endless file (a device, a pipe) stops at the limit.
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (static_cast<int64_t>(bytes.size() + got) > limit) {
            throw AgencySourceError(where, "the file '" + path + "' is larger than the limit of " +
                                               std::to_string(limit) + " bytes");
        }
        bytes.append(buffer.data(), got);
    }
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
    if (!fs::is_regular_file(path, ec)) {
        throw MissingCompanionError("the file does not exist", path);
    }
    db.SaveOnClose = false;
    db.SetReadOnly(true);
    db.Password = password;
    db.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
    db.SetFileName(path);
}

AttributeMap ReadAttributes(storage::TQDB& db) {
    std::vector<std::string> keys;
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
    if (db.FindAttribute(key)) {
        db.ChangeAttribute(bytes.data(), bytes.size());
    } else {
        db.AddAttribute(key, bytes.data(), bytes.size());
    }
}

void WriteRecord(storage::TQDB& db, const std::string& key, const std::string& value,
                 const std::string& where) {
    if (key.empty() || key.size() > 255 || key.find('\0') != std::string::npos) {
        throw AgencySourceError(where, "a record key must have 1 to 255 bytes and no NUL");
    }
    if (db.FindRecord(key)) {
        throw AgencySourceError(where, "a second record under the key '" + key + "'");
    }
    util::MemoryStream stream(value);
    db.AddRecord(key, stream);
    db.Post();
}

std::vector<std::pair<std::string, std::string>> ReadRecords(storage::TQDB& db) {
    std::vector<std::pair<std::string, std::string>> records;
    const int count = db.RecordCount();
    for (int i = 0; i < count; ++i) {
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
        if (entry.contains("text") == entry.contains("bytes")) {
            throw AgencySourceError(at, "an attribute has either \"text\" or \"bytes\"");
        }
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

// ---- Header lines -----------------------------------------------------------------------------

struct NamedLine {
    int line;
    const char* key;
    std::string_view label;
    std::string_view emptyForm;  // written when the member is absent or empty ("" for none)
};

// Header lines a source names. Lines 7 ("checked"), 21 (from the recipients), 32 and 34 (raw lines)
// are handled apart.
const NamedLine kNamedLines[] = {
    {kLineFormAddress, "address", "Form address: ", {}},
    {kLineMethod, "method", "Method: ", {}},
    {kLineSubjectName, "subject", "Subject name: ", {}},
    {kLineOwnerForm, "ownerForm", "Owner form: ", {}},
    {kLineRecipientAddress, "email", kLine9Label, kLine9Empty},
    {kLineBefore13, "salutationEndAlternative", "Salutation end (alternative): ", {}},
    {kLineRecipientValue13, "salutation", kLine13Label, kLine13Empty},
    {kLineAfter13, "salutationEnd", "Salutation end: ", {}},
    {kLineRecipientValue16, "closing", kLine16Label, kLine16Empty},
    {kLineMessage, "message", "Message: ", {}},
    {kLineSubject, "mailSubject", "Mail subject: ", {}},
    {22, "tokenRequest", "Token request: ", {}},
    {23, "tokenAddress", "Token address: ", {}},
    {24, "tokenMethod", "Token method: ", {}},
    {25, "tokenPlacement", "Token placement: ", {}},
    {26, "tokenName", "Token name: ", {}},
    {27, "tokenMarker", "Token marker: ", {}},
    {28, "tokenEnd", "Token end: ", {}},
    {29, "tokenStart", "Token start: ", {}},
    {30, "formMailSubject", "Form mail subject: ", {}},
    {31, "omitFields", "No field lines: ", {}},
    {33, "charset", "Charset: ", {}},
    {kLineLanguages, "cvLanguages", "CV languages: ", {}},
    {36, "visitFirst", "Visit first: ", {}},
    {37, "visitAddress", "Visit address: ", {}},
    {38, "requestHeader", "Extra header: ", {}},
    {kLineWantsPhoto, "photo", "Photo: ", {}},
};

struct RawLine {
    int line;
    const char* key;
};
const RawLine kRawLines[] = {{kLineActiveRecipient, "activeRecipient"}, {kLineRegistrationWay, "way"}};

// The message line keeps line breaks as char 7; a source writes them as "\n".
std::string MessageToStored(std::string value) {
    std::replace(value.begin(), value.end(), '\n', util::kFieldSeparator);
    return value;
}

// A header line's value must stay on its line: a CR or LF inside it would shift every later line
// (an e-mail agency read as a web form, a check mark lost).
std::string SingleLine(std::string value, const std::string& member) {
    const size_t at = value.find_first_of("\r\n");
    if (at != std::string::npos) {
        throw AgencySourceError(member, "a header value may not hold a line break (CR or LF at character " +
                                            std::to_string(at) + ")");
    }
    return value;
}

std::string BuildHeaderText(const QJsonObject& header, size_t recipientBlockSize, const std::string& where) {
    std::vector<const char*> known = {"checked", "lines", "lineCount", "finalBreak"};
    for (const auto& named : kNamedLines) {
        known.push_back(named.key);
    }
    for (const auto& raw : kRawLines) {
        known.push_back(raw.key);
    }
    for (auto it = header.begin(); it != header.end(); ++it) {
        if (std::none_of(known.begin(), known.end(),
                         [&](const char* k) { return it.key() == QLatin1String(k); })) {
            throw AgencySourceError(where, "unknown header member \"" + it.key().toStdString() + "\"");
        }
    }

    const QJsonObject overrides = header.contains("lines")
                                      ? sj::ObjectAt(header.value("lines"), sj::Member(where, "lines"))
                                      : QJsonObject();
    std::map<int, std::string> overrideLines;
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        bool ok = false;
        const int n = it.key().toInt(&ok);
        const std::string at = sj::Member(sj::Member(where, "lines"), it.key().toStdString().c_str());
        if (!ok || n < 0 || n > 100000) {
            throw AgencySourceError(at, "a header line number must be a whole number from 0");
        }
        overrideLines[n] = SingleLine(sj::ReadText(it.value(), at), at);
    }

    const bool explicitCount = header.contains("lineCount");
    int count = sj::IntOr(header, "lineCount", kDefaultHeaderLines, where);
    if (count < 0 || count > 100000) {
        throw AgencySourceError(sj::Member(where, "lineCount"), "out of range");
    }
    if (!explicitCount && !overrideLines.empty()) {
        count = std::max(count, overrideLines.rbegin()->first + 1);
    }
    std::vector<std::string> lines(static_cast<size_t>(count));
    auto set = [&](int n, std::string text, const char* key) {
        if (n >= count) {
            if (key == nullptr) {
                return;  // a default beyond an explicit line count is not written
            }
            throw AgencySourceError(sj::Member(where, key),
                                    "header line " + std::to_string(n) + " lies beyond lineCount");
        }
        lines[static_cast<size_t>(n)] = std::move(text);
    };

    set(kLineChecked,
        std::string(sj::BoolOr(header, "checked", false, where) ? kCheckedLine : kUncheckedLine),
        header.contains("checked") ? "checked" : nullptr);
    set(kLineRecipientBlockSize, recipientBlockSize > 0 ? std::to_string(recipientBlockSize) : std::string(),
        nullptr);
    for (const auto& named : kNamedLines) {
        const bool present = header.contains(QLatin1String(named.key));
        std::string value = sj::TextOr(header, named.key, "", where);
        if (named.line == kLineMessage) {
            value = MessageToStored(value);
        }
        value = SingleLine(std::move(value), sj::Member(where, named.key));
        if (value.empty() && !named.emptyForm.empty()) {
            set(named.line, std::string(named.emptyForm), present ? named.key : nullptr);
        } else if (present) {
            set(named.line, std::string(named.label) + value, named.key);
        }
    }
    for (const auto& raw : kRawLines) {
        if (header.contains(QLatin1String(raw.key))) {
            set(raw.line, SingleLine(sj::TextOr(header, raw.key, "", where), sj::Member(where, raw.key)),
                raw.key);
        }
    }
    for (const auto& [n, text] : overrideLines) {
        if (n >= count) {
            throw AgencySourceError(sj::Member(where, "lines"),
                                    "header line " + std::to_string(n) + " lies beyond lineCount");
        }
        lines[static_cast<size_t>(n)] = text;
    }
    std::string text = JoinLines(lines);
    if (sj::BoolOr(header, "finalBreak", false, where)) {
        text += kLineBreak;
    }
    return text;
}

QJsonObject DumpHeader(const std::string& text, size_t recipientBlockSize) {
    std::vector<std::string> lines;
    bool finalBreak = false;
    if (!text.empty()) {
        lines = SplitLines(text);
        if (std::string_view(text).ends_with(kLineBreak)) {
            finalBreak = true;
            lines.pop_back();
        }
    }
    auto raw = [&lines](int n) {
        return n < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(n)] : std::string();
    };

    QJsonObject header;
    if (raw(kLineChecked) == kCheckedLine || raw(kLineChecked) == kUncheckedLine) {
        header.insert("checked", raw(kLineChecked) == kCheckedLine);
    }
    for (const auto& named : kNamedLines) {
        const std::string line = raw(named.line);
        if (!named.emptyForm.empty() && line == named.emptyForm) {
            continue;
        }
        if (line.empty() || !line.starts_with(named.label)) {
            continue;
        }
        std::string value = line.substr(named.label.size());
        if (named.line == kLineMessage) {
            if (value.find('\n') != std::string::npos) {
                continue;
            }
            std::replace(value.begin(), value.end(), util::kFieldSeparator, '\n');
        }
        header.insert(QLatin1String(named.key), sj::Text(value));
    }
    for (const auto& rawLine : kRawLines) {
        if (!raw(rawLine.line).empty()) {
            header.insert(QLatin1String(rawLine.key), sj::Text(raw(rawLine.line)));
        }
    }
    header.insert("lineCount", static_cast<int>(lines.size()));
    if (finalBreak) {
        header.insert("finalBreak", true);
    }

    // Whatever the named members do not give back exactly is kept line by line.
    std::vector<std::string> built = SplitLines(BuildHeaderText(header, recipientBlockSize, ""));
    QJsonObject overrides;
    for (size_t n = 0; n < lines.size(); ++n) {
        if (n >= built.size() || built[n] != lines[n]) {
            overrides.insert(QString::number(n), sj::Text(lines[n]));
        }
    }
    if (!overrides.isEmpty()) {
        header.insert("lines", overrides);
    }
    return header;
}

// ---- Recipients -------------------------------------------------------------------------------

QJsonArray RecipientsJson(const std::vector<RecipientItem>& items) {
    QJsonArray array;
    for (const auto& item : items) {
        QJsonObject object{{"text", sj::Text(item.text)}};
        if (item.checked) {
            object.insert("checked", true);
        }
        object.insert("columns", sj::TextListJson(item.columns));
        if (!item.children.empty()) {
            object.insert("children", RecipientsJson(item.children));
        }
        array.append(object);
    }
    return array;
}

std::vector<RecipientItem> RecipientsFromJson(const QJsonArray& array, const std::string& where) {
    std::vector<RecipientItem> items;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const std::string at = sj::Element(where, i);
        const QJsonObject object = sj::ObjectAt(array.at(i), at);
        sj::RequireKnownKeys(object, {"text", "checked", "columns", "children"}, at);
        RecipientItem item;
        item.text = sj::TextOr(object, "text", "", at);
        item.checked = sj::BoolOr(object, "checked", false, at);
        if (object.contains("columns")) {
            item.columns = sj::TextList(object.value("columns"), sj::Member(at, "columns"));
        }
        item.children = RecipientsFromJson(sj::ArrayOr(object, "children", at), sj::Member(at, "children"));
        items.push_back(std::move(item));
    }
    return items;
}

// ---- Agencies ---------------------------------------------------------------------------------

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

std::string BuildAgency(const QJsonObject& agency, const BuildContext& context, const std::string& where) {
    if (agency.contains("raw")) {
        sj::RequireKnownKeys(agency, {"key", "raw"}, where);
        return sj::ReadBytes(agency.value("raw"), sj::Member(where, "raw"));
    }
    sj::RequireKnownKeys(agency,
                         {"key", "categories", "categoryText", "header", "headerText", "recipients",
                          "recipientsRaw", "controls"},
                         where);
    std::string categoryText;
    if (agency.contains("categoryText")) {
        categoryText = sj::TextOr(agency, "categoryText", "", where);
    } else {
        const QJsonArray categories = sj::ArrayOr(agency, "categories", where);
        std::vector<std::string> lines;
        for (qsizetype i = 0; i < categories.size(); ++i) {
            const std::string at = sj::Element(sj::Member(where, "categories"), i);
            lines.push_back(util::JoinText(sj::TextList(categories.at(i), at), util::kFieldSeparator));
        }
        categoryText = JoinLines(lines);
    }

    std::string recipients;
    if (agency.contains("recipientsRaw")) {
        recipients = sj::ReadBytes(agency.value("recipientsRaw"), sj::Member(where, "recipientsRaw"));
    } else {
        RecipientTree tree;
        tree.items =
            RecipientsFromJson(sj::ArrayOr(agency, "recipients", where), sj::Member(where, "recipients"));
        recipients = SerializeRecipients(tree);
    }

    std::string headerText;
    if (agency.contains("headerText")) {
        headerText = sj::TextOr(agency, "headerText", "", where);
    } else {
        const QJsonObject header = agency.contains("header")
                                       ? sj::ObjectAt(agency.value("header"), sj::Member(where, "header"))
                                       : QJsonObject();
        headerText = BuildHeaderText(header, recipients.size(), sj::Member(where, "header"));
    }

    source_controls::DeriveContext derive{context.language, context.reportLanguage, context.translate};
    const std::string stream = source_controls::BuildParameterStream(sj::ArrayOr(agency, "controls", where),
                                                                     derive, sj::Member(where, "controls"));

    util::MemoryStream out;
    util::WriteText(categoryText, out);
    util::WriteText(headerText, out);
    out.write(recipients);
    out.write(stream);
    return out.take();
}

QJsonObject DumpAgency(const std::string& key, const std::string& value) {
    QJsonObject raw{{"key", sj::Text(key)}, {"raw", sj::Bytes(value)}};
    AgencyRecord record;
    try {
        record = AgencyRecord::Parse(value);
    } catch (const std::exception&) {
        return raw;
    }
    util::MemoryStream in(value);
    const std::string categoryText = util::ReadText(in);
    const std::string headerText = util::ReadText(in);

    QJsonObject agency{{"key", sj::Text(key)}};
    QJsonArray categories;
    if (!categoryText.empty()) {
        for (const auto& line : SplitLines(categoryText)) {
            categories.append(sj::TextListJson(util::SplitText(line, util::kFieldSeparator)));
        }
    }
    agency.insert("categories", categories);

    bool recipientsReadable = false;
    try {
        RecipientTree tree = ParseRecipients(record.recipients);
        recipientsReadable = SerializeRecipients(tree) == record.recipients;
        if (recipientsReadable && !tree.empty()) {
            agency.insert("recipients", RecipientsJson(tree.items));
        }
    } catch (const std::exception&) {
        recipientsReadable = false;
    }
    if (!recipientsReadable) {
        agency.insert("recipientsRaw", sj::Bytes(record.recipients));
    }
    agency.insert("header", DumpHeader(headerText, record.recipients.size()));
    agency.insert("controls", source_controls::DumpParameterStream(record.parameterStream));

    try {
        if (BuildAgency(agency, BuildContext{}, "") == value) {
            return agency;
        }
    } catch (const std::exception&) {
    }
    // The header may not come back (a line 21 that names a size other than the block's): keep it whole.
    agency.remove("header");
    agency.insert("headerText", sj::Text(headerText));
    try {
        if (BuildAgency(agency, BuildContext{}, "") == value) {
            return agency;
        }
    } catch (const std::exception&) {
    }
    return raw;
}

// ---- Details ----------------------------------------------------------------------------------

QJsonObject CachedTextJson(const CachedText& text) {
    return QJsonObject{{"source", sj::Text(text.source)}, {"cached", sj::Text(text.cached)}};
}

CachedText CachedTextFromJson(const QJsonValue& value, const BuildContext& context,
                              const std::string& where) {
    CachedText text;
    if (value.isString()) {
        text.source = sj::ReadText(value, where);
    } else {
        const QJsonObject object = sj::ObjectAt(value, where);
        sj::RequireKnownKeys(object, {"source", "cached"}, where);
        text.source = sj::TextOr(object, "source", "", where);
        if (object.contains("cached")) {
            text.cached = sj::TextOr(object, "cached", "", where);
            return text;
        }
    }
    text.cached =
        context.Translated(text.source, context.language) + util::kFieldSeparator + context.language;
    return text;
}

QJsonObject DetailsNodeJson(const DetailsNode& node);

QJsonObject DetailsPageJson(const DetailsPage& page) {
    QJsonObject object{{"name", sj::Text(page.name)}, {"caption", CachedTextJson(page.caption)}};
    auto blob = [](QJsonObject& o, const DetailsBlob& b, const char* dataKey, bool text) {
        if (DetailsBlob::Make(b.CarriedText(), b.Data()).payload != b.payload) {
            o.insert("payload", sj::Bytes(b.payload));
            return;
        }
        if (!b.CarriedText().empty()) {
            o.insert("carriedText", sj::Text(b.CarriedText()));
        }
        o.insert(QLatin1String(dataKey), text ? sj::Text(b.Data()) : sj::Bytes(b.Data()));
    };
    switch (static_cast<DetailsPageKind>(page.kind)) {
        case DetailsPageKind::Grid: {
            object.insert("kind", "grid");
            if (page.grid.carried != 0) {
                object.insert("carried", page.grid.carried);
            }
            if (page.grid.rowCount != static_cast<int32_t>(page.grid.rows.size()) + 1) {
                object.insert("rowCount", page.grid.rowCount);
            }
            if (!page.grid.carriedText.empty()) {
                object.insert("carriedText", sj::Text(page.grid.carriedText));
            }
            QJsonArray rows;
            for (const auto& [name, value] : page.grid.rows) {
                rows.append(QJsonArray{CachedTextJson(name), CachedTextJson(value)});
            }
            object.insert("rows", rows);
            break;
        }
        case DetailsPageKind::RichText:
            object.insert("kind", "richText");
            blob(object, page.richText, "text", true);
            break;
        case DetailsPageKind::Picture:
            object.insert("kind", "picture");
            object.insert("pictureType", page.pictureType);
            blob(object, page.picture, "data", false);
            break;
        case DetailsPageKind::Nested:
            object.insert("kind", "nested");
            object.insert("node", page.nested.empty() ? QJsonObject() : DetailsNodeJson(page.nested.front()));
            break;
    }
    return object;
}

QJsonObject DetailsNodeJson(const DetailsNode& node) {
    QJsonObject object{{"name", sj::Text(node.name)}};
    if (!node.carriedText.empty()) {
        object.insert("carriedText", sj::Text(node.carriedText));
    }
    if (node.pageCount != static_cast<int32_t>(node.pages.size())) {
        object.insert("pageCount", node.pageCount);
    }
    QJsonArray pages;
    for (const auto& page : node.pages) {
        pages.append(DetailsPageJson(page));
    }
    object.insert("pages", pages);
    return object;
}

DetailsNode DetailsNodeFromJson(const QJsonObject& object, const BuildContext& context,
                                const std::string& where, int depth);

DetailsBlob BlobFromJson(const QJsonObject& object, const char* dataKey, bool text,
                         const BuildContext& context, const std::string& where) {
    if (object.contains("payload")) {
        return DetailsBlob{sj::ReadBytes(object.value("payload"), sj::Member(where, "payload"))};
    }
    std::string data;
    if (object.contains("file")) {
        const std::string file = sj::TextOr(object, "file", "", where);
        const fs::path path = EmbeddedFilePath(file, context.sourceFolder, sj::Member(where, "file"));
        data = ReadFileBytes(path.string(), sj::Member(where, "file"), context.maxFileSize);
    } else if (text) {
        data = sj::TextOr(object, dataKey, "", where);
    } else {
        data = sj::ReadBytes(object.value(QLatin1String(dataKey)), sj::Member(where, dataKey));
    }
    return DetailsBlob::Make(sj::TextOr(object, "carriedText", "", where), data);
}

DetailsPage DetailsPageFromJson(const QJsonObject& object, const BuildContext& context,
                                const std::string& where, int depth) {
    DetailsPage page;
    page.name = sj::TextOr(object, "name", "", where);
    page.caption = CachedTextFromJson(object.value("caption"), context, sj::Member(where, "caption"));
    const QString kind = object.value("kind").toString();
    if (kind == "grid") {
        sj::RequireKnownKeys(
            object, {"name", "caption", "kind", "carried", "rowCount", "carriedText", "rows"}, where);
        page.kind = static_cast<int32_t>(DetailsPageKind::Grid);
        page.grid.carried = sj::IntOr(object, "carried", 0, where);
        page.grid.carriedText = sj::TextOr(object, "carriedText", "", where);
        const QJsonArray rows = sj::ArrayOr(object, "rows", where);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const std::string at = sj::Element(sj::Member(where, "rows"), i);
            const QJsonArray cells = rows.at(i).toArray();
            if (!rows.at(i).isArray() || cells.size() != 2) {
                throw AgencySourceError(at, "a grid row is an array of two cells (name, value)");
            }
            page.grid.rows.emplace_back(CachedTextFromJson(cells.at(0), context, sj::Element(at, 0)),
                                        CachedTextFromJson(cells.at(1), context, sj::Element(at, 1)));
        }
        page.grid.rowCount =
            sj::IntOr(object, "rowCount", static_cast<int32_t>(page.grid.rows.size()) + 1, where);
        if (page.grid.rowCount != static_cast<int32_t>(page.grid.rows.size()) + 1 &&
            !(page.grid.rowCount <= 0 && page.grid.rows.empty())) {
            throw AgencySourceError(sj::Member(where, "rowCount"), "does not match the rows given");
        }
    } else if (kind == "richText") {
        sj::RequireKnownKeys(object, {"name", "caption", "kind", "carriedText", "text", "file", "payload"},
                             where);
        page.kind = static_cast<int32_t>(DetailsPageKind::RichText);
        page.richText = BlobFromJson(object, "text", true, context, where);
    } else if (kind == "picture") {
        sj::RequireKnownKeys(
            object, {"name", "caption", "kind", "pictureType", "carriedText", "data", "file", "payload"},
            where);
        page.kind = static_cast<int32_t>(DetailsPageKind::Picture);
        page.pictureType = sj::IntOr(object, "pictureType", 0, where);
        page.picture = BlobFromJson(object, "data", false, context, where);
    } else if (kind == "nested") {
        sj::RequireKnownKeys(object, {"name", "caption", "kind", "node"}, where);
        if (depth >= kMaxDetailsDepth) {
            throw AgencySourceError(where, "details pages are nested too deeply");
        }
        page.kind = static_cast<int32_t>(DetailsPageKind::Nested);
        page.nested.push_back(
            DetailsNodeFromJson(sj::ObjectAt(object.value("node"), sj::Member(where, "node")), context,
                                sj::Member(where, "node"), depth + 1));
    } else {
        throw AgencySourceError(sj::Member(where, "kind"), "expected grid, richText, picture or nested");
    }
    return page;
}

DetailsNode DetailsNodeFromJson(const QJsonObject& object, const BuildContext& context,
                                const std::string& where, int depth) {
    sj::RequireKnownKeys(object, {"name", "carriedText", "pageCount", "pages"}, where);
    DetailsNode node;
    node.name = sj::TextOr(object, "name", depth == 0 ? kDetailsPageControlName : "", where);
    node.carriedText = sj::TextOr(object, "carriedText", "", where);
    const QJsonArray pages = sj::ArrayOr(object, "pages", where);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const std::string at = sj::Element(sj::Member(where, "pages"), i);
        node.pages.push_back(DetailsPageFromJson(sj::ObjectAt(pages.at(i), at), context, at, depth));
    }
    node.pageCount = sj::IntOr(object, "pageCount", static_cast<int32_t>(node.pages.size()), where);
    if (node.pageCount != static_cast<int32_t>(node.pages.size()) &&
        !(node.pageCount < 0 && node.pages.empty())) {
        throw AgencySourceError(sj::Member(where, "pageCount"), "does not match the pages given");
    }
    return node;
}

std::string BuildDetails(const QJsonObject& object, const BuildContext& context, const std::string& where) {
    if (object.contains("raw")) {
        sj::RequireKnownKeys(object, {"key", "raw"}, where);
        return sj::ReadBytes(object.value("raw"), sj::Member(where, "raw"));
    }
    sj::RequireKnownKeys(object, {"key", "carried", "root", "trailing"}, where);
    DetailsRecord record;
    record.carried = sj::IntOr(object, "carried", 0, where);
    record.root = DetailsNodeFromJson(object.contains("root")
                                          ? sj::ObjectAt(object.value("root"), sj::Member(where, "root"))
                                          : QJsonObject(),
                                      context, sj::Member(where, "root"), 0);
    if (object.contains("trailing")) {
        record.trailing = sj::ReadBytes(object.value("trailing"), sj::Member(where, "trailing"));
    }
    return record.Serialize();
}

QJsonObject DumpDetails(const std::string& key, const std::string& value) {
    QJsonObject raw{{"key", sj::Text(key)}, {"raw", sj::Bytes(value)}};
    try {
        const DetailsRecord record = DetailsRecord::Parse(value);
        QJsonObject object{{"key", sj::Text(key)}, {"root", DetailsNodeJson(record.root)}};
        if (record.carried != 0) {
            object.insert("carried", record.carried);
        }
        if (!record.trailing.empty()) {
            object.insert("trailing", sj::Bytes(record.trailing));
        }
        if (BuildDetails(object, BuildContext{}, "") == value) {
            return object;
        }
    } catch (const std::exception&) {
    }
    return raw;
}

// ---- Dictionary -------------------------------------------------------------------------------

std::string BuildDictionaryValue(const QJsonObject& object, const std::string& where) {
    if (object.contains("value")) {
        sj::RequireKnownKeys(object, {"word", "value"}, where);
        return sj::TextOr(object, "value", "", where);
    }
    sj::RequireKnownKeys(object, {"word", "translations"}, where);
    std::vector<std::pair<std::string, std::string>> translations;
    const QJsonValue value = object.value("translations");
    const std::string at = sj::Member(where, "translations");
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
    bool shaped = !value.empty() && lines.size() % 2 == 0;
    for (size_t i = 0; shaped && i + 1 < lines.size(); i += 2) {
        const std::string& head = lines[i];
        if (head.size() < 4 || head[0] != util::kFieldSeparator || !head.ends_with(" : ")) {
            shaped = false;
            break;
        }
        translations.emplace_back(head.substr(1, head.size() - 4), lines[i + 1]);
        pairs.append(QJsonArray{sj::Text(translations.back().first), sj::Text(translations.back().second)});
    }
    if (shaped && Dictionary::RecordValue(translations) == value) {
        object.insert("translations", pairs);
    } else {
        object.insert("value", sj::Text(value));
    }
    return object;
}

// ---- Trees and attributes ---------------------------------------------------------------------

void TreeItemAttributes(const QJsonArray& items, const std::string& treeName, const std::string& pageLanguage,
                        int parentIndex, int& nextIndex, AttributeMap& out, const BuildContext& context,
                        const std::string& where) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        const std::string at = sj::Element(where, i);
        const QJsonObject item = sj::ObjectAt(items.at(i), at);
        sj::RequireKnownKeys(item, {"text", "source", "language", "checked", "children"}, at);
        std::string text;
        if (item.contains("source")) {
            const std::string source = sj::TextOr(item, "source", "", at);
            const std::string language = sj::TextOr(item, "language", pageLanguage, at);
            const std::string shown = item.contains("text") ? sj::TextOr(item, "text", "", at)
                                                            : context.Translated(source, language);
            text = source + util::kTranslationSeparator + language + util::kTranslationSeparator + shown;
        } else {
            text = sj::TextOr(item, "text", "", at);
        }
        const int index = nextIndex++;
        const char sep = util::kFieldSeparator;
        out[treeName + sep + std::string(kTreeItemMarker) + std::to_string(index)] =
            StringAttribute(treeName + sep + std::to_string(parentIndex) + sep + text + sep +
                            (sj::BoolOr(item, "checked", false, at) ? "1" : "0"));
        TreeItemAttributes(sj::ArrayOr(item, "children", at), treeName, pageLanguage, index, nextIndex, out,
                           context, sj::Member(at, "children"));
    }
}

void AddChunks(AttributeMap& out, std::string_view prefix, const std::vector<std::string>& parts) {
    int number = 1;
    for (const auto& chunk : Chunks(parts)) {
        out[std::string(prefix) + std::to_string(number++)] = StringAttribute(chunk);
    }
}

AttributeMap ComputeAttributes(const QJsonObject& source, const CompanionNames& companions,
                               const AgencyDatabaseSettings& settings, const BuildContext& context) {
    AttributeMap out;
    out[std::string(kDetailsFileKey)] = StringAttribute(companions.details);
    out[std::string(kDictionaryFileKey)] = StringAttribute(companions.dictionary);
    out[std::string(kLanguageListFileKey)] = StringAttribute(companions.languageList);

    if (source.contains("identity")) {
        const std::string name = sj::TextOr(source, "identity", "", "");
        try {
            const auto parts = EncipherIdentityName(name, settings.identityKeyText);
            out[std::string(kIdentityKey1)] = StringAttribute(parts[0]);
            out[std::string(kIdentityKey2)] = StringAttribute(parts[1]);
            out[std::string(kIdentityKey3)] = StringAttribute(parts[2]);
        } catch (const IdentityError& e) {
            throw AgencySourceError("identity", e.reason());
        }
    }

    if (source.contains("commonParameters")) {
        AddChunks(out, kDefinitionsPrefix,
                  sj::TextList(source.value("commonParameters"), "commonParameters"));
    }
    if (source.contains("changeList")) {
        AddChunks(out, kChangeListPrefix, sj::TextList(source.value("changeList"), "changeList"));
    }

    const QJsonArray shared = sj::ArrayOr(source, "sharedTexts", "");
    for (qsizetype i = 0; i < shared.size(); ++i) {
        const std::string at = sj::Element("sharedTexts", i);
        const QJsonObject entry = sj::ObjectAt(shared.at(i), at);
        sj::RequireKnownKeys(entry, {"line", "number", "text"}, at);
        const std::string_view marker = SharedTextMarker(sj::IntOr(entry, "line", -1, at));
        const int number = sj::IntOr(entry, "number", -1, at);
        if (marker.empty() || number < 0) {
            throw AgencySourceError(
                at, "a shared text belongs to header line 13, 16, 17 or 18 and has a number from 0");
        }
        std::string text = sj::TextOr(entry, "text", "", at);
        if (marker == kSharedTextMarker17) {
            text = MessageToStored(text);
        }
        out[std::string(marker) + std::to_string(number)] = StringAttribute(text);
    }

    const QJsonArray trees = sj::ArrayOr(source, "trees", "");
    for (qsizetype p = 0; p < trees.size(); ++p) {
        const std::string at = sj::Element("trees", p);
        const QJsonObject tree = sj::ObjectAt(trees.at(p), at);
        sj::RequireKnownKeys(tree, {"name", "caption", "language", "captionSource", "items"}, at);
        const std::string name = sj::TextOr(tree, "name", "", at);
        if (name.empty() || name.find(util::kFieldSeparator) != std::string::npos) {
            throw AgencySourceError(sj::Member(at, "name"), "a tree needs a name without char 7");
        }
        const std::string language = sj::TextOr(tree, "language", context.language, at);
        const std::string captionSource = sj::TextOr(tree, "captionSource", "", at);
        const std::string caption = tree.contains("caption") ? sj::TextOr(tree, "caption", "", at)
                                                             : context.Translated(captionSource, language);
        const char sep = util::kFieldSeparator;
        out[std::string(kTreePagePrefix) + std::to_string(p)] =
            StringAttribute(name + sep + caption + sep + language + sep + captionSource);
        int nextIndex = 0;
        TreeItemAttributes(sj::ArrayOr(tree, "items", at), name, language, -1, nextIndex, out, context,
                           sj::Member(at, "items"));
    }

    if (source.contains("attributes")) {
        const QJsonObject overrides = sj::ObjectAt(source.value("attributes"), "attributes");
        sj::RequireKnownKeys(overrides, {"set", "remove"}, "attributes");
        for (const auto& key :
             sj::TextList(overrides.contains("remove") ? overrides.value("remove") : QJsonArray(),
                          "attributes.remove")) {
            out.erase(key);
        }
        for (auto& [key, bytes] :
             AttributeListFromJson(sj::ArrayOr(overrides, "set", "attributes"), "attributes.set")) {
            out[key] = bytes;
        }
    }
    return out;
}

// Tree pages and items of the attributes as source trees. Items whose indexes are not in tree order
// are left out (the attribute overrides keep them).
QJsonArray DumpTrees(const AttributeMap& attributes) {
    std::map<int, std::vector<std::string>> pages;
    for (const auto& [key, bytes] : attributes) {
        int number = 0;
        if (NumberedKey(key, kTreePagePrefix, number)) {
            pages[number] = util::SplitText(bytes.substr(0, bytes.find('\0')), util::kFieldSeparator);
        }
    }
    QJsonArray trees;
    for (const auto& [number, fields] : pages) {
        if (fields.size() != 4) {
            continue;
        }
        const std::string& name = fields[0];
        QJsonObject tree{{"name", sj::Text(name)},
                         {"caption", sj::Text(fields[1])},
                         {"language", sj::Text(fields[2])},
                         {"captionSource", sj::Text(fields[3])}};
        // Items of this tree: key "name", char 7, marker, index.
        const std::string stem = name + util::kFieldSeparator + std::string(kTreeItemMarker);
        std::map<int, std::vector<std::string>> items;
        for (auto it = attributes.lower_bound(stem); it != attributes.end() && it->first.starts_with(stem);
             ++it) {
            int index = 0;
            if (NumberedKey(it->first, stem, index)) {
                items[index] =
                    util::SplitText(it->second.substr(0, it->second.find('\0')), util::kFieldSeparator);
            }
        }
        // Rebuild the nesting; each item's parent must come before it.
        struct Node {
            QJsonObject object;
            std::vector<int> children;
        };
        std::map<int, Node> nodes;
        std::vector<int> roots;
        bool ordered = true;
        int expected = 0;
        for (const auto& [index, itemFields] : items) {
            if (index != expected++ || itemFields.size() < 3) {
                ordered = false;
                break;
            }
            int parent = 0;
            if (!ParseDecimal(itemFields[1], parent) || (parent != -1 && nodes.count(parent) == 0)) {
                ordered = false;
                break;
            }
            QJsonObject object;
            const std::string& text = itemFields[2];
            const util::StringList parts = util::SplitText(text, util::kTranslationSeparator);
            if (parts.size() == 3) {
                object.insert("source", sj::Text(parts[0]));
                object.insert("language", sj::Text(parts[1]));
                object.insert("text", sj::Text(parts[2]));
            } else {
                object.insert("text", sj::Text(text));
            }
            if (itemFields.size() > 3 && itemFields[3] == "1") {
                object.insert("checked", true);
            }
            nodes[index] = Node{object, {}};
            (parent == -1 ? roots : nodes[parent].children).push_back(index);
        }
        // Indexes are tree order exactly when a pre-order walk visits them as 0, 1, 2, ...
        std::function<QJsonArray(const std::vector<int>&, int&)> walk = [&](const std::vector<int>& list,
                                                                            int& next) {
            QJsonArray array;
            for (int index : list) {
                if (index != next++) {
                    ordered = false;
                }
                QJsonObject object = nodes[index].object;
                if (!nodes[index].children.empty()) {
                    object.insert("children", walk(nodes[index].children, next));
                }
                array.append(object);
            }
            return array;
        };
        int next = 0;
        QJsonArray nested = ordered ? walk(roots, next) : QJsonArray();
        tree.insert("items", ordered ? nested : QJsonArray());
        trees.append(tree);
    }
    return trees;
}

// The readable parts of the database's attributes; what they do not give back exactly becomes an
// attribute override.
void DumpAttributes(const AttributeMap& attributes, QJsonObject& source, const CompanionNames& companions,
                    const AgencyDatabaseSettings& settings) {
    auto text = [&attributes](std::string_view key) -> std::optional<std::string> {
        auto it = attributes.find(std::string(key));
        if (it == attributes.end()) {
            return std::nullopt;
        }
        return it->second.substr(0, it->second.find('\0'));
    };
    auto id1 = text(kIdentityKey1), id2 = text(kIdentityKey2), id3 = text(kIdentityKey3);
    if (id1 && id2 && id3 && !id1->empty()) {
        try {
            source.insert("identity",
                          sj::Text(DecipherIdentityName(*id1, *id2, *id3, settings.identityKeyText)));
        } catch (const std::exception&) {
            // Kept as attribute overrides below.
        }
    }
    auto numbered = [&](std::string_view prefix) {
        std::vector<std::string> parts;
        for (int n = 1;; ++n) {
            auto chunk = text(std::string(prefix) + std::to_string(n));
            if (!chunk) {
                break;
            }
            for (auto& part : util::SplitText(*chunk, util::kFieldSeparator)) {
                parts.push_back(std::move(part));
            }
        }
        return parts;
    };
    const auto definitions = numbered(kDefinitionsPrefix);
    if (!definitions.empty()) {
        source.insert("commonParameters", sj::TextListJson(definitions));
    }
    const auto changes = numbered(kChangeListPrefix);
    if (!changes.empty()) {
        source.insert("changeList", sj::TextListJson(changes));
    }
    QJsonArray shared;
    for (int line : {kLineRecipientValue13, kLineRecipientValue16, kLineMessage, kLineSubject}) {
        const std::string_view marker = SharedTextMarker(line);
        for (const auto& [key, bytes] : attributes) {
            int number = 0;
            if (NumberedKey(key, marker, number)) {
                std::string value = bytes.substr(0, bytes.find('\0'));
                if (line == kLineMessage) {
                    if (value.find('\n') != std::string::npos) {
                        continue;
                    }
                    std::replace(value.begin(), value.end(), util::kFieldSeparator, '\n');
                }
                shared.append(QJsonObject{{"line", line}, {"number", number}, {"text", sj::Text(value)}});
            }
        }
    }
    if (!shared.isEmpty()) {
        source.insert("sharedTexts", shared);
    }
    source.insert("trees", DumpTrees(attributes));

    const AttributeMap computed = ComputeAttributes(source, companions, settings, BuildContext{});
    AttributeMap set;
    std::vector<std::string> remove;
    for (const auto& [key, bytes] : attributes) {
        auto it = computed.find(key);
        if (it == computed.end() || it->second != bytes) {
            set[key] = bytes;
        }
    }
    for (const auto& [key, bytes] : computed) {
        if (attributes.count(key) == 0) {
            remove.push_back(key);
        }
    }
    if (!set.empty() || !remove.empty()) {
        QJsonObject overrides;
        if (!set.empty()) {
            overrides.insert("set", AttributeListJson(set));
        }
        if (!remove.empty()) {
            overrides.insert("remove", sj::TextListJson(remove));
        }
        source.insert("attributes", overrides);
    }
}

// ---- Language list ----------------------------------------------------------------------------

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

std::string DefaultCompanion(const std::string& fileName, const char* suffix) {
    const fs::path path(fileName);
    return path.stem().string() + suffix;
}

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
    for (const std::string* name : {&names.details, &names.dictionary, &names.languageList}) {
        if (AgencyDatabase::NamePart(*name) != *name || name->empty() || *name == fileName) {
            throw AgencySourceError("companions", "'" + *name + "' is no file name beside the database");
        }
    }
    return names;
}

// A private folder for the files being built; removed with what is left in it.
class BuildFolder {
public:
    explicit BuildFolder(const std::string& parent) {
        std::string pattern = (fs::path(parent) / ".hirelark-db-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw AgencyDbError("cannot create a build folder", parent);
        }
        path_ = pattern;
    }
    ~BuildFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    BuildFolder(const BuildFolder&) = delete;
    BuildFolder& operator=(const BuildFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

// ---- Public operations ------------------------------------------------------------------------

QJsonObject AgencySource::Parse(std::string_view text, const std::string& fileName,
                                const std::map<std::string, std::string>& variables) {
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
    const std::string fileName = sj::TextOr(source, "fileName", "", "");
    if (fileName.empty() || AgencyDatabase::NamePart(fileName) != fileName ||
        fs::path(fileName).extension().empty()) {
        throw AgencySourceError("fileName", "expected a file name with an extension (such as \"demo.mfd\")");
    }
    const CompanionNames companions = CompanionsFromJson(source, fileName);

    std::error_code ec;
    fs::create_directories(outputFolder, ec);
    if (!fs::is_directory(outputFolder, ec)) {
        throw AgencyDbError("the output folder cannot be created", outputFolder);
    }
    BuildFolder folder(outputFolder);
    const std::string path = folder.path() + "/" + fileName;

    AgencyDatabase db(options.settings);
    db.Create(path, companions);

    BuildContext context;
    context.language = sj::TextOr(source, "language", "en", "");
    context.reportLanguage = sj::TextOr(source, "reportLanguage", context.language, "");
    context.sourceFolder = options.sourceFolder;
    context.maxFileSize = options.maxFileSize;

    // Dictionary first: the other parts take their cached translations from it.
    {
        storage::TQDB dictionary;
        const std::string password = options.settings.companionPassword;
        dictionary.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
        dictionary.Password = password;
        dictionary.SetFileName(db.CompanionPath(kDictionaryFileKey));
        dictionary.Password = password;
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
    context.translate = [&db](std::string_view text, std::string_view language) {
        return db.TranslateText(text, language);
    };

    storage::TQDB& records = db.Storage();
    const QJsonArray agencies = sj::ArrayOr(source, "agencies", "");
    for (qsizetype i = 0; i < agencies.size(); ++i) {
        const std::string at = sj::Element("agencies", i);
        const QJsonObject agency = sj::ObjectAt(agencies.at(i), at);
        const std::string key = sj::TextOr(agency, "key", "", at);
        WriteRecord(records, key, BuildAgency(agency, context, at), sj::Member(at, "key"));
    }

    storage::TQDB& details = db.Details();
    const QJsonArray pages = sj::ArrayOr(source, "details", "");
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const std::string at = sj::Element("details", i);
        const QJsonObject record = sj::ObjectAt(pages.at(i), at);
        WriteRecord(details, sj::TextOr(record, "key", "", at), BuildDetails(record, context, at),
                    sj::Member(at, "key"));
    }
    for (const auto& [key, bytes] :
         AttributeListFromJson(sj::ArrayOr(source, "detailsAttributes", ""), "detailsAttributes")) {
        WriteAttribute(details, key, bytes);
    }

    const AttributeMap attributes = ComputeAttributes(source, companions, options.settings, context);
    std::vector<std::string> existing;
    records.ListAttributeKeys(existing, "");
    for (const auto& key : existing) {
        if (attributes.count(key) == 0) {
            records.DeleteAttribute(key);
        }
    }
    for (const auto& [key, bytes] : attributes) {
        WriteAttribute(records, key, bytes);
    }
    records.Post();

    if (source.contains("languageListRaw")) {
        storage::TQDB list;
        const std::string password = options.settings.companionPassword;
        list.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
        list.Password = password;
        list.SetFileName(db.CompanionPath(kLanguageListFileKey));
        list.Password = password;
        WriteRawContainer(list, sj::ObjectAt(source.value("languageListRaw"), "languageListRaw"),
                          "languageListRaw");
        list.SetFileName("");
    } else if (source.contains("languages")) {
        db.WriteLanguageList(LanguageRowsFromJson(sj::ArrayOr(source, "languages", ""), "languages"));
    }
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
    return (fs::path(outputFolder) / fileName).string();
}

QJsonObject AgencySource::Dump(const std::string& path, const AgencyDatabaseSettings& settings) {
    storage::TQDB database;
    OpenForReading(database, path, settings.databasePassword);
    const AttributeMap attributes = ReadAttributes(database);
    const std::string folder = fs::path(database.GetFileName()).parent_path().string() + "/";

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
    CompanionNames companions{companion(kDetailsFileKey), companion(kDictionaryFileKey),
                              companion(kLanguageListFileKey)};
    const std::string fileName = fs::path(database.GetFileName()).filename().string();

    QJsonObject source{{"format", kFormatName},
                       {"version", kFormatVersion},
                       {"fileName", sj::Text(fileName)},
                       {"companions", QJsonObject{{"details", sj::Text(companions.details)},
                                                  {"dictionary", sj::Text(companions.dictionary)},
                                                  {"languageList", sj::Text(companions.languageList)}}}};
    DumpAttributes(attributes, source, companions, settings);

    QJsonArray agencies;
    for (const auto& [key, value] : ReadRecords(database)) {
        agencies.append(DumpAgency(key, value));
    }
    source.insert("agencies", agencies);
    database.SetFileName("");

    {
        storage::TQDB details;
        OpenForReading(details, folder + companions.details, settings.companionPassword);
        QJsonArray records;
        for (const auto& [key, value] : ReadRecords(details)) {
            records.append(DumpDetails(key, value));
        }
        source.insert("details", records);
        const AttributeMap extra = ReadAttributes(details);
        if (!extra.empty()) {
            source.insert("detailsAttributes", AttributeListJson(extra));
        }
    }
    {
        storage::TQDB dictionary;
        OpenForReading(dictionary, folder + companions.dictionary, settings.companionPassword);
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
    {
        // The language list in readable rows when they write back the same file content, else raw.
        storage::TQDBItem list;
        OpenForReading(list, folder + companions.languageList, settings.companionPassword);
        QJsonObject raw = RawContainerJson(list);
        QJsonArray rows;
        try {
            rows = LanguageRowsJson(list);
        } catch (const std::exception&) {
            rows = {};
        }
        list.SetFileName("");

        bool same = false;
        if (!rows.isEmpty()) {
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
        } else if (!raw.value("records").toArray().isEmpty() ||
                   !raw.value("attributes").toArray().isEmpty()) {
            source.insert("languageListRaw", raw);
        }
    }
    return source;
}

std::string AgencySource::ToText(const QJsonObject& source) {
    const QByteArray text = QJsonDocument(source).toJson(QJsonDocument::Indented);
    return text.toStdString();
}

}  // namespace hirelark::model
