// Receipts against the real peers: the hashes in a receipt are those of the bytes the peer received
// (request bodies, queries, whole messages, attached files), the Message-ID is the one that
// arrived, failures are receipts with outcome failed, the answer check flags a form sent back, and
// the one Retry-After retry. Also the answer check's table of cases and the Pacer's lanes.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <optional>

#include "TestSupport.h"
#include "submit/AnswerCheck.h"
#include "submit/HistoryStore.h"
#include "submit/Pacer.h"
#include "submit/ReceiptRecorder.h"

namespace hirelark::submit::test {
namespace {

// Hashes with SHA-256 and gives lowercase hex as a std::string, so it can be compared directly
// with the receipt's sentSha256 and file hashes.
std::string Hash(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Builds a plain field whose shown value and report caption repeat the value and name, so each
// case needs only two strings; isFile keeps its default and is set by the caller for uploads.
SubmitField Field(const std::string& name, const std::string& value) {
    SubmitField f;
    f.name = name;
    f.value = value;
    f.shownValue = value;
    f.reportCaption = name;
    return f;
}

// A job with a recorder over a fresh history; the receipt read back after the job.
class ReceiptTest : public ::testing::Test {
protected:
    // Each test gets an empty history database in its own temporary directory, and the directory
    // is checked before its path is used for the store.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        store_.Open(dir_.path() + QStringLiteral("/history.sqlite"));
        recorder_ = std::make_unique<ReceiptRecorder>(store_, "/data/agencies.mfd", "agencies.mfd");
    }

    // Wires the shared recorder into a job so the job writes its receipt there; the agency key
    // defaults to "A1".
    void Attach(TFormSubmitter& job, const std::string& key = "A1") {
        job.FRecorder = recorder_.get();
        job.FReceipt.agencyKey = key;
    }

    // Reads back the receipt under the id the job was given. EXPECT rather than ASSERT lets a
    // missing receipt yield a default Receipt, so the caller's later expectations fail instead of
    // the helper returning early.
    Receipt Stored(const TFormSubmitter& job) {
        EXPECT_GT(job.FReceipt.id, 0);
        const std::optional<Receipt> r = store_.Find(job.FReceipt.id);
        EXPECT_TRUE(r);
        return r ? *r : Receipt();
    }

    // Members are destroyed in reverse order: model_, then recorder_, which holds the store, then
    // store_, then dir_, so the database closes before its directory is removed.
    QTemporaryDir dir_;
    HistoryStore store_;
    std::unique_ptr<ReceiptRecorder> recorder_;
    ProgressModel model_;
};

class WebReceiptTest : public ReceiptTest {
protected:
    // Builds a web job against the PHP peer; path may carry a query, and method is the job's own
    // spelling, "Get" or "Post".
    std::unique_ptr<TFormSubmitter> Job(const PhpPeer& php, const char* path, const char* method,
                                        SubmitFieldList fields) {
        auto job = std::make_unique<TFormSubmitter>(&model_);
        job->FAction = php.url(path).toStdString();
        job->FMethod = method;
        job->FAgencyName = "Agency One";
        job->FParameters = std::move(fields);
        Attach(*job);
        return job;
    }
};

// An attached file's hash is reused only for the very same bytes: another file of the same size, an
// empty one, or one too large to keep gets its own hash.
TEST(AttachmentHashTest, ReusedOnlyForTheSameBytes) {
    // cv is 200 KiB, otherCv has the same size but a different last byte, and large is 32 MiB plus
    // one byte (33554433 bytes).
    const std::string cv(200 * 1024, 'c');
    const std::string otherCv = cv.substr(0, cv.size() - 1) + 'd';
    const std::string large((32u << 20) + 1, 'l');
    const std::string empty;
    // The order mixes repeats and changes: cv twice tests a reuse, otherCv right after tests that
    // equal size is not enough, and large and empty each come twice between cv runs; every result
    // must equal the uncached Sha256Hex.
    for (const std::string* bytes : {&cv, &cv, &otherCv, &cv, &large, &large, &cv, &empty, &empty, &cv}) {
        EXPECT_EQ(AttachmentSha256Hex(*bytes), Sha256Hex(*bytes)) << "a file of " << bytes->size() << " bytes";
    }
}

TEST_F(WebReceiptTest, BodyHashesAreThoseOfTheBytesThatArrived) {
    PhpPeer php(1, false);  // raw bodies, multipart too
    ASSERT_TRUE(php.ready());
    QTemporaryDir files;
    const QString cv = files.path() + QStringLiteral("/cv.pdf");
    QByteArray cvBytes;
    // Builds 5000 bytes cycling through all byte values, including zero (i=0 gives 0, i=37 gives
    // 259 % 256 = 3), so the upload is binary, not text.
    for (int i = 0; i < 5000; ++i) {
        cvBytes.append(static_cast<char>(i * 7 % 256));
    }
    QFile out(cv);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(cvBytes);
    out.close();

    struct Case {
        const char* name;
        const char* method;
        bool multipart;
        ReceiptWay way;
    };
    const Case cases[] = {
        {"GET", "Get", false, ReceiptWay::WebGet},
        {"URL-encoded POST", "Post", false, ReceiptWay::WebPostUrlEncoded},
        {"multipart POST", "Post", true, ReceiptWay::WebPostMultipart},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name carries non-ASCII bytes, so the encoded request differs from the input text and
        // only a hash of the bytes that arrived can match.
        SubmitFieldList fields = {Field("name", "Jana Nov\xe1kov\xe1"), Field("mail", "jana@example.test")};
        if (c.multipart) {
            SubmitField file = Field("cv", cv.toStdString());
            file.isFile = true;
            fields.push_back(file);
        }
        auto job = Job(php, "/form.php?source=x", c.method, fields);
        job->FMultipart = c.multipart;
        ASSERT_TRUE(RunJob(*job));
        ASSERT_FALSE(job->failed()) << job->failureText();
        // The peer's records are read in order, one per case, since each job here makes exactly
        // one request.
        const QJsonObject record = php.records()[index++].toObject();
        const Receipt r = Stored(*job);
        EXPECT_EQ(r.way, c.way);
        EXPECT_EQ(r.outcome, ReceiptOutcome::Sent);
        EXPECT_EQ(r.httpStatus, 200);
        // For GET the sent bytes are the query string; for both POST kinds they are the raw body,
        // decoded from base64 by B64.
        const QByteArray arrived =
            c.way == ReceiptWay::WebGet ? record["query"].toString().toUtf8() : B64(record["body"]);
        ASSERT_FALSE(arrived.isEmpty());
        EXPECT_EQ(r.sentSha256, Hash(arrived));
        EXPECT_EQ(r.sentSize, arrived.size());
        // The target and the final address keep no form value.
        EXPECT_EQ(r.target, php.url("/form.php").toStdString());
        EXPECT_EQ(r.finalUrl, php.url("/form.php").toStdString());
        EXPECT_EQ(r.agency, "Agency One");
        EXPECT_FALSE(r.finished.empty());
        // The receipt lists the upload under its base name, with the hash and size of the file on
        // disk, and the raw file bytes must appear inside the multipart body.
        if (c.multipart) {
            ASSERT_EQ(r.files.size(), 1u);
            EXPECT_EQ(r.files[0].name, "cv.pdf");
            EXPECT_EQ(r.files[0].sha256, Hash(cvBytes));
            EXPECT_EQ(r.files[0].size, cvBytes.size());
            EXPECT_TRUE(arrived.contains(cvBytes));
        } else {
            EXPECT_TRUE(r.files.empty());
        }
    }
}

// Form values must not reach the history file in any form: neither the main database nor its
// write-ahead log may contain them.
TEST_F(WebReceiptTest, NoFormValueReachesTheHistoryFile) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    auto job = Job(php, "/form.php", "Get", {Field("secret", "Pa55word-in-a-form"), Field("name", "Zuzana")});
    ASSERT_TRUE(RunJob(*job));
    // Closing the store first ensures everything written so far is in the files read below.
    store_.Close();
    QByteArray all;
    // The empty suffix reads the database file itself, "-wal" its write-ahead log.
    for (const char* suffix : {"", "-wal"}) {
        all += ReadFile(dir_.path() + QStringLiteral("/history.sqlite") + QLatin1String(suffix));
    }
    EXPECT_FALSE(all.contains("Pa55word-in-a-form"));
    EXPECT_FALSE(all.contains("Zuzana"));
}

TEST_F(WebReceiptTest, RefusedConnectionIsAFailedReceipt) {
    // A port from FreePort is used with nothing started on it, so the connection is refused and no
    // HTTP answer exists.
    const quint16 closed = FreePort();
    auto job = std::make_unique<TFormSubmitter>(&model_);
    job->FAction = "http://127.0.0.1:" + std::to_string(closed) + "/form.php";
    job->FMethod = "Post";
    job->FAgencyName = "Nobody Home";
    job->FParameters = {Field("name", "Jana")};
    Attach(*job);
    ASSERT_TRUE(RunJob(*job));
    const Receipt r = Stored(*job);
    EXPECT_EQ(r.outcome, ReceiptOutcome::Failed);
    EXPECT_FALSE(r.error.empty());
    // httpStatus is an optional, and here it must be empty because no answer came.
    EXPECT_FALSE(r.httpStatus);
}

// An answer with an error status, or a relocation loop, is a failed registration: the receipt says
// failed with the job's reason and keeps the status that came back.
TEST_F(WebReceiptTest, ErrorStatusAndRelocationLoopAreFailedReceipts) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    struct Case {
        const char* path;
        int status;
        const char* error;
    };
    // Error texts read "the server answered" plus code and reason phrase; the redirect loop ends
    // with its last status, 302, and its own text.
    for (const Case c : {Case{"/status.php?code=500", 500, "the server answered 500 Internal Server Error"},
                         Case{"/missing.php", 404, "the server answered 404 Not Found"},
                         Case{"/status.php?code=400", 400, "the server answered 400 Bad Request"},
                         Case{"/loop.php", 302, "too many redirects"}}) {
        SCOPED_TRACE(c.path);
        auto job = Job(php, c.path, "Post", {Field("name", "Jana")});
        ASSERT_TRUE(RunJob(*job));
        EXPECT_TRUE(job->failed());
        const Receipt r = Stored(*job);
        EXPECT_EQ(r.outcome, ReceiptOutcome::Failed);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.httpStatus, c.status);
        EXPECT_EQ(r.error, job->failureText()) << "the receipt and the job tell the same reason";
    }
    // The status just below the errors is still a registration.
    auto job = Job(php, "/status.php?code=399", "Post", {Field("name", "Jana")});
    // 399 is the highest status that still counts as sent, so the failure threshold lies at 400.
    ASSERT_TRUE(RunJob(*job));
    EXPECT_EQ(Stored(*job).outcome, ReceiptOutcome::Sent);
}

