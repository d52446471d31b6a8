/*
 * Keeps the submit history in an SQLite file: one receipt row per job and one row for each file it
 * sent. Open creates the file with owner-only permissions, switches it to WAL, moves checkpoints
 * to a background Checkpointer and upgrades the schema. OpenReadOnly only reads files already at
 * the current version. A job's start is inserted at once. Its end is written at once (Complete),
 * or kept in memory until the next starts or Flush (CompleteLater, CompleteSoon); every read
 * flushes those first. Rows still 'started' that this store did not start, or has since forgotten,
 * read back as Unknown.
 */
#include "submit/HistoryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QVariant>
#include <sqlite3.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

namespace hirelark::submit {

namespace {

// Schema steps: kUpgradeSteps[n] brings a file of version n to version n + 1. A new version adds a
// step here (never changes an old one) and raises kSchemaVersion; docs/formats/history.md lists them.
const std::vector<std::vector<const char*>> kUpgradeSteps = {
    // 0 -> 1: receipts and their files.
    {
        "CREATE TABLE receipts ("
        " id INTEGER PRIMARY KEY,"
        " run_id TEXT NOT NULL,"
        " started TEXT NOT NULL,"
        " finished TEXT,"
        " database_file TEXT NOT NULL,"
        " database_identity TEXT NOT NULL,"
        " agency_key TEXT NOT NULL,"
        " agency TEXT NOT NULL,"
        " way TEXT NOT NULL,"
        " target TEXT NOT NULL,"
        " http_status INTEGER,"
        " final_url TEXT,"
        " smtp_reply TEXT,"
        " message_id TEXT,"
        " sent_sha256 TEXT,"
        " sent_size INTEGER,"
        " report_folder TEXT,"
        " outcome TEXT NOT NULL CHECK (outcome IN ('started', 'sent', 'failed', 'aborted')),"
        " answer_looks_like_form INTEGER NOT NULL DEFAULT 0,"
        " error TEXT)",
        "CREATE TABLE receipt_files ("
        " receipt_id INTEGER NOT NULL REFERENCES receipts(id) ON DELETE CASCADE,"
        " position INTEGER NOT NULL,"
        " name TEXT NOT NULL,"
        " sha256 TEXT NOT NULL,"
        " size INTEGER NOT NULL,"
        " PRIMARY KEY (receipt_id, position))",
        "CREATE INDEX receipts_by_agency ON receipts (database_identity, agency_key, started)",
        "CREATE INDEX receipts_by_start ON receipts (started)",
    },
};

// The order the reading code counts on: ReadReceiptRow reads id from column 0 and error from 19,
// and Find reads outcome from 17; moving a column here moves all of them.
const char* const kReceiptColumns =
    "id, run_id, started, finished, database_file, database_identity, agency_key, agency, way, target,"
    " http_status, final_url, smtp_reply, message_id, sent_sha256, sent_size, report_folder, outcome,"
    " answer_looks_like_form, error";

// Used to bind the database identity in AgencySummary; the explicit length keeps every byte of the
// std::string.
QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A NULL column reads as an empty string here, which is how Receipt holds absent text.
std::string S(const QVariant& value) {
    return value.toString().toStdString();
}

}  // namespace

// Copies the write-ahead log into the file (a checkpoint, which flushes the file to the disk) on a
// thread of its own with a connection of its own, when asked after a number of commits: the thread
// that records the jobs never waits for the disk. What any connection reads does not depend on
// checkpoints; the last connection to close checkpoints whatever is left.
class HistoryStore::Checkpointer {
public:
    // Takes over `db` (opened read-write on the history file).
    explicit Checkpointer(sqlite3* db) : db_(db), thread_([this] { run(); }) {}
    // stop_ is set under the mutex so the waiting thread cannot miss it between checking its
    // predicate and sleeping.
    ~Checkpointer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        // Joining waits for a checkpoint already under way; only then may its connection be
        // closed.
        thread_.join();
        sqlite3_close(db_);
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Called after each commit.
    void committed() {
        // commits_ is touched only by the recording thread, so it needs no lock; the 150th commit
        // resets it to 0 and asks for a checkpoint, commits 1 to 149 only count.
        if (++commits_ < kCommitsPerCheckpoint) {
            return;
        }
        commits_ = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // If the thread is still busy with an earlier checkpoint, requests made meanwhile
            // merge into a single further one.
            due_ = true;
        }
        wake_.notify_one();
    }

private:
    // About as often as SQLite's own automatic checkpoint (1,000 pages) for a job's few pages.
    static constexpr int kCommitsPerCheckpoint = 150;

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            // The predicate covers a notify sent before the wait and spurious wakeups; stop wins
            // over a due checkpoint, which is then skipped.
            wake_.wait(lock, [this] { return due_ || stop_; });
            if (stop_) {
                return;
            }
            due_ = false;
            // Unlocked during the checkpoint so that committed() and the destructor never wait for
            // the disk, except for the destructor's join.
            lock.unlock();
            // PASSIVE: copies what no reader needs any more and never waits for a writer or reader.
            sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
        }
    }

    sqlite3* db_;
    int commits_ = 0;  // the recording thread's
    std::mutex mutex_;
    std::condition_variable wake_;
    // due_ and stop_ are read and written only under mutex_.
    bool due_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// One Qt SQL connection, registered under a unique name, together with its raw SQLite handle, the
