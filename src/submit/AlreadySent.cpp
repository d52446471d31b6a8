/*
 * Finds which of a database's checked agencies the history already records as sent.
 * CheckedAgenciesSentBefore chains the other three: HistoryIdentity names the database,
 * CheckedAgencyKeys picks the keys, and AlreadySent matches them against the store's summary for
 * that identity. Each hit then gets its agency name read from the record. Keys stay in stored form
 * for the database and the result, while the summary is searched by their converted text.
 */
#include "submit/AlreadySent.h"

#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "submit/HistoryStore.h"
#include "texts/StoredText.h"

namespace hirelark::submit {

std::string HistoryIdentity(model::AgencyDatabase& database) {
    try {
        // A missing or empty name, or one whose read throws, falls back to the file name.
        if (const std::optional<std::string> name = database.IdentityName(); name && !name->empty()) {
            return texts::FromStored(*name).toStdString();
        }
    } catch (const std::exception&) {
        // An identity that cannot be read: the file name stands in for it.
    }
    return database.FileName();
}

std::map<std::string, std::string> AlreadySent(HistoryStore& store, const std::string& identity,
                                               const std::vector<std::string>& keys) {
    const std::map<std::string, AgencyHistory> summary = store.AgencySummary(identity);
    std::map<std::string, std::string> sent;
    for (const std::string& key : keys) {
        // The summary is keyed by converted text, but the result keeps the stored key. An entry
        // with an empty lastSent does not count as sent.
        const auto found = summary.find(texts::FromStored(key).toStdString());
        if (found != summary.end() && !found->second.lastSent.empty()) {
            sent[key] = found->second.lastSent;
        }
    }
    return sent;
}

std::vector<std::string> CheckedAgencyKeys(model::AgencyDatabase& database) {
    std::vector<std::string> keys;
    for (const std::string& key : database.AgencyKeys()) {
        try {
            if (database.ReadAgency(key).header.IsChecked()) {
                keys.push_back(key);
            }
        } catch (const std::exception&) {
            // An unreadable record is kept rather than dropped.
            keys.push_back(key);
        }
    }
    return keys;
}

std::vector<SentBefore> CheckedAgenciesSentBefore(HistoryStore& store, model::AgencyDatabase& database) {
    std::vector<SentBefore> list;
    // The map yields its entries in stored-key order, which gives the list its order.
    for (const auto& [key, when] :
         AlreadySent(store, HistoryIdentity(database), CheckedAgencyKeys(database))) {
        SentBefore entry{key, texts::FromStored(key).toStdString(), when};
        try {
            // An empty name or a failed read leaves `agency` as the key's converted text.
            const std::string name = database.ReadAgency(key).header.Value(model::kLineSubjectName);
            if (!name.empty()) {
                entry.agency = texts::FromStored(name).toStdString();
            }
        } catch (const std::exception&) {
            // The key names it.
        }
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace hirelark::submit