// A visit-first or token request that fails ends the job: its receipt keeps that request's status
// and address (without the query), or no status when no answer came.
TEST_F(WebReceiptTest, FailedPreparatoryRequestLeavesItsStatusInTheReceipt) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    // A visit-first address on a port with no listener, for the case with no status at all.
    const std::string closed = "http://127.0.0.1:" + std::to_string(FreePort()) + "/visit.php";
    struct Case {
        bool visitFirst;
        std::string address;
        std::optional<int> status;
        std::string finalUrl;
        const char* errorStart;
    };
    // The expected final address is the request address without its query, e.g.
    // "/status.php?code=500" becomes "/status.php"; the third address has no query, so both are
    // the same.
    const Case cases[] = {
        {true, php.url("/status.php?code=500").toStdString(), 500, php.url("/status.php").toStdString(),
         "visit-first request: "},
        {false, php.url("/missing.php?t=1").toStdString(), 404, php.url("/missing.php").toStdString(),
         "token pre-request: "},
        {true, closed, std::nullopt, closed, "visit-first request: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto job = Job(php, "/form.php", "Post", {Field("name", "Jana")});
        if (c.visitFirst) {
            job->FVisitFirst = true;
            job->FVisitUrl = c.address;
        } else {
            job->FPreRequest = true;
            job->FPreRequestUrl = c.address;
            job->FPreRequestMethod = "Get";
        }
        ASSERT_TRUE(RunJob(*job));
        const Receipt r = Stored(*job);
        EXPECT_EQ(r.outcome, ReceiptOutcome::Failed);
        EXPECT_EQ(r.httpStatus, c.status);
        EXPECT_EQ(r.finalUrl, c.finalUrl);
        // rfind with position 0 tests that the error starts with the expected prefix naming the
        // failed preparatory request.
        EXPECT_EQ(r.error.rfind(c.errorStart, 0), 0u) << r.error;
        EXPECT_TRUE(r.sentSha256.empty()) << "the form itself never went out";
    }
}

