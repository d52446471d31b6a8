/*
 * Converts the details file between its stored records and the source's JSON, in both directions.
 * Building reads each record object through DetailsNodeFromJson and DetailsPageFromJson, which
 * recurse into nested pages with a depth count, and serializes the resulting DetailsRecord.
 * Dumping parses a stored value and turns it into JSON with DetailsNodeJson and DetailsPageJson,
 * keeping that JSON only if BuildDetails gives back the same bytes; otherwise the value is kept
 * raw. Members equal to what the builder would derive (zero carried values, empty carried texts,
 * counts that match the lists) are left out on dump and filled back in on build.
 */
#include "agencysource/AgencySourceDetails.h"

#include "agencydb/AgencyConstants.h"
#include "agencydb/DetailsNode.h"
#include "storage/QDB.h"
#include "util/TextHelpers.h"

namespace hirelark::model::source_records {

namespace fs = std::filesystem;
namespace sj = source_json;

namespace {

// Both members are always written, so a dumped caption or cell never depends on the translator
// when it is built again.
QJsonObject CachedTextJson(const CachedText& text) {
    return QJsonObject{{"source", sj::Text(text.source)}, {"cached", sj::Text(text.cached)}};
}

// A plain string is the source alone. An object with "cached" keeps that cached text as given. In
// every other case the cached text is derived as translation, field separator, language; for
// example, language "en" gives the translated source followed by the separator and "en".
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
    // A blob is written as data only when rebuilding it from its carried text and data reproduces
    // the stored payload; otherwise the whole payload is written, which BlobFromJson prefers over
    // every other member.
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
    // A kind outside the four cases leaves the object without "kind", so building it throws and
    // DumpDetails keeps the record raw.
    switch (static_cast<DetailsPageKind>(page.kind)) {
        case DetailsPageKind::Grid: {
            object.insert("kind", "grid");
            if (page.grid.carried != 0) {
                object.insert("carried", page.grid.carried);
            }
            // The builder's default row count is the number of rows plus one, so three rows imply
            // 4 and only a different count is written.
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
            // Only the first nested node is written, and a page with none gives an empty object;
            // the rebuild check in DumpDetails decides whether this reproduces the stored bytes.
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
    // The page count is written only when it differs from the number of pages, which is also the
    // builder's default.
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

// Sources are tried in a fixed order: "payload" as finished bytes, then "file" resolved through
// EmbeddedFilePath against the source folder and read up to the context's size limit, then the
// data member as text or bytes.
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
    // The caption is read before the kind is checked, so any page kind, including an unknown one,
    // must have a readable caption.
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
            // Each row must be exactly a two-element array of name and value; each cell then goes
            // through CachedTextFromJson.
            if (!rows.at(i).isArray() || cells.size() != 2) {
                throw AgencySourceError(at, "a grid row is an array of two cells (name, value)");
            }
            page.grid.rows.emplace_back(CachedTextFromJson(cells.at(0), context, sj::Element(at, 0)),
                                        CachedTextFromJson(cells.at(1), context, sj::Element(at, 1)));
        }
        page.grid.rowCount =
            sj::IntOr(object, "rowCount", static_cast<int32_t>(page.grid.rows.size()) + 1, where);
        // The count must be the number of rows plus one (two rows need 3). The only exception is a
        // grid with no rows, where any count of zero or less is also accepted.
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
        // Depth only grows through nested pages, so the limit bounds the recursion of nested nodes
        // and not the number of pages in a node.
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
    // Only the root node (depth 0) defaults its name to the details page control name; nested
    // nodes default to an empty name.
    node.name = sj::TextOr(object, "name", depth == 0 ? kDetailsPageControlName : "", where);
    node.carriedText = sj::TextOr(object, "carriedText", "", where);
    const QJsonArray pages = sj::ArrayOr(object, "pages", where);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const std::string at = sj::Element(sj::Member(where, "pages"), i);
        // Pages keep the node's own depth; DetailsPageFromJson adds one only when it descends into
        // a nested page.
        node.pages.push_back(DetailsPageFromJson(sj::ObjectAt(pages.at(i), at), context, at, depth));
    }
    node.pageCount = sj::IntOr(object, "pageCount", static_cast<int32_t>(node.pages.size()), where);
    // The count must equal the number of pages, except that a negative count is accepted when no
    // pages are given.
    if (node.pageCount != static_cast<int32_t>(node.pages.size()) &&
        !(node.pageCount < 0 && node.pages.empty())) {
        throw AgencySourceError(sj::Member(where, "pageCount"), "does not match the pages given");
    }
    return node;
}

}  // namespace

std::string BuildDetails(const QJsonObject& object, const BuildContext& context, const std::string& where) {
    // A raw object is returned byte for byte, skipping every other check; "key" is allowed here
    // because the file writer reads it.
    if (object.contains("raw")) {
        sj::RequireKnownKeys(object, {"key", "raw"}, where);
        return sj::ReadBytes(object.value("raw"), sj::Member(where, "raw"));
    }
    sj::RequireKnownKeys(object, {"key", "carried", "root", "trailing"}, where);
    DetailsRecord record;
    record.carried = sj::IntOr(object, "carried", 0, where);
    // A missing root is read as an empty object, giving a root with the default name and no pages.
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
    // Parsing, converting and rebuilding all sit in one try block, so any exception, like any
    // rebuild that differs from the stored value, yields the raw object built above. An empty
    // BuildContext is enough because the dumped captions carry their cached texts.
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

void BuildDetailsFile(const QJsonObject& source, storage::TQDB& details, const BuildContext& context) {
    const QJsonArray pages = sj::ArrayOr(source, "details", "");
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const std::string at = sj::Element("details", i);
        const QJsonObject record = sj::ObjectAt(pages.at(i), at);
        // A record without "key" is written under the empty key.
        WriteRecord(details, sj::TextOr(record, "key", "", at), BuildDetails(record, context, at),
                    sj::Member(at, "key"));
    }
    for (const auto& [key, bytes] :
         AttributeListFromJson(sj::ArrayOr(source, "detailsAttributes", ""), "detailsAttributes")) {
        WriteAttribute(details, key, bytes);
    }
}

void DumpDetailsFile(const std::string& path, const std::string& password, QJsonObject& source) {
    storage::TQDB details;
    OpenForReading(details, path, password);
    QJsonArray records;
    for (const auto& [key, value] : ReadRecords(details)) {
        records.append(DumpDetails(key, value));
    }
    source.insert("details", records);
    // Attributes are added to the source only when the file has any, so a file without them dumps
    // without "detailsAttributes".
    const AttributeMap extra = ReadAttributes(details);
    if (!extra.empty()) {
        source.insert("detailsAttributes", AttributeListJson(extra));
    }
}

}  // namespace hirelark::model::source_records