// job statements prepared on it and the optional checkpointer; writes and Qt queries of one store
// go through it.
struct HistoryStore::Connection {
    QString name;
    QSqlDatabase db;
    // The connection's own SQLite handle: the statements every job runs go straight through SQLite's
    // C API, prepared once and bound without a QString or QVariant on the way (the job's thread
    // waits for them).
    sqlite3* handle = nullptr;
    // Null until statement() prepares it on first use.
    struct Statement {
        sqlite3_stmt* st = nullptr;
    };
    Statement beginTransaction, commitTransaction, rollbackTransaction, insertStart, updateEnd, deleteFiles,
        insertFile;
    // Null when Open could not get a second connection; SQLite then checkpoints automatically.
    std::unique_ptr<Checkpointer> checkpointer;

    // The order matters: the checkpointer thread stops first, statements are finalized while their
    // handle is still open, and the last QSqlDatabase copy is dropped before removeDatabase.
    ~Connection() {
        checkpointer.reset();
        for (Statement* s : {&beginTransaction, &commitTransaction, &rollbackTransaction, &insertStart, &updateEnd,
                             &deleteFiles, &insertFile}) {
            sqlite3_finalize(s->st);
            s->st = nullptr;
        }
        if (db.isValid()) {
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    // sqlite3_errmsg reports the handle's latest error, so this is called right after the failing
    // SQLite call.
    [[noreturn]] void failSqlite(const char* what) const {
        throw HistoryError(QStringLiteral("history %1: %2: %3")
                               .arg(db.databaseName(), QString::fromLatin1(what),
                                    QString::fromUtf8(sqlite3_errmsg(handle)))
                               .toStdString());
    }

    // The statement in `slot`, prepared on first use, reset and ready for its values.
    sqlite3_stmt* statement(Statement& slot, const char* sql) {
        // Prepared once per connection and kept until the Connection is destroyed;
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement is long-lived.
        if (slot.st == nullptr) {
            if (handle == nullptr) {
                throw HistoryError("the history is not open");
            }
            if (sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot.st, nullptr) != SQLITE_OK) {
                failSqlite("cannot prepare a statement");
            }
        }
        return slot.st;
    }
    // Binds `text` as the statement's value `index`; an empty text as NULL when `emptyIsNull`.
    static void bind(sqlite3_stmt* st, int index, const std::string& text, bool emptyIsNull = false) {
        // Receipt holds absent text as an empty string; with emptyIsNull the column gets NULL
        // instead, e.g. an empty report folder.
        if (emptyIsNull && text.empty()) {
            sqlite3_bind_null(st, index);
        } else {
            // SQLITE_STATIC makes SQLite use the caller's bytes without copying; run() clears the
            // bindings right after stepping, so the string need only outlive that call.
            sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        }
    }
    static void bind(sqlite3_stmt* st, int index, const char* word) {
        sqlite3_bind_text(st, index, word, -1, SQLITE_STATIC);
    }
    static void bind(sqlite3_stmt* st, int index, long long value) { sqlite3_bind_int64(st, index, value); }
    // Runs the statement to its end; its values are let go either way (they are the caller's).
    void run(sqlite3_stmt* st, const char* what) {
        // Reset and cleared before the result is checked, so even after a failure the statement is
        // ready again and keeps no pointer to the caller's text.
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        // SQLITE_ROW counts as success too; only the first step is ever taken.
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            failSqlite(what);
        }
    }

    [[noreturn]] void fail(const QString& what, const QSqlError& error) const {
        throw HistoryError(
            QStringLiteral("history %1: %2: %3").arg(db.databaseName(), what, error.text()).toStdString());
    }

    QSqlQuery prepare(const QString& sql) {
        QSqlQuery query(db);
        if (!query.prepare(sql)) {
            fail(QStringLiteral("cannot prepare a statement"), query.lastError());
        }
        return query;
    }

    void exec(QSqlQuery& query, const char* what) {
        if (!query.exec()) {
            fail(QString::fromLatin1(what), query.lastError());
        }
    }