TEST_F(WebReceiptTest, AnswerShowingTheFormAgainIsFlagged) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    struct Case {
        const char* path;
        bool flagged;
    };
    // The first two answers must be flagged and the plain form.php answer must not; the flag is
    // checked both in the stored receipt and on the job.
    for (const Case c :
         {Case{"/form-again.php", true}, Case{"/required.php", true}, Case{"/form.php", false}}) {
        SCOPED_TRACE(c.path);
        auto job = Job(php, c.path, "Post",
                       {Field("name", "Jana"), Field("mail", "j@x.test"), Field("city", "Brno")});
        ASSERT_TRUE(RunJob(*job));
        const Receipt r = Stored(*job);
        EXPECT_EQ(r.outcome, ReceiptOutcome::Sent);
        EXPECT_EQ(r.answerLooksLikeForm, c.flagged);
        EXPECT_EQ(job->answerLooksLikeForm(), c.flagged);
    }
}

// All three blocks share one peer, so the record count is cumulative: 2 after the first, 2 + 1 = 3
// after the second, 3 + 2 = 5 after the third.
TEST_F(WebReceiptTest, ShortRetryAfterIsSentAgainOnceAndLongOneNever) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    {
        auto job = Job(php, "/busy.php", "Post", {Field("name", "Jana")});
        // The Retry-After limit is raised to 120 s only for this job; the other two jobs keep
        // their default limit.
        job->FSettings.pacing.maxRetryAfterSeconds = 120;
        // A larger wait bound than the other tests use leaves time for the delay before the retry.
        ASSERT_TRUE(RunJob(*job, 10000));
        EXPECT_EQ(php.records().size(), 2);
        const Receipt r = Stored(*job);
        EXPECT_EQ(r.httpStatus, 200);
        EXPECT_EQ(r.outcome, ReceiptOutcome::Sent);
        // Both requests carried the same bytes.
        EXPECT_EQ(B64(php.records()[0].toObject()["body"]), B64(php.records()[1].toObject()["body"]));
    }
    {
        auto job = Job(php, "/busy-long.php", "Post", {Field("name", "Jana")});
        ASSERT_TRUE(RunJob(*job, 10000));
        EXPECT_EQ(php.records().size(), 3);  // 500 s is beyond the limit: not sent again
        EXPECT_EQ(Stored(*job).httpStatus, 503);
        EXPECT_EQ(Stored(*job).outcome, ReceiptOutcome::Failed);
    }
    {
        auto job = Job(php, "/too-many.php", "Post", {Field("name", "Jana")});
        ASSERT_TRUE(RunJob(*job, 10000));
        EXPECT_EQ(php.records().size(), 5);  // once again, and only once, though it says 429 again
        EXPECT_EQ(Stored(*job).httpStatus, 429);
        EXPECT_EQ(Stored(*job).outcome, ReceiptOutcome::Failed);
    }
}

