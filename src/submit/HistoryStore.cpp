#include "submit/HistoryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QVariant>

#include <cerrno>
#include <cstring>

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

const char* const kReceiptColumns =
    "id, run_id, started, finished, database_file, database_identity, agency_key, agency, way, target,"
    " http_status, final_url, smtp_reply, message_id, sent_sha256, sent_size, report_folder, outcome,"
    " answer_looks_like_form, error";

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QVariant& value) {
    return value.toString().toStdString();
}

QVariant NullIfEmpty(const std::string& text) {
    return text.empty() ? QVariant() : QVariant(Q(text));
}

}  // namespace

struct HistoryStore::Connection {
    QString name;
    QSqlDatabase db;

    ~Connection() {
        if (db.isValid()) {
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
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

    QVariant value(const QString& sql, const char* what) {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            fail(QString::fromLatin1(what), query.lastError());
        }
        return query.next() ? query.value(0) : QVariant();
    }

    void begin() {
        if (!db.transaction()) {
            fail(QStringLiteral("cannot begin a transaction"), db.lastError());
        }
    }
    void commit() {
        if (!db.commit()) {
            const QSqlError error = db.lastError();
            db.rollback();
            fail(QStringLiteral("cannot commit"), error);
        }
    }
};

QString HistoryStore::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/history.sqlite");
}

HistoryStore::HistoryStore() = default;

HistoryStore::~HistoryStore() = default;

bool HistoryStore::isOpen() const {
    return connection_ != nullptr;
}

void HistoryStore::Close() {
    connection_.reset();
    inFlight_.clear();
}

namespace {

// Creates the folder (0700 when created here) and the file (0600) before SQLite opens it, so that
// the history is never readable by others, not even for a moment; SQLite gives its -wal and -shm
// files the database file's mode. An existing file's mode is tightened to 0600.
void PrepareFile(const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            throw HistoryError(
                QStringLiteral("cannot create the folder %1 for the history").arg(folder).toStdString());
        }
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray local = QFile::encodeName(info.absoluteFilePath());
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

void HistoryStore::Open(const QString& path) {
    Close();
    PrepareFile(path);
    auto connection = std::make_unique<Connection>();
    connection->name =
        QStringLiteral("hirelark-history-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    connection->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection->name);
    if (!connection->db.isValid()) {
        throw HistoryError(
            "the SQLite driver of Qt Sql (QSQLITE) is not installed; the history needs it"
            " (Debian package libqt6sql6-sqlite)");
    }
    connection->db.setDatabaseName(QFileInfo(path).absoluteFilePath());
    connection->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!connection->db.open()) {
        connection->fail(QStringLiteral("cannot open"), connection->db.lastError());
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
    if (applicationId != kApplicationId && tables != 0) {
        throw HistoryError(QStringLiteral("%1 is not a Hirelark history (an SQLite file with other tables)")
                               .arg(path)
                               .toStdString());
    }
    const QVariant mode =
        connection->value(QStringLiteral("PRAGMA journal_mode=WAL"), "cannot switch to WAL");
    if (mode.toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        throw HistoryError(
            QStringLiteral("history %1: write-ahead logging is not available here").arg(path).toStdString());
    }
    connection->exec(QStringLiteral("PRAGMA synchronous=NORMAL"), "cannot set the sync mode");
    connection->exec(QStringLiteral("PRAGMA foreign_keys=ON"), "cannot enable foreign keys");
    connection_ = std::move(connection);
    path_ = path;
    try {
        upgrade();
    } catch (...) {
        Close();
        throw;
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
    c.begin();
    try {
        // Checked again inside the transaction: another program may have upgraded it meanwhile.
        const int version = SchemaVersion();
        if (version > kSchemaVersion) {
            throw HistoryError(
                QStringLiteral("the history %1 was written by a newer Hirelark (schema version %2)")
                    .arg(path_)
                    .arg(version)
                    .toStdString());
        }
        for (int v = version; v < kSchemaVersion; ++v) {
            for (const char* statement : kUpgradeSteps[static_cast<size_t>(v)]) {
                c.exec(QString::fromLatin1(statement), "cannot upgrade the schema");
            }
        }
        if (version != kSchemaVersion) {
            // PRAGMA takes no bound parameters; both values are constants of this file.
            c.exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId),
                   "cannot set the application id");
            c.exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion),
                   "cannot set the schema version");
        }
        c.commit();
    } catch (...) {
        c.db.rollback();
        throw;
    }
}

long long HistoryStore::Begin(const Receipt& r) {
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    QSqlQuery q = connection_->prepare(QStringLiteral(
        "INSERT INTO receipts (run_id, started, database_file, database_identity, agency_key, agency, way,"
        " target, report_folder, outcome) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'started')"));
    q.addBindValue(Q(r.runId));
    q.addBindValue(Q(r.started));
    q.addBindValue(Q(r.databaseFile));
    q.addBindValue(Q(r.databaseIdentity));
    q.addBindValue(Q(r.agencyKey));
    q.addBindValue(Q(r.agency));
    q.addBindValue(QString::fromLatin1(ReceiptWayWord(r.way)));
    q.addBindValue(Q(r.target));
    q.addBindValue(NullIfEmpty(r.reportFolder));
    connection_->exec(q, "cannot record the start of a job");
    const long long id = q.lastInsertId().toLongLong();
    inFlight_.insert(id);
    return id;
}

