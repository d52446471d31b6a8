// The run over an agency database: hand-out in key order under the limit, skipping unchecked
// agencies, the e-mail rule, aborting checked rows, and freeing ended jobs later.
#include "submit/SubmissionRun.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "params/ControlModels.h"
#include "params/ParameterConstants.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStream.h"
#include "submit/DryRun.h"
#include "submit/FormSubmiter.h"
#include "submit/HistoryStore.h"
#include "submit/ProgressModel.h"
#include "submit/ReceiptRecorder.h"
#include "util/MemoryStream.h"

namespace hirelark::submit::test {
namespace {

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_.Create((dir_.path() + "/agencies.mfd").toStdString(),
                   {"details.qdb", "dictionary.qdb", "languages.qdb"});
        run_.settings = [this] { return settings_; };
        settings_.simultaneous = 4;
        settings_.pacing.enabled = false;  // every agency here is on one loopback host
    }

    void AddAgency(const std::string& key, const std::string& name, bool checked, const std::string& action,
                   const std::vector<std::pair<int, std::string>>& more = {}) {
        model::AgencyRecord r;
        r.header.SetValue(0, action, "Form: ");
        r.header.SetValue(1, "Get", "Method: ");
        r.header.SetValue(2, name, "Name: ");
        r.header.SetChecked(checked);
        for (const auto& [line, value] : more) {
            r.header.SetValue(line, value, "Line: ");
        }
        db_.WriteAgency(key, r);
    }