class MailReceiptTest : public ReceiptTest {
protected:
    // The base setup runs first so the history store is open before the mail peer and the files
    // are prepared.
    void SetUp() override {
        ReceiptTest::SetUp();
        ASSERT_TRUE(smtp_.ready());
        cv_ = files_.path() + QStringLiteral("/cv.pdf");
        for (int i = 0; i < 3000; ++i) {
            // 3000 bytes cycling through 0 to 250.
            cvBytes_.append(static_cast<char>(i % 251));
        }
        notes_ = files_.path() + QStringLiteral("/notes.txt");
        Write(cv_, cvBytes_);
        // Lines that start with a dot, one of them a lone dot, would end or alter SMTP data unless
        // dot-stuffed; the text is 13 + 3 + 8 = 24 bytes.
        Write(notes_, ".first line\r\n.\r\nsecond\r\n");
    }
    // An ASSERT inside this void helper returns only from the helper; the failure is still
    // recorded for the test.
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A CV letter job to the given recipient through the local SMTP peer with plain SMTP allowed,
    // the CV and the notes file as attachments, and the sender domain example.cz.
    std::unique_ptr<TFormSubmitter> CvJob(const std::string& recipient) {
        auto job = std::make_unique<TFormSubmitter>(&model_);
        job->FByEmail = true;
        job->FAgencyName = "Mail Agency";
        job->FRecipient = recipient;
        job->FSalutation = "Dear Sir";
        job->FMessageText = "I send you my CV";
        job->FClosing = "Best regards";
        job->FMailSubject = "Application Jan Novak";
        job->FCharset = "iso-8859-2";
        SubmitSettings& s = job->FSettings;
        s.senderName = "Jan Novak";
        s.senderAddress = "jan@example.cz";
        s.smtpHost = "127.0.0.1";
        s.smtpPort = smtp_.port();
        s.smtpUser = "jan";
        s.smtpPassword = "s3cret";
        s.allowPlainSmtp = true;
        s.cvFile = cv_.toStdString();
        s.attachments = {notes_.toStdString()};
        Attach(*job);
        return job;
    }
    // Headers arrive as [name, value] pairs; the first case-insensitive name match wins, and an
    // empty QString means no such header.
    static QString Header(const QJsonObject& mail, const QString& name) {
        for (const QJsonValue& h : mail["headers"].toArray()) {
            if (h.toArray()[0].toString().compare(name, Qt::CaseInsensitive) == 0) {
                return h.toArray()[1].toString();
            }
        }
        return {};
    }