void HistoryStore::Complete(const Receipt& r) {
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    Connection& c = *connection_;
    c.begin();
    try {
        QSqlQuery q = c.prepare(
            QStringLiteral("UPDATE receipts SET finished = ?, way = ?, target = ?, http_status = ?, "
                           "final_url = ?, smtp_reply = ?,"
                           " message_id = ?, sent_sha256 = ?, sent_size = ?, report_folder = ?, outcome = ?,"
                           " answer_looks_like_form = ?, error = ? WHERE id = ?"));
        q.addBindValue(Q(r.finished.empty() ? ReceiptTimeNow() : r.finished));
        q.addBindValue(QString::fromLatin1(ReceiptWayWord(r.way)));
        q.addBindValue(Q(r.target));
        q.addBindValue(r.httpStatus ? QVariant(*r.httpStatus) : QVariant());
        q.addBindValue(NullIfEmpty(r.finalUrl));
        q.addBindValue(NullIfEmpty(r.smtpReply));
        q.addBindValue(NullIfEmpty(r.messageId));
        q.addBindValue(NullIfEmpty(r.sentSha256));
        q.addBindValue(r.sentSha256.empty() ? QVariant() : QVariant(r.sentSize));
        q.addBindValue(NullIfEmpty(r.reportFolder));
        const ReceiptOutcome outcome =
            r.outcome == ReceiptOutcome::Started || r.outcome == ReceiptOutcome::Unknown
                ? ReceiptOutcome::Failed
                : r.outcome;
        q.addBindValue(QString::fromLatin1(ReceiptOutcomeWord(outcome)));
        q.addBindValue(r.answerLooksLikeForm ? 1 : 0);
        q.addBindValue(NullIfEmpty(r.error));
        q.addBindValue(r.id);
        c.exec(q, "cannot record the end of a job");
        if (q.numRowsAffected() != 1) {
            throw HistoryError(
                QStringLiteral("history %1: no receipt %2 to complete").arg(path_).arg(r.id).toStdString());
        }
        QSqlQuery clear = c.prepare(QStringLiteral("DELETE FROM receipt_files WHERE receipt_id = ?"));
        clear.addBindValue(r.id);
        c.exec(clear, "cannot record the end of a job");
        QSqlQuery file = c.prepare(QStringLiteral(
            "INSERT INTO receipt_files (receipt_id, position, name, sha256, size) VALUES (?, ?, ?, ?, ?)"));
        for (size_t i = 0; i < r.files.size(); ++i) {
            file.addBindValue(r.id);
            file.addBindValue(static_cast<qlonglong>(i));
            file.addBindValue(Q(r.files[i].name));
            file.addBindValue(Q(r.files[i].sha256));
            file.addBindValue(r.files[i].size);
            c.exec(file, "cannot record an attached file");
        }
        c.commit();
    } catch (...) {
        c.db.rollback();
        throw;
    }
    inFlight_.erase(r.id);
}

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
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    QString where = QStringLiteral(" WHERE 1");
    QVariantList values;
    if (!filter.since.empty()) {
        where += QStringLiteral(" AND r.started >= ?");
        values << Q(filter.since);
    }
    if (!filter.databaseFile.empty()) {
        where += QStringLiteral(" AND r.database_file = ?");
        values << Q(filter.databaseFile);
    }
    if (!filter.agencyKey.empty()) {
        where += QStringLiteral(" AND r.agency_key = ?");
        values << Q(filter.agencyKey);
    }
    QString columns = QLatin1String(kReceiptColumns);
    columns.replace(QLatin1String(", "), QLatin1String(", r."));
    QSqlQuery q(connection_->db);
    q.setForwardOnly(true);
    if (!q.prepare(
            QStringLiteral("SELECT r.%1 FROM receipts r%2 ORDER BY r.started, r.id").arg(columns, where))) {
        connection_->fail(QStringLiteral("cannot prepare a statement"), q.lastError());
    }
    for (const QVariant& v : values) {
        q.addBindValue(v);
    }
    connection_->exec(q, "cannot list the receipts");
    std::vector<Receipt> receipts;
    std::map<long long, size_t> index;
    while (q.next()) {
        Receipt r = ReadReceiptRow(q);
        r.outcome = readOutcome(S(q.value(17)), r.id);
        index[r.id] = receipts.size();
        receipts.push_back(std::move(r));
    }
    if (receipts.empty()) {
        return receipts;
    }
    QSqlQuery f(connection_->db);
    f.setForwardOnly(true);
    if (!f.prepare(
            QStringLiteral("SELECT f.receipt_id, f.name, f.sha256, f.size FROM receipt_files f"
                           " JOIN receipts r ON r.id = f.receipt_id%1 ORDER BY f.receipt_id, f.position")
                .arg(where))) {
        connection_->fail(QStringLiteral("cannot prepare a statement"), f.lastError());
    }
    for (const QVariant& v : values) {
        f.addBindValue(v);
    }
    connection_->exec(f, "cannot list the files of the receipts");
    while (f.next()) {
        const auto found = index.find(f.value(0).toLongLong());
        if (found != index.end()) {
            receipts[found->second].files.push_back({S(f.value(1)), S(f.value(2)), f.value(3).toLongLong()});
        }
    }
    return receipts;
}

std::map<std::string, AgencyHistory> HistoryStore::AgencySummary(const std::string& databaseIdentity) {
    if (!connection_) {
        throw HistoryError("the history is not open");
    }
    QSqlQuery q(connection_->db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT id, agency_key, started, outcome FROM receipts"
                                  " WHERE database_identity = ? ORDER BY started, id"))) {
        connection_->fail(QStringLiteral("cannot prepare a statement"), q.lastError());
    }
    q.addBindValue(Q(databaseIdentity));
    connection_->exec(q, "cannot read the agencies' history");
    std::map<std::string, AgencyHistory> summary;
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