    void exec(const QString& sql, const char* what) {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            fail(QString::fromLatin1(what), query.lastError());
        }
    }

    // First column of the first row, or an invalid QVariant when there is none, which toInt()
    // reads as 0.
    QVariant value(const QString& sql, const char* what) {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            fail(QString::fromLatin1(what), query.lastError());
        }
        return query.next() ? query.value(0) : QVariant();
    }

    // A plain BEGIN takes the write lock at the first write; waiting for it is bounded by the
    // connection's 5-second busy timeout.
    void begin() { run(statement(beginTransaction, "BEGIN"), "cannot begin a transaction"); }
    void commit() {
        // A failed COMMIT may leave the transaction open, so it is rolled back here before the
        // error is passed on.
        try {
            run(statement(commitTransaction, "COMMIT"), "cannot commit");
        } catch (const HistoryError&) {
            rollback();
            throw;
        }
        // Counted for checkpoints only once the commit went through.
        committed();
    }
    // Never throws: after a failure there is nothing left to undo, or nothing more to do about it.
    void rollback() {
        // Outside a transaction there is nothing to roll back; this also makes a second call
        // harmless, as when transaction() rolls back after commit() already did.
        if (handle != nullptr && !sqlite3_get_autocommit(handle)) {
            sqlite3_stmt* st = rollbackTransaction.st;
            // Prepared here rather than through statement(), which throws.
            if (st == nullptr &&
                sqlite3_prepare_v3(handle, "ROLLBACK", -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
                return;
            }
            rollbackTransaction.st = st;
            // The result is ignored.
            sqlite3_step(st);
            sqlite3_reset(st);
        }
    }
    void committed() {
        if (checkpointer) {
            checkpointer->committed();
        }
    }
    // Runs `work` in a transaction of its own: committed, or rolled back and the error passed on.
    template <typename Work>
    void transaction(Work&& work) {
        // BEGIN stays outside the try: when it fails there is no transaction to roll back.
        begin();
        try {
            work();
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }
};

QString HistoryStore::DefaultPath() {
    // PrepareFile creates this folder on the first Open.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/history.sqlite");
}

HistoryStore::HistoryStore() = default;

HistoryStore::~HistoryStore() {
    // Close flushes kept ends, so a store destroyed normally writes them.
    Close();
}

bool HistoryStore::isOpen() const {
    return connection_ != nullptr;
}

// Also the first step of Open and OpenReadOnly and what they do on failure, so the store can be
// reopened any number of times.
void HistoryStore::Close() {
    try {
        // Flush needs the connection, so it runs before the connection is reset.
        Flush();
    } catch (const HistoryError&) {
        // Closing cannot report: those jobs read back as "outcome unknown", as after a crash.
    }
    // Cleared even when Flush failed: those ends are given up.
    pendingEnds_.clear();
    gatheredEnds_.clear();
    connection_.reset();
    // After a reopen, rows this store left 'started' read back as Unknown.
    inFlight_.clear();
    readOnly_ = false;
    empty_ = false;
}

namespace {

// Creates the folder (0700 when created here) and the file (0600) before SQLite opens it, so that
// the history is never readable by others, not even for a moment; SQLite gives its -wal and -shm
// files the database file's mode. An existing file's mode is tightened to 0600.
void PrepareFile(const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Only a folder created here gets 0700; an existing folder keeps its mode, and mkpath's
    // intermediate folders keep theirs.
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            throw HistoryError(
                QStringLiteral("cannot create the folder %1 for the history").arg(folder).toStdString());
        }
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray local = QFile::encodeName(info.absoluteFilePath());
    // O_CREAT without O_TRUNC keeps an existing history's contents; a new file is created 0600,
    // which the umask can only narrow.
    const int fd = ::open(local.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw HistoryError(QStringLiteral("cannot open the history %1: %2")
                               .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                               .toStdString());
    }
    ::fchmod(fd, 0600);
    ::close(fd);
}

}  // namespace

// Opens the file and identifies it, returning the schema version to work with: 0 for a file with
// no tables, else its user_version. A brand-new file has application_id 0 and no tables, so it
// yields 0 and Open's upgrade builds the schema. A file with our id yields its user_version.
int HistoryStore::openConnection(const QString& path, bool readOnly) {
    auto connection = std::make_unique<Connection>();
    // A unique name because Qt registers connections by name for the whole process; several stores
    // can be open at once.
    connection->name =
        QStringLiteral("hirelark-history-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    connection->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection->name);
    if (!connection->db.isValid()) {
        throw HistoryError(
            "the SQLite driver of Qt Sql (QSQLITE) is not installed; the history needs it"
            " (Debian package libqt6sql6-sqlite)");
    }
    connection->db.setDatabaseName(QFileInfo(path).absoluteFilePath());
    // The busy timeout lets a reader or writer wait up to 5 seconds for another program's lock
    // before failing.
    connection->db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                              : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!connection->db.open()) {
        connection->fail(QStringLiteral("cannot open"), connection->db.lastError());
    }
    const QVariant handle = connection->db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        // The statements of every job use this raw handle directly.
        connection->handle = *static_cast<sqlite3* const*>(handle.constData());
    }
    if (connection->handle == nullptr) {
        throw HistoryError(QStringLiteral("history %1: Qt's SQLite driver gives no SQLite handle")
                               .arg(path)
                               .toStdString());
    }
    // The first statement reads the file: a file that is not SQLite fails here.
    const int applicationId =
        connection->value(QStringLiteral("PRAGMA application_id"), "cannot read (not an SQLite file?)")
            .toInt();
    if (applicationId != 0 && applicationId != kApplicationId) {
        throw HistoryError(QStringLiteral("%1 is not a Hirelark history (another program's SQLite file)")
                               .arg(path)
                               .toStdString());
    }
    // Refused before anything is written (switching to WAL rewrites the file's header).
    const int version =
        connection->value(QStringLiteral("PRAGMA user_version"), "cannot read the schema version").toInt();
    // Checked before WAL is switched on, so a newer program's file is never touched.
    if (version > kSchemaVersion) {
        throw HistoryError(QStringLiteral("the history %1 was written by a newer Hirelark (schema version %2;"
                                          " this program knows up to %3)")
                               .arg(path)
                               .arg(version)
                               .arg(kSchemaVersion)
                               .toStdString());
    }
    const int tables =
        connection->value(QStringLiteral("SELECT count(*) FROM sqlite_master"), "cannot read the schema")
            .toInt();
    // With id 0 only an empty file is taken; a file with tables passes only when it carries our
    // id.
    if (applicationId != kApplicationId && tables != 0) {
        throw HistoryError(QStringLiteral("%1 is not a Hirelark history (an SQLite file with other tables)")
                               .arg(path)
                               .toStdString());
    }
    // The store counts as open only once every check has passed; a throw before this destroys the
    // new connection with the function.
    connection_ = std::move(connection);
    path_ = path;
    return tables == 0 ? 0 : version;
}