    SmtpPeer smtp_;
    QTemporaryDir files_;
    QString cv_;
    QString notes_;
    QByteArray cvBytes_;
};

TEST_F(MailReceiptTest, MessageHashMessageIdAndAttachmentsMatchWhatArrived) {
    struct Case {
        const char* name;
        bool html;
        bool formMail;
    };
    // One delivered message per case, read in order by this index.
    int index = 0;
    for (const Case c : {Case{"plain CV letter", false, false}, Case{"HTML CV letter", true, false},
                         Case{"form e-mail", false, true}}) {
        SCOPED_TRACE(c.name);
        auto job = CvJob("hr@agency.cz");
        if (c.html) {
            job->FSalutation = "V\xe1\x9en\xfd pane";  // needs encoding: the HTML letter
        }
        if (c.formMail) {
            job->FByEmail = false;
            job->FAction = "mailto:forms@agency.cz";
            job->FFormMailSubject = "Registrace";
            // A line starting with a dot: it travels dot-stuffed, and arrives as it was.
            job->FParameters = {Field("name", "Jan"), Field(".note", "dot line")};
        }
        ASSERT_TRUE(RunJob(*job));
        ASSERT_FALSE(job->failed()) << job->failureText();
        // value() gives an empty string for a missing entry, so a message that never arrived fails
        // the next assertion instead of reading out of range.
        const QString eml = smtp_.messages().value(index++);
        ASSERT_FALSE(eml.isEmpty());
        const Receipt r = Stored(*job);
        EXPECT_EQ(r.way, c.formMail ? ReceiptWay::FormMail
                         : c.html   ? ReceiptWay::HtmlMail
                                    : ReceiptWay::CvMail);
        EXPECT_EQ(r.outcome, ReceiptOutcome::Sent);
        // The entry is a path to the stored message; the hash and size must be those of the whole
        // file as it arrived.
        const QByteArray arrived = ReadFile(eml);
        EXPECT_EQ(r.sentSha256, Hash(arrived));
        EXPECT_EQ(r.sentSize, arrived.size());
        const QJsonObject mail = CheckMail(eml);
        EXPECT_EQ(Header(mail, QStringLiteral("Message-ID")).toStdString(), r.messageId);
        EXPECT_EQ(r.messageId.front(), '<');
        EXPECT_NE(r.messageId.find("@example.cz>"), std::string::npos);
        EXPECT_EQ(r.smtpReply.substr(0, 3), "250");
        EXPECT_EQ(r.target, c.formMail ? "forms@agency.cz" : "hr@agency.cz");
        // A form e-mail carries no attachments, so the file checks below apply only to the two CV
        // letters.
        if (c.formMail) {
            EXPECT_TRUE(r.files.empty());
            continue;
        }
        ASSERT_EQ(r.files.size(), 2u);
        // Maps each attached part's file name to the hash of its decoded bytes; parts without a
        // file name, such as the letter text, are skipped.
        std::map<std::string, std::string> arrivedFiles;
        for (const QJsonValue& part : mail["parts"].toArray()) {
            const QJsonObject p = part.toObject();
            if (!p["filename"].isNull()) {
                arrivedFiles[p["filename"].toString().toStdString()] = Hash(B64(p["bytes"]));
            }
        }
        EXPECT_EQ(r.files[0].name, "cv.pdf");
        EXPECT_EQ(r.files[0].sha256, arrivedFiles["cv.pdf"]);
        EXPECT_EQ(r.files[1].name, "notes.txt");
        EXPECT_EQ(r.files[1].sha256, arrivedFiles["notes.txt"]);
        // 24 is the size of the notes file on disk, not of its dot-stuffed form on the wire.
        EXPECT_EQ(r.files[1].size, 24);
    }
}

