// The history store: file mode and journal, the schema version and refused files, a receipt's round
// trip with its files, "unknown" for a start whose end was never recorded, ends written with the next
// start, the filters, the per-agency summary, values that look like SQL, damaged text; and the
// listing's JSON and table.
#include "submit/HistoryStore.h"

#include "submit/HistoryCommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace hirelark::submit::test {
namespace {

// Tests the store that records each submission. Begin writes a started receipt and returns its id,
// Complete or CompleteLater adds its end, and Find, List, ForEach and AgencySummary read receipts
// back. Open creates or checks the SQLite file, its mode and its schema; OpenReadOnly and the
// history and receipt commands only read. The commands run in-process through RunCommand, which
// captures their output and status. Helpers check file modes and content hashes, and the last
// tests cover the JSON and table forms of a listing and the words for ways and outcomes.
unsigned Mode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 0777;
}

// Hashes the whole file so a test can tell whether any byte changed; a file that cannot be opened
// hashes as empty content.
QByteArray FileHash(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Builds a started web receipt for the given agency key; databaseFile is what List's database
// filter matches, and databaseIdentity is what AgencySummary selects on.
Receipt WebReceipt(const std::string& key, const std::string& started) {
    Receipt r;
    r.runId = "run-1";
    r.started = started;
    r.databaseFile = "/home/jana/agencies.mfd";
    r.databaseIdentity = "agencies.mfd";
    r.agencyKey = key;
    r.agency = "Agency " + key;
    r.way = ReceiptWay::WebPostMultipart;
    r.target = "http://agency.test/form.php";
    return r;
}

// What `hirelark-submit history` or `receipt` printed, and its exit status.
struct Command {
    int status = 0;
    std::string out;
    std::string err;
};

// Points each command's output and error streams at memory buffers; "receipt" selects
// RunReceiptCommand, and any other name selects RunHistoryCommand.
Command RunCommand(const char* name, const QStringList& arguments) {
    char* outText = nullptr;
    size_t outSize = 0;
    char* errText = nullptr;
    size_t errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    Command c;
    c.status = std::string(name) == "receipt" ? RunReceiptCommand(arguments, out, err)
                                              : RunHistoryCommand(arguments, out, err);
    // open_memstream updates the buffer pointer and size only on flush or close, so both streams
    // are closed before their text is copied.
    std::fclose(out);
    std::fclose(err);
    c.out.assign(outText, outSize);
    c.err.assign(errText, errSize);
    // The buffers are allocated by open_memstream and must be freed by the caller.
    std::free(outText);
    std::free(errText);
    return c;
}

// Gives each test its own temporary folder, which is removed with the fixture; path() names a file
// inside it.
class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const char* name = "history.sqlite") const { return dir_.path() + QLatin1Char('/') + name; }
    QTemporaryDir dir_;
};

TEST_F(HistoryStoreTest, NewFileIsPrivateWalAtTheCurrentSchema) {
    // The folders do not exist yet, so Open must create them.
    const QString file = dir_.path() + QStringLiteral("/new/folder/history.sqlite");
    HistoryStore store;
    store.Open(file);
    store.Begin(WebReceipt("A1", "2026-12-01T10:00:00.000Z"));
    // Owner read and write only, for both the file and its journal, and owner-only access to the
    // created folder.
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(file + QStringLiteral("-wal")), 0600u);
    EXPECT_EQ(Mode(dir_.path() + QStringLiteral("/new/folder")), 0700u);
    EXPECT_EQ(store.SchemaVersion(), HistoryStore::kSchemaVersion);
    EXPECT_EQ(store.IntegrityCheck(), "ok");
}

TEST_F(HistoryStoreTest, ExistingFileModeIsTightened) {
    {
        HistoryStore store;
        store.Open(path());
    }
    // Adds read access for others, giving mode 0604, which the next Open must narrow back to 0600.
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    HistoryStore store;
    store.Open(path());
    EXPECT_EQ(Mode(path()), 0600u);
}

