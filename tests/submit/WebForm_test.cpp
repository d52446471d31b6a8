// Web-form jobs against PHP's built-in server on loopback: the bytes PHP parses, tokens,
// relocations, reports, and the faults every job must survive by ending.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "submit/FormSubmiter.h"
#include "submit/ProgressModel.h"
#include "submit/SubmissionReport.h"

namespace hirelark::submit::test {
namespace {

// shownValue and reportCaption default to the value and name, so a report line reads "name =
// value" unless a test sets them, as the radio test does.
SubmitField Field(std::string name, std::string value) {
    SubmitField f;
    f.name = std::move(name);
    f.value = std::move(value);
    f.shownValue = f.value;
    f.reportCaption = f.name;
    return f;
}

// A check box is sent only when its value equals checkedValue: in kFields "News" has "yes" and is
// sent, while "Spam" has "" and must be absent.
SubmitField CheckBox(std::string name, std::string value, std::string checked) {
    SubmitField f = Field(std::move(name), std::move(value));
    f.onlyWhenChecked = true;
    f.checkedValue = std::move(checked);
    return f;
}

// Bytes 128 through 255, one each, check that non-ASCII values pass unchanged; in a GET query each
// becomes an upper-case %XX escape, e.g. 128 is "%80".
std::string HighBytes() {
    std::string s;
    for (int c = 128; c < 256; ++c) {
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// The length comes from the std::string, not from a terminator.
QByteArray Q(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Each test gets its own PHP server, progress model and report directory; php_ starts in the
// constructor, so SetUp only checks that it is ready.
class WebFormTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(php_.ready()) << "php -S did not start"; }

    // Reports go to reportRoot/reportName/FAgencyName, the path ReadReportFile reads:
    // reports_/Reports/Agency One.
    std::unique_ptr<TFormSubmitter> Job(const char* path, const char* method, SubmitFieldList fields) {
        auto job = std::make_unique<TFormSubmitter>(&model_);
        job->FAction = php_.url(path).toStdString();
        job->FMethod = method;
        job->FAgencyName = "Agency One";
        job->FParameters = std::move(fields);
        job->FSettings.reportRoot = reports_.path().toStdString();
        job->FSettings.reportName = "Reports";
        return job;
    }

    void EnableReport(TFormSubmitter& job) {
        job.FSettings.createReport = true;
        job.FSettings.includeAnswers = true;
        job.FSettings.includeParameters = true;
    }

    QByteArray ReadReportFile(const char* name) {
        QFile f(reports_.path() + "/Reports/Agency One/" + name);
        if (!f.open(QIODevice::ReadOnly)) {
            // A sentinel instead of an empty array, so a missing file can be told apart from an
            // empty one.
            return "<missing>";
        }
        return f.readAll();
    }

    PhpPeer php_;
    ProgressModel model_;
    QTemporaryDir reports_;
};

// "Skills[]" holds three values separated by \x07, the last of them empty; the other fields cover
// escaping of "&", blanks in names, and unchecked boxes.
const SubmitFieldList kFields = {Field("Name", "Jan Nov\xE1k & syn"), Field("Skills[]", "C\x07SQL\x07"),
                                 CheckBox("News", "yes", "yes"),      CheckBox("Spam", "", "yes"),
                                 Field("first name", "x y"),          Field("High", HighBytes())};

// The record's field names and values are base64 text, so every lookup encodes the name and
// decodes the value with B64.
TEST_F(WebFormTest, GetQueryReachesPhpByteForByte) {
    auto job = Job("/form.php", "Get", kFields);
    ASSERT_TRUE(RunJob(*job));
    const QJsonArray records = php_.records();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject r = records[0].toObject();
    EXPECT_EQ(r["method"].toString(), "GET");
    std::string high;
    // Builds the expected escaped tail of the query, e.g. "%80%81…%FF".
    for (int c = 128; c < 256; ++c) {
        high += "%" + QByteArray::number(c, 16).toUpper().toStdString();
    }
    // Traced: "Skills[]" with "C\x07SQL\x07" gives Skills[]=C, Skills[]=SQL and an empty
    // Skills[]=, and the unchecked "Spam" gives no pair.
    EXPECT_EQ(
        r["query"].toString().toStdString(),
        "Name=Jan+Nov%E1k+%26+syn&Skills[]=C&Skills[]=SQL&Skills[]=&News=yes&&first+name=x+y&High=" + high);
    const QJsonObject get = r["get"].toObject();
    EXPECT_EQ(B64(get[QString::fromLatin1(QByteArray("Name").toBase64())]), Q("Jan Nov\xE1k & syn"));
    EXPECT_EQ(B64(get[QString::fromLatin1(QByteArray("High").toBase64())]), Q(HighBytes()));
    // PHP turns blanks in names into "_"; the multi-value arrived as three values.
    EXPECT_EQ(B64(get[QString::fromLatin1(QByteArray("first_name").toBase64())]), "x y");
    const QJsonArray skills = get[QString::fromLatin1(QByteArray("Skills").toBase64())].toArray();
    ASSERT_EQ(skills.size(), 3);
    EXPECT_EQ(B64(skills[1]), "SQL");
    EXPECT_EQ(B64(skills[2]), "");
    EXPECT_FALSE(get.contains(QString::fromLatin1(QByteArray("Spam").toBase64())));
    // The row exists only while the job runs, so an empty model shows that the job ended and
    // cleaned up.
    EXPECT_EQ(model_.count(), 0) << "the job removed its row";
}

TEST_F(WebFormTest, PostUrlEncodedAndMultipartWithFile) {
    auto urlencoded = Job("/form.php", "Post", kFields);
    ASSERT_TRUE(RunJob(*urlencoded));

    QTemporaryDir dir;
    const QString cv = dir.path() + "/cv.pdf";
    QByteArray bytes;
    // A 70000-byte body whose bytes follow (i * 7) & 255, e.g. i = 37 gives 259 & 255 = 3, so
    // every byte value occurs and misplaced bytes show up.
    for (int i = 0; i < 70000; ++i) {
        bytes.append(static_cast<char>((i * 7) & 255));
    }
    // A line break and "--" before the boundary text inside the file must not end the part early.
    bytes.append("\r\n--" + QByteArray("HirelarkFormBoundary"));  // boundary-like content stays content
    {
        QFile f(cv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    SubmitFieldList fields = kFields;
    SubmitField file = Field("cv", cv.toStdString());
    file.isFile = true;
    fields.push_back(file);
    auto multipart = Job("/form.php", "Post", fields);
    multipart->FMultipart = true;
    ASSERT_TRUE(RunJob(*multipart));

    const QJsonArray records = php_.records();
    ASSERT_EQ(records.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject post = records[i].toObject()["post"].toObject();
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].toObject()["method"].toString(), "POST");
        EXPECT_EQ(B64(post[QString::fromLatin1(QByteArray("Name").toBase64())]), Q("Jan Nov\xE1k & syn"));
        EXPECT_EQ(B64(post[QString::fromLatin1(QByteArray("High").toBase64())]), Q(HighBytes()));
        EXPECT_EQ(B64(post[QString::fromLatin1(QByteArray("News").toBase64())]), "yes");
        // Names are not encoded: the "+" for a blank is decoded only from a URL-encoded body.
        const QByteArray blankName = i == 0 ? "first_name" : "first+name";
        EXPECT_EQ(B64(post[QString::fromLatin1(blankName.toBase64())]), "x y");
        EXPECT_EQ(post[QString::fromLatin1(QByteArray("Skills").toBase64())].toArray().size(), 3);
    }
    // The first 25 bytes of the raw URL-encoded body, checked exactly.
    EXPECT_EQ(B64(records[0].toObject()["body"]).left(25), "Name=Jan+Nov%E1k+%26+syn&");
    const QJsonObject files = records[1].toObject()["files"].toObject();
    const QJsonObject cvFile = files[QString::fromLatin1(QByteArray("cv").toBase64())].toObject();
    EXPECT_EQ(cvFile["name"].toString(), "cv.pdf");
    EXPECT_EQ(cvFile["type"].toString(), "application/PDF");
    EXPECT_EQ(B64(cvFile["bytes"]), bytes);
}

TEST_F(WebFormTest, VisitFirstThenTokenThenFormWithoutCookies) {
    auto job = Job("/form.php", "Get", {Field("sid", "old"), Field("a", "1")});
    job->FVisitFirst = true;
    job->FVisitUrl = php_.url("/visit.php").toStdString();
    job->FPreRequest = true;
    job->FPreRequestUrl = php_.url("/token.php").toStdString();
    job->FPreRequestMethod = "Get";
    job->FTokenMarker = "token=";
    job->FTokenStart = '[';
    job->FTokenStop = ']';
    job->FTokenName = "sid";
    // Placement "1" puts the token into the existing field named FTokenName, so "sid=old" goes out
    // as the token value from the token page.
    job->FTokenPlacement = "1";
    int rowsSeenDuringPreparation = -1;
    // At the first inserted row the number of records shows how many requests came before it: 2
    // means both the visit and the token request.
    QObject::connect(&model_, &ProgressModel::rowsInserted, &model_, [&] {
        if (rowsSeenDuringPreparation < 0) {
            rowsSeenDuringPreparation = static_cast<int>(php_.records().size());
        }
    });
    ASSERT_TRUE(RunJob(*job));
    const QJsonArray records = php_.records();
    QString seen;
    for (const QJsonValue& r : records) {
        seen += r.toObject()["method"].toString() + " " + r.toObject()["uri"].toString() + "\n";
    }
    ASSERT_EQ(records.size(), 3) << seen.toStdString();
    EXPECT_EQ(records[0].toObject()["path"].toString(), "/visit.php");
    EXPECT_EQ(records[1].toObject()["path"].toString(), "/token.php");
    EXPECT_EQ(records[2].toObject()["query"].toString(), "sid=Xy12Z9&a=1");
    EXPECT_EQ(rowsSeenDuringPreparation, 2) << "the row appears only after the preparatory requests";
    const QJsonObject headers = records[2].toObject()["headers"].toObject();
    // Each request starts without the cookies of the one before.
    EXPECT_FALSE(headers.contains("Cookie")) << "a cookie crossed requests";
    EXPECT_EQ(headers["User-Agent"].toString(), "Mozilla/4.0 (compatible; ICS)");
}

TEST_F(WebFormTest, TokenInAddressOfPost) {
    // The address ends in "sid=" and placement "0" appends the token to it, giving the query
    // "sid=Xy12Z9" while the field goes into the body.
    auto job = Job("/form.php?sid=", "Post", {Field("a", "1")});
    job->FPreRequest = true;
    job->FPreRequestUrl = php_.url("/token.php").toStdString();
    job->FPreRequestMethod = "Post";  // anything but "Get" posts without a body
    job->FTokenMarker = "token=";
    job->FTokenStart = '[';
    job->FTokenStop = ']';
    job->FTokenName = "sid=";
    job->FTokenPlacement = "0";
    ASSERT_TRUE(RunJob(*job));
    const QJsonArray records = php_.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toObject()["method"].toString(), "POST");
    EXPECT_EQ(records[1].toObject()["query"].toString(), "sid=Xy12Z9");
    EXPECT_EQ(B64(records[1].toObject()["body"]), "a=1");
}

TEST_F(WebFormTest, JobFollowsRelocationItselfAndEndsOnce) {
    auto job = Job("/job-relocation.php", "Post", {Field("a", "1")});
    EnableReport(*job);
    int ends = 0;
    // Counts every handedBack, not just the first, to catch a second end.
    QObject::connect(job.get(), &TFormSubmitter::handedBack, job.get(), [&] { ++ends; });
    ASSERT_TRUE(RunJob(*job));
    // A condition that never holds makes RunUntil a plain 200 ms pause with the event loop
    // running.
    RunUntil([] { return false; }, 200);  // nothing more may arrive
    EXPECT_EQ(ends, 1);
    const QJsonArray records = php_.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].toObject()["method"].toString(), "GET");
    EXPECT_EQ(records[1].toObject()["query"].toString(), "after=relocation");
    // The kept answer is the one after the relocation, and the report calls the submission a
    // success.
    EXPECT_EQ(ReadReportFile("server_answer.html"), "<html>Thank you for registering</html>");
    const std::string report = ReadReportFile("report.txt").toStdString();
    EXPECT_NE(report.find("CV\nThe CV has been successfully sent to 127.0.0.1.\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("has failed"), std::string::npos) << "the aborted first answer is not a failure";
}

TEST_F(WebFormTest, ClientFollowsOtherRelocations) {
    auto job = Job("/client-relocation.php", "Get", {Field("a", "1")});
    ASSERT_TRUE(RunJob(*job));
    const QJsonArray records = php_.records();
    ASSERT_EQ(records.size(), 2) << php_.log().toStdString();
    EXPECT_EQ(records[1].toObject()["query"].toString(), "after=see-other");
}

// A radio group sends the chosen button only, as a browser does: PHP keeps the last value of a
// repeated name, so an empty duplicate of an unchosen button would wipe the choice.
TEST_F(WebFormTest, RadioGroupSendsTheChosenButtonOnly) {
    SubmitField full = Field("worktype", "full");
    full.radio = true;
    full.checkedValue = "full";
    full.reportCaption = "Work type";
    full.shownValue = "Full time";
    SubmitField part = Field("worktype", "");
    part.radio = true;
    part.checkedValue = "part";
    part.reportCaption = "Work type";
    part.shownValue = "Part time";
    for (const char* method : {"Post", "Get"}) {
        QDir(php_.recordDir()).removeRecursively();
        QDir().mkpath(php_.recordDir());
        auto job = Job("/form.php", method, {Field("Name", "Jan"), full, part});
        EnableReport(*job);
        ASSERT_TRUE(RunJob(*job));
        const QJsonArray records = php_.records();
        ASSERT_EQ(records.size(), 1) << method;
        const QJsonObject r = records[0].toObject();
        const QJsonObject fields = r[QString(method) == "Post" ? "post" : "get"].toObject();
        EXPECT_EQ(B64(fields[QString::fromLatin1(QByteArray("worktype").toBase64())]), "full") << method;
        // The sent bytes are counted, so a second "worktype=" would show even though PHP kept only
        // the last value.
        const QByteArray sent = QString(method) == "Post" ? B64(r["body"]) : r["query"].toString().toLatin1();
        EXPECT_EQ(sent.count("worktype="), 1) << sent.toStdString();
        const QByteArray report = ReadReportFile("report.txt");
        EXPECT_EQ(report.count("Work type = "), 1) << report.toStdString();
        EXPECT_TRUE(report.contains("Work type = Full time\n")) << report.toStdString();
    }
}

// An answer with status 400 or above means the agency did not take the form: the job fails with
// the status in its reason, its report says so and keeps the answer; below 400 it completed.
TEST_F(WebFormTest, ErrorStatusFailsTheJobNamingTheStatusAndKeepsTheAnswer) {
    struct Case {
        const char* path;
        bool failed;
        std::string reason;
    };
    // Status 399 completes and 400 fails, which pins the edge of the rule in both directions.
    const Case cases[] = {
        {"/missing.php", true, "the server answered 404 Not Found"},
        {"/status.php?code=500", true, "the server answered 500 Internal Server Error"},
        {"/status.php?code=400", true, "the server answered 400 Bad Request"},
        {"/status.php?code=399", false, ""},
        {"/status.php?code=200", false, ""},
    };
    for (const Case& c : cases) {
        // Only the report directory is cleared, so each case reads its own files; the check after
        // the loop sees the last case, status 200.
        QDir(reports_.path() + "/Reports").removeRecursively();
        auto job = Job(c.path, "Get", {Field("$Name", "Jan"), Field("Town", "Brno")});
        EnableReport(*job);
        // translate maps the internal name "$Name" to "Name", as the expected report line "Name =
        // Jan" shows.
        job->FSettings.translate = [](const std::string& s) { return s == "$Name" ? std::string("Name") : s; };
        ASSERT_TRUE(RunJob(*job)) << c.path;
        EXPECT_EQ(job->failed(), c.failed) << c.path;
        EXPECT_EQ(job->failureText(), c.reason) << c.path;
        EXPECT_FALSE(ReadReportFile("server_answer.html").startsWith("<missing>")) << c.path;
        const QByteArray report = ReadReportFile("report.txt");
        EXPECT_TRUE(report.startsWith("Submission to Agency One.\n\nDate : ")) << report.toStdString();
        EXPECT_TRUE(report.contains("\nParameters\n\nName = Jan\nTown = Brno\n")) << report.toStdString();
        if (c.failed) {
            EXPECT_TRUE(report.endsWith("The submission to 127.0.0.1 has failed. Cause:\n" +
                                        QByteArray::fromStdString(c.reason) + "\n\n"))
                << report.toStdString();
            EXPECT_FALSE(report.contains("successfully")) << report.toStdString();
        } else {
            EXPECT_TRUE(report.endsWith("\nCV\nThe CV has been successfully sent to 127.0.0.1.\n\n"))
                << report.toStdString();
        }
    }
    EXPECT_EQ(ReadReportFile("server_answer.html"), "<html>status page</html>");
}

// A server that relocates for ever ends the job as failed, whether the job follows the relocation
// itself (answers with "Connection: close", as PHP's server sends) or the client does.
TEST_F(WebFormTest, RedirectLoopFailsWithTooManyRedirects) {
    auto job = Job("/loop.php", "Get", {Field("a", "1")});
    EnableReport(*job);
    ASSERT_TRUE(RunJob(*job));
    EXPECT_TRUE(job->failed());
    EXPECT_EQ(job->failureText(), "too many redirects");
    // The loop must end well before it runs on; at most 12 requests arrive.
    EXPECT_LE(php_.records().size(), 12);
    EXPECT_TRUE(ReadReportFile("report.txt").contains("has failed. Cause:\ntoo many redirects\n"));
}

TEST_F(WebFormTest, FailedVisitFirstEndsWithoutRow) {
    auto job = Job("/form.php", "Get", {Field("a", "1")});
    job->FVisitFirst = true;
    job->FVisitUrl = php_.url("/broken.php").toStdString();
    EnableReport(*job);
    int rows = 0;
    QObject::connect(&model_, &ProgressModel::rowsInserted, &model_, [&] { ++rows; });
    ASSERT_TRUE(RunJob(*job));
    EXPECT_EQ(rows, 0);
    // Only the failed visit arrived: the form was never sent, no row appeared and no report was
    // written.
    EXPECT_EQ(php_.records().size(), 1);
    EXPECT_EQ(ReadReportFile("report.txt"), "<missing>");
}

TEST_F(WebFormTest, UnreadableUploadFileFailsInReportAndRemovesRow) {
    SubmitField file = Field("cv", "/nonexistent/cv.pdf");
    file.isFile = true;
    auto job = Job("/form.php", "Post", {Field("a", "1"), file});
    job->FMultipart = true;
    EnableReport(*job);
    ASSERT_TRUE(RunJob(*job));
    EXPECT_EQ(model_.count(), 0);
    // The unreadable file ends the job before any request leaves, so the peer records nothing.
    EXPECT_EQ(php_.records().size(), 0);
    const QByteArray report = ReadReportFile("report.txt");
    EXPECT_TRUE(
        report.contains("The submission to 127.0.0.1 has failed. Cause:\nCannot read the upload file "
                        "'/nonexistent/cv.pdf'"))
        << report.toStdString();
}

TEST_F(WebFormTest, ExtraHeaderIsSentButNeverSplitsLines) {
    // A job with no fields, used only to check the header: the value arrives as Referer.
    auto job = Job("/form.php", "Get", {});
    job->FRequestHeaderValue = "http://agency.example/start";
    ASSERT_TRUE(RunJob(*job));
    auto injected = Job("/form.php", "Get", {});
    injected->FRequestHeaderValue = "x\r\nX-Injected: 1";
    ASSERT_TRUE(RunJob(*injected));
    const QJsonArray records = php_.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toObject()["headers"].toObject()["Referer"].toString(),
              "http://agency.example/start");
    // A value holding CR LF is not sent at all: neither its own Referer nor the header after the
    // line break arrives.
    EXPECT_FALSE(records[1].toObject()["headers"].toObject().contains("X-Injected"));
    EXPECT_FALSE(records[1].toObject()["headers"].toObject().contains("Referer"));
}

TEST_F(WebFormTest, ProgressTextsShowPercentages) {
    // A 300000-byte body gives the upload several progress steps, so percentages up to 100%
    // appear.
    QByteArray big(300000, 'x');
    auto job = Job("/big.php", "Post", {Field("blob", big.toStdString())});
    QStringList progressTexts;
    QObject::connect(&model_, &ProgressModel::dataChanged, &model_, [&](const QModelIndex& from) {
        // Only the progress and state columns (1 and 2) are collected, each change as one line of
        // all the row's texts joined by "|".
        if (from.column() == 2 || from.column() == 1) {
            progressTexts << model_.columnTexts(from.row()).join('|');
        }
    });
    ASSERT_TRUE(RunJob(*job));
    ASSERT_FALSE(progressTexts.isEmpty());
    EXPECT_TRUE(progressTexts.join('\n').contains("|100%")) << progressTexts.join('\n').toStdString();
    // The state column speaks words, never the client's internal state names.
    const QString all = progressTexts.join('\n');
    for (const char* word : {"connecting", "waiting for the answer", "receiving the answer", "done"}) {
        EXPECT_TRUE(all.contains(word)) << word << "\n" << all.toStdString();
    }
    for (const char* internal : {"DnsLookup", "WaitingHeader", "WaitingBody", "Ready"}) {
        EXPECT_FALSE(all.contains(internal)) << internal;
    }
}

// The state words come from the language tables (stateTexts); a failure shows its reason.
TEST_F(WebFormTest, StateWordsAreTranslatedAndAFailureShowsItsReason) {
    auto job = Job("/missing.php", "Get", {});
    job->FSettings.stateTexts[0] = "p\xF8ipojov\xE1n\xED";  // "připojování" (Windows-1250)
    // Entries 0 and 6 are the first state and the failure prefix; the failure reason is appended
    // to entry 6, as the last expected state shows.
    job->FSettings.stateTexts[6] = "selhalo: ";
    QStringList states;
    QList<int> roles;
    QObject::connect(&model_, &ProgressModel::dataChanged, &model_, [&](const QModelIndex& from) {
        if (from.column() == ProgressModel::StateColumn) {
            states << model_.data(from).toString();
            roles << model_.data(from, ProgressModel::StateRole).toInt();
        }
    });
    ASSERT_TRUE(RunJob(*job));
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.first(), QString::fromUtf8("připojování"));
    EXPECT_EQ(states.last(), QString::fromUtf8("selhalo: the server answered 404 Not Found"));
    EXPECT_EQ(roles.last(), static_cast<int>(ProgressModel::RowState::Failed));
}

