// hirelark-submit against a small agency database and the PHP form peer: exit status 0 when every
// job completed, 2 when one failed, 1 for usage and open errors; the summary table; --dry-run sends
// nothing and shows what would go out; --only runs the listed agencies without touching the stored
// check marks. Also the terminal progress line and the argument parser.
#include "submit/SubmitTool.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <map>

#include "TestSupport.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "params/ControlModels.h"
#include "params/ParameterConstants.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStream.h"
#include "submit/HistoryStore.h"
#include "submit/TerminalProgress.h"
#include "util/MemoryStream.h"

namespace hirelark::submit::test {
namespace {

// One form field for FieldStream. A required field with an empty value is what the dry run's
// completeness check reports.
struct Field {
    std::string name;
    std::string value;
    bool required = false;
};

// Builds a parameter page with one visible, enabled edit control per field in the main area. Each
// control is named after its field plus "Edit", uses the value as both shown and sent value, and
// has the missing message "Fill in <name>". The page is serialised into the bytes stored as an
// agency's parameterStream, which is why a dry-run finding reads "phoneEdit: Fill in phone.".
std::string FieldStream(const std::vector<Field>& fields) {
    model::TParameterPageModel page;
    for (const Field& f : fields) {
        auto edit = std::make_unique<model::TEditModel>();
        edit->name = f.name + "Edit";
        edit->parentField = std::string(model::kMainAreaName);
        edit->parent = std::string(model::kMainAreaName);
        edit->visible = true;
        edit->enabled = true;
        edit->text = f.value;
        edit->param.FFieldName = f.name;
        edit->param.FShownValue = f.value;
        edit->param.FSentValue = f.value;
        edit->param.FRequired = f.required;
        edit->param.FMissingMessage = "Fill in " + f.name;
        // Every parameter is filed under the list key of edit controls.
        page.FParameters.push_back({std::string(model::ListKey(model::ControlKind::Edit)), std::move(edit)});
    }
    util::MemoryStream stream;
    model::WriteParameterStream(page, stream);
    return stream.take();
}

// The path points at the built binary, so the tool target must be built before these tests run;
// SetUp checks for this.
QString ToolPath() {
    return QStringLiteral(HIRELARK_BINARY_DIR "/tools/hirelark-submit");
}

// exitCode stays -1 when the tool crashed or had to be killed, so such a run can never pass as
// exit status 0, 1 or 2.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

class SubmitToolTest : public ::testing::Test {
protected:
    // Each test gets a fresh agency database and a settings file in its own temporary directory.
    // The settings file gives a sender address and name, two simultaneous jobs and pacing switched
    // off; the pacing test turns pacing on through command-line options.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QFileInfo(ToolPath()).isExecutable()) << "build the hirelark-submit target first";
        dbPath_ = dir_.path() + QStringLiteral("/agencies.mfd");
        db_.Create(dbPath_.toStdString(), {"details.qdb", "dictionary.qdb", "languages.qdb"});
        settingsPath_ = dir_.path() + QStringLiteral("/settings.ini");
        QFile ini(settingsPath_);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[S]\nEM=jana@example.test\nSN=Jana Novakova\nII1=0\n"
            "[Submit]\nSimultaneous=2\n[Pacing]\nEnabled=false\n");
    }

    // Header slot 0 holds the form address, slot 1 the method and slot 2 the name "Agency <key>".
    // The check mark decides whether a run without --only sends the agency. The record is written
    // through db_, so the database must be open, and after a Run it has to be opened again first.
    void AddAgency(const std::string& key, bool checked, const std::string& action, const std::string& method,
                   const std::vector<Field>& fields) {
        model::AgencyRecord r;
        r.header.SetValue(0, action, "Form: ");
        r.header.SetValue(1, method, "Method: ");
        r.header.SetValue(2, "Agency " + key, "Name: ");
        r.header.SetChecked(checked);
        r.parameterStream = FieldStream(fields);
        db_.WriteAgency(key, r);
    }