TEST_F(HistoryStoreTest, ReceiptRoundTripsWithItsFiles) {
    HistoryStore store;
    store.Open(path());
    Receipt r = WebReceipt("A1", "2026-12-01T10:00:00.000Z");
    // Begin returns the new row's id, which Complete and Find use.
    r.id = store.Begin(r);
    ASSERT_GT(r.id, 0);
    EXPECT_EQ(store.Find(r.id)->outcome, ReceiptOutcome::Started);
    r.finished = "2026-12-01T10:00:01.500Z";
    r.httpStatus = 200;
    r.finalUrl = "http://agency.test/thanks.php";
    r.sentSha256 = std::string(64, 'a');
    r.sentSize = 1234;
    r.files = {{"cv.pdf", std::string(64, 'b'), 99}, {"photo.jpg", std::string(64, 'c'), 7}};
    r.reportFolder = "/tmp/reports/Agency A1";
    r.outcome = ReceiptOutcome::Sent;
    r.answerLooksLikeForm = true;
    // Complete writes the end fields and the file list of the receipt with r.id.
    store.Complete(r);

    const std::optional<Receipt> back = store.Find(r.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->outcome, ReceiptOutcome::Sent);
    EXPECT_EQ(back->finished, r.finished);
    EXPECT_EQ(back->way, ReceiptWay::WebPostMultipart);
    EXPECT_EQ(back->httpStatus, 200);
    EXPECT_EQ(back->finalUrl, r.finalUrl);
    EXPECT_EQ(back->sentSha256, r.sentSha256);
    EXPECT_EQ(back->sentSize, 1234);
    ASSERT_EQ(back->files.size(), 2u);
    // Files come back in the order they were given.
    EXPECT_EQ(back->files[1].name, "photo.jpg");
    EXPECT_EQ(back->files[1].size, 7);
    EXPECT_TRUE(back->answerLooksLikeForm);
    EXPECT_EQ(back->reportFolder, r.reportFolder);
    // An id that was never given returns an empty optional.
    EXPECT_FALSE(store.Find(r.id + 1));
}

TEST_F(HistoryStoreTest, StartWithoutEndReadsAsUnknownFromAnotherProgram) {
    long long id = 0;
    {
        // This store is destroyed without recording an end, as when the program is killed after
        // Begin.
        HistoryStore killed;
        killed.Open(path());
        id = killed.Begin(WebReceipt("A1", "2026-12-01T10:00:00.000Z"));
        // The store that began the receipt still reports it as started.
        EXPECT_EQ(killed.Find(id)->outcome, ReceiptOutcome::Started);
    }
    HistoryStore later;
    later.Open(path());
    // A store opened afterwards reports the same row as unknown, in Find, in List and in the
    // summary.
    EXPECT_EQ(later.Find(id)->outcome, ReceiptOutcome::Unknown);
    EXPECT_EQ(later.List().at(0).outcome, ReceiptOutcome::Unknown);
    EXPECT_EQ(later.AgencySummary("agencies.mfd").at("A1").lastOutcome, ReceiptOutcome::Unknown);
}

TEST_F(HistoryStoreTest, ListFiltersBySinceDatabaseAndAgency) {
    HistoryStore store;
    store.Open(path());
    // This start is a millisecond before the day used by the since filter below.
    store.Begin(WebReceipt("A1", "2026-11-30T23:59:59.999Z"));
    store.Begin(WebReceipt("A2", "2026-12-01T00:00:00.000Z"));
    Receipt other = WebReceipt("A1", "2026-12-02T08:00:00.000Z");
    other.databaseFile = "/home/jana/other.mfd";
    store.Begin(other);

    EXPECT_EQ(store.List().size(), 3u);
    // The filter fields are since, database file and agency key; a bare day keeps the start at
    // that day's midnight and the later one, 2 of 3.
    EXPECT_EQ(store.List({"2026-12-01", "", ""}).size(), 2u);
    EXPECT_EQ(store.List({"", "/home/jana/other.mfd", ""}).size(), 1u);
    EXPECT_EQ(store.List({"", "", "A1"}).size(), 2u);
    // Filters combine, and no receipt matches all three.
    EXPECT_EQ(store.List({"2026-12-01", "/home/jana/agencies.mfd", "A1"}).size(), 0u);
}