// ---- Faults: every job ends and removes its row -------------------------------------------------

TEST_F(WebFormTest, ServerDownEndsWithFailure) {
    auto job = Job("/form.php", "Get", {});
    // FreePort closes its listener again, so nothing answers on that port and the connection is
    // refused.
    job->FAction = "http://127.0.0.1:" + std::to_string(FreePort()) + "/form.php";
    EnableReport(*job);
    ASSERT_TRUE(RunJob(*job));
    EXPECT_EQ(model_.count(), 0);
    const QByteArray report = ReadReportFile("report.txt");
    EXPECT_TRUE(report.contains("The submission to 127.0.0.1 has failed. Cause:\n"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("onnect")) << report.toStdString();  // "Failed to connect ..."
    EXPECT_EQ(ReadReportFile("server_answer.html"), "<missing>") << "no answer came: no answer file";
}

TEST_F(WebFormTest, ConnectionResetDuringUploadEnds) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // The server reads the first bytes that arrive and then aborts, so a 2000000-byte body is cut
    // off while it is still being sent.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->abort();  // reset in the middle of the body
        });
    });
    auto job = Job("/form.php", "Post", {Field("blob", std::string(2000000, 'z'))});
    job->FAction = "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/form.php";
    EnableReport(*job);
    ASSERT_TRUE(RunJob(*job));
    EXPECT_EQ(model_.count(), 0);
    EXPECT_TRUE(ReadReportFile("report.txt").contains("has failed"));
}