void HistoryStore::Open(const QString& path) {
    Close();
    PrepareFile(path);
    openConnection(path, false);
    Connection& c = *connection_;
    try {
        const QVariant mode = c.value(QStringLiteral("PRAGMA journal_mode=WAL"), "cannot switch to WAL");
        // SQLite answers with the mode actually in effect; any answer other than "wal" means the
        // switch failed, and the file is refused.
        if (mode.toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            throw HistoryError(
                QStringLiteral("history %1: write-ahead logging is not available here").arg(path).toStdString());
        }
        // In WAL mode NORMAL does not sync on every commit; the checkpoints sync.
        c.exec(QStringLiteral("PRAGMA synchronous=NORMAL"), "cannot set the sync mode");
        // Foreign keys are per connection and off by default; they make deleting a receipt remove
        // its receipt_files rows.
        c.exec(QStringLiteral("PRAGMA foreign_keys=ON"), "cannot enable foreign keys");
        // Checkpoints move to a thread of their own when it can have a connection; else SQLite keeps
        // making them in the commit that fills the log.
        sqlite3* checkpointDb = nullptr;
        // A second, fully serialized connection, since it is used from the checkpointer's own
        // thread.
        if (sqlite3_open_v2(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData(), &checkpointDb,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) == SQLITE_OK) {
            // Automatic checkpoints are turned off only when the thread exists to take them over.
            c.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"), "cannot set the checkpoints");
            c.checkpointer = std::make_unique<Checkpointer>(checkpointDb);
        } else {
            // sqlite3_open_v2 may hand back a handle even when it fails; closing null is a no-op.
            sqlite3_close(checkpointDb);
        }
        upgrade();
    } catch (...) {
        // Any failure after opening leaves the store closed, not half set up.
        Close();
        throw;
    }
}

// Never creates or upgrades: a missing file, or an older schema, is an error. A file with no
// tables opens as empty_, and reads then return nothing instead of failing on missing tables.
void HistoryStore::OpenReadOnly(const QString& path) {
    Close();
    if (!QFileInfo(path).isFile()) {
        throw HistoryError(QStringLiteral("the history %1 does not exist").arg(path).toStdString());
    }
    try {
        const int version = openConnection(path, true);
        empty_ = version == 0;
        if (!empty_ && version != kSchemaVersion) {
            throw HistoryError(QStringLiteral("the history %1 has the older schema version %2: run Hirelark once"
                                              " to upgrade it")
                                   .arg(path)
                                   .arg(version)
                                   .toStdString());
        }
    } catch (...) {
        Close();
        throw;
    }
    // Set only on success; Close resets it.
    readOnly_ = true;
}

// Every write entry point checks this first.
void HistoryStore::requireWritable() const {
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    if (readOnly_) {
        throw HistoryError(
            QStringLiteral("the history %1 is open for reading only").arg(path_).toStdString());
    }
}

int HistoryStore::SchemaVersion() {
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    return connection_->value(QStringLiteral("PRAGMA user_version"), "cannot read the schema version")
        .toInt();
}

void HistoryStore::upgrade() {
    Connection& c = *connection_;
    c.transaction([&] {
        // Checked again inside the transaction: another program may have upgraded it meanwhile.
        const int version = SchemaVersion();
        if (version > kSchemaVersion) {
            throw HistoryError(
                QStringLiteral("the history %1 was written by a newer Hirelark (schema version %2)")
                    .arg(path_)
                    .arg(version)
                    .toStdString());
        }
        // From version 0, every step from kUpgradeSteps[0] on runs, in order.
        for (int v = version; v < kSchemaVersion; ++v) {
            for (const char* statement : kUpgradeSteps[static_cast<size_t>(v)]) {
                c.exec(QString::fromLatin1(statement), "cannot upgrade the schema");
            }
        }
        // Already current: nothing is written and an empty transaction commits.
        if (version != kSchemaVersion) {
            // PRAGMA takes no bound parameters; both values are constants of this file.
            c.exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId),
                   "cannot set the application id");
            c.exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion),
                   "cannot set the schema version");
        }
    });
}

// Inserts the start row, always with outcome 'started', and returns its id.
// sqlite3_last_insert_rowid is per connection, so it must be read right after this insert, on the
// thread that made it.
long long HistoryStore::insertStart(const Receipt& r) {
    Connection& c = *connection_;
    sqlite3_stmt* st = c.statement(
        c.insertStart,
        "INSERT INTO receipts (run_id, started, database_file, database_identity, agency_key, agency, way,"
        " target, report_folder, outcome) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'started')");
    Connection::bind(st, 1, r.runId);
    Connection::bind(st, 2, r.started);
    Connection::bind(st, 3, r.databaseFile);
    Connection::bind(st, 4, r.databaseIdentity);
    Connection::bind(st, 5, r.agencyKey);
    Connection::bind(st, 6, r.agency);
    Connection::bind(st, 7, ReceiptWayWord(r.way));
    Connection::bind(st, 8, r.target);
    // The only start column stored as NULL when empty.
    Connection::bind(st, 9, r.reportFolder, true);
    c.run(st, "cannot record the start of a job");
    return static_cast<long long>(sqlite3_last_insert_rowid(c.handle));
}

