/*
 * Converts agency records between stored bytes and their JSON objects. BuildAgency assembles a
 * record as category text, header text, recipient block and control parameter stream, in that
 * order; a "raw" member bypasses all of this. DumpAgency parses a stored record into readable
 * members and keeps them only if BuildAgency reproduces the same bytes. Failing that, it retries
 * with the header as verbatim text, and finally falls back to raw Base64. BuildAgencies and
 * DumpAgencies apply these to the source's "agencies" array and to the database's records.
 */
#include "agencysource/AgencySourceAgencies.h"

#include "agencydb/AgencyRecord.h"
#include "agencydb/RecipientBlock.h"
#include "agencysource/AgencySourceControls.h"
#include "agencysource/AgencySourceHeader.h"
#include "storage/QDB.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model::source_records {

namespace sj = source_json;

namespace {

// ---- Recipients -------------------------------------------------------------------------------

QJsonArray RecipientsJson(const std::vector<RecipientItem>& items) {
    // "checked" is written only when true and "children" only when non-empty, while "columns" is
    // always written. RecipientsFromJson reads the missing members back as "", false and empty, so
    // the tree is the same.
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

// Recurses once per nesting level of "children". Each error location extends `where` with the
// element index and member name.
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

}  // namespace

// When "raw" is present, only "key" may accompany it, and its bytes become the record unchanged.
std::string BuildAgency(const QJsonObject& agency, const BuildContext& context, const std::string& where) {
    if (agency.contains("raw")) {
        sj::RequireKnownKeys(agency, {"key", "raw"}, where);
        return sj::ReadBytes(agency.value("raw"), sj::Member(where, "raw"));
    }
    sj::RequireKnownKeys(agency,
                         {"key", "categories", "categoryText", "header", "headerText", "recipients",
                          "recipientsRaw", "controls"},
                         where);
    // "categoryText" overrides "categories". Each category is a list of texts joined by the field
    // separator, and the category lines are then joined by JoinLines. For example,
    // [["a","b"],["c"]] gives the lines "a", separator, "b" and "c".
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

    // Recipients are built before the header because BuildHeaderText takes the recipient block's
    // byte size.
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

    // Derived control values use the source's language, its report language and the
    // dictionary-backed translator.
    source_controls::DeriveContext derive{context.language, context.reportLanguage, context.translate};
    const std::string stream = source_controls::BuildParameterStream(sj::ArrayOr(agency, "controls", where),
                                                                     derive, sj::Member(where, "controls"));

    // The two texts go through WriteText, while the recipient block and the parameter stream are
    // appended as plain bytes. DumpAgency reads the same layout back.
    util::MemoryStream out;
    util::WriteText(categoryText, out);
    util::WriteText(headerText, out);
    out.write(recipients);
    out.write(stream);
    return out.take();
}

// The raw object is prepared first. It is returned whenever AgencyRecord::Parse throws or neither
// readable form rebuilds the exact bytes.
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
    // An empty category text gives an empty "categories" array instead of one empty line.
    if (!categoryText.empty()) {
        for (const auto& line : SplitLines(categoryText)) {
            categories.append(sj::TextListJson(util::SplitText(line, util::kFieldSeparator)));
        }
    }
    agency.insert("categories", categories);

    // The recipient block counts as readable only if parsing and re-serialising it gives identical
    // bytes. An empty tree writes no "recipients" member, which builds back as an empty tree.
    // Anything else goes out as "recipientsRaw".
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

    // The check builds with an empty BuildContext, so no translator is present. Only an exact byte
    // match is accepted, and a thrown exception counts as a mismatch.
    try {
        if (BuildAgency(agency, BuildContext{}, "") == value) {
            return agency;
        }
    } catch (const std::exception&) {
    }
    // The header may not come back (a line 21 that names a size other than the block's): keep it whole.
    agency.remove("header");
    // In the second attempt the header is kept as verbatim "headerText", while categories,
    // recipients and controls stay readable.
    agency.insert("headerText", sj::Text(headerText));
    try {
        if (BuildAgency(agency, BuildContext{}, "") == value) {
            return agency;
        }
    } catch (const std::exception&) {
    }
    return raw;
}

// A missing "key" is read as "". Errors from WriteRecord point at the entry's "key".
void BuildAgencies(const QJsonObject& source, storage::TQDB& records, const BuildContext& context) {
    const QJsonArray agencies = sj::ArrayOr(source, "agencies", "");
    for (qsizetype i = 0; i < agencies.size(); ++i) {
        const std::string at = sj::Element("agencies", i);
        const QJsonObject agency = sj::ObjectAt(agencies.at(i), at);
        const std::string key = sj::TextOr(agency, "key", "", at);
        WriteRecord(records, key, BuildAgency(agency, context, at), sj::Member(at, "key"));
    }
}

// Agencies are dumped in the order ReadRecords returns them, each one independently raw or
// readable.
void DumpAgencies(storage::TQDB& records, QJsonObject& source) {
    QJsonArray agencies;
    for (const auto& [key, value] : ReadRecords(records)) {
        agencies.append(DumpAgency(key, value));
    }
    source.insert("agencies", agencies);
}

}  // namespace hirelark::model::source_records
