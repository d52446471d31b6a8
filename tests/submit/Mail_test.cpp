// E-mail jobs against an aiosmtpd server on loopback; received mail is checked with Python's
// email parser. Also the encoders and the mail-header rules on their own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "submit/FormSubmiter.h"
#include "submit/MailComposer.h"
#include "submit/ProgressModel.h"

namespace hirelark::submit::test {
namespace {

// Copies the bytes by explicit length, so bytes of any value, zero included, survive the copy; the
// encoder checks below use it to split their output with QByteArray::split.
QByteArray Q(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// ---- Pure rules ---------------------------------------------------------------------------------

TEST(MailRules, NeedsEncoding) {
    // Pairs an input text with the answer NeedsEncoding must give; the cases cover CR LF, comma,
    // period, colon, underscore, an 8-bit byte, plain printable ASCII and the empty text.
    struct Case {
        std::string text;
        bool needs;
    };
    const Case cases[] = {
        {"Dear Sir", false},
        {"Hello World 2024 !#$%&'*+-^`{|}~", false},
        {"Line\r\nbreak", true},
        {"a, b", true},
        {"end.", true},
        {"caf\xE9", true},
        {"a:b", true},
        {"under_score", true},
        {"", false},
    };
    // Streaming the text into the failure message makes a failing case name its own input.
    for (const Case& c : cases) {
        EXPECT_EQ(NeedsEncoding(c.text), c.needs) << c.text;
    }
}

// CharsetCode maps a character set name to a small integer code, and CharsetName maps a code back
// to a lowercase name, so a round trip through both shows which set a declared name ends up as.
TEST(MailRules, CharsetCodesAndGreetingName) {
    EXPECT_EQ(CharsetCode("iso-8859-1"), 0);
    EXPECT_EQ(CharsetCode("iso-8859-2"), 1);
    EXPECT_EQ(CharsetCode("iso-8859-15"), 12);
    // Any letter case; UTF-8 and Windows-1250 are known; anything else means UTF-8.
    EXPECT_EQ(CharsetCode("ISO-8859-2"), 1);
    EXPECT_EQ(CharsetName(CharsetCode("UTF-8")), "utf-8");
    EXPECT_EQ(CharsetName(CharsetCode("Windows-1250")), "windows-1250");
    // The name falls back to UTF-8, yet IsKnownCharset still reports it unknown, so a caller can
    // tell a fallback from a declared set.
    EXPECT_EQ(CharsetName(CharsetCode("klingon-1")), "utf-8");
    EXPECT_EQ(CharsetName(CharsetCode("")), "utf-8");
    EXPECT_FALSE(IsKnownCharset("klingon-1"));
    EXPECT_TRUE(IsKnownCharset("UTF-8"));
    // The expected results show a dotted host losing its first label ("smtp.mail.example" gives
    // "mail.example"), while a single-label host is kept whole.
    EXPECT_EQ(GreetingName("smtp.mail.example"), "mail.example");
    EXPECT_EQ(GreetingName("localhost"), "localhost");
    // No domain name after the first dot: the session greets with an address literal instead.
    for (const char* host : {"127.0.0.1", "::1", "smtp.-bad-.cz", "mail.example.123", "smtp.", "a_b"}) {
        EXPECT_EQ(GreetingName(host), "") << host;
    }
}

// Code 1 is iso-8859-2, as the CharsetCode checks show; the expected word also escapes the colon
// and the space as =3A and =20, not only the 8-bit bytes.
TEST(MailRules, EncodedWords) {
    // Windows-1250 "Žádost: x" into ISO-8859-2.
    EXPECT_EQ(EncodedWords("\x8E\xE1"
                           "dost: x",
                           1),
              "=?iso-8859-2?Q?=AE=E1dost=3A=20x?=");
    // An unknown character set name encodes in UTF-8, and a character never straddles two words.
    EXPECT_EQ(PrepareHeaderText("a?b", CharsetCode("unknown"), "", {}), "=?utf-8?Q?a=3Fb?=");
    const std::string many(40, '\xF8');  // forty "ř", six bytes each once encoded
    // Consecutive encoded words are joined by CR LF and a space, so splitting on that sequence
    // recovers each word on its own.
    const QStringList words = QString::fromStdString(EncodedWords(many, CharsetCode("utf-8"))).split("\r\n ");
    EXPECT_GT(words.size(), 1);
    // Once the prefix and suffix are removed, only =XX escapes remain; a length that is a multiple
    // of 6 means no character's escapes were cut between two words.
    for (QString word : words) {
        word.remove("=?utf-8?Q?").remove("?=");
        EXPECT_EQ(word.size() % 6, 0) << word.toStdString();
    }
    // Text that needs no encoding passes through unchanged, and empty text is replaced by the
    // third argument.
    EXPECT_EQ(PrepareHeaderText("Plain Subject", 1, "", {}), "Plain Subject");
    EXPECT_EQ(PrepareHeaderText("", 1, "Default", {}), "Default");
    // CR LF can never reach a header line as they are.
    EXPECT_EQ(PrepareHeaderText("a\r\nBcc: x", 1, "", {}), "=?iso-8859-2?Q?a=0D=0ABcc=3A=20x?=");
    // Long texts are split into several words of at most 75 characters.
    const std::string folded = EncodedWords(std::string(100, '\xE1'), 1);
    // Splitting on LF alone leaves the CR and the folding space on each piece; trimmed() drops
    // them before the 75-character limit is checked.
    for (const QByteArray& word : Q(folded).split('\n')) {
        EXPECT_LE(word.trimmed().size(), 75);
    }
}

TEST(MailRules, QuotedPrintable) {
    // The expected output shows '=' becoming =3D, a space before CR LF becoming =20 and a period
    // at the start of a line becoming =2E, while CR LF itself stays as a hard line break.
    EXPECT_EQ(QuotedPrintable("a=b\r\nc \r\n.x"), "a=3Db\r\nc=20\r\n=2Ex");
    EXPECT_EQ(QuotedPrintable("\xE1\t"), "=E1=09");
    // Two hundred 'a's cannot fit on one line, so soft line breaks must appear; splitting on LF
    // leaves each line's CR in place, hence the limit of 77.
    const std::string longLine = QuotedPrintable(std::string(200, 'a'));
    for (const QByteArray& line : Q(longLine).split('\n')) {
        EXPECT_LE(line.size(), 77);  // 76 and the CR
    }
}

TEST(MailRules, SafeAddresses) {
    EXPECT_TRUE(IsSafeAddress("jan.novak@example.cz"));
    // The rejected inputs are the empty text, a CR LF followed by a second header, a space, angle
    // brackets, a missing local part, a missing domain, no '@' at all, and two addresses joined by
    // a comma.
    for (const char* bad : {"", "a@b\r\nBcc: c@d", "a b@c", "<a@b>", "@b", "a@", "nobody", "a@b,c@d"}) {
        EXPECT_FALSE(IsSafeAddress(bad)) << bad;
    }
}

// ---- Sessions against aiosmtpd -------------------------------------------------------------------

class MailTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test gets its own peer, report directory
    // and files; the ASSERT stops the test at once if the peer is not running.
    void SetUp() override {
        ASSERT_TRUE(smtp_.ready()) << "aiosmtpd did not start";
        cv_ = files_.path() + "/cv.pdf";
        // Since 13 is odd, (i * 13) & 255 reaches every byte value within any 256 consecutive i
        // (for example, i = 20 gives 260 & 255 = 4), so the CV holds all 256 byte values for the
        // base64 round trip.
        for (int i = 0; i < 5000; ++i) {
            cvBytes_.append(static_cast<char>((i * 13) & 255));
        }
        Write(cv_, cvBytes_);
        notes_ = files_.path() + "/notes.txt";
        // The CR LF line ends let the tests check that a text attachment comes back byte for byte.
        Write(notes_, "first line\r\nsecond line\r\n");
    }

    // An ASSERT inside a void helper returns only from the helper, and the calling test goes on.
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Builds an e-mail job aimed at the loopback peer, with a login, plain SMTP allowed, one CV,
    // one extra attachment, and a report written under reports_ that Report() later reads.
    std::unique_ptr<TFormSubmitter> CvJob() {
        auto job = std::make_unique<TFormSubmitter>(&model_);
        job->FByEmail = true;
        job->FAgencyName = "Mail Agency";
        job->FRecipient = "hr@agency.cz";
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
        s.createReport = true;
        s.includeAnswers = true;
        s.includeParameters = true;
        s.reportRoot = reports_.path().toStdString();
        s.reportName = "Reports";
        return job;
    }

    // Keeps CvJob's settings but turns the job into a form submission whose mailto action names
    // the recipient; FRecipient gets another address so the tests can show that the action's
    // address is the one used.
    std::unique_ptr<TFormSubmitter> FormJob(SubmitFieldList fields) {
        auto job = CvJob();
        job->FByEmail = false;
        job->FAction = "mailto:forms@agency.cz";
        job->FRecipient = "ignored@agency.cz";
        job->FFormMailSubject = "Registrace";
        job->FParameters = std::move(fields);
        return job;
    }

    // The report lies at reportRoot/reportName/agency name/report.txt; if it is missing,
    // "<missing>" is returned, so a failing find prints something readable.
    std::string Report() {
        QFile f(reports_.path() + "/Reports/Mail Agency/report.txt");
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }

    static QString Header(const QJsonObject& mail, const QString& name) {
        for (const QJsonValue& h : mail["headers"].toArray()) {
            if (h.toArray()[0].toString().compare(name, Qt::CaseInsensitive) == 0) {
                return h.toArray()[1].toString();
            }
        }
        return QStringLiteral("<none>");
    }

    // Used on both the report and the progress row texts, so the credentials appear in neither,
    // whether plain or base64-encoded.
    void ExpectNoCredentials(const std::string& text) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
        for (const char* encoded :
             {"czNjcmV0", "amFu", "AGtmdjHkO7EfNYW="}) {  // base64 of password, user, PLAIN
            EXPECT_EQ(text.find(encoded), std::string::npos) << encoded;
        }
    }

