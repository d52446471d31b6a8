#include "submit/AlreadySent.h"

#include "agencydb/AgencyDatabase.h"
#include "submit/HistoryStore.h"
#include "texts/StoredText.h"

namespace hirelark::submit {

std::string HistoryIdentity(model::AgencyDatabase& database) {
    try {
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
        const auto found = summary.find(texts::FromStored(key).toStdString());
        if (found != summary.end() && !found->second.lastSent.empty()) {
            sent[key] = found->second.lastSent;
        }
    }
    return sent;
}

}  // namespace hirelark::submit