    // Closes the database (the tool opens it itself) and runs the tool.
    Result Run(QStringList arguments) {
        if (db_.IsOpen()) {
            db_.Close();
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Proxy variables are removed so that requests to the local peers go straight to them.
        // HOME points at the temporary directory so the outer user's files cannot affect the run.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "XDG_DATA_HOME"}) {
            env.remove(QLatin1String(name));
        }
        env.insert(QStringLiteral("HOME"), dir_.path());  // no user settings, no git account
        p.setProcessEnvironment(env);
        p.start(ToolPath(), arguments);
        // A run gets 60 s. If it runs longer it is killed and waited for, and the abnormal exit
        // then gives -1 in the result.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // A SHA-1 of the whole database file, used to show that a run left the file byte for byte
    // unchanged.
    QByteArray DatabaseHash() const {
        QFile f(dbPath_);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
    }

    QTemporaryDir dir_;
    model::AgencyDatabase db_;
    QString dbPath_;
    QString settingsPath_;
};

TEST_F(SubmitToolTest, RunsCheckedAgenciesAndPrintsTheSummary) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    AddAgency("A", true, php.url("/form.php").toStdString(), "Get", {{"name", "Jana"}, {"city", "Brno"}});
    AddAgency("B", true, php.url("/form.php").toStdString(), "Post", {{"name", "Jana N"}});
    AddAgency("C", false, php.url("/form.php").toStdString(), "Get", {{"name", "unchecked"}});
    const QString reports = dir_.path() + QStringLiteral("/reports");
    // With no --only, the tool sends every checked agency and writes reports under the given
    // report directory.
    const Result r =
        Run({QStringLiteral("--settings"), settingsPath_, QStringLiteral("--report-dir"), reports, dbPath_});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonArray records = php.records();
    // Agency C is not checked, so it never reaches the peer.
    ASSERT_EQ(records.size(), 2) << "only the checked agencies are sent";
    EXPECT_EQ(records[0].toObject()[QStringLiteral("method")].toString(), QStringLiteral("GET"));
    EXPECT_EQ(B64(records[0].toObject()[QStringLiteral("get")].toObject()[QStringLiteral("Y2l0eQ==")]),
              "Brno");
    EXPECT_EQ(records[1].toObject()[QStringLiteral("method")].toString(), QStringLiteral("POST"));
    EXPECT_EQ(B64(records[1].toObject()[QStringLiteral("post")].toObject()[QStringLiteral("bmFtZQ==")]),
              "Jana N");

    // Plain log lines (stdout is no terminal), then the table with one row per agency.
    EXPECT_FALSE(r.out.contains(QStringLiteral("\x1b[")))
        << "no ANSI sequences when the output is no terminal";
    const qsizetype summary = r.out.indexOf(QStringLiteral("Summary"));
    ASSERT_GE(summary, 0) << r.out.toStdString();
    const QString table = r.out.mid(summary);
    // The two trailing spaces after "Agency A" come from the column padding, so this check also
    // covers the table layout.
    EXPECT_TRUE(table.contains(QStringLiteral("Agency A  "))) << table.toStdString();
    EXPECT_TRUE(table.contains(QStringLiteral("web form")));
    EXPECT_FALSE(table.contains(QStringLiteral("Agency C")));
    EXPECT_TRUE(table.contains(QStringLiteral("2 agencies: 2 completed, 0 failed")));
    // With no report name in the settings, the run's folder under the report directory is named
    // hirelark-submit.
    const QString reportA = reports + QStringLiteral("/hirelark-submit/Agency A/report.txt");
    EXPECT_TRUE(QFileInfo::exists(reportA));
    EXPECT_TRUE(table.contains(reportA)) << "the report file is listed";
}

TEST_F(SubmitToolTest, AFailedJobGivesExitStatusTwo) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    AddAgency("A", true, php.url("/form.php").toStdString(), "Get", {{"name", "Jana"}});
    // Nothing is expected to listen on port 1 of the loopback address, so agency B fails to
    // connect while A succeeds. The mixed result must give exit status 2.
    AddAgency("B", true, "http://127.0.0.1:1/form.php", "Get", {{"name", "Jana"}});
    const Result r = Run({QStringLiteral("--settings"), settingsPath_, dbPath_});
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
    EXPECT_EQ(php.records().size(), 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Agency B: failed"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("2 agencies: 1 completed, 1 failed")));
}