// `history --since` takes a date or a date and time; a time without a zone is UTC, as the receipts'
// times are, whatever the machine's zone.
TEST_F(HistoryStoreTest, SinceTakesADateOrADateAndTimeInUtc) {
    {
        // The store is closed at the end of this scope, before the commands read the file.
        HistoryStore store;
        store.Open(path());
        for (const char* started : {"2026-11-30T23:59:59.999Z", "2026-12-01T00:00:00.000Z", "2026-12-01T09:59:59.999Z",
                                    "2026-12-01T10:00:00.000Z", "2026-12-01T10:00:00.600Z", "2026-12-02T00:00:00.000Z"}) {
            store.Begin(WebReceipt("A1", started));
        }
    }
    const QByteArray zone = qgetenv("TZ");
    // A zone far from UTC would shift the counts if since were read as local time.
    qputenv("TZ", "Asia/Tokyo");
    ::tzset();
    // listed is how many of the six starts are at or after since.
    const struct {
        const char* since;
        int listed;  // -1: refused as a usage error
    } cases[] = {
        {"2026-12-01", 5},
        {"2026-12-02", 1},
        {"2026-12-01T10:00", 3},
        {"2026-12-01 10:00", 3},
        {"2026-12-01T09:59:59.999", 4},
        {"2026-12-01T10:00:00Z", 3},
        {"2026-12-01T10:00:00.500Z", 2},
        {"2026-12-01T11:00:00+01:00", 3},
        {"2026-12-01T09:00:00-01:00", 3},
        {"2026-12-01T25:00", -1},
        {"2026-12-01junk", -1},
        {"2026-13-01", -1},
        {"yesterday", -1},
        {"", -1},
    };
    // 10:00 keeps the starts at 10:00:00.000, at 10:00:00.600 and on the next day; 09:59:59.999
    // also keeps the start at exactly that time, so since is inclusive; 11:00+01:00 and
    // 09:00-01:00 both mean 10:00 UTC.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        const Command r = RunCommand(
            "history", {QStringLiteral("--json"), QStringLiteral("--since"), QString::fromLatin1(c.since),
                        QStringLiteral("--history"), path()});
        // A refused value exits with status 1, names the expected form on the error stream and
        // prints nothing to the output.
        if (c.listed < 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("--since needs a date"), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty());
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            // The JSON output is an array with one element per receipt.
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array().size(), c.listed);
        }
    }
    // Restores the previous zone, or removes TZ if it was not set, so later tests are not
    // affected.
    if (zone.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", zone);
    }
    ::tzset();
}