    SmtpPeer smtp_;
    ProgressModel model_;
    QTemporaryDir files_;
    QTemporaryDir reports_;
    QString cv_;
    QString notes_;
    QByteArray cvBytes_;
};

TEST_F(MailTest, PlainLetterWithAttachmentsAndConfirmationHeaders) {
    auto job = CvJob();
    job->FSettings.confirmationAddress = "confirm@example.cz";
    QStringList rowTexts;
    // Collects column 0 of every changed row, which gives the sequence of status words the row
    // shows while the job runs.
    QObject::connect(&model_, &ProgressModel::dataChanged, &model_,
                     [&](const QModelIndex& i) { rowTexts << model_.columnTexts(i.row()).value(0); });
    // A count of 0 afterwards shows that no row is left in the model once the job has ended.
    ASSERT_TRUE(RunJob(*job));
    EXPECT_EQ(model_.count(), 0);
    ASSERT_EQ(smtp_.messages().size(), 1);
    // The envelope holds what the peer saw during the session: the MAIL FROM address, the RCPT TO
    // list, the login name and the EHLO greeting.
    const QJsonObject env = smtp_.envelope(0);
    EXPECT_EQ(env["mail_from"].toString(), "jan@example.cz");
    EXPECT_EQ(env["rcpt_tos"].toArray()[0].toString(), "hr@agency.cz");
    EXPECT_EQ(env["login"].toString(), "jan");

    const QJsonObject mail = CheckMail(smtp_.messages()[0]);
    EXPECT_EQ(mail["subject"].toString(), "Application Jan Novak");
    EXPECT_EQ(Header(mail, "From"), "jan@example.cz");
    EXPECT_EQ(Header(mail, "Sender"), "jan@example.cz");
    // The confirmation address goes into Reply-To in angle brackets and into
    // Disposition-Notification-To bare.
    EXPECT_EQ(Header(mail, "Reply-To"), "<confirm@example.cz>");
    EXPECT_EQ(Header(mail, "Disposition-Notification-To"), "confirm@example.cz");
    EXPECT_TRUE(mail["defects"].toArray().isEmpty());
    const QJsonArray parts = mail["parts"].toArray();
    // The parts come in order: the body text, then the CV, then the other attachments.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0]["type"].toString(), "text/plain");
    EXPECT_EQ(parts[0]["charset"].toString(), "iso-8859-2");
    EXPECT_EQ(parts[0]["text"].toString().replace("\r\n", "\n"),
              "Dear Sir\n\nI send you my CV\n\nBest regards\n\nJan Novak\n");
    EXPECT_EQ(parts[1]["filename"].toString(), "cv.pdf");
    EXPECT_EQ(parts[1]["type"].toString(), "application/pdf");
    EXPECT_EQ(B64(parts[1]["bytes"]), cvBytes_);
    EXPECT_EQ(parts[2]["filename"].toString(), "notes.txt");
    EXPECT_EQ(B64(parts[2]["bytes"]), "first line\r\nsecond line\r\n");

    const std::string report = Report();
    // rfind with position 0 only tests for a prefix, so this check says the report does not begin
    // with the EHLO line.
    EXPECT_EQ(report.rfind("EHLO", 0), std::string::npos) << "no heading line before the log";
    // Greeting a server given by its IP address: the address literal of our end, never "0.0.1".
    EXPECT_NE(report.find("EHLO [127.0.0.1]\n"), std::string::npos) << report;
    EXPECT_EQ(env["greeting"].toString(), "[127.0.0.1]");
    EXPECT_NE(report.find("AUTH "), std::string::npos) << report;
    EXPECT_NE(report.find("RCPT TO:<hr@agency.cz>"), std::string::npos) << report;
    EXPECT_NE(report.find("QUIT\n"), std::string::npos) << report;
    // The success sentence follows a "CV" heading and ends with an empty line.
    EXPECT_NE(report.find("\nCV\nThe CV has been successfully sent to hr@agency.cz.\n\n"),
              std::string::npos)
        << report;
    ExpectNoCredentials(report);
    ExpectNoCredentials(rowTexts.join('\n').toStdString());
    // An e-mail row says what it is doing in words too.
    EXPECT_EQ(rowTexts.first(), "connecting");
    EXPECT_TRUE(rowTexts.contains("sending mail")) << rowTexts.join('|').toStdString();
    EXPECT_EQ(rowTexts.last(), "done");
}

// The HTML form of the letter, with an 8-bit body and subject taken from Windows-1250 text.
TEST_F(MailTest, HtmlLetterWithCzechSubject) {
    auto job = CvJob();
    job->FSettings.confirmationAddress = "confirm@example.cz";
    // Windows-1250: "Dobrý den," CR LF "posílám životopis."
    job->FMessageText = "Dobr\xFD den,\r\npos\xEDl\xE1m \x9Eivotopis.";
    job->FMailSubject =
        "\x8E\xE1"
        "dost o m\xEDsto: program\xE1tor";
    ASSERT_TRUE(RunJob(*job));
    ASSERT_EQ(smtp_.messages().size(), 1);
    const QJsonObject mail = CheckMail(smtp_.messages()[0]);
    EXPECT_EQ(mail["subject"].toString(), QString::fromUtf8("Žádost o místo: programátor"));
    EXPECT_EQ(Header(mail, "Reply-To"), "<none>") << "the HTML letter carries no confirmation headers";
    const QJsonArray parts = mail["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0]["type"].toString(), "text/html");
    EXPECT_EQ(parts[0]["charset"].toString(), "iso-8859-2");
    EXPECT_EQ(parts[0]["disposition"].toString(), "inline");
    // The 8-bit body is sent quoted-printable.
    EXPECT_EQ(parts[0]["cte"].toString(), "quoted-printable");
    const QString html = parts[0]["text"].toString().replace("\r\n", "\n");
    // CR LF in the message text becomes <BR> followed by a line break inside one paragraph.
    EXPECT_TRUE(html.contains(QString::fromUtf8("<P>Dobrý den,<BR>\nposílám životopis.</P>")))
        << html.toStdString();
    // Each plain-text line becomes a paragraph, and the blank line that separates the salutation
    // becomes an empty one.
    EXPECT_TRUE(html.contains("<P>Dear Sir</P>\n<P></P>\n"));
    EXPECT_TRUE(html.contains("charset=iso-8859-2\">"));
    EXPECT_EQ(B64(parts[1]["bytes"]), cvBytes_);
    EXPECT_EQ(B64(parts[2]["bytes"]), "first line\r\nsecond line\r\n");
}

TEST_F(MailTest, FormMailLinesAndHeading) {
    // The byte 0x07 separates multiple values: the mail shows two "Skills" lines, while the report
    // joins them with ", ".
    SubmitField skills{"Skills", "C\x07SQL", "C\x07SQL", "Skills", "", false, false};
    SubmitField news{"News", "yes", "yes", "News", "yes", true, false};
    // An unchecked box with an empty value is left out of the mail but still listed in the report
    // as "Spam = ".
    SubmitField spam{"Spam", "", "", "Spam", "yes", true, false};
    SubmitField name{"Name", "Nov\xE1k", "Nov\xE1k", "Name", "", false, false};
    // A radio group: the chosen button carries the value, the other an empty one.
    SubmitField full{"worktype", "full", "Full time", "Work type", "full", false, false, true};
    SubmitField part{"worktype", "", "Part time", "Work type", "part", false, false, true};
    // The unchosen radio button comes first, yet the mail shows only "worktype = full", because
    // its empty value is skipped.
    auto job = FormJob({name, skills, news, spam, part, full});
    ASSERT_TRUE(RunJob(*job));
    ASSERT_EQ(smtp_.messages().size(), 1);
    EXPECT_EQ(smtp_.envelope(0)["rcpt_tos"].toArray()[0].toString(), "forms@agency.cz");
    const QJsonObject mail = CheckMail(smtp_.messages()[0]);
    EXPECT_EQ(mail["subject"].toString(), "Registrace");
    EXPECT_EQ(Header(mail, "MIME-Version"), "1.0");
    EXPECT_EQ(Header(mail, "Sender"), "jan@example.cz");
    const QJsonArray parts = mail["parts"].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0]["charset"].toString(), "iso-8859-2");
    EXPECT_EQ(parts[0]["text"].toString().replace("\r\n", "\n"),
              QString::fromUtf8("Name = Novák\nSkills = C\nSkills = SQL\nNews = yes\nworktype = full\n"));
    const std::string report = Report();
    // Position 0 makes this a prefix check: the report opens with the agency heading and a Date
    // line.
    EXPECT_EQ(report.rfind("Submission to Mail Agency.\n\nDate : ", 0), 0u) << report;
    // The report holds the accented letter as UTF-8 bytes, while the mail part declares
    // iso-8859-2.
    EXPECT_NE(
        report.find("Parameters\n\nName = Nov\xC3\xA1k\nSkills = C, SQL\nNews = yes\nSpam = \nWork type = Full time\n"),
        std::string::npos)
        << report;
}