// The peer refuses this recipient with 550; nothing is delivered, so there is no sent hash, though
// a Message-ID was composed.
TEST_F(MailReceiptTest, RefusedRecipientIsAFailedReceiptWithTheServersReply) {
    auto job = CvJob("refused@agency.cz");
    ASSERT_TRUE(RunJob(*job));
    const Receipt r = Stored(*job);
    EXPECT_EQ(r.outcome, ReceiptOutcome::Failed);
    EXPECT_EQ(r.smtpReply.substr(0, 3), "550") << r.smtpReply;
    EXPECT_TRUE(r.sentSha256.empty());
    EXPECT_FALSE(r.messageId.empty());  // composed, though never delivered
    EXPECT_TRUE(smtp_.messages().isEmpty());
}

TEST_F(MailReceiptTest, AbortedWhileWaitingForItsTurnIsAnAbortedReceipt) {
    Pacer pacer;
    PacingSettings limits;
    // One mail a minute: the first job uses the minute's only turn, so the second must wait.
    limits.mailsPerMinute = 1;
    pacer.setLimits(limits);
    auto first = CvJob("hr@agency.cz");
    auto second = CvJob("hr2@agency.cz");
    first->FPacer = &pacer;
    second->FPacer = &pacer;
    ASSERT_TRUE(RunJob(*first));
    // Start rather than RunJob, so the waiting state and the model row showing "waiting" can be
    // seen before the abort.
    second->Start();
    EXPECT_EQ(second->jobState(), TFormSubmitter::JobState::Waiting);
    ASSERT_EQ(model_.count(), 1);
    EXPECT_EQ(model_.data(model_.index(0, ProgressModel::StateColumn)).toString(), QStringLiteral("waiting"));
    // Aborting a waiting job hands it back and records an aborted receipt; only the first message
    // was delivered.
    second->Abort();
    EXPECT_EQ(second->jobState(), TFormSubmitter::JobState::HandedBack);
    EXPECT_EQ(Stored(*second).outcome, ReceiptOutcome::Aborted);
    EXPECT_EQ(smtp_.messages().size(), 1);
}

// A job that fails the moment its turn comes (its upload file cannot be read) gives its slot at the
// host back; the next job there must not wait for ever.
TEST_F(WebReceiptTest, JobFailingAsItsTurnComesGivesItsSlotBack) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    Pacer pacer;
    PacingSettings limits;
    // One slot per host and no gap between requests, so the next job can run only after the broken
    // one returns its slot.
    limits.perHost = 1;
    limits.hostGapMs = 0;
    pacer.setLimits(limits);
    // A path inside the test directory that was never created, so the upload cannot be read when
    // the job's turn comes.
    SubmitField missing = Field("cv", dir_.path().toStdString() + "/no-such-cv.pdf");
    missing.isFile = true;
    auto broken = Job(php, "/form.php", "Post", {Field("name", "Jana"), missing});
    broken->FMultipart = true;
    broken->FPacer = &pacer;
    ASSERT_TRUE(RunJob(*broken));
    EXPECT_TRUE(broken->failed());
    EXPECT_EQ(Stored(*broken).outcome, ReceiptOutcome::Failed);
    auto next = Job(php, "/form.php", "Post", {Field("name", "Jana")});
    next->FPacer = &pacer;
    // Without the slot returned, this job would wait until the bound runs out.
    ASSERT_TRUE(RunJob(*next, 5000)) << "the failed job kept the only slot at the host";
    EXPECT_FALSE(next->failed()) << next->failureText();
    // Only the second job's request arrived; the broken one never sent anything.
    EXPECT_EQ(php.records().size(), 1);
}

struct AnswerCase {
    const char* name;
    const char* answer;
    std::vector<std::string> sent;
    bool flagged;
};

// Runs AnswerLooksLikeForm over the table below, one test per row.
class AnswerCheckTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerCheckTest, Flags) {
    const AnswerCase& c = GetParam();
    EXPECT_EQ(AnswerLooksLikeForm(c.answer, c.sent), c.flagged) << c.name;
}