// An error status, a relocation loop and a server that never answers are failures: the exit status,
// the log line, the summary row, the agency's report and its receipt all say so.
TEST_F(SubmitToolTest, ErrorAnswersLoopsAndSilentServersFailEverywhere) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    // The silent server accepts connections but never answers, which makes agency C hit the stall
    // timeout.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    AddAgency("A", true, php.url("/status.php?code=500").toStdString(), "Get", {{"name", "Jana"}});
    AddAgency("B", true, php.url("/loop.php").toStdString(), "Get", {{"name", "Jana"}});
    AddAgency("C", true, "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/form.php", "Get",
              {{"name", "Jana"}});
    AddAgency("D", true, php.url("/form.php").toStdString(), "Get", {{"name", "Jana"}});
    const QString reports = dir_.path() + QStringLiteral("/reports");
    // The tool runs in another process; the silent server only needs to accept (the kernel does).
    const QString history = dir_.path() + QStringLiteral("/receipts.sqlite");
    // A 1 s stall timeout makes C fail after one second of silence, and that value appears in its
    // reason text as "for 1 s".
    const Result r = Run({QStringLiteral("--settings"), settingsPath_, QStringLiteral("--report-dir"), reports,
                          QStringLiteral("--stall-timeout"), QStringLiteral("1"), QStringLiteral("--connect-timeout"),
                          QStringLiteral("2"), QStringLiteral("--history"), history, dbPath_});
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
    const struct {
        const char* key;
        const char* agency;
        const char* reason;
        int status;  // of the receipt; 0: none came
    } expected[] = {
        {"A", "Agency A", "the server answered 500 Internal Server Error", 500},
        {"B", "Agency B", "too many redirects", 302},
        {"C", "Agency C", "no answer from the server for 1 s", 0},
    };
    // The receipts say the same as the log, the summary and the reports.
    const Result listed = Run({QStringLiteral("history"), QStringLiteral("--json"), QStringLiteral("--history"), history});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    std::map<QString, QJsonObject> receipts;
    for (const QJsonValue& v : QJsonDocument::fromJson(listed.out.toUtf8()).array()) {
        receipts[v.toObject()[QStringLiteral("agency_key")].toString()] = v.toObject();
    }
    // Four receipts are expected: the three failures and agency D, which was sent and answered
    // 200.
    ASSERT_EQ(receipts.size(), 4u) << listed.out.toStdString();
    EXPECT_EQ(receipts[QStringLiteral("D")][QStringLiteral("outcome")].toString(), QStringLiteral("sent"));
    EXPECT_EQ(receipts[QStringLiteral("D")][QStringLiteral("http_status")].toInt(), 200);
    const QString summary = r.out.mid(r.out.indexOf(QStringLiteral("Summary")));
    for (const auto& e : expected) {
        const QJsonObject receipt = receipts[QLatin1String(e.key)];
        EXPECT_EQ(receipt[QStringLiteral("outcome")].toString(), QStringLiteral("failed")) << e.agency;
        EXPECT_EQ(receipt[QStringLiteral("error")].toString(), QLatin1String(e.reason));
        // A status of 0 in the table stands for no answer at all, so the receipt's http_status
        // must be JSON null.
        if (e.status != 0) {
            EXPECT_EQ(receipt[QStringLiteral("http_status")].toInt(), e.status) << e.agency;
        } else {
            EXPECT_TRUE(receipt[QStringLiteral("http_status")].isNull()) << e.agency;
        }
        const QString failed = QStringLiteral("failed: ") + QLatin1String(e.reason);
        // The log line reads "<agency>: failed: <reason>", while the summary row carries only the
        // "failed: <reason>" part.
        EXPECT_TRUE(r.out.contains(QLatin1String(e.agency) + QStringLiteral(": ") + failed)) << r.out.toStdString();
        EXPECT_TRUE(summary.contains(failed)) << summary.toStdString();
        QFile report(reports + QStringLiteral("/hirelark-submit/") + QLatin1String(e.agency) +
                     QStringLiteral("/report.txt"));
        ASSERT_TRUE(report.open(QIODevice::ReadOnly)) << e.agency;
        const QByteArray text = report.readAll();
        EXPECT_TRUE(text.contains(e.reason)) << text.toStdString();
        EXPECT_FALSE(text.contains("successfully")) << text.toStdString();
    }
    EXPECT_TRUE(summary.contains(QStringLiteral("4 agencies: 1 completed, 3 failed"))) << summary.toStdString();
}

// A second run never overwrites the first run's reports: it takes the report name followed by its
// date and time.
TEST_F(SubmitToolTest, EachRunKeepsItsReportsInAFolderOfItsOwn) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    AddAgency("A", true, php.url("/form.php").toStdString(), "Get", {{"name", "first"}});
    const QString reports = dir_.path() + QStringLiteral("/reports");
    const QStringList args = {QStringLiteral("--settings"), settingsPath_, QStringLiteral("--report-dir"), reports,
                              dbPath_};
    // The first run creates the plain hirelark-submit folder that the second run must leave alone.
    ASSERT_EQ(Run(args).exitCode, 0);
    const QString first = reports + QStringLiteral("/hirelark-submit/Agency A/report.txt");
    QFile firstFile(first);
    ASSERT_TRUE(firstFile.open(QIODevice::ReadOnly));
    const QByteArray before = firstFile.readAll();
    firstFile.close();
    // Run closed the database, so it is opened again before agency A is overwritten with the value
    // "second".
    db_.Open(dbPath_.toStdString());
    AddAgency("A", true, php.url("/form.php").toStdString(), "Get", {{"name", "second"}});
    // The history shows agency A as sent: this run sends it again on purpose.
    const Result second = Run(args + QStringList{QStringLiteral("--resend")});
    ASSERT_EQ(second.exitCode, 0) << second.out.toStdString();
    ASSERT_TRUE(firstFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(firstFile.readAll(), before) << "the first run's report is untouched";
    // Sorted by name, "hirelark-submit" comes before "hirelark-submit <date> <time>" because it is
    // a prefix of it, so index 1 is always the second run's folder.
    const QStringList folders = QDir(reports).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_EQ(folders.size(), 2) << folders.join(' ').toStdString();
    // The folder name is the report name, a space, the date, a space and the time, with hyphens
    // between the hours, minutes and seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^hirelark-submit \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d$"))
                    .match(folders[1])
                    .hasMatch())
        << folders[1].toStdString();
    QFile secondFile(reports + QLatin1Char('/') + folders[1] + QStringLiteral("/Agency A/report.txt"));
    ASSERT_TRUE(secondFile.open(QIODevice::ReadOnly));
    // The second report shows the new field value, which proves it was written from the second
    // run's data.
    EXPECT_TRUE(secondFile.readAll().contains("= second"));
    EXPECT_TRUE(second.out.contains(folders[1])) << "the summary names the new report";
}