long long HistoryStore::Begin(const Receipt& r) {
    // A copy, so BeginAll can set its id without touching the caller's receipt.
    Receipt start = r;
    BeginAll({&start});
    return start.id;
}

void HistoryStore::BeginAll(const std::vector<Receipt*>& receipts) {
    requireWritable();
    for (Receipt* r : receipts) {
        // Ids are zeroed first, so after any failure every receipt carries 0, never a stale id.
        r->id = 0;
    }
    // Nothing to record: no transaction and no commit.
    if (receipts.empty()) {
        return;
    }
    Connection& c = *connection_;
    // The starts (after the kept ends when `withEnds`); every id back to 0 unless all of them go in.
    auto store = [&](bool withEnds) {
        try {
            // A single INSERT with no kept ends commits by itself, saving BEGIN and COMMIT; it
            // still counts toward a checkpoint.
            if (!withEnds && receipts.size() == 1) {
                receipts.front()->id = insertStart(*receipts.front());  // a statement is a transaction of its own
                c.committed();
                return;
            }
            // Several starts, or starts with kept ends, share one transaction, so either all ids
            // are valid or none.
            c.transaction([&] {
                if (withEnds) {
                    for (const Receipt& end : pendingEnds_) {
                        writeEnd(end);
                    }
                }
                for (Receipt* r : receipts) {
                    r->id = insertStart(*r);
                }
            });
        } catch (...) {
            for (Receipt* r : receipts) {
                r->id = 0;
            }
            throw;
        }
    };
    bool stored = false;
    // A HistoryError rolls back ends and starts together. The starts are then tried alone, and the
    // ends stay kept for the next try or for Flush. Any other exception passes straight on.
    if (!pendingEnds_.empty()) {
        // The ends kept by CompleteLater go with these starts: one commit instead of two.
        try {
            store(true);
            // Only the ends that were committed leave inFlight_.
            for (const Receipt& end : pendingEnds_) {
                inFlight_.erase(end.id);
            }
            pendingEnds_.clear();
            stored = true;
        } catch (const HistoryError&) {
            // The starts alone below; Flush writes or reports the ends.
        }
    }
    if (!stored) {
        store(false);
    }
    // Reached only when the starts were stored; these ids now read back as Started, not Unknown.
    for (const Receipt* r : receipts) {
        inFlight_.insert(r->id);
    }
}

void HistoryStore::Complete(const Receipt& r) {
    requireWritable();
    // Written in a transaction of its own, at once; ends kept by CompleteLater or CompleteSoon are
    // not written here.
    connection_->transaction([&] { writeEnd(r); });
    // Removed only after the commit, so a failed end still reads back as Started while the store
    // is open.
    inFlight_.erase(r.id);
}

void HistoryStore::CompleteLater(const Receipt& r) {
    requireWritable();
    // Kept in memory until the next BeginAll or Flush; if the program dies first, the row stays
    // 'started' and reads back as Unknown.
    pendingEnds_.push_back(r);
}

void HistoryStore::CompleteSoon(const Receipt& r) {
    requireWritable();
    gatheredEnds_.push_back(r);
    // The end that fills a batch of kEndsPerBatch moves the whole batch to pendingEnds_, where it
    // goes in with the next starts or Flush.
    if (gatheredEnds_.size() >= kEndsPerBatch) {
        pendingEnds_.insert(pendingEnds_.end(), std::make_move_iterator(gatheredEnds_.begin()),
                            std::make_move_iterator(gatheredEnds_.end()));
        gatheredEnds_.clear();
    }
}

void HistoryStore::Flush() {
    // Gathered ends are moved first, so Flush writes every kept end, batched or not.
    pendingEnds_.insert(pendingEnds_.end(), std::make_move_iterator(gatheredEnds_.begin()),
                        std::make_move_iterator(gatheredEnds_.end()));
    gatheredEnds_.clear();
    // A closed store, or one with nothing kept, writes nothing.
    if (!connection_ || pendingEnds_.empty()) {
        return;
    }
    // Moved out before writing: if the transaction fails, these ends are not kept again, and their
    // ids stay in inFlight_.
    std::vector<Receipt> ends = std::move(pendingEnds_);
    pendingEnds_.clear();
    connection_->transaction([&] {
        for (const Receipt& end : ends) {
            writeEnd(end);
        }
    });
    for (const Receipt& end : ends) {
        inFlight_.erase(end.id);
    }
}