// The table expects a flag when most sent names reappear as inputs inside a form (two of three,
// one of one), not for half (two of four), not for names outside a form, and always for "required"
// or "missing" in any letter case, even with nothing sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerCheckTest,
    ::testing::Values(
        AnswerCase{"thanks", "<html>Thank you for registering</html>", {"name", "mail"}, false},
        AnswerCase{
            "same form", "<FORM><input name='name'><INPUT NAME=mail></form>", {"name", "mail", "city"}, true},
        AnswerCase{
            "another form", "<form><input name=q><input name=name></form>", {"name", "mail", "city"}, false},
        AnswerCase{
            "half is not most", "<form><input name=a><input name=b></form>", {"a", "b", "c", "d"}, false},
        AnswerCase{"one field sent, one named", "<form><input name=\"mail\"></form>", {"mail"}, true},
        AnswerCase{"names outside any form", "<input name=name><input name=mail>", {"name", "mail"}, false},
        AnswerCase{"required", "<p>E-mail is REQUIRED</p>", {"mail"}, true},
        AnswerCase{"missing", "<p>Your phone number is missing.</p>", {}, true},
        AnswerCase{"nothing sent", "<form><input name=a></form>", {}, false}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
        // gtest names must be letters, digits or underscores, so every other character becomes
        // '_', e.g. "half is not most" becomes "half_is_not_most".
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(PacerTest, LanesKeepTheirLimitsApart) {
    Pacer pacer;
    PacingSettings limits;
    // Two slots per host with no gap, and two mails a minute, kept in separate lanes.
    limits.perHost = 2;
    limits.hostGapMs = 0;
    limits.mailsPerMinute = 2;
    pacer.setLimits(limits);
    int started = 0;
    auto go = [&started] { ++started; };
    // a and b start at once, c waits for a slot at a.test, and b.test is its own lane and starts,
    // so three have started.
    const Pacer::Ticket a = pacer.Acquire(Pacer::Kind::WebHost, "a.test:80", go);
    const Pacer::Ticket b = pacer.Acquire(Pacer::Kind::WebHost, "a.test:80", go);
    const Pacer::Ticket c = pacer.Acquire(Pacer::Kind::WebHost, "a.test:80", go);
    pacer.Acquire(Pacer::Kind::WebHost, "b.test:80", go);
    EXPECT_EQ(started, 3);
    EXPECT_TRUE(pacer.waiting(c));
    // Two mails a minute; the third waits though the first two ended.
    const Pacer::Ticket m1 = pacer.Acquire(Pacer::Kind::MailServer, "smtp:25", go);
    const Pacer::Ticket m2 = pacer.Acquire(Pacer::Kind::MailServer, "smtp:25", go);
    // Releasing the two mails does not return the minute's budget, so m3 waits while the count
    // reaches five.
    pacer.Release(m1);
    pacer.Release(m2);
    const Pacer::Ticket m3 = pacer.Acquire(Pacer::Kind::MailServer, "smtp:25", go);
    EXPECT_EQ(started, 5);
    EXPECT_TRUE(pacer.waiting(m3));
    // A released web slot goes to the waiting job from the event loop, not inside Release.
    pacer.Release(a);
    EXPECT_TRUE(pacer.waiting(c));
    EXPECT_TRUE(RunUntil([&] { return !pacer.waiting(c); }, 2000));
    EXPECT_EQ(started, 6);
    // Withdrawn while waiting: never started.
    const Pacer::Ticket d = pacer.Acquire(Pacer::Kind::WebHost, "a.test:80", go);
    EXPECT_TRUE(pacer.waiting(d));
    pacer.Release(d);
    pacer.Release(b);
    RunUntil([] { return false; }, 50);
    EXPECT_EQ(started, 6);
    EXPECT_TRUE(pacer.waiting(m3));
}

TEST(PacerTest, OffGrantsEverythingAtOnce) {
    Pacer pacer;
    PacingSettings limits;
    // With pacing off, the per-host limit of one has no effect and all five start inside Acquire,
    // without the event loop running.
    limits.enabled = false;
    limits.perHost = 1;
    pacer.setLimits(limits);
    int started = 0;
    for (int i = 0; i < 5; ++i) {
        pacer.Acquire(Pacer::Kind::WebHost, "a.test:80", [&started] { ++started; });
    }
    EXPECT_EQ(started, 5);
}

}  // namespace
}  // namespace hirelark::submit::test
