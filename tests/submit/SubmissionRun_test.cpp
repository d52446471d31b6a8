// The run over an agency database: hand-out in key order under the limit, skipping unchecked
// agencies, the e-mail rule, aborting checked rows, and freeing ended jobs later.
#include "submit/SubmissionRun.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "submit/FormSubmiter.h"
#include "submit/ProgressModel.h"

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
    QTemporaryDir files;
    const QString cv = files.path() + "/cv.pdf";
    {
        QFile f(cv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
    }
    settings_.cvFile = cv.toStdString();
    settings_.senderName = "Jan";
    settings_.senderAddress = "jan@example.cz";
    settings_.smtpHost = "mail.example.cz";
    settings_.defaultMessage = "Hello";
    settings_.defaultSubject = "CV";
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