TEST_F(WebFormTest, SilentServerIsAborted) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    auto job = Job("/form.php", "Get", {});
    job->FAction = "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/form.php";
    EnableReport(*job);
    bool ended = false;
    QObject::connect(job.get(), &TFormSubmitter::handedBack, job.get(), [&] { ended = true; });
    job->Start();
    // Waits until the connection is pending on the server, which never accepts it or answers.
    ASSERT_TRUE(RunUntil([&] { return server.hasPendingConnections() || ended; }, 5000));
    // A short pause shows the job still running with its row, so only Abort can end it.
    RunUntil([] { return false; }, 100);
    EXPECT_FALSE(ended);
    EXPECT_EQ(model_.count(), 1);
    job->Abort();
    ASSERT_TRUE(RunUntil([&] { return ended; }, 5000));
    EXPECT_EQ(model_.count(), 0);
    // An aborted job fails with the reason "Aborted", and with no answer there is no answer file.
    EXPECT_TRUE(ReadReportFile("report.txt").contains("has failed. Cause:\nAborted\n"));
    EXPECT_EQ(ReadReportFile("server_answer.html"), "<missing>");
}

// A server that accepts and never answers, or that stops sending, fails the job after the stall
// limit with a reason naming it; the job removes its row so the run goes on.
TEST_F(WebFormTest, StalledServerFailsAfterTheStallLimit) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    struct Case {
        std::string action;
    };
    // Two stalls: a listener that never answers, and a page that sends one byte and then stops.
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/form.php"},  // accepts, never answers
        {php_.url("/trickle.php?s=4").toStdString()},                               // one byte, then nothing
    };
    for (const Case& c : cases) {
        auto job = Job("/form.php", "Get", {});
        job->FAction = c.action;
        // A 1 s stall limit keeps the time-out well inside the 8 s given to RunJob.
        job->FSettings.stallTimeoutSeconds = 1;
        EnableReport(*job);
        ASSERT_TRUE(RunJob(*job, 8000)) << c.action;
        EXPECT_TRUE(job->failed()) << c.action;
        EXPECT_EQ(job->failureText(), "no answer from the server for 1 s") << c.action;
        EXPECT_EQ(model_.count(), 0);
        EXPECT_TRUE(ReadReportFile("report.txt").contains("Cause:\nno answer from the server for 1 s\n"))
            << c.action;
    }
}

// A server that sends without end cannot hold the job: past the answer cap the request ends.
TEST_F(WebFormTest, EndlessAnswerEndsAtTheCap) {
    auto job = Job("/endless.php?s=5", "Get", {});
    // The cap ends the endless answer, so the kept answer file is no larger than 1000000 bytes.
    job->FSettings.maxAnswerBytes = 1000000;
    EnableReport(*job);
    ASSERT_TRUE(RunJob(*job, 8000));
    EXPECT_TRUE(job->failed());
    EXPECT_EQ(job->failureText(), "the server's answer is larger than 1000000 bytes");
    EXPECT_LE(ReadReportFile("server_answer.html").size(), 1000000);
}

}  // namespace
}  // namespace hirelark::submit::test
