// HistoryStore: the record of what was sent, across runs and shared by the window and
// hirelark-submit: one SQLite file (Qt Sql, driver QSQLITE) holding a receipt per submission job.
// The file format, tables and upgrade steps are documented in docs/formats/history.md.
//
// Contract:
// - Open creates the file (mode 0600, its folder 0700 when the store creates it) or opens an
//   existing one, switches it to write-ahead logging and brings its schema up to kSchemaVersion in
//   one transaction. A file of a newer schema, another program's SQLite file or a file that is not
//   SQLite is refused with a HistoryError naming the file; it is never changed.
// - Every change is one transaction: Begin inserts a receipt with outcome "started" before the job
//   sends anything; Complete records its end with its files (CompleteLater lets the end ride along
//   with the next Begin, as a run starts its next job when one ends; CompleteSoon gathers a batch
//   of ends first). A program killed between start
//   and end leaves a receipt that reads back as "unknown" (still "started" only for the store that
//   began it, while it is open). Synchronous mode NORMAL: a killed program loses nothing committed;
//   a power cut may lose the last receipts but never damages the file.
// - Values reach SQL only as bound parameters.
// - Checkpoints (the log copied into the file and flushed) run on a thread of the store's own, so
//   that recording a job never waits for the disk.
// - Not thread-safe: one thread (the user-interface thread). Several processes may share the file
//   (SQLite's locking; a writer waits up to five seconds for another).
// - Every method but Open and path throws HistoryError when the store is not open or SQLite fails.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "submit/Receipt.h"

namespace hirelark::submit {

class HistoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which receipts List returns; empty members do not filter.
struct HistoryFilter {
    std::string since;         // receipts started at or after this ISO 8601 time or date (UTC)
    std::string databaseFile;  // absolute path of the agency database
    std::string agencyKey;
    long long id = 0;  // only the receipt with this id
};

// The latest history of one agency of one database (for the already-sent guard and tree marks).
struct AgencyHistory {
    std::string lastSent;  // start time of the latest receipt with outcome "sent"; empty when none
    ReceiptOutcome lastOutcome = ReceiptOutcome::Unknown;  // of the latest receipt
    std::string lastStarted;                               // start time of the latest receipt
};

class HistoryStore {
public:
    static constexpr int kSchemaVersion = 1;
    // SQLite's application_id of a history file ("HLRK").
    static constexpr int kApplicationId = 0x484C524B;

    // The default history file: "history.sqlite" in the user's data folder
    // (QStandardPaths::AppLocalDataLocation), beside the default report folder.
    static QString DefaultPath();

    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens `path` (see the contract above). Throws HistoryError.
    void Open(const QString& path);
    // Opens the existing file `path` for reading only (SQLite's read-only open): nothing of the file
    // changes, not its mode, its journal or its schema, and it reads what is committed while another
    // program writes. An SQLite file without tables (a new, empty history) reads as empty; a schema
    // other than kSchemaVersion is refused (the writing program upgrades it). Begin, Complete and
    // CompleteLater then throw HistoryError.
    void OpenReadOnly(const QString& path);
    void Close();
    bool isOpen() const;
    QString path() const { return path_; }

    // Records a job's start: stores `receipt` with outcome "started" and returns its id.
    long long Begin(const Receipt& receipt);
    // Records the starts of several jobs in one transaction (with the ends kept for later) and sets
    // each receipt's id. Nothing is stored when it throws (every id is then 0).
    void BeginAll(const std::vector<Receipt*>& receipts);
    // Records a job's end: finish time, proof, outcome, files of the receipt `receipt.id`.
    void Complete(const Receipt& receipt);
    // Records a job's end with the next change instead of in a transaction of its own: the next
    // Begin (a run starts its next job as one ends) or Flush writes it, and every read flushes
    // first. Until then a killed program leaves the receipt "outcome unknown", as if it had been
    // killed a moment earlier; never a sent job without a receipt.
    void CompleteLater(const Receipt& receipt);
    // Records a job's end with other ends: kept until kEndsPerBatch have gathered, which then ride
    // with the next Begin as CompleteLater's do; Flush (and so every read and Close) writes whatever
    // is kept. A run's starts then commit few pages each, and a batch of ends costs one page of the
    // receipts instead of one per end. Until written a killed program leaves those receipts
    // "outcome unknown", never a sent job without a receipt.
    void CompleteSoon(const Receipt& receipt);
    static constexpr size_t kEndsPerBatch = 32;
    // Writes the ends kept by CompleteLater and CompleteSoon in one transaction. Throws HistoryError;
    // those ends are then given up (their receipts read back as "outcome unknown").
    void Flush();

    std::optional<Receipt> Find(long long id);
    // Receipts in the order they were started (oldest first), with their files.
    std::vector<Receipt> List(const HistoryFilter& filter = {});
    // The receipts List returns, in the same order, handed to `visit` one at a time without building
    // the list (the receipt handed over is reused: copy what must outlive the call). Reads through a
    // read-only SQLite connection of its own: a history of 100,000 receipts lists in a fraction of
    // a second.
    void ForEach(const HistoryFilter& filter, const std::function<void(const Receipt&)>& visit);
    // The receipts ForEach visits, in the same order, each as the text SQLite computes from
    // `expression` over the receipt's row (the table `receipts` as `r`; it may read `receipt_files` in
    // a subquery), handed to `visit` with the receipt's id. `expression` is a constant of the program,
    // never outside input; the filter's values are bound. A NULL result is handed over as an empty text.
    void ForEachText(const HistoryFilter& filter, const std::string& expression,
                     const std::function<void(std::string_view text, long long id)>& visit);
    // Per agency key: the latest history of the agencies of the database with `identity`.
    std::map<std::string, AgencyHistory> AgencySummary(const std::string& databaseIdentity);

    // PRAGMA integrity_check: "ok" or SQLite's findings.
    std::string IntegrityCheck();
    // The schema version stored in the file.
    int SchemaVersion();

private:
    struct Connection;
    class Checkpointer;
    void upgrade();
    // Opens the connection and checks the file is a history this program can read; returns its
    // schema version (0 for an SQLite file without tables).
    int openConnection(const QString& path, bool readOnly);
    void requireWritable() const;
    void writeEnd(const Receipt& receipt);
    long long insertStart(const Receipt& receipt);
    ReceiptOutcome readOutcome(const std::string& word, long long id) const;

    std::unique_ptr<Connection> connection_;
    QString path_;
    // Receipts this store began and has not completed: they are running, not cut off.
    std::set<long long> inFlight_;
    std::vector<Receipt> pendingEnds_;  // CompleteLater's (and full batches of CompleteSoon's), not yet written
    std::vector<Receipt> gatheredEnds_;  // CompleteSoon's, fewer than a batch
    bool readOnly_ = false;
    bool empty_ = false;  // opened read-only on a file without the history's tables
};

}  // namespace hirelark::submit