// The dry run exits as the real run would: an agency that would be skipped gives 2 in both.
TEST_F(SubmitToolTest, DryRunExitStatusAgreesWithTheRealRun) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    AddAgency("A", true, php.url("/form.php").toStdString(), "Get", {{"name", "Jana"}});
    model::AgencyRecord damaged;
    damaged.header.SetValue(0, php.url("/form.php").toStdString(), "Form: ");
    damaged.header.SetValue(1, "Get", "Method: ");
    damaged.header.SetValue(2, "Agency B", "Name: ");
    damaged.header.SetChecked(true);
    // The length argument keeps all 25 bytes, including the zero bytes that would end a C string
    // early.
    damaged.parameterStream = std::string("\x05\x00\x00\x00Bogus and then nothing", 25);
    db_.WriteAgency("B", damaged);
    const Result dry = Run({QStringLiteral("--settings"), settingsPath_, QStringLiteral("--dry-run"), dbPath_});
    // Agency B's unreadable parameters mean it would be skipped, and a skip alone is enough for
    // exit status 2, even in a dry run.
    EXPECT_EQ(dry.exitCode, 2) << dry.out.toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("would be skipped"))) << dry.out.toStdString();
    EXPECT_TRUE(php.records().isEmpty());
    const Result real = Run({QStringLiteral("--settings"), settingsPath_, dbPath_});
    EXPECT_EQ(real.exitCode, dry.exitCode) << real.out.toStdString();
    // hirelark-db check names the same damage at the same offset.
    QProcess check;
    // The hirelark-db check command must report the same damage as the dry run, and the regular
    // expression captures the offset and the message from both outputs.
    check.start(QStringLiteral(HIRELARK_BINARY_DIR "/tools/hirelark-db"), {QStringLiteral("check"), dbPath_});
    ASSERT_TRUE(check.waitForFinished(30000));
    const QString found = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
    const QRegularExpression offset(QStringLiteral("at offset (\\d+): (.*control record[^\\n]*|unknown control tag[^\\n]*)"));
    const QRegularExpressionMatch inCheck = offset.match(found);
    const QRegularExpressionMatch inDry = offset.match(dry.out);
    ASSERT_TRUE(inCheck.hasMatch()) << found.toStdString();
    ASSERT_TRUE(inDry.hasMatch()) << dry.out.toStdString();
    EXPECT_EQ(inDry.captured(1), inCheck.captured(1));
    EXPECT_EQ(inDry.captured(2), inCheck.captured(2));
}

TEST_F(SubmitToolTest, OnlyRunsTheListedAgenciesAndLeavesTheCheckMarks) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    AddAgency("A", true, php.url("/a.php").toStdString(), "Get", {{"n", "a"}});
    AddAgency("B", false, php.url("/b.php").toStdString(), "Get", {{"n", "b"}});
    AddAgency("C", false, php.url("/c.php").toStdString(), "Get", {{"n", "c"}});
    // The database is closed before hashing, so the hash covers the same file the tool will open.
    db_.Close();
    const QByteArray before = DatabaseHash();
    // --only names B and C, which are unchecked, and leaves out the checked agency A.
    const Result r = Run({QStringLiteral("--settings"), settingsPath_, QStringLiteral("--only"),
                          QStringLiteral("C,B"), dbPath_});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    QStringList paths;
    for (const QJsonValue& v : php.records()) {
        paths << v.toObject()[QStringLiteral("path")].toString();
    }
    // The jobs run side by side, so the order in which they arrive is not fixed and the paths are
    // sorted before the comparison.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/b.php"), QStringLiteral("/c.php")}));
    // An unchanged hash shows that --only did not write the check marks or anything else to the
    // database.
    EXPECT_EQ(DatabaseHash(), before) << "the database file is not written";
    db_.Open(dbPath_.toStdString());
    EXPECT_TRUE(db_.ReadAgency("A").header.IsChecked());
    EXPECT_FALSE(db_.ReadAgency("B").header.IsChecked());
    EXPECT_FALSE(db_.ReadAgency("C").header.IsChecked());
}

