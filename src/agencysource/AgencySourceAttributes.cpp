/*
 * Computes the .mfd's attribute map from the source and writes it as the complete attribute set.
 * The map holds companion names, the identity enciphered into three parts, chunked
 * common-parameter and change-list texts, shared header texts and tree attributes, followed by the
 * source's explicit overrides. Dumping reads the readable members back from stored attributes,
 * then recomputes the map from the source it has just written. Every stored key that is missing or
 * different goes into "attributes.set", and every computed key that is not stored goes into
 * "attributes.remove", so a build reproduces the stored map.
 */
#include "agencysource/AgencySourceAttributes.h"

#include <algorithm>
#include <optional>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyErrors.h"
#include "agencydb/HeaderLines.h"
#include "agencydb/IdentityName.h"
#include "agencysource/AgencySourceHeader.h"
#include "agencysource/AgencySourceTrees.h"
#include "storage/QDB.h"
#include "util/TextHelpers.h"

namespace hirelark::model::source_records {

namespace sj = source_json;

namespace {

// Change-list chunks are stored under "CS1", "CS2" and so on, as AddChunks numbers them.
constexpr std::string_view kChangeListPrefix = "CS";

// Splits a list of texts into chunks joined by char 7, a chunk being closed once it grows past the
// definition chunk limit (the rule the program writes common-parameter definitions with).
std::vector<std::string> Chunks(const std::vector<std::string>& parts) {
    // A separator follows every part but the last, and the chunk closes when it exceeds the limit
    // including that separator, which is then dropped. Suppose the limit were 5: "abc","de","f"
    // gives "abc"+sep (4), then "abc"+sep+"de"+sep (7 > 5), so "abc", separator, "de" closes and
    // "f" forms the last chunk. An empty list, or a single empty part, gives no chunks.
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

// Keys are the prefix followed by 1, 2, and so on. DumpAttributes reads them back from 1 until the
// first missing number.
void AddChunks(AttributeMap& out, std::string_view prefix, const std::vector<std::string>& parts) {
    int number = 1;
    for (const auto& chunk : Chunks(parts)) {
        out[std::string(prefix) + std::to_string(number++)] = StringAttribute(chunk);
    }
}

}  // namespace

// Later steps overwrite earlier keys. The overrides come last, and "remove" runs before "set", so
// a key named in both ends up set.
AttributeMap ComputeAttributes(const QJsonObject& source, const CompanionNames& companions,
                               const AgencyDatabaseSettings& settings, const BuildContext& context) {
    AttributeMap out;
    out[std::string(kDetailsFileKey)] = StringAttribute(companions.details);
    out[std::string(kDictionaryFileKey)] = StringAttribute(companions.dictionary);
    out[std::string(kLanguageListFileKey)] = StringAttribute(companions.languageList);

    // An IdentityError from enciphering is rethrown as AgencySourceError located at "identity".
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

    // An empty list yields no chunk, so no definition attribute is written.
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
        // Both "line" and "number" default to -1. A line outside 13, 16, 17 or 18 gives an empty
        // marker, which throws. The key is the marker followed by the number, and a repeated line
        // and number keeps the last text.
        const std::string_view marker = SharedTextMarker(sj::IntOr(entry, "line", -1, at));
        const int number = sj::IntOr(entry, "number", -1, at);
        if (marker.empty() || number < 0) {
            throw AgencySourceError(
                at, "a shared text belongs to header line 13, 16, 17 or 18 and has a number from 0");
        }
        std::string text = sj::TextOr(entry, "text", "", at);
        // Only line-17 texts pass through MessageToStored. DumpAttributes undoes this by turning
        // the field separator back into '\n'.
        if (marker == kSharedTextMarker17) {
            text = MessageToStored(text);
        }
        out[std::string(marker) + std::to_string(number)] = StringAttribute(text);
    }

    AddTreeAttributes(source, out, context);

    // The overrides act on the fully computed map, so they can replace or drop any attribute,
    // including the companion names.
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

void BuildAttributes(const QJsonObject& source, const CompanionNames& companions,
                     const AgencyDatabaseSettings& settings, const BuildContext& context,
                     storage::TQDB& records) {
    // Any attribute the database already holds that is not in the map is deleted, and every mapped
    // one is then written. The stored set therefore equals the map before Post.
    const AttributeMap attributes = ComputeAttributes(source, companions, settings, context);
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
}

void DumpAttributes(const AttributeMap& attributes, QJsonObject& source, const CompanionNames& companions,
                    const AgencyDatabaseSettings& settings) {
    // Returns nothing for a missing key. Otherwise it returns the value up to its first NUL.
    auto text = [&attributes](std::string_view key) -> std::optional<std::string> {
        auto it = attributes.find(std::string(key));
        if (it == attributes.end()) {
            return std::nullopt;
        }
        return it->second.substr(0, it->second.find('\0'));
    };
    auto id1 = text(kIdentityKey1), id2 = text(kIdentityKey2), id3 = text(kIdentityKey3);
    // The identity is emitted only when all three parts exist and the first is non-empty. If
    // deciphering fails, the recomputed map lacks the identity keys and they end up in
    // "attributes.set".
    if (id1 && id2 && id3 && !id1->empty()) {
        try {
            source.insert("identity",
                          sj::Text(DecipherIdentityName(*id1, *id2, *id3, settings.identityKeyText)));
        } catch (const std::exception&) {
            // Kept as attribute overrides below.
        }
    }
    // Reads chunks from prefix 1 upward and stops at the first gap. Chunks after a gap, or
    // boundaries that rebuild differently, surface as set or remove overrides.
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
    // Each line's marker is matched against every attribute key through NumberedKey. A line-17
    // value already holding '\n' is skipped, so its stored bytes come back only through the
    // overrides.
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
    // "trees" is always written, even when DumpTrees finds nothing.
    source.insert("trees", DumpTrees(attributes));

    // The recomputation uses an empty BuildContext, with no translator, and the source as dumped
    // so far. The override diff therefore covers whatever that form would not rebuild exactly.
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
    // "attributes" is written only when at least one difference exists, and each of its lists only
    // when non-empty.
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

}  // namespace hirelark::model::source_records