// Letters the declared character set holds arrive as they are; an unknown name falls back to UTF-8,
// so no letter is lost ("ř" used to become "r").
TEST_F(MailTest, CharsetsInAnyCaseAndUnknownOnesKeepEveryLetter) {
    const struct {
        const char* declared;
        const char* sent;
    } cases[] = {{"UTF-8", "utf-8"}, {"utf-8", "utf-8"}, {"Windows-1250", "windows-1250"},
                 {"klingon-1", "utf-8"}, {"", "utf-8"}};
    const std::string name = "Ji\xF8\xED";  // "Jiří" in Windows-1250
    // The peer keeps every message for the whole test, so index picks out the message from the
    // current iteration.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declared);
        auto job = FormJob({SubmitField{"Name", name, name, "Name", "", false, false}});
        job->FCharset = c.declared;
        job->FFormMailSubject = "P\xF8ihl\xE1\x9Aka " + name;  // "Přihláška Jiří"
        ASSERT_TRUE(RunJob(*job));
        ASSERT_EQ(smtp_.messages().size(), index + 1);
        const QJsonObject mail = CheckMail(smtp_.messages()[index++]);
        // Whatever set is declared, the subject decodes to the same text.
        EXPECT_EQ(mail["subject"].toString(), QString::fromUtf8("Přihláška Jiří"));
        const QJsonArray parts = mail["parts"].toArray();
        ASSERT_EQ(parts.size(), 1);
        EXPECT_EQ(parts[0]["charset"].toString(), c.sent);
        EXPECT_EQ(parts[0]["text"].toString().trimmed(), QString::fromUtf8("Name = Jiří"));
    }
}