TEST_F(SubmitToolTest, DryRunShowsWhatWouldBeSentAndSendsNothing) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    const std::string form = php.url("/form.php").toStdString();
    AddAgency("A", true, form, "Get", {{"name", "Jana Nov"}, {"city", "Brno"}});
    // The empty, required phone field is sent anyway as "phone=", and the dry run also reports it
    // as a completeness finding.
    AddAgency("B", true, form, "Post", {{"name", "a&b"}, {"phone", "", true}});
    const Result r = Run({QStringLiteral("--settings"), settingsPath_, QStringLiteral("--dry-run"), dbPath_});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(php.records().size(), 0) << "a dry run sends nothing";
    const QString& o = r.out;
    EXPECT_TRUE(o.contains(QStringLiteral("Agency A (A)"))) << o.toStdString();
    EXPECT_TRUE(o.contains(QStringLiteral("way: web form")));
    EXPECT_TRUE(o.contains(QStringLiteral("method: GET")));
    // In the GET address the fields are form-encoded, so a space becomes "+". In the POST body an
    // ampersand becomes %26.
    EXPECT_TRUE(o.contains(QStringLiteral("address: ") + QString::fromStdString(form) +
                           QStringLiteral("?name=Jana+Nov&city=Brno")))
        << o.toStdString();
    EXPECT_TRUE(o.contains(QStringLiteral("method: POST")));
    EXPECT_TRUE(o.contains(QStringLiteral("content type: application/x-www-form-urlencoded")));
    EXPECT_TRUE(o.contains(QStringLiteral("name=a%26b&phone=")));
    // The completeness finding names the agency and the field.
    EXPECT_TRUE(o.contains(QStringLiteral("Agency B (B): phoneEdit: Fill in phone."))) << o.toStdString();
}