// The statements of a job's end, inside the caller's transaction.
void HistoryStore::writeEnd(const Receipt& r) {
    Connection& c = *connection_;
    // The outcome CHECK knows no 'unknown', and a row left 'started' would read as unfinished, so
    // both are recorded as 'failed'.
    const ReceiptOutcome outcome = r.outcome == ReceiptOutcome::Started || r.outcome == ReceiptOutcome::Unknown
                                       ? ReceiptOutcome::Failed
                                       : r.outcome;
    sqlite3_stmt* st = c.statement(
        c.updateEnd,
        "UPDATE receipts SET finished = ?, way = ?, target = ?, http_status = ?, final_url = ?, smtp_reply = ?,"
        " message_id = ?, sent_sha256 = ?, sent_size = ?, report_folder = ?, outcome = ?,"
        " answer_looks_like_form = ?, error = ? WHERE id = ?");
    // An end without a time is stamped now.
    const std::string finished = r.finished.empty() ? ReceiptTimeNow() : r.finished;
    Connection::bind(st, 1, finished);
    Connection::bind(st, 2, ReceiptWayWord(r.way));
    Connection::bind(st, 3, r.target);
    // Without a status, parameter 4 stays unbound, which SQLite reads as NULL, since run() cleared
    // the last bindings.
    if (r.httpStatus) {
        Connection::bind(st, 4, static_cast<long long>(*r.httpStatus));
    }
    Connection::bind(st, 5, r.finalUrl, true);
    Connection::bind(st, 6, r.smtpReply, true);
    Connection::bind(st, 7, r.messageId, true);
    Connection::bind(st, 8, r.sentSha256, true);
    // A size is stored only together with a hash; otherwise it is NULL.
    if (!r.sentSha256.empty()) {
        Connection::bind(st, 9, r.sentSize);
    }
    Connection::bind(st, 10, r.reportFolder, true);
    Connection::bind(st, 11, ReceiptOutcomeWord(outcome));
    Connection::bind(st, 12, r.answerLooksLikeForm ? 1LL : 0LL);
    Connection::bind(st, 13, r.error, true);
    Connection::bind(st, 14, r.id);
    c.run(st, "cannot record the end of a job");
    // No row changed means no receipt with this id, such as id 0 from a failed Begin. The throw
    // rolls back the whole transaction, so a Flush of ten ends with one unknown id writes none of
    // them.
    if (sqlite3_changes(c.handle) != 1) {
        throw HistoryError(
            QStringLiteral("history %1: no receipt %2 to complete").arg(path_).arg(r.id).toStdString());
    }
    // Delete before insert: writing the same end twice leaves one set of files, not two.
    st = c.statement(c.deleteFiles, "DELETE FROM receipt_files WHERE receipt_id = ?");
    Connection::bind(st, 1, r.id);
    c.run(st, "cannot record the end of a job");
    for (size_t i = 0; i < r.files.size(); ++i) {
        st = c.statement(c.insertFile,
                         "INSERT INTO receipt_files (receipt_id, position, name, sha256, size) VALUES (?, ?, ?, ?, ?)");
        Connection::bind(st, 1, r.id);
        // The position is the file's index in r.files, which readers sort by to give back the same
        // order.
        Connection::bind(st, 2, static_cast<long long>(i));
        Connection::bind(st, 3, r.files[i].name);
        Connection::bind(st, 4, r.files[i].sha256);
        Connection::bind(st, 5, r.files[i].size);
        c.run(st, "cannot record an attached file");
    }
}

// A word that is not an outcome reads as Unknown. So does 'started' for an id this store does not
// hold in flight: a job that ended without its end being written, or one another program started.
ReceiptOutcome HistoryStore::readOutcome(const std::string& word, long long id) const {
    const std::optional<ReceiptOutcome> outcome = ReceiptOutcomeFromWord(word);
    if (!outcome || *outcome == ReceiptOutcome::Unknown) {
        return ReceiptOutcome::Unknown;
    }
    if (*outcome == ReceiptOutcome::Started && inFlight_.count(id) == 0) {
        return ReceiptOutcome::Unknown;
    }
    return *outcome;
}

namespace {

// Outcome (column 17) is left to the caller, since readOutcome needs the store. An unknown way
// reads as WebGet, a NULL status stays unset and a NULL size reads as 0.
Receipt ReadReceiptRow(const QSqlQuery& q) {
    Receipt r;
    r.id = q.value(0).toLongLong();
    r.runId = S(q.value(1));
    r.started = S(q.value(2));
    r.finished = S(q.value(3));
    r.databaseFile = S(q.value(4));
    r.databaseIdentity = S(q.value(5));
    r.agencyKey = S(q.value(6));
    r.agency = S(q.value(7));
    r.way = ReceiptWayFromWord(S(q.value(8))).value_or(ReceiptWay::WebGet);
    r.target = S(q.value(9));
    if (!q.value(10).isNull()) {
        r.httpStatus = q.value(10).toInt();
    }
    r.finalUrl = S(q.value(11));
    r.smtpReply = S(q.value(12));
    r.messageId = S(q.value(13));
    r.sentSha256 = S(q.value(14));
    r.sentSize = q.value(15).toLongLong();
    r.reportFolder = S(q.value(16));
    r.answerLooksLikeForm = q.value(18).toInt() != 0;
    r.error = S(q.value(19));
    return r;
}

}  // namespace

std::optional<Receipt> HistoryStore::Find(long long id) {
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    // Kept ends are written first, so the receipt shows its end even when it was only kept in
    // memory.
    Flush();
    // An empty read-only file has no tables to query.
    if (empty_) {
        return std::nullopt;
    }
    QSqlQuery q = connection_->prepare(
        QStringLiteral("SELECT %1 FROM receipts WHERE id = ?").arg(QLatin1String(kReceiptColumns)));
    q.addBindValue(id);
    connection_->exec(q, "cannot read a receipt");
    if (!q.next()) {
        return std::nullopt;
    }
    Receipt r = ReadReceiptRow(q);
    r.outcome = readOutcome(S(q.value(17)), r.id);
    QSqlQuery f = connection_->prepare(QStringLiteral(
        "SELECT name, sha256, size FROM receipt_files WHERE receipt_id = ? ORDER BY position"));
    f.addBindValue(id);
    connection_->exec(f, "cannot read the files of a receipt");
    while (f.next()) {
        r.files.push_back({S(f.value(0)), S(f.value(1)), f.value(2).toLongLong()});
    }
    return r;
}