TEST_F(MailTest, FormMailWithoutFieldsHasEmptyBody) {
    SubmitField name{"Name", "Jan", "Jan", "Name", "", false, false};
    auto job = FormJob({name});
    job->FOmitFieldsInMail = true;
    ASSERT_TRUE(RunJob(*job));
    ASSERT_EQ(smtp_.messages().size(), 1);
    const QJsonArray parts = CheckMail(smtp_.messages()[0])["parts"].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0]["text"].toString().trimmed(), "");
}

// A refused recipient fails the job; the report shows the refusal and the failure, never the
// success sentence.
TEST_F(MailTest, RefusedRecipientFailsAndTheReportSaysSo) {
    auto job = CvJob();
    job->FRecipient = "refused@agency.cz";
    // RunJob succeeds even for a failed job; the failure shows in failed() and in the report
    // instead.
    ASSERT_TRUE(RunJob(*job));
    EXPECT_EQ(model_.count(), 0);
    EXPECT_TRUE(smtp_.messages().isEmpty());
    EXPECT_TRUE(job->failed());
    const std::string report = Report();
    EXPECT_NE(report.find("550 5.1.1 Recipient refused"), std::string::npos) << report;
    EXPECT_NE(report.find("The submission to refused@agency.cz has failed. Cause:\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("successfully"), std::string::npos) << report;
}

TEST_F(MailTest, OpenFailuresAreReportedAsFailuresOnly) {
    struct Case {
        const char* what;
        std::function<void(TFormSubmitter&)> setUp;
        const char* expected;
    };
    // A port taken from FreePort, used as one with no listener, so connecting to it is refused.
    const quint16 closedPort = FreePort();
    // "onnect" matches the word whether or not it starts with a capital letter.
    const Case cases[] = {
        {"refused connection", [&](TFormSubmitter& j) { j.FSettings.smtpPort = closedPort; }, "onnect"},
        {"wrong password", [](TFormSubmitter& j) { j.FSettings.smtpPassword = "wrong"; }, "535"},
        {"no STARTTLS offered", [](TFormSubmitter& j) { j.FSettings.allowPlainSmtp = false; }, "TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = CvJob();
        c.setUp(*job);
        ASSERT_TRUE(RunJob(*job));
        EXPECT_EQ(model_.count(), 0);
        const std::string report = Report();
        const size_t failure = report.find("The submission to hr@agency.cz has failed. Cause:\n");
        ASSERT_NE(failure, std::string::npos) << report;
        EXPECT_EQ(report.find("successfully"), std::string::npos) << "a failed session is no success\n"
                                                                 << report;
        // find and rfind agree only if the sentence appears at most once, and the ASSERT above has
        // already shown it appears at least once.
        EXPECT_EQ(report.find("has failed"), report.rfind("has failed")) << "the failure once\n" << report;
        EXPECT_TRUE(job->failed());
        EXPECT_NE(report.find(c.expected), std::string::npos) << report;
        ExpectNoCredentials(report);
    }
    EXPECT_TRUE(smtp_.messages().isEmpty());
}

TEST_F(MailTest, SilentServerIsAborted) {
    // This server accepts the connection but never sends a greeting, so the job stays waiting for
    // the server.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    auto job = CvJob();
    job->FSettings.smtpPort = server.serverPort();
    bool ended = false;
    QObject::connect(job.get(), &TFormSubmitter::handedBack, job.get(), [&] { ended = true; });
    job->Start();
    ASSERT_TRUE(RunUntil([&] { return server.hasPendingConnections(); }, 5000));
    // The predicate is never true, so this just runs the event loop for 100 ms, giving the job
    // time to end on its own if it were going to.
    RunUntil([] { return false; }, 100);
    EXPECT_FALSE(ended);
    // Abort must end the waiting job and emit handedBack, with the cause "Aborted" in the report.
    job->Abort();
    ASSERT_TRUE(RunUntil([&] { return ended; }, 5000));
    EXPECT_EQ(model_.count(), 0);
    EXPECT_NE(Report().find("has failed. Cause:\nAborted\n"), std::string::npos) << Report();
    EXPECT_EQ(Report().find("successfully"), std::string::npos) << "an aborted job says aborted only\n"
                                                                << Report();
    EXPECT_TRUE(job->failed());
}

// Each bad input must fail the job before any mail reaches the peer, and the report must name the
// cause.
TEST_F(MailTest, UnreadableAttachmentOrUnsafeAddressFailsTheJob) {
    struct Case {
        const char* what;
        std::function<void(TFormSubmitter&)> setUp;
        const char* expected;
    };
    const Case cases[] = {
        {"attachment", [](TFormSubmitter& j) { j.FSettings.attachments = {"/nonexistent/file.doc"}; },
         "Cannot read the attachment '/nonexistent/file.doc'"},
        {"recipient", [](TFormSubmitter& j) { j.FRecipient = "hr@agency.cz\r\nBcc: spy@evil.cz"; },
         "recipient address"},
        {"confirmation",
         [](TFormSubmitter& j) { j.FSettings.confirmationAddress = "a@b.cz\r\nBcc: spy@evil.cz"; },
         "confirmation address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = CvJob();
        c.setUp(*job);
        ASSERT_TRUE(RunJob(*job));
        EXPECT_EQ(model_.count(), 0);
        EXPECT_NE(Report().find(c.expected), std::string::npos) << Report();
    }
    // Checked after all three cases, because the peer keeps messages across the loop.
    EXPECT_TRUE(smtp_.messages().isEmpty());
}

}  // namespace
}  // namespace hirelark::submit::test