TEST_F(SubmitToolTest, DryRunOfACvMailShowsTheEnvelopeAndHeaders) {
    const QString cv = dir_.path() + QStringLiteral("/cv.pdf");
    {
        QFile f(cv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 cv");
    }
    QFile ini(settingsPath_);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The settings file is rewritten with a mail server, a subject, a message, the CV path and the
    // SMTP port 2525. The dry-run lines below show each of these values.
    ini.write(("[S]\nEM=jana@example.test\nSN=Jana Novakova\nSMTPH=127.0.0.1\nSU=Job application\n"
               "MT=Please find my CV attached.\nCVF=" +
               cv.toStdString() + "\nII1=1\n[Submit]\nSmtpPort=2525\n")
                  .c_str());
    ini.close();
    model::AgencyRecord r;
    r.header.SetValue(0, "http://127.0.0.1:1/form.php", "Form: ");
    r.header.SetValue(1, "Get", "Method: ");
    r.header.SetValue(2, "Mail Agency", "Name: ");
    r.header.SetChecked(true);
    // Header slot 9 holds the agency's address, which the envelope shows as RCPT TO.
    r.header.SetValue(9, "hr@agency.test", "Line: ");
    r.header.SetValue(13, "Dear Sir", "Line: ");
    r.header.SetValue(16, "Regards", "Line: ");
    r.header.SetValue(18, "", "Line: ");
    db_.WriteAgency("M", r);
    const Result res =
        Run({QStringLiteral("--settings"), settingsPath_, QStringLiteral("--dry-run"), dbPath_});
    EXPECT_EQ(res.exitCode, 0) << res.err.toStdString();
    const QString& o = res.out;
    EXPECT_TRUE(o.contains(QStringLiteral("way: CV e-mail"))) << o.toStdString();
    EXPECT_TRUE(o.contains(QStringLiteral("SMTP server: 127.0.0.1:2525")));
    EXPECT_TRUE(o.contains(QStringLiteral("MAIL FROM: <jana@example.test>")));
    EXPECT_TRUE(o.contains(QStringLiteral("RCPT TO: <hr@agency.test>")));
    EXPECT_TRUE(o.contains(QStringLiteral("Subject: Job application")));
    // The CV holds the 11 bytes of "%PDF-1.4 cv", which is the size the dry run reports for the
    // attachment.
    EXPECT_TRUE(o.contains(QStringLiteral("attachment \"cv.pdf\", 11 bytes")));
    EXPECT_TRUE(o.contains(QStringLiteral("Please find my CV attached.")));
}

TEST_F(SubmitToolTest, UsageAndOpenErrorsGiveExitStatusOneWithOneLine) {
    AddAgency("A", true, "http://127.0.0.1:1/", "Get", {});
    // For each case the tool must give exit status 1, exactly one line on stderr and nothing on
    // stdout.
    const struct {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{}, "no agency database given"},
        {{QStringLiteral("--bogus"), dbPath_}, "unknown option --bogus"},
        {{QStringLiteral("--simultaneous"), QStringLiteral("0"), dbPath_}, "--simultaneous needs a number"},
        {{QStringLiteral("--stall-timeout"), QStringLiteral("0"), dbPath_}, "--stall-timeout needs a number"},
        {{QStringLiteral("--connect-timeout"), QStringLiteral("x"), dbPath_}, "--connect-timeout needs a number"},
        {{dir_.path() + QStringLiteral("/missing.mfd")}, "does not exist"},
        {{QStringLiteral("--settings"), dir_.path() + QStringLiteral("/none.ini"), dbPath_}, "settings file"},
        {{QStringLiteral("--only"), QStringLiteral("A,Z"), QStringLiteral("--settings"), settingsPath_,
          dbPath_},
         "no agency with the key Z"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.arguments);
        EXPECT_EQ(r.exitCode, 1) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // --help is no error: it gives exit status 0 and prints the options on stdout.
    const Result help = Run({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--dry-run")));
}

TEST(TerminalProgressTest, JobLineShowsNameStateBarAndCutsToWidth) {
    // An empty total draws an empty bar. Otherwise the filled cells are value / total of the
    // width, for example 50 / 100 of 4 cells gives 2, and any value over the total fills the whole
    // bar.
    EXPECT_EQ(ProgressBar(0, 0, 4), QStringLiteral("[....]"));
    EXPECT_EQ(ProgressBar(50, 100, 4), QStringLiteral("[##..]"));
    EXPECT_EQ(ProgressBar(500, 100, 4), QStringLiteral("[####]")) << "never beyond full";
    // A width of 200 leaves room for a 20-cell bar. At 5 of 10 that bar is half filled, which
    // gives 10 "#" and 10 ".".
    const QString line = FormatJobLine(QStringLiteral("Agency"), QStringLiteral("waiting for the answer"),
                                       QStringLiteral("50%"), 5, 10, false, 200);
    EXPECT_TRUE(line.startsWith(QStringLiteral("Agency ")));
    EXPECT_TRUE(line.contains(QStringLiteral("waiting for the answer")));
    // The escape characters in the name and state come from outside the program, and none of them
    // may reach the terminal raw.
    EXPECT_FALSE(FormatJobLine(QStringLiteral("A\x1b]0;x\x07"), QStringLiteral("220 \x1b[2J"), QString(), 0, 0, false, 80)
                     .contains(QChar(0x1b)))
        << "control sequences from outside are shown escaped";
    EXPECT_TRUE(line.contains(QStringLiteral("[##########..........] 50%"))) << line.toStdString();
    // A name longer than the width is cut so that the whole line is exactly 20 characters.
    EXPECT_EQ(FormatJobLine(QStringLiteral("A very long agency name indeed, longer than the column"),
                            QStringLiteral("s"), QString(), 0, 0, false, 20)
                  .size(),
              20);
    // A CR LF inside an agency name must not turn into a line break in the printed line.
    EXPECT_FALSE(FormatJobLine(QStringLiteral("Mail\r\nagency"), QString(), QString(), 0, 0, false, 80)
                     .contains(QLatin1Char('\n')))
        << "a line break in a name cannot break the block";
}

// ---- The history: receipts of terminal runs, the already-sent guard, pacing ------------------------

class HistoryToolTest : public SubmitToolTest {
protected:
    QString history() const { return dir_.path() + QStringLiteral("/receipts.sqlite"); }
    // The settings and history options come first, then the test's extra options, and the database
    // path always comes last.
    Result Submit(QStringList extra = {}) {
        return Run(
            QStringList{QStringLiteral("--settings"), settingsPath_, QStringLiteral("--history"), history()} +
            extra + QStringList{dbPath_});
    }
    // EXPECT is used instead of ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void.
    QJsonArray HistoryJson(QStringList extra = {}) {
        const Result r = Run(QStringList{QStringLiteral("history"), QStringLiteral("--json"),
                                         QStringLiteral("--history"), history()} +
                             extra);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).array();
    }
};

TEST_F(HistoryToolTest, SecondRunSkipsWhatWasSentAndResendSendsIt) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    AddAgency("A", true, php.url("/form.php").toStdString(), "Get", {{"name", "Jana"}});
    AddAgency("B", true, php.url("/form.php").toStdString(), "Post", {{"name", "Jana"}});
    AddAgency("C", true, "http://127.0.0.1:1/form.php", "Get", {{"name", "Jana"}});
    // Agency C cannot connect, so the first run already ends with exit status 2.
    Result r = Submit();
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
    EXPECT_EQ(php.records().size(), 2);

    // A and B have "sent" receipts and are skipped, while C has only a failed receipt and is tried
    // again.
    r = Submit();
    EXPECT_EQ(php.records().size(), 2) << "nothing sent twice";
    EXPECT_TRUE(r.out.contains(QStringLiteral("Agency A (A): skipped: already sent"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Agency B (B): skipped: already sent")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("--resend sends it again")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Agency C: failed"))) << "a failed agency is tried again";
    EXPECT_TRUE(r.out.contains(QStringLiteral("3 agencies: 0 completed, 1 failed, 2 skipped as sent before")))
        << r.out.toStdString();

    r = Submit({QStringLiteral("--resend")});
    EXPECT_EQ(php.records().size(), 4);
    EXPECT_FALSE(r.out.contains(QStringLiteral("skipped")));
    // A receipt is written for each agency actually tried: 3 in the first run, only C in the
    // second, and all 3 again with --resend, which makes 7 in all.
    EXPECT_EQ(HistoryJson().size(), 3 + 1 + 3);
}

TEST_F(HistoryToolTest, HistoryListsReceiptsAsJsonCsvAndOneByOne) {
    PhpPeer php;
    ASSERT_TRUE(php.ready());
    AddAgency("A", true, php.url("/form.php?ref=list").toStdString(), "Get", {{"name", "Jana"}});
    AddAgency("B", true, "http://127.0.0.1:1/form.php", "Post", {{"name", "Jana"}});
    Submit();

    const QJsonArray all = HistoryJson();
    ASSERT_EQ(all.size(), 2);
    // The receipts are picked out by agency key, so the test does not depend on the order of the
    // list.
    const QJsonObject a = all[0].toObject()[QStringLiteral("agency_key")] == QStringLiteral("A")
                              ? all[0].toObject()
                              : all[1].toObject();
    const QJsonObject b = a == all[0].toObject() ? all[1].toObject() : all[0].toObject();
    for (const char* member : {"id", "agency_key", "agency", "way", "target", "outcome", "started",
                               "finished", "http_status", "sent_sha256", "sent_size", "files", "error"}) {
        EXPECT_TRUE(a.contains(QLatin1String(member))) << member;
    }
    EXPECT_EQ(a[QStringLiteral("outcome")].toString(), QStringLiteral("sent"));
    EXPECT_EQ(a[QStringLiteral("way")].toString(), QStringLiteral("web-get"));
    EXPECT_EQ(a[QStringLiteral("http_status")].toInt(), 200);
    // The receipt's target is the form address without the "?ref=list" query.
    EXPECT_EQ(a[QStringLiteral("target")].toString(), QString::fromLatin1(php.url("/form.php")));
    EXPECT_EQ(a[QStringLiteral("database_file")].toString(), QFileInfo(dbPath_).absoluteFilePath());
    // The hash of the sent data is written as 64 hexadecimal characters, which is 256 bits.
    EXPECT_EQ(a[QStringLiteral("sent_sha256")].toString().size(), 64);
    EXPECT_EQ(b[QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    EXPECT_FALSE(b[QStringLiteral("error")].toString().isEmpty());
    EXPECT_TRUE(b[QStringLiteral("http_status")].isNull());

    // --since filters receipts by date and --database filters them by the database file's absolute
    // path.
    EXPECT_EQ(HistoryJson({QStringLiteral("--since"), QStringLiteral("2099-01-01")}).size(), 0);
    EXPECT_EQ(HistoryJson({QStringLiteral("--since"), QStringLiteral("2000-01-01")}).size(), 2);
    EXPECT_EQ(HistoryJson({QStringLiteral("--database"), dbPath_}).size(), 2);
    EXPECT_EQ(HistoryJson({QStringLiteral("--database"), dir_.path() + QStringLiteral("/other.mfd")}).size(),
              0);

    const Result csv =
        Run({QStringLiteral("history"), QStringLiteral("--csv"), QStringLiteral("--history"), history()});
    EXPECT_EQ(csv.exitCode, 0);
    // CSV lines end in CR LF, so the 3 lines are the header plus one row per receipt.
    const QStringList lines = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << csv.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("id,started,finished,agency_key,agency,")));

    const Result table = Run({QStringLiteral("history"), QStringLiteral("--history"), history()});
    EXPECT_TRUE(table.out.contains(QStringLiteral("2 receipts"))) << table.out.toStdString();

    const QString id = QString::number(a[QStringLiteral("id")].toInteger());
    const Result one = Run({QStringLiteral("receipt"), id, QStringLiteral("--history"), history()});
    EXPECT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_TRUE(one.out.contains(QStringLiteral("Outcome:            sent"))) << one.out.toStdString();
    EXPECT_TRUE(one.out.contains(a[QStringLiteral("sent_sha256")].toString()));
    const Result none =
        Run({QStringLiteral("receipt"), QStringLiteral("999"), QStringLiteral("--history"), history()});
    // An unknown receipt id gives exit status 1 and a message naming the id.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("no receipt 999")));
    // A --since value that is not a date is a usage error with exit status 1.
    const Result bad =
        Run({QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("yesterday")});
    EXPECT_EQ(bad.exitCode, 1);
}

TEST_F(HistoryToolTest, MissingHistoryListsNothingAndIsNotCreated) {
    const QString missing = dir_.path() + QStringLiteral("/none.sqlite");
    const Result r =
        Run({QStringLiteral("history"), QStringLiteral("--json"), QStringLiteral("--history"), missing});
    // Listing a history that does not exist gives an empty array with exit status 0, and does not
    // create the file.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).array().size(), 0);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(HistoryToolTest, KilledMidRunLeavesSentAndUnknownAndAnIntactHistory) {
    PhpPeer php(4);
    ASSERT_TRUE(php.ready());
    AddAgency("A", true, php.url("/form.php").toStdString(), "Get", {{"name", "Jana"}});
    AddAgency("B", true, php.url("/form.php").toStdString(), "Post", {{"name", "Jana"}});
    // The slow form keeps agency C's request open for 30 s, so the kill comes while that request
    // is still in progress.
    AddAgency("C", true, php.url("/slow.php?s=30").toStdString(), "Post", {{"name", "Jana"}});
    db_.Close();
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.path());
    tool.setProcessEnvironment(env);
    // Three simultaneous jobs put all three agencies in flight at once.
    tool.start(ToolPath(), {QStringLiteral("--settings"), settingsPath_, QStringLiteral("--history"),
                            history(), QStringLiteral("--simultaneous"), QStringLiteral("3"), dbPath_});
    ASSERT_TRUE(tool.waitForStarted());
    // Wait until the slow form has arrived and the two others are recorded as sent.
    const bool ready = RunUntil(
        [&] {
            if (php.records().size() < 3) {
                return false;
            }
            HistoryStore store;
            store.Open(history());
            int sent = 0;
            for (const Receipt& r : store.List()) {
                sent += r.outcome == ReceiptOutcome::Sent ? 1 : 0;
            }
            return sent == 2;
        },
        20000);
    ASSERT_TRUE(ready) << tool.readAllStandardOutput().toStdString();
    ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
    tool.waitForFinished();

    HistoryStore store;
    store.Open(history());
    // SQLite's integrity check must still report "ok" after the kill.
    EXPECT_EQ(store.IntegrityCheck(), "ok");
    std::map<std::string, ReceiptOutcome> outcome;
    for (const Receipt& r : store.List()) {
        outcome[r.agencyKey] = r.outcome;
    }
    EXPECT_EQ(outcome["A"], ReceiptOutcome::Sent);
    EXPECT_EQ(outcome["B"], ReceiptOutcome::Sent);
    // C's request reached the peer but no answer was recorded, so its receipt stays at the Unknown
    // outcome instead of sent or failed.
    EXPECT_EQ(outcome["C"], ReceiptOutcome::Unknown);
    const Result listed = Run({QStringLiteral("history"), QStringLiteral("--history"), history()});
    EXPECT_TRUE(listed.out.contains(QStringLiteral("outcome unknown"))) << listed.out.toStdString();
}

