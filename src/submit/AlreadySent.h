// The already-sent guard: which of the agencies a run is about to send were sent before from the
// same agency database, by the history. A database is known by its identity name (the name of the
// database its editions belong to, so a newer edition of the same database counts as the same),
// or by its file name when it has none.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace hirelark::model {
class AgencyDatabase;
}

namespace hirelark::submit {

class HistoryStore;

// The identity under which the history keeps the database's receipts (UTF-8).
std::string HistoryIdentity(model::AgencyDatabase& database);

// Of `keys` (stored record keys), those with a receipt "sent" for `identity`, each with the start
// time of its latest such receipt. Throws HistoryError.
std::map<std::string, std::string> AlreadySent(HistoryStore& store, const std::string& identity,
                                               const std::vector<std::string>& keys);

// The keys of the agencies whose check mark is set, in key order. A record that cannot be read is
// kept (the run reports it as skipped when its turn comes).
std::vector<std::string> CheckedAgencyKeys(model::AgencyDatabase& database);

// One agency a run is about to send that was sent before.
struct SentBefore {
    std::string key;       // stored record key
    std::string agency;    // the agency's name (UTF-8), the key when the record cannot be read
    std::string lastSent;  // start time of its latest receipt "sent"
};
// AlreadySent for the checked agencies of `database`, with their names, in key order.
std::vector<SentBefore> CheckedAgenciesSentBefore(HistoryStore& store, model::AgencyDatabase& database);

}  // namespace hirelark::submit