// `history` and `receipt` open the file read-only: the file keeps its mode and content (an empty
// SQLite file is not made a history), and they read what is committed while another program is in
// the middle of writing.
TEST_F(HistoryStoreTest, ListingChangesNothingAndReadsWhileAnotherProgramWrites) {
    // A zero-length file, which the commands must read without writing a schema into it.
    const QString empty = path("empty.sqlite");
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(empty).constData(), 0644);
    Command r = RunCommand("history", {QStringLiteral("--json"), QStringLiteral("--history"), empty});
    EXPECT_EQ(r.status, 0) << r.err;
    // An empty file lists as an empty array in the program's layout.
    EXPECT_EQ(r.out, "[\n]\n");
    r = RunCommand("receipt", {QStringLiteral("1"), QStringLiteral("--history"), empty});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no receipt 1"), std::string::npos) << r.err;
    // Size 0 and mode 0644 show the commands wrote nothing and left the mode as it was.
    EXPECT_EQ(QFileInfo(empty).size(), 0);
    EXPECT_EQ(Mode(empty), 0644u);

    HistoryStore writer;
    writer.Open(path());
    const long long id = writer.Begin(WebReceipt("A1", "2026-12-01T10:00:00.000Z"));
    ::chmod(QFile::encodeName(path()).constData(), 0644);
    {
        // A second connection takes the write lock and inserts a row that it never commits.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(path());
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        ASSERT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO receipts (run_id, started, database_file, database_identity, agency_key, agency, way,"
            " target, outcome) VALUES ('r', '2026-12-02T00:00:00.000Z', 'f', 'i', 'B1', 'B', 'web-get', 't',"
            " 'started')")));

        // Only the committed receipt is listed, and the uncommitted row B1 is not; the open write
        // transaction does not stop the read.
        r = RunCommand("history", {QStringLiteral("--json"), QStringLiteral("--history"), path()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array().size(), 1) << r.out;
        r = RunCommand("receipt", {QString::number(id), QStringLiteral("--history"), path()});
        EXPECT_EQ(r.status, 0) << r.err;
        // The receipt text shows the agency followed by its key in parentheses.
        EXPECT_NE(r.out.find("Agency A1 (A1)"), std::string::npos) << r.out;

        // Rolling back drops B1, so the reader below also sees a single receipt.
        q.exec(QStringLiteral("ROLLBACK"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    EXPECT_EQ(Mode(path()), 0644u) << "reading did not touch the file's mode";

    HistoryStore reader;
    // OpenReadOnly allows reading but refuses Begin with HistoryError.
    reader.OpenReadOnly(path());
    EXPECT_EQ(reader.List().size(), 1u);
    EXPECT_THROW(reader.Begin(WebReceipt("C1", "2026-12-03T10:00:00.000Z")), HistoryError);
}

// A long listing is every receipt once, in order, exactly as the receipts' documents one after
// another.
TEST_F(HistoryStoreTest, LongJsonListingIsTheReceiptsInOrder) {
    HistoryStore store;
    store.Open(path());
    // 2,600 receipts: the first 1,000 share one run id, file names alternate between an ASCII and
    // a non-ASCII name, and every third receipt (i divisible by 3) is left without an end.
    for (int i = 0; i < 2'600; ++i) {
        Receipt r = WebReceipt("K" + std::to_string(i), "2026-12-01T10:00:00.000Z");
        r.runId = i < 1'000 ? "run-1" : "run-2";
        r.files.push_back({i % 2 == 0 ? "cv.pdf" : "životopis.pdf", std::string(64, 'c'), i});
        const long long id = store.Begin(r);
        if (i % 3 != 0) {
            r.id = id;
            r.outcome = ReceiptOutcome::Sent;
            // Ends are queued with CompleteLater and written by the Flush below.
            store.CompleteLater(r);
        }
    }
    store.Flush();
    // The expected bytes come from ReceiptsJson over the store's own List.
    const QByteArray expected = ReceiptsJson(store.List());
    store.Close();
    const Command listed = RunCommand("history", {QStringLiteral("--json"), QStringLiteral("--history"), path()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Byte-for-byte equality, not just the same JSON values.
    EXPECT_EQ(QByteArray::fromStdString(listed.out), expected);
    EXPECT_EQ(QJsonDocument::fromJson(expected).array().size(), 2'600);
}

// The listing's documents come from SQLite's JSON functions, ReceiptJson's from Qt's writer: the same
// bytes for every way and outcome, escaped texts, empty and missing values, and rows another program
// wrote (damaged UTF-8, a way this program does not know, a number or bytes where a text belongs).
TEST_F(HistoryStoreTest, JsonListingIsEachReceiptsDocumentWhateverItsRowHolds) {
    // Six texts with quotes, backslashes, control bytes, multi-byte UTF-8, and spreadsheet-like
    // and JSON-like content, each reused in several fields at different offsets.
    const std::string odd[] = {"",
                               "quote \" back \\ slash",
                               std::string("controls \x01\x08\t\n\x0b\x0c\r\x1f\x7f end"),
                               "Žluťoučký kůň \xF0\x9F\x98\x80 \xE2\x80\xA8",
                               "=SUM(A1),\"x\"",
                               "/slash/ and {\"json\": [1]}"};
    constexpr size_t n = std::size(odd);
    HistoryStore store;
    store.Open(path());
    std::vector<long long> ids;
    // 3 × 6 = 18 receipts, so each text lands in every field, and each of the six ways comes up
    // three times.
    for (size_t i = 0; i < 3 * n; ++i) {
        Receipt r = WebReceipt(odd[i % n], "2026-12-01T10:00:00.000Z");
        r.runId = odd[(i + 1) % n];
        r.way = static_cast<ReceiptWay>(i % 6);
        r.agency = odd[(i + 2) % n];
        r.target = odd[(i + 3) % n];
        r.reportFolder = odd[(i + 4) % n];
        r.id = store.Begin(r);
        ids.push_back(r.id);
        // Receipts 4, 9 and 14 get no end.
        if (i % 5 == 4) {
            continue;  // never ended: "unknown"
        }
        r.finished = "2026-12-01T10:00:01.000Z";
        r.error = odd[(i + 5) % n];
        r.finalUrl = r.smtpReply = r.messageId = odd[i % n];
        if (i % 2 == 0) {
            // Only even receipts get an HTTP status; the others leave it unset.
            r.httpStatus = 200 + static_cast<int>(i);
        }
        // Receipts 0, 3, 6 and so on have no sent hash.
        r.sentSha256 = i % 3 == 0 ? std::string() : std::string(64, 'f');
        // Sizes above 2^40 need more than 32 bits.
        r.sentSize = (1LL << 40) + static_cast<long long>(i);
        // Each receipt gets 0 to 3 files, from i % 4.
        for (size_t f = 0; f < i % 4; ++f) {
            r.files.push_back({odd[(i + f) % n], std::string(64, 'e'), static_cast<long long>(f)});
        }
        r.outcome = static_cast<ReceiptOutcome>(1 + i % 3);
        r.answerLooksLikeForm = i % 4 == 1;
        store.Complete(r);
    }
    {
        // A separate connection writes the damage while the store stays open.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(path());
        ASSERT_TRUE(db.open());
        const struct {
            size_t receipt;
            const char* change;
        } changes[] = {
            {0, "agency = CAST(X'61FF62C3' AS TEXT)"},
            {1, "way = 'carrier-pigeon'"},
            {2, "target = X'7A7A', run_id = 42"},
            {3, "finished = '', sent_size = NULL, http_status = '301'"},
            {6, "error = CAST(X'C328' AS TEXT), answer_looks_like_form = 7"},
        };
        // Each change targets one receipt by its id from ids.
        for (const auto& c : changes) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("UPDATE receipts SET %1 WHERE id = %2")
                                   .arg(QLatin1String(c.change))
                                   .arg(ids[c.receipt])));
        }
        QSqlQuery q(db);
        // Receipt 7 has 7 % 4 = 3 files, so a file at position 1 exists to be damaged.
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE receipt_files SET name = CAST(X'FE41' AS TEXT) WHERE receipt_id = %1"
                                          " AND position = 1")
                               .arg(ids[7])));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // Both listings read the rows after the damage and must still agree byte for byte.
    const QByteArray expected = ReceiptsJson(store.List());
    const Command listed = RunCommand("history", {QStringLiteral("--json"), QStringLiteral("--history"), path()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(QByteArray::fromStdString(listed.out), expected);
    EXPECT_EQ(QJsonDocument::fromJson(expected).array().size(), static_cast<qsizetype>(3 * n));
}

TEST_F(HistoryStoreTest, SummaryKeepsTheLastSendAndTheLastOutcome) {
    HistoryStore store;
    store.Open(path());
    // Begins and completes one receipt for the key, with the given start and outcome.
    auto finish = [&](const std::string& key, const std::string& started, ReceiptOutcome outcome) {
        Receipt r = WebReceipt(key, started);
        r.id = store.Begin(r);
        r.outcome = outcome;
        store.Complete(r);
    };
    finish("A1", "2026-12-01T10:00:00.000Z", ReceiptOutcome::Sent);
    finish("A1", "2026-12-02T10:00:00.000Z", ReceiptOutcome::Failed);
    finish("A2", "2026-12-01T11:00:00.000Z", ReceiptOutcome::Aborted);
    Receipt elsewhere = WebReceipt("A3", "2026-12-01T11:00:00.000Z");
    elsewhere.databaseIdentity = "other.mfd";
    // Started under another database identity and never completed, so the summary for agencies.mfd
    // leaves it out.
    store.Begin(elsewhere);

    const auto summary = store.AgencySummary("agencies.mfd");
    ASSERT_EQ(summary.size(), 2u);
    // lastSent is the start of A1's latest sent receipt, even though a failure came later;
    // lastOutcome is the outcome of the latest start.
    EXPECT_EQ(summary.at("A1").lastSent, "2026-12-01T10:00:00.000Z");
    EXPECT_EQ(summary.at("A1").lastOutcome, ReceiptOutcome::Failed);
    // A2 was never sent, so lastSent is empty.
    EXPECT_EQ(summary.at("A2").lastSent, "");
    EXPECT_EQ(summary.at("A2").lastOutcome, ReceiptOutcome::Aborted);
}

TEST_F(HistoryStoreTest, ValuesThatLookLikeSqlAreStoredAsTheyAre) {
    HistoryStore store;
    store.Open(path());
    // Quotes, a semicolon and a comment marker in the key must come back unchanged from Find and
    // work as a List filter.
    const std::string key = "A1'); DROP TABLE receipts; --";
    Receipt r = WebReceipt(key, "2026-12-01T10:00:00.000Z");
    r.agency = "O'Brien \"Jobs\"";
    r.id = store.Begin(r);
    EXPECT_EQ(store.Find(r.id)->agencyKey, key);
    EXPECT_EQ(store.List({"", "", key}).at(0).agency, r.agency);
    // The file still passes the integrity check afterwards.
    EXPECT_EQ(store.IntegrityCheck(), "ok");
}

// An end kept for later is written with the next start (another program sees it then, not before),
// by any read of the same store, and by closing; an end that cannot be written never keeps the next
// start from being recorded.
TEST_F(HistoryStoreTest, EndsKeptForLaterRideWithTheNextStart) {
    HistoryStore store;
    store.Open(path());
    HistoryStore other;
    // A second store on the same file reads what another program would see.
    other.Open(path());
    Receipt first = WebReceipt("A1", "2026-12-01T10:00:00.000Z");
    first.id = store.Begin(first);
    first.finished = "2026-12-01T10:00:01.000Z";
    first.outcome = ReceiptOutcome::Sent;
    first.files = {{"cv.pdf", std::string(64, 'b'), 99}};
    // The end is queued and not written yet.
    store.CompleteLater(first);
    EXPECT_EQ(other.Find(first.id)->outcome, ReceiptOutcome::Unknown) << "killed now: outcome unknown";

    Receipt second = WebReceipt("A2", "2026-12-01T10:00:02.000Z");
    // This Begin also writes the queued end of first, together with its file list.
    second.id = store.Begin(second);
    const std::optional<Receipt> seen = other.Find(first.id);
    EXPECT_EQ(seen->outcome, ReceiptOutcome::Sent);
    EXPECT_EQ(seen->finished, first.finished);
    ASSERT_EQ(seen->files.size(), 1u);
    EXPECT_EQ(seen->files[0].size, 99);

    second.outcome = ReceiptOutcome::Failed;
    store.CompleteLater(second);
    EXPECT_EQ(store.List().at(1).outcome, ReceiptOutcome::Failed) << "a read of the same store flushes";
    EXPECT_EQ(other.Find(second.id)->outcome, ReceiptOutcome::Failed);

    Receipt missing = WebReceipt("A3", "2026-12-01T10:00:03.000Z");
    missing.id = 9999;
    missing.outcome = ReceiptOutcome::Sent;
    // No receipt 9999 exists, so this queued end cannot be written.
    store.CompleteLater(missing);
    Receipt third = WebReceipt("A4", "2026-12-01T10:00:04.000Z");
    // The start is written even though the queued end ahead of it fails.
    third.id = store.Begin(third);
    EXPECT_EQ(other.Find(third.id)->outcome, ReceiptOutcome::Unknown) << "recorded although an end failed";
    // The failure is reported by the next Flush.
    EXPECT_THROW(store.Flush(), HistoryError);
    EXPECT_NO_THROW(store.Flush()) << "the failed end is given up";

    third.outcome = ReceiptOutcome::Aborted;
    store.CompleteLater(third);
    // Close writes the end still queued for third.
    store.Close();
    EXPECT_EQ(other.Find(third.id)->outcome, ReceiptOutcome::Aborted);
    EXPECT_EQ(other.IntegrityCheck(), "ok");
}

// Damaged UTF-8 (only another program writes it) is listed as Qt reads it, the rest as stored.
TEST_F(HistoryStoreTest, DamagedTextIsListedWithReplacementCharacters) {
    HistoryStore store;
    store.Open(path());
    const long long id = store.Begin(WebReceipt("A1", "2026-12-01T10:00:00.000Z"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
        db.setDatabaseName(path());
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("UPDATE receipts SET agency = CAST(X'61FF62C3' AS TEXT)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("damage"));
    std::vector<Receipt> listed;
    // ForEach calls the callback once for each receipt matching the empty filter.
    store.ForEach({}, [&listed](const Receipt& r) { listed.push_back(r); });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, id);
    // Each damaged spot reads as the replacement character, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(listed[0].agency, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(listed[0].agencyKey, "A1");
}

// Files the store must refuse without changing a byte.
struct RefusedFile {
    // Label shown by SCOPED_TRACE.
    const char* name;
    // Writes the file to be refused at the given path.
    std::function<void(const QString&)> make;
    // Text that the HistoryError message must contain.
    const char* message;
};

// The parameter indexes RefusedFiles(), so the range in INSTANTIATE_TEST_SUITE_P must match its
// four entries.
class RefusedFileTest : public HistoryStoreTest, public ::testing::WithParamInterface<int> {};

std::vector<RefusedFile> RefusedFiles() {
    // Runs statements on a connection named after the path; the database object goes out of scope
    // before removeDatabase, so Qt removes a connection that is no longer in use.
    auto sqlite = [](const QString& path, const QStringList& statements) {
        const QString name = QStringLiteral("refused-") + path;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.open();
            for (const QString& s : statements) {
                QSqlQuery(db).exec(s);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    };
    return {
        {"not SQLite",
         [](const QString& path) {
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             // 4096 bytes of x have no SQLite header.
             f.write(QByteArray(4096, 'x'));
         },
         "not an SQLite file"},
        {"newer schema",
         [sqlite](const QString& path) {
             // The application id is right, but user_version is one above the version this build
             // knows.
             sqlite(path, {QStringLiteral("PRAGMA application_id=%1").arg(HistoryStore::kApplicationId),
                           QStringLiteral("CREATE TABLE receipts (id INTEGER)"),
                           QStringLiteral("PRAGMA user_version=%1").arg(HistoryStore::kSchemaVersion + 1)});
         },
         "newer Hirelark"},
        {"another program's tables",
         [sqlite](const QString& path) { sqlite(path, {QStringLiteral("CREATE TABLE notes (text TEXT)")}); },
         "not a Hirelark history"},
        {"another program's application id",
         [sqlite](const QString& path) {
             // A different application id, with a table present.
             sqlite(path,
                    {QStringLiteral("PRAGMA application_id=1234"), QStringLiteral("CREATE TABLE t (x)")});
         },
         "not a Hirelark history"},
    };
}

TEST_P(RefusedFileTest, IsRefusedAndLeftAsItWas) {
    // Copied by value, because RefusedFiles() returns a temporary vector.
    const RefusedFile c = RefusedFiles()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(c.name);
    c.make(path());
    // The hash taken before opening is compared at the end to show that nothing was written.
    const QByteArray before = FileHash(path());
    HistoryStore store;
    try {
        store.Open(path());
        FAIL() << "opened";
    } catch (const HistoryError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        // The message must also name the file.
        EXPECT_NE(std::string(e.what()).find(path().toStdString()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(store.isOpen());
    HistoryStore reader;
    // Read-only opening refuses the same file.
    EXPECT_THROW(reader.OpenReadOnly(path()), HistoryError);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(FileHash(path()), before);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFileTest, ::testing::Range(0, 4));

TEST(ReceiptTextTest, QueryAndCredentialsAreCutFromAddresses) {
    // The query and the fragment are both dropped.
    EXPECT_EQ(WithoutQuery("http://a.test/form.php?name=Jana&mail=j%40x#top"), "http://a.test/form.php");
    // The user name and password are removed, and the port stays.
    EXPECT_EQ(WithoutQuery("https://user:pw@a.test:8443/x"), "https://a.test:8443/x");
    // Text that is not an address still loses its query, and its space is percent-encoded.
    EXPECT_EQ(WithoutQuery("mailto-less text?x"), "mailto-less%20text");
    // The SHA-256 digest is written as lowercase hex.
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The listing writes each receipt as QJsonDocument writes ReceiptJson's object, byte for byte, whatever
// its texts hold.
TEST(ReceiptListingTest, JsonIsTheCompactDocumentOfEachReceipt) {
    std::vector<Receipt> receipts;
    const std::string odd[] = {"",
                               "quote \" back \\ slash",
                               std::string("controls \x01\x08\t\n\x0b\x0c\r\x1f\x7f end"),
                               "Žluťoučký kůň \xF0\x9F\x98\x80 \xE2\x80\xA8",
                               "damaged \xFF\xC3( \xED\xA0\x80",
                               "=SUM(A1),\"x\"",
                               "unit\x1fseparator only",
                               "backslash \\ only",
                               "delete \x7f only"};
    constexpr size_t n = std::size(odd);
    // 9 texts × 2 = 18 receipts, so each text lands in each field twice.
    for (size_t i = 0; i < 2 * n; ++i) {
        Receipt r = WebReceipt(odd[i % n], odd[(i + 1) % n]);
        // Ids step by 1,000,000,007, so from i = 3 on they exceed 2^31 − 1.
        r.id = static_cast<long long>(i) * 1'000'000'007LL;
        r.way = static_cast<ReceiptWay>(i % 6);
        r.agency = odd[(i + 2) % n];
        r.target = odd[(i + 3) % n];
        r.finished = odd[(i + 4) % n];
        r.error = odd[(i + 5) % n];
        r.finalUrl = r.smtpReply = r.messageId = r.reportFolder = odd[i % n];
        if (i % 2 == 0) {
            r.httpStatus = 503;
        }
        r.sentSha256 = i % 3 == 0 ? std::string() : std::string(64, 'f');
        r.sentSize = (1LL << 40) + static_cast<long long>(i);
        for (size_t f = 0; f < i % 3; ++f) {
            r.files.push_back({odd[(i + f) % n], std::string(64, 'e'), static_cast<long long>(f)});
        }
        // i % 5 takes the outcome through the values 0 to 4.
        r.outcome = static_cast<ReceiptOutcome>(i % 5);
        r.answerLooksLikeForm = i % 4 == 1;
        receipts.push_back(r);
    }
    // Expected layout: "[", then each compact document on its own line, with "," ending the line
    // before it, then "\n]\n".
    QByteArray expected = "[";
    for (size_t i = 0; i < receipts.size(); ++i) {
        expected += i == 0 ? "\n" : ",\n";
        expected += QJsonDocument(ReceiptJson(receipts[i])).toJson(QJsonDocument::Compact);
    }
    expected += "\n]\n";
    EXPECT_EQ(ReceiptsJson(receipts), expected);
    // An empty list still prints both brackets, each on its own line.
    EXPECT_EQ(ReceiptsJson({}), QByteArray("[\n]\n"));
}

TEST(ReceiptListingTest, TableWidthsCountCharactersAndOutsideTextIsEscaped) {
    Receipt a = WebReceipt("A", "2026-12-01T10:00:00.000Z");
    a.id = 7;
    a.agency = "Žluťoučký kůň";
    a.way = ReceiptWay::WebGet;
    a.outcome = ReceiptOutcome::Sent;
    a.target = "http://a.test/f";
    Receipt b = WebReceipt("B", "2026-12-02T11:30:00.000Z");
    b.id = 12;
    b.agency = "Tab\there";
    b.way = ReceiptWay::CvMail;
    b.outcome = ReceiptOutcome::Unknown;
    b.target = "jobs@b.test";
    Receipt c = WebReceipt("C", "2026-12-03T08:00:00.000Z");
    c.id = 100;
    c.agency = std::string(45, 'A');  // wider than a column grows
    c.outcome = ReceiptOutcome::Failed;
    c.answerLooksLikeForm = true;
    // A DEL byte in the target is written as the four characters \x7f, just as the tab in b's
    // agency is written as \x09.
    c.target = "http://c.test/x\x7f";
    // Columns are padded to their widest value plus two spaces, counting characters rather than
    // bytes, so the accented name lines up with the header. Outcome is not padded and is only
    // followed by two spaces. The 45-character agency is printed whole, beyond a column that stops
    // growing, and each start drops its T, milliseconds and zone.
    EXPECT_EQ(ReceiptsTable({a, b, c}).toStdString(),
              "Id   Started (UTC)        Agency                                    Way                 Outcome  Target\n"
              "7    2026-12-01 10:00:00  Žluťoučký kůň                             web-get             sent  http://a.test/f\n"
              "12   2026-12-02 11:30:00  Tab\\x09here                               cv-mail             outcome unknown  jobs@b.test\n"
              "100  2026-12-03 08:00:00  AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA  web-post-multipart  failed (the site may have refused the form: see the saved answer)  http://c.test/x\\x7f\n"
              "3 receipts\n");
}

TEST(ReceiptTextTest, WordsRoundTrip) {
    for (ReceiptWay w : {ReceiptWay::WebGet, ReceiptWay::WebPostUrlEncoded, ReceiptWay::WebPostMultipart,
                         ReceiptWay::CvMail, ReceiptWay::HtmlMail, ReceiptWay::FormMail}) {
        // Each word maps back to the value it came from.
        EXPECT_EQ(ReceiptWayFromWord(ReceiptWayWord(w)), w);
    }
    for (ReceiptOutcome o : {ReceiptOutcome::Started, ReceiptOutcome::Sent, ReceiptOutcome::Failed,
                             ReceiptOutcome::Aborted, ReceiptOutcome::Unknown}) {
        EXPECT_EQ(ReceiptOutcomeFromWord(ReceiptOutcomeWord(o)), o);
    }
    // An unknown word gives no way.
    EXPECT_FALSE(ReceiptWayFromWord("fax"));
}

}  // namespace
}  // namespace hirelark::submit::test