TEST_F(HistoryToolTest, PacingKeepsTwoAtOnceAndTheGapAtOneHost) {
    PhpPeer php(6);
    ASSERT_TRUE(php.ready());
    for (const char* key : {"A", "B", "C", "D", "E"}) {
        // Every request goes to the same host and is answered after 1 s.
        AddAgency(key, true, php.url("/slow.php?s=1").toStdString(), "Get", {{"name", key}});
    }
    const Result r =
        Submit({QStringLiteral("--simultaneous"), QStringLiteral("5"), QStringLiteral("--per-host"),
                QStringLiteral("2"), QStringLiteral("--host-gap"), QStringLiteral("600")});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    std::vector<double> arrivals;
    for (const QJsonValue& record : php.records()) {
        arrivals.push_back(record.toObject()[QStringLiteral("time")].toDouble());
    }
    ASSERT_EQ(arrivals.size(), 5u);
    std::sort(arrivals.begin(), arrivals.end());
    for (size_t i = 1; i < arrivals.size(); ++i) {
        // The peer stamps a request when its worker takes it up, which on a busy machine can be
        // a little after we sent it: the gap asked for is 0.6 s, and only a gap well below it
        // (two requests let go together) counts as a fault.
        EXPECT_GE(arrivals[i] - arrivals[i - 1], 0.4) << "gap before arrival " << i;
        // Each request is answered after 1 s: a third one within that second means three at once.
        if (i >= 2) {
            EXPECT_GE(arrivals[i] - arrivals[i - 2], 0.95) << "three at once at arrival " << i;
        }
    }
}

}  // namespace
}  // namespace hirelark::submit::test