    // A CV file and the sender and letter settings a CV mail needs.
    void UseCvMailSettings() {
        const QString cv = dir_.path() + "/cv.pdf";
        QFile f(cv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
        settings_.cvFile = cv.toStdString();
        settings_.senderName = "Jan";
        settings_.senderAddress = "jan@example.test";
        settings_.defaultMessage = "Hello";
        settings_.defaultSubject = "CV";
    }

    QTemporaryDir dir_;
    model::AgencyDatabase db_;
    ProgressModel model_;
    SubmissionRun run_{db_, model_};
    SubmitSettings settings_;
};

TEST_F(RunTest, HandsOutCheckedAgenciesInKeyOrderUnderTheLimit) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    for (int i = 19; i >= 0; --i) {  // written out of order; the walk follows the keys
        char key[8];
        std::snprintf(key, sizeof key, "A%02d", i);
        AddAgency(key, std::string("Agency ") + key, i % 2 == 0,
                  php.url("/form.php").toStdString() + "?n=" + std::to_string(i));
    }
    QStringList started;
    int most = 0;
    QObject::connect(&run_, &SubmissionRun::jobStarted, &run_,
                     [&](TFormSubmitter* job) { started << QString::fromStdString(job->FAgencyName); });
    QObject::connect(&model_, &ProgressModel::rowsInserted, &model_,
                     [&] { most = std::max(most, model_.count()); });
    bool finished = false;
    QObject::connect(&run_, &SubmissionRun::runFinished, &run_, [&] { finished = true; });
    run_.SubmitButtonClick();
    EXPECT_EQ(model_.count(), 4) << "four jobs start at once";
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_EQ(most, 4);
    QStringList expected;
    for (int i = 0; i < 20; i += 2) {
        expected << QStringLiteral("Agency A%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    EXPECT_EQ(started, expected);
    EXPECT_EQ(php.records().size(), 10);
    EXPECT_EQ(model_.count(), 0);
    RunUntil([&] { return run_.finishedWaiting() == 0; }, 2000);
    EXPECT_EQ(run_.finishedWaiting(), 0) << "ended jobs are freed from the event loop";

    // A second run starts from the first record again.
    started.clear();
    finished = false;
    run_.SubmitButtonClick();
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_EQ(started, expected);
}

// A job fetching its token has no row yet. The run must not end (and its caller must not print
// a summary and exit) while such a job is still under way: it ends only when every job it started
// has handed itself back with an outcome.
TEST_F(RunTest, RunEndsOnlyWhenEveryStartedJobHasHandedBack) {
    PhpPeer slow;
    PhpPeer fast;
    ASSERT_TRUE(slow.ready() && fast.ready());
    AddAgency("A", "Token agency", true, fast.url("/form.php?sid=").toStdString(),
              {{22, "1"},
               {23, slow.url("/slow-token.php?ms=700").toStdString()},
               {24, "Get"},
               {25, "0"},
               {26, "sid="},
               {27, "token="},
               {28, "]"},
               {29, "["}});
    AddAgency("B", "Quick agency", true, fast.url("/form.php").toStdString());
    std::set<TFormSubmitter*> running;
    std::map<std::string, bool> failedByName;
    QObject::connect(&run_, &SubmissionRun::jobStarted, &run_,
                     [&](TFormSubmitter* job) { running.insert(job); });
    QObject::connect(&run_, &SubmissionRun::jobEnded, &run_, [&](TFormSubmitter* job) {
        running.erase(job);
        failedByName[job->FAgencyName] = job->failed();
    });
    bool finished = false;
    size_t runningAtFinish = 99;
    QObject::connect(&run_, &SubmissionRun::runFinished, &run_, [&] {
        finished = true;
        runningAtFinish = running.size();
    });
    run_.SubmitButtonClick();
    ASSERT_TRUE(RunUntil([&] { return finished; }, 10000));
    EXPECT_EQ(runningAtFinish, 0u) << "the run ended while a job was still fetching its token";
    EXPECT_EQ(run_.runningJobs(), 0);
    EXPECT_EQ(failedByName.size(), 2u);
    EXPECT_FALSE(failedByName["Token agency"]);
    EXPECT_FALSE(failedByName["Quick agency"]);
    // The token agency's form went out with the token before the run ended.
    bool tokenForm = false;
    for (const QJsonValue& r : fast.records()) {
        tokenForm = tokenForm || r.toObject()["uri"].toString().contains("sid=Slow42");
    }
    EXPECT_TRUE(tokenForm);
}

// A job whose token request fails ends without ever having a row; the run still finishes.
TEST_F(RunTest, RunFinishesWhenTheLastJobEndsWithoutARow) {
    AddAgency("A", "Unreachable token", true, "http://127.0.0.1:1/form.php",
              {{22, "1"}, {23, "http://127.0.0.1:1/token"}, {24, "Get"}});
    bool finished = false;
    int ended = 0;
    QObject::connect(&run_, &SubmissionRun::jobEnded, &run_, [&] { ++ended; });
    QObject::connect(&run_, &SubmissionRun::runFinished, &run_, [&] { finished = true; });
    run_.SubmitButtonClick();
    ASSERT_TRUE(RunUntil([&] { return finished; }, 10000));
    EXPECT_EQ(ended, 1);
}

// The window closes the run (summary, status bar, buttons) on runFinished and counts outcomes on
// jobEnded, so runFinished comes once, after the last jobEnded, whichever way the last job ends:
// inside its own start (a mail that cannot be composed), without a row (its token could not be
// fetched), after waiting for its turn at the host, or when the last agency is not handed out.
TEST_F(RunTest, RunFinishedComesOnceAfterTheLastJobEnded) {
    PhpPeer php(2);
    ASSERT_TRUE(php.ready());
    enum Kind { Slow, FailsAtStart, NoRow, Unchecked };
    struct Case {
        const char* name;
        std::vector<Kind> agencies;
        bool pacing;
    };
    const Case cases[] = {
        {"one job failing inside its start", {FailsAtStart}, false},
        {"the last job fails inside its start", {Slow, FailsAtStart}, false},
        {"the last job ends without a row", {Slow, NoRow}, false},
        {"the last agency is not handed out", {Slow, Unchecked}, false},
        {"jobs wait for their turn at one host", {Slow, Slow, FailsAtStart, Slow}, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db_.Close();
        const std::string prefix = dir_.path().toStdString() + "/run" + std::to_string(++round);
        db_.Create(prefix + ".mfd", {"details" + std::to_string(round) + ".qdb",
                                     "dictionary" + std::to_string(round) + ".qdb",
                                     "languages" + std::to_string(round) + ".qdb"});
        settings_.pacing.enabled = c.pacing;
        settings_.pacing.perHost = 1;
        settings_.pacing.hostGapMs = 0;
        int handedOut = 0;
        for (size_t i = 0; i < c.agencies.size(); ++i) {
            const std::string key = "K" + std::to_string(i);
            switch (c.agencies[i]) {
                case Slow:
                    AddAgency(key, "Agency " + key, true, php.url("/slow.php?ms=200").toStdString());
                    break;
                case FailsAtStart:  // no sender address: the form mail cannot be composed
                    AddAgency(key, "Agency " + key, true, "mailto:forms@agency.test");
                    break;
                case NoRow:
                    AddAgency(key, "Agency " + key, true, php.url("/form.php").toStdString(),
                              {{22, "1"}, {23, "http://127.0.0.1:1/token"}, {24, "Get"}});
                    break;
                case Unchecked:
                    AddAgency(key, "Agency " + key, false, php.url("/form.php").toStdString());
                    break;
            }
            handedOut += c.agencies[i] == Unchecked ? 0 : 1;
        }
        QStringList events;
        const auto c1 = QObject::connect(&run_, &SubmissionRun::jobStarted, &run_, [&](TFormSubmitter* job) {
            events << QStringLiteral("started ") + QString::fromStdString(job->FAgencyName);
        });
        const auto c2 = QObject::connect(&run_, &SubmissionRun::jobEnded, &run_, [&](TFormSubmitter* job) {
            events << QStringLiteral("ended ") + QString::fromStdString(job->FAgencyName);
        });
        const auto c3 = QObject::connect(&run_, &SubmissionRun::runFinished, &run_,
                                         [&] { events << QStringLiteral("finished"); });
        run_.SubmitButtonClick();
        ASSERT_TRUE(RunUntil([&] { return events.contains(QStringLiteral("finished")); }, 10000))
            << events.join(", ").toStdString();
        RunUntil([] { return false; }, 300);  // nothing may follow
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        QObject::disconnect(c3);
        EXPECT_EQ(events.count(QStringLiteral("finished")), 1) << events.join(", ").toStdString();
        EXPECT_EQ(events.last().toStdString(), "finished") << events.join(", ").toStdString();
        EXPECT_EQ(events.filter(QStringLiteral("started ")).size(), handedOut);
        EXPECT_EQ(events.filter(QStringLiteral("ended ")).size(), handedOut);
        EXPECT_EQ(run_.runningJobs(), 0);
    }
}

// Stress harness: a 14-agency run (web forms, a token pre-request, a visit-first page, CV and form
// e-mails, a slow server, an unreachable one) repeated; every run must end only after all 14 jobs
// have handed back, each with the outcome its peer gives. HIRELARK_STRESS_RUNS sets the number of
// runs (a few in CI; run it with 50 or more, also under the sanitizers, when touching the engine).
TEST_F(RunTest, StressFourteenAgenciesEveryJobHandsBackWithItsOutcome) {
    PhpPeer php;
    PhpPeer slow;
    SmtpPeer smtp;
    ASSERT_TRUE(php.ready() && slow.ready() && smtp.ready());
    QTemporaryDir files;
    const QString cv = files.path() + "/cv.txt";
    {
        QFile f(cv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("CV of Jan");
    }
    settings_.simultaneous = 4;
    settings_.cvFile = cv.toStdString();
    settings_.senderName = "Jan";
    settings_.senderAddress = "jan@example.test";
    settings_.smtpHost = "127.0.0.1";
    settings_.smtpPort = smtp.port();
    settings_.smtpUser = "jan";
    settings_.smtpPassword = "s3cret";
    settings_.allowPlainSmtp = true;
    settings_.defaultMessage = "Hello";
    settings_.defaultSubject = "CV";
    const std::string form = php.url("/form.php").toStdString();
    const std::vector<std::pair<int, std::string>> mailLines = {
        {9, "hr@agency.test"}, {13, "Dear Sir"}, {16, "Regards"}, {17, ""}, {18, ""}};
    std::map<std::string, bool> expectFailed;
    auto add = [&](const std::string& key, const std::string& action, bool fails,
                   const std::vector<std::pair<int, std::string>>& more = {}) {
        AddAgency(key, "Agency " + key, true, action, more);
        expectFailed["Agency " + key] = fails;
    };
    for (const char* key : {"W01", "W02", "W03", "W04", "W05", "W06"}) {
        add(key, form + "?agency=" + key, false);
    }
    add("W07", form + "?sid=", false,
        {{22, "1"}, {23, slow.url("/slow-token.php?ms=150").toStdString()}, {24, "Get"}, {25, "0"},
         {26, "sid="}, {27, "token="}, {28, "]"}, {29, "["}});
    add("W08", form + "?agency=visit", false, {{36, "1"}, {37, php.url("/visit.php").toStdString()}});
    add("W09", slow.url("/slow.php?ms=300").toStdString(), false);
    add("W10", "http://127.0.0.1:1/form.php", true);
    add("M11", form, false, mailLines);
    add("M12", form, false, mailLines);
    add("M13", form, false, mailLines);
    add("M14", "mailto:forms@agency.test", false);

    const char* env = std::getenv("HIRELARK_STRESS_RUNS");
    const int runs = env != nullptr ? std::max(1, std::atoi(env)) : 3;
    for (int round = 0; round < runs; ++round) {
        std::set<TFormSubmitter*> running;
        std::map<std::string, bool> failed;
        int started = 0;
        const auto c1 = QObject::connect(&run_, &SubmissionRun::jobStarted, &run_, [&](TFormSubmitter* job) {
            running.insert(job);
            ++started;
        });
        const auto c2 = QObject::connect(&run_, &SubmissionRun::jobEnded, &run_, [&](TFormSubmitter* job) {
            running.erase(job);
            failed[job->FAgencyName] = job->failed();
        });
        bool finished = false;
        size_t runningAtFinish = 99;
        const auto c3 = QObject::connect(&run_, &SubmissionRun::runFinished, &run_, [&] {
            finished = true;
            runningAtFinish = running.size();
        });
        run_.SubmitButtonClick();
        ASSERT_TRUE(RunUntil([&] { return finished; }, 30000)) << "round " << round;
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        QObject::disconnect(c3);
        ASSERT_EQ(started, 14) << "round " << round;
        ASSERT_EQ(runningAtFinish, 0u) << "round " << round << ": the run ended before every job";
        ASSERT_EQ(failed, expectFailed) << "round " << round;
    }
    EXPECT_EQ(smtp.messages().size(), 4 * runs);
}

// A parameter stream of text fields and, when `upload` is set, an upload field "cv" of that file.
std::string FormStream(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& upload) {
    model::TParameterPageModel page;
    auto control = [](auto model, const std::string& field, const std::string& value) {
        model->name = field + "Control";
        model->parentField = std::string(model::kMainAreaName);
        model->parent = std::string(model::kMainAreaName);
        model->visible = true;
        model->enabled = true;
        model->param.FFieldName = field;
        model->param.FShownValue = value;
        model->param.FSentValue = value;
        return model;
    };
    for (const auto& [name, value] : fields) {
        auto edit = control(std::make_unique<model::TEditModel>(), name, value);
        edit->text = value;
        page.FParameters.push_back({std::string(model::ListKey(model::ControlKind::Edit)), std::move(edit)});
    }
    if (!upload.empty()) {
        page.FParameters.push_back({std::string(model::ListKey(model::ControlKind::FileName)),
                                    control(std::make_unique<model::TFileNameModel>(), "cv", upload)});
    }
    util::MemoryStream stream;
    model::WriteParameterStream(page, stream);
    return stream.take();
}

// Under the history, the jobs a run hands out together store their starts in one commit, and none
// of them sends a byte before it: while another program holds the history's write lock, nothing
// reaches the peer.
TEST_F(RunTest, StartsHandedOutTogetherAreCommittedBeforeAnyOfThemSends) {
    PhpPeer php(4);
    ASSERT_TRUE(php.ready());
    for (int i = 0; i < 4; ++i) {
        AddAgency("A" + std::to_string(i), "Agency " + std::to_string(i), true,
                  php.url("/form.php").toStdString() + "?n=" + std::to_string(i));
    }
    const QString path = dir_.path() + QStringLiteral("/history.sqlite");
    HistoryStore store;
    store.Open(path);
    ReceiptRecorder recorder(store, db_.FilePath(), "agencies.mfd");
    run_.recorder = &recorder;

    std::promise<void> locked;
    double releasedAt = 0;  // seconds since the epoch, as the peer stamps its records
    std::thread other([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-writer"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            releasedAt = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            q.exec(QStringLiteral("ROLLBACK"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other-writer"));
    });
    locked.get_future().wait();
    bool finished = false;
    QObject::connect(&run_, &SubmissionRun::runFinished, &run_, [&] { finished = true; });
    run_.SubmitButtonClick();
    const bool ended = RunUntil([&] { return finished; });
    other.join();
    ASSERT_TRUE(ended);

    const QJsonArray records = php.records();
    ASSERT_EQ(records.size(), 4);
    for (const QJsonValue& record : records) {
        EXPECT_GE(record[QStringLiteral("time")].toDouble(), releasedAt)
            << record[QStringLiteral("uri")].toString().toStdString() << " arrived before its start was stored";
    }
    std::set<std::string> starts;
    int sent = 0;
    for (const Receipt& r : store.List()) {
        starts.insert(r.started);
        sent += r.outcome == ReceiptOutcome::Sent ? 1 : 0;
    }
    EXPECT_EQ(sent, 4);
    EXPECT_EQ(starts.size(), 1u) << "the four starts were stored together";
    run_.recorder = nullptr;
}

// Many agencies of every web way, large uploads among them, under the history: when the run has
// finished every job has exactly one receipt, complete, with the job's outcome and its id, and
// each large body's hash (taken beside the transfer) is that of the bytes that arrived. Repeat it
// (--gtest_repeat) when touching the run or the history.
TEST_F(RunTest, UnderTheHistoryEveryJobHasExactlyOneReceiptWithItsOutcome) {
    PhpPeer php(4, false);  // raw bodies
    ASSERT_TRUE(php.ready());
    const QString cv = dir_.path() + QStringLiteral("/cv.pdf");
    QByteArray cvBytes(150 * 1024, '\0');
    for (qsizetype i = 0; i < cvBytes.size(); ++i) {
        cvBytes[i] = static_cast<char>((i * 31) % 251);
    }
    {
        QFile f(cv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cvBytes);
    }
    std::map<std::string, bool> expectFailed;
    for (int i = 0; i < 30; ++i) {
        const std::string key = "K" + std::to_string(100 + i);
        model::AgencyRecord r;
        const int kind = i % 4;
        r.header.SetValue(0,
                          kind == 3 ? std::string("http://127.0.0.1:1/form.php")
                                    : php.url("/form.php").toStdString() + "?agency=" + key,
                          "Form: ");
        r.header.SetValue(1, kind == 0 ? "Get" : "Post", "Method: ");
        r.header.SetValue(2, "Agency " + key, "Name: ");
        r.header.SetChecked(true);
        r.parameterStream = FormStream({{"name", "Jana " + key}, {"city", "Brno"}},
                                       kind == 2 ? cv.toStdString() : std::string());
        db_.WriteAgency(key, r);
        expectFailed[key] = kind == 3;
    }
    settings_.simultaneous = 6;
    HistoryStore store;
    store.Open(dir_.path() + QStringLiteral("/history.sqlite"));
    ReceiptRecorder recorder(store, db_.FilePath(), "agencies.mfd");
    QStringList warnings;
    recorder.warning = [&warnings](const QString& message) { warnings << message; };
    run_.recorder = &recorder;
    std::map<std::string, bool> failed;
    std::map<std::string, long long> ids;
    QObject::connect(&run_, &SubmissionRun::jobEnded, &run_, [&](TFormSubmitter* job) {
        failed[job->FReceipt.agencyKey] = job->failed();
        ids[job->FReceipt.agencyKey] = job->FReceipt.id;
    });
    bool finished = false;
    QObject::connect(&run_, &SubmissionRun::runFinished, &run_, [&] { finished = true; });
    run_.SubmitButtonClick();
    ASSERT_TRUE(RunUntil([&] { return finished; }, 30000));
    EXPECT_EQ(failed, expectFailed);

    // Read by another program: nothing is left for the run's own store to write.
    HistoryStore reader;
    reader.OpenReadOnly(dir_.path() + QStringLiteral("/history.sqlite"));
    std::map<std::string, Receipt> receipts;
    for (const Receipt& r : reader.List()) {
        EXPECT_TRUE(receipts.emplace(r.agencyKey, r).second) << "two receipts for " << r.agencyKey;
    }
    ASSERT_EQ(receipts.size(), expectFailed.size());
    std::map<std::string, QByteArray> arrived;
    for (const QJsonValue& record : php.records()) {
        const QUrlQuery query(record[QStringLiteral("query")].toString());
        arrived[query.queryItemValue(QStringLiteral("agency")).toStdString()] = B64(record[QStringLiteral("body")]);
    }
    for (const auto& [key, r] : receipts) {
        SCOPED_TRACE(key);
        EXPECT_EQ(r.id, ids[key]);
        EXPECT_EQ(r.outcome, expectFailed[key] ? ReceiptOutcome::Failed : ReceiptOutcome::Sent);
        EXPECT_FALSE(r.finished.empty());
        if (r.way == ReceiptWay::WebPostMultipart) {
            const QByteArray& body = arrived[key];
            ASSERT_GT(body.size(), cvBytes.size());
            EXPECT_EQ(r.sentSha256, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().toStdString());
            EXPECT_EQ(r.sentSize, body.size());
            ASSERT_EQ(r.files.size(), 1u);
            EXPECT_EQ(r.files[0].sha256,
                      QCryptographicHash::hash(cvBytes, QCryptographicHash::Sha256).toHex().toStdString());
            EXPECT_EQ(r.files[0].size, cvBytes.size());
        }
    }
    EXPECT_EQ(reader.IntegrityCheck(), "ok");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    run_.recorder = nullptr;
}

TEST_F(RunTest, LimitZeroStartsNothing) {
    AddAgency("A", "Agency A", true, "http://127.0.0.1:1/form.php");
    settings_.simultaneous = 0;
    int started = 0;
    QObject::connect(&run_, &SubmissionRun::jobStarted, &run_, [&] { ++started; });
    run_.SubmitButtonClick();
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(model_.count(), 0);
}

TEST_F(RunTest, EmailRule) {
    UseCvMailSettings();
    settings_.smtpHost = "mail.example.cz";
    const std::vector<std::pair<int, std::string>> mailLines = {
        {9, "hr@agency.cz"}, {13, "Dear Sir"}, {16, "Regards"}, {17, ""}, {18, ""}};
    AddAgency("M", "Mail agency", true, "http://agency/form.php", mailLines);
    AddAgency("W", "Web agency", true, "http://agency/form.php");

    TFormSubmitter mail(&model_);
    run_.FillJob(mail, db_.ReadAgency("M"), settings_);
    EXPECT_TRUE(mail.FByEmail) << "no parameter objects of its own: e-mail";
    EXPECT_EQ(mail.FSalutation, "Dear Sir");
    EXPECT_EQ(mail.FMessageText, "Hello");
    EXPECT_EQ(mail.FCharset, "iso-8859-2");

    settings_.preferEmail = true;
    TFormSubmitter web(&model_);
    run_.FillJob(web, db_.ReadAgency("W"), settings_);
    EXPECT_FALSE(web.FByEmail)
        << "without lines 9, 13 and 16 the web form is used even when e-mail is preferred";

    settings_.cvFile = "/nonexistent/cv.pdf";
    TFormSubmitter noCv(&model_);
    run_.FillJob(noCv, db_.ReadAgency("M"), settings_);
    EXPECT_FALSE(noCv.FByEmail) << "no CV file and no permission to send without one";
}

// The mail server, its login and the sender come from the settings alone: the job filled from them
// connects to that host and port, and its dry run names the same server.
TEST_F(RunTest, MailSessionAndDryRunUseTheSettingsServer) {
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.ready());
    UseCvMailSettings();
    settings_.smtpHost = "127.0.0.1";
    settings_.smtpPort = smtp.port();
    settings_.smtpUser = "jan";
    settings_.smtpPassword = "s3cret";
    settings_.allowPlainSmtp = true;
    AddAgency("M", "Mail agency", true, "http://agency.test/form.php",
              {{9, "hr@agency.test"}, {13, "Dear Sir"}, {16, "Regards"}, {17, ""}, {18, ""}});

    TFormSubmitter job(&model_);
    run_.FillJob(job, db_.ReadAgency("M"), settings_);
    ASSERT_TRUE(job.FByEmail);
    const QString server = QStringLiteral("SMTP server: 127.0.0.1:%1 (login jan)").arg(smtp.port());
    const QString described = DescribeSubmission(job);
    EXPECT_TRUE(described.contains(server)) << described.toStdString();

    bool ended = false;
    QObject::connect(&job, &TFormSubmitter::handedBack, &run_, [&] { ended = true; });
    job.Start();
    ASSERT_TRUE(RunUntil([&] { return ended; }, 20000));
    EXPECT_FALSE(job.failed()) << job.failureText();
    ASSERT_EQ(smtp.messages().size(), 1);
    const QJsonObject envelope = smtp.envelope(0);
    EXPECT_EQ(envelope["login"].toString(), "jan");
    EXPECT_EQ(envelope["mail_from"].toString(), "jan@example.test");
}

TEST_F(RunTest, AbortStopsOnlyCheckedRows) {
    QTcpServer silentA;
    QTcpServer silentB;
    ASSERT_TRUE(silentA.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(silentB.listen(QHostAddress::LocalHost, 0));
    AddAgency("A", "Agency A", true, "http://127.0.0.1:" + std::to_string(silentA.serverPort()) + "/f");
    AddAgency("B", "Agency B", true, "http://127.0.0.1:" + std::to_string(silentB.serverPort()) + "/f");
    AddAgency("C", "Agency C", false, "http://127.0.0.1:1/f");  // unchecked: never started
    bool finished = false;
    QObject::connect(&run_, &SubmissionRun::runFinished, &run_, [&] { finished = true; });
    run_.SubmitButtonClick();
    ASSERT_EQ(model_.count(), 2);
    ASSERT_TRUE(
        RunUntil([&] { return silentA.hasPendingConnections() && silentB.hasPendingConnections(); }, 5000));
    model_.setChecked(model_.findRow("Agency B"), true);
    run_.AbortButtonClick();
    ASSERT_TRUE(RunUntil([&] { return model_.count() == 1; }, 5000));
    EXPECT_EQ(model_.name(0), "Agency A");
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(model_.count(), 1) << "an unchecked row is not aborted";
    model_.setChecked(0, true);
    run_.AbortButtonClick();
    ASSERT_TRUE(RunUntil([&] { return finished; }, 5000));
    EXPECT_EQ(model_.count(), 0);
}

// The window moves the database's current record whenever the user selects, saves or checks an
// agency; a run going on meanwhile must still hand every checked agency out once, in key order.
TEST_F(RunTest, MovingTheCurrentRecordDuringARunNeitherRepeatsNorSkips) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    settings_.simultaneous = 1;
    for (const char* key : {"A", "B", "C", "D", "E"}) {
        AddAgency(key, std::string("Agency ") + key, true, php.url("/form.php").toStdString());
    }
    QStringList started;
    QObject::connect(&run_, &SubmissionRun::jobStarted, &run_, [&](TFormSubmitter* job) {
        started << QString::fromStdString(job->FAgencyName);
        // As if the user clicked the first agency, then saved the last one.
        db_.FindAgency("A");
        db_.WriteAgency("E", db_.ReadAgency("E"));
    });
    bool finished = false;
    QObject::connect(&run_, &SubmissionRun::runFinished, &run_, [&] { finished = true; });
    run_.SubmitButtonClick();
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_EQ(started, (QStringList{"Agency A", "Agency B", "Agency C", "Agency D", "Agency E"}));
    EXPECT_EQ(php.records().size(), 5);
}

// EndWalk (the window closes the database): running jobs end, nothing more is handed out, even when
// the same object is opened on another database with checked agencies.
TEST_F(RunTest, EndWalkStopsHandingOutAndNoOtherDatabaseIsWalked) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    settings_.simultaneous = 1;
    const std::string action = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/f";
    AddAgency("A", "Agency A", true, action);
    AddAgency("B", "Agency B", true, action);
    int started = 0;
    QObject::connect(&run_, &SubmissionRun::jobStarted, &run_, [&] { ++started; });
    run_.SubmitButtonClick();
    ASSERT_EQ(started, 1);
    ASSERT_TRUE(RunUntil([&] { return silent.hasPendingConnections(); }, 5000));

    run_.EndWalk();
    EXPECT_FALSE(run_.walking());
    db_.Close();
    db_.Create((dir_.path() + "/other.mfd").toStdString(),
               {"o-details.qdb", "o-dictionary.qdb", "o-languages.qdb"});
    AddAgency("X", "Agency X", true, action);
    model_.setChecked(0, true);
    run_.AbortButtonClick();
    ASSERT_TRUE(RunUntil([&] { return model_.count() == 0; }, 5000));
    RunUntil([] { return false; }, 200);
    EXPECT_EQ(started, 1) << "neither B nor the other database's X was started";
}

}  // namespace
}  // namespace hirelark::submit::test
