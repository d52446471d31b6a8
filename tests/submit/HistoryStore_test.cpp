// The history store: file mode and journal, the schema version and refused files, a receipt's round
// trip with its files, "unknown" for a start whose end was never recorded, the filters, the
// per-agency summary, and values that look like SQL.
#include "submit/HistoryStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace hirelark::submit::test {
namespace {

unsigned Mode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 0777;
}

QByteArray FileHash(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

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

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const char* name = "history.sqlite") const { return dir_.path() + QLatin1Char('/') + name; }
    QTemporaryDir dir_;
};

TEST_F(HistoryStoreTest, NewFileIsPrivateWalAtTheCurrentSchema) {
    const QString file = dir_.path() + QStringLiteral("/new/folder/history.sqlite");
    HistoryStore store;
    store.Open(file);
    store.Begin(WebReceipt("A1", "2026-12-01T10:00:00.000Z"));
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
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    HistoryStore store;
    store.Open(path());
    EXPECT_EQ(Mode(path()), 0600u);
}

TEST_F(HistoryStoreTest, ReceiptRoundTripsWithItsFiles) {
    HistoryStore store;
    store.Open(path());
    Receipt r = WebReceipt("A1", "2026-12-01T10:00:00.000Z");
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
    EXPECT_EQ(back->files[1].name, "photo.jpg");
    EXPECT_EQ(back->files[1].size, 7);
    EXPECT_TRUE(back->answerLooksLikeForm);
    EXPECT_EQ(back->reportFolder, r.reportFolder);
    EXPECT_FALSE(store.Find(r.id + 1));
}

TEST_F(HistoryStoreTest, StartWithoutEndReadsAsUnknownFromAnotherProgram) {
    long long id = 0;
    {
        HistoryStore killed;
        killed.Open(path());
        id = killed.Begin(WebReceipt("A1", "2026-12-01T10:00:00.000Z"));
        EXPECT_EQ(killed.Find(id)->outcome, ReceiptOutcome::Started);
    }
    HistoryStore later;
    later.Open(path());
    EXPECT_EQ(later.Find(id)->outcome, ReceiptOutcome::Unknown);
    EXPECT_EQ(later.List().at(0).outcome, ReceiptOutcome::Unknown);
    EXPECT_EQ(later.AgencySummary("agencies.mfd").at("A1").lastOutcome, ReceiptOutcome::Unknown);
}

TEST_F(HistoryStoreTest, ListFiltersBySinceDatabaseAndAgency) {
    HistoryStore store;
    store.Open(path());
    store.Begin(WebReceipt("A1", "2026-11-30T23:59:59.999Z"));
    store.Begin(WebReceipt("A2", "2026-12-01T00:00:00.000Z"));
    Receipt other = WebReceipt("A1", "2026-12-02T08:00:00.000Z");
    other.databaseFile = "/home/jana/other.mfd";
    store.Begin(other);

    EXPECT_EQ(store.List().size(), 3u);
    EXPECT_EQ(store.List({"2026-12-01", "", ""}).size(), 2u);
    EXPECT_EQ(store.List({"", "/home/jana/other.mfd", ""}).size(), 1u);
    EXPECT_EQ(store.List({"", "", "A1"}).size(), 2u);
    EXPECT_EQ(store.List({"2026-12-01", "/home/jana/agencies.mfd", "A1"}).size(), 0u);
}

TEST_F(HistoryStoreTest, SummaryKeepsTheLastSendAndTheLastOutcome) {
    HistoryStore store;
    store.Open(path());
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
    store.Begin(elsewhere);

    const auto summary = store.AgencySummary("agencies.mfd");
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary.at("A1").lastSent, "2026-12-01T10:00:00.000Z");
    EXPECT_EQ(summary.at("A1").lastOutcome, ReceiptOutcome::Failed);
    EXPECT_EQ(summary.at("A2").lastSent, "");
    EXPECT_EQ(summary.at("A2").lastOutcome, ReceiptOutcome::Aborted);
}

TEST_F(HistoryStoreTest, ValuesThatLookLikeSqlAreStoredAsTheyAre) {
    HistoryStore store;
    store.Open(path());
    const std::string key = "A1'); DROP TABLE receipts; --";
    Receipt r = WebReceipt(key, "2026-12-01T10:00:00.000Z");
    r.agency = "O'Brien \"Jobs\"";
    r.id = store.Begin(r);
    EXPECT_EQ(store.Find(r.id)->agencyKey, key);
    EXPECT_EQ(store.List({"", "", key}).at(0).agency, r.agency);
    EXPECT_EQ(store.IntegrityCheck(), "ok");
}

// Files the store must refuse without changing a byte.
struct RefusedFile {
    const char* name;
    std::function<void(const QString&)> make;
    const char* message;
};

class RefusedFileTest : public HistoryStoreTest, public ::testing::WithParamInterface<int> {};

std::vector<RefusedFile> RefusedFiles() {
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
             f.write(QByteArray(4096, 'x'));
         },
         "not an SQLite file"},
        {"newer schema",
         [sqlite](const QString& path) {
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
             sqlite(path,
                    {QStringLiteral("PRAGMA application_id=1234"), QStringLiteral("CREATE TABLE t (x)")});
         },
         "not a Hirelark history"},
    };
}

TEST_P(RefusedFileTest, IsRefusedAndLeftAsItWas) {
    const RefusedFile c = RefusedFiles()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(c.name);
    c.make(path());
    const QByteArray before = FileHash(path());
    HistoryStore store;
    try {
        store.Open(path());
        FAIL() << "opened";
    } catch (const HistoryError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(path().toStdString()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(store.isOpen());
    EXPECT_EQ(FileHash(path()), before);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFileTest, ::testing::Range(0, 4));

TEST(ReceiptTextTest, QueryAndCredentialsAreCutFromAddresses) {
    EXPECT_EQ(WithoutQuery("http://a.test/form.php?name=Jana&mail=j%40x#top"), "http://a.test/form.php");
    EXPECT_EQ(WithoutQuery("https://user:pw@a.test:8443/x"), "https://a.test:8443/x");
    EXPECT_EQ(WithoutQuery("mailto-less text?x"), "mailto-less%20text");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ReceiptTextTest, WordsRoundTrip) {
    for (ReceiptWay w : {ReceiptWay::WebGet, ReceiptWay::WebPostUrlEncoded, ReceiptWay::WebPostMultipart,
                         ReceiptWay::CvMail, ReceiptWay::HtmlMail, ReceiptWay::FormMail}) {
        EXPECT_EQ(ReceiptWayFromWord(ReceiptWayWord(w)), w);
    }
    for (ReceiptOutcome o : {ReceiptOutcome::Started, ReceiptOutcome::Sent, ReceiptOutcome::Failed,
                             ReceiptOutcome::Aborted, ReceiptOutcome::Unknown}) {
        EXPECT_EQ(ReceiptOutcomeFromWord(ReceiptOutcomeWord(o)), o);
    }
    EXPECT_FALSE(ReceiptWayFromWord("fax"));
}

}  // namespace
}  // namespace hirelark::submit::test