std::vector<Receipt> HistoryStore::List(const HistoryFilter& filter) {
    std::vector<Receipt> receipts;
    // ForEach reuses one Receipt for all rows, so each one is copied here.
    ForEach(filter, [&receipts](const Receipt& r) { receipts.push_back(r); });
    return receipts;
}

namespace {

// A column's text as UTF-8; damaged UTF-8 (only another program could have written it) is read as
// Qt reads it, each byte that begins no character becoming U+FFFD.
void ColumnText(sqlite3_stmt* st, int column, std::string& out) {
    // A NULL column gives a null pointer and an empty result; sqlite3_column_bytes is called after
    // sqlite3_column_text, the order SQLite documents for getting the text's length.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    const QByteArrayView bytes(text, text != nullptr ? sqlite3_column_bytes(st, column) : 0);
    // The valid case, the common one, copies the bytes as they are into out's existing buffer.
    if (bytes.isValidUtf8()) {
        out.assign(bytes.data(), static_cast<size_t>(bytes.size()));
    } else {
        out = QString::fromUtf8(bytes).toStdString();
    }
}

}  // namespace

namespace {

// Runs `select` (whose FROM names the table `receipts` as `r`) with the filter's conditions and
// `order` through a read-only SQLite connection of its own to `file`, handing each row to `row`.
void ReadRows(const QString& file, std::string sql, const HistoryFilter& filter, const char* order,
              const std::function<void(sqlite3_stmt*)>& row) {
    // A connection of its own for each listing; in WAL mode it sees everything committed,
    // including what Flush just wrote.
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    // Frees whatever is open before throwing; db stays null only when SQLite could not allocate
    // it.
    auto fail = [&](const char* what) {
        const QString message = QStringLiteral("history %1: %2: %3")
                                    .arg(file, QString::fromLatin1(what),
                                         QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
        sqlite3_finalize(st);
        sqlite3_close(db);
        throw HistoryError(message.toStdString());
    };
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        fail("cannot open");
    }
    sqlite3_busy_timeout(db, 5000);
    // "WHERE 1" lets each condition begin with AND.
    sql += " WHERE 1";
    std::vector<const std::string*> values;
    if (!filter.since.empty()) {
        sql += " AND r.started >= ?";
        // Pointers into the filter, which outlives the statement; the text is bound SQLITE_STATIC.
        values.push_back(&filter.since);
    }
    if (!filter.databaseFile.empty()) {
        sql += " AND r.database_file = ?";
        values.push_back(&filter.databaseFile);
    }
    if (!filter.agencyKey.empty()) {
        sql += " AND r.agency_key = ?";
        values.push_back(&filter.agencyKey);
    }
    if (filter.id != 0) {
        // The id is the last parameter. With since and id set, the query ends "WHERE 1 AND
        // r.started >= ? AND r.id = ?", since binds as 1 and id as 2.
        sql += " AND r.id = ?";
    }
    sql += order;
    // The length includes the terminating NUL, which lets SQLite skip copying the text.
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &st, nullptr) != SQLITE_OK) {
        fail("cannot list the receipts");
    }
    for (size_t i = 0; i < values.size(); ++i) {
        sqlite3_bind_text(st, static_cast<int>(i + 1), values[i]->data(), static_cast<int>(values[i]->size()),
                          SQLITE_STATIC);
    }
    if (filter.id != 0) {
        sqlite3_bind_int64(st, static_cast<int>(values.size() + 1), filter.id);
    }
    int step = SQLITE_ROW;
    // The row callback may throw; the statement and connection are freed before the exception goes
    // on.
    try {
        while ((step = sqlite3_step(st)) == SQLITE_ROW) {
            row(st);
        }
    } catch (...) {
        sqlite3_finalize(st);
        sqlite3_close(db);
        throw;
    }
    // Any end other than SQLITE_DONE is an error in the middle of the listing; rows already handed
    // out stay handed out.
    if (step != SQLITE_DONE) {
        fail("cannot list the receipts");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace

void HistoryStore::ForEach(const HistoryFilter& filter, const std::function<void(const Receipt&)>& visit) {
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    // Kept ends go in first, so the listing includes them.
    Flush();
    if (empty_) {
        return;
    }
    // One row per file (or one without), in the receipts' order and each receipt's files in order.
    Receipt r;
    bool pending = false;
    std::string word;
    // The LEFT JOIN gives one row per file, or one with NULL file columns. A receipt is handed out
    // when the id changes and after the last row. Receipt 7 with files a and b, then receipt 8
    // with none, gives rows (7,a), (7,b), (8,NULL): visit(7 with a and b) runs on reaching 8, and
    // visit(8) after the loop.
    ReadRows(QFileInfo(path_).absoluteFilePath(),
             "SELECT r.id, r.run_id, r.started, r.finished, r.database_file, r.database_identity, r.agency_key,"
             " r.agency, r.way, r.target, r.http_status, r.final_url, r.smtp_reply, r.message_id, r.sent_sha256,"
             " r.sent_size, r.report_folder, r.outcome, r.answer_looks_like_form, r.error,"
             " f.name, f.sha256, f.size"
             " FROM receipts r LEFT JOIN receipt_files f ON f.receipt_id = r.id",
             filter, " ORDER BY r.started, r.id, f.position", [&](sqlite3_stmt* st) {
                 const long long id = sqlite3_column_int64(st, 0);
                 // The same Receipt is filled again for each receipt, so visit must copy what it
                 // keeps.
                 if (!pending || id != r.id) {
                     if (pending) {
                         visit(r);
                     }
                     pending = true;
                     r.id = id;
                     ColumnText(st, 1, r.runId);
                     ColumnText(st, 2, r.started);
                     ColumnText(st, 3, r.finished);
                     ColumnText(st, 4, r.databaseFile);
                     ColumnText(st, 5, r.databaseIdentity);
                     ColumnText(st, 6, r.agencyKey);
                     ColumnText(st, 7, r.agency);
                     ColumnText(st, 8, word);
                     r.way = ReceiptWayFromWord(word).value_or(ReceiptWay::WebGet);
                     ColumnText(st, 9, r.target);
                     // Reset because the Receipt is reused; otherwise the previous receipt's
                     // status would remain.
                     r.httpStatus.reset();
                     if (sqlite3_column_type(st, 10) != SQLITE_NULL) {
                         r.httpStatus = sqlite3_column_int(st, 10);
                     }
                     ColumnText(st, 11, r.finalUrl);
                     ColumnText(st, 12, r.smtpReply);
                     ColumnText(st, 13, r.messageId);
                     ColumnText(st, 14, r.sentSha256);
                     r.sentSize = sqlite3_column_int64(st, 15);
                     ColumnText(st, 16, r.reportFolder);
                     ColumnText(st, 17, word);
                     r.outcome = readOutcome(word, r.id);
                     r.answerLooksLikeForm = sqlite3_column_int(st, 18) != 0;
                     ColumnText(st, 19, r.error);
                     // Emptied here, then refilled by this row and the rows that follow with the
                     // same id.
                     r.files.clear();
                 }
                 // NULL file columns mean a receipt without files.
                 if (sqlite3_column_type(st, 20) != SQLITE_NULL) {
                     ReceiptFile& f = r.files.emplace_back();
                     ColumnText(st, 20, f.name);
                     ColumnText(st, 21, f.sha256);
                     f.size = sqlite3_column_int64(st, 22);
                 }
             });
    if (pending) {
        visit(r);
    }
}

// Runs one SQL expression per receipt and hands out its text with the id; the expression is pasted
// into the query. This is how `history --json` has SQLite write each receipt's JSON.
void HistoryStore::ForEachText(const HistoryFilter& filter, const std::string& expression,
                               const std::function<void(std::string_view text, long long id)>& visit) {
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    Flush();
    if (empty_) {
        return;
    }
    ReadRows(QFileInfo(path_).absoluteFilePath(), "SELECT r.id, " + expression + " FROM receipts r", filter,
             " ORDER BY r.started, r.id", [&](sqlite3_stmt* st) {
                 const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                 // The view points into SQLite's row and is valid only during this call; NULL
                 // gives an empty view.
                 visit(std::string_view(text != nullptr ? text : "",
                                        text != nullptr ? static_cast<size_t>(sqlite3_column_bytes(st, 1)) : 0),
                       sqlite3_column_int64(st, 0));
             });
}

// Rows come in start order and each overwrites its agency's entry, so the latest receipt wins.
// lastSent changes only on Sent. For agency A sent at t1 and failed at t2, the entry has
// lastStarted t2, lastOutcome Failed and lastSent t1.
std::map<std::string, AgencyHistory> HistoryStore::AgencySummary(const std::string& databaseIdentity) {
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    Flush();
    std::map<std::string, AgencyHistory> summary;
    if (empty_) {
        return summary;
    }
    QSqlQuery q(connection_->db);
    // Rows are read once, so Qt need not keep them for scrolling back.
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT id, agency_key, started, outcome FROM receipts"
                                  " WHERE database_identity = ? ORDER BY started, id"))) {
        connection_->fail(QStringLiteral("cannot prepare a statement"), q.lastError());
    }
    q.addBindValue(Q(databaseIdentity));
    connection_->exec(q, "cannot read the agencies' history");
    while (q.next()) {
        AgencyHistory& h = summary[S(q.value(1))];
        h.lastStarted = S(q.value(2));
        h.lastOutcome = readOutcome(S(q.value(3)), q.value(0).toLongLong());
        if (h.lastOutcome == ReceiptOutcome::Sent) {
            h.lastSent = h.lastStarted;
        }
    }
    return summary;
}

// Checks the open file as it is, without flushing kept ends; SQLite's rows are joined one per
// line, and a sound file gives "ok".
std::string HistoryStore::IntegrityCheck() {
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    QSqlQuery q(connection_->db);
    if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
        connection_->fail(QStringLiteral("cannot check the integrity"), q.lastError());
    }
    std::string result;
    while (q.next()) {
        if (!result.empty()) {
            result += "\n";
        }
        result += S(q.value(0));
    }
    return result;
}

}  // namespace hirelark::submit
