// The settings a job starts with, taken from the options model, the language tables and the
// installation settings: the mail-server and proxy texts, the texts of the program language, and a
// whole e-mail job run from stored options against the aiosmtpd peer.
#include "submit/SubmitSettingsFromOptions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "options/Options.h"
#include "storage/QDB.h"
#include "submit/FormSubmiter.h"
#include "submit/ProgressModel.h"
#include "texts/LanguageTexts.h"

namespace hirelark::submit::test {
namespace {

// Each case gives ParseSmtpAddress a mail-server text and checks the host and port it returns. The
// table shows the rule the parser keeps: the text is split only at a single colon, and only when a
// non-empty host comes before it and a decimal port from 1 to 65535 comes after it. Spaces around
// the port are allowed. Otherwise, as with ":0", ":65536", ":25x", a trailing colon, an empty host
// or an address with several colons, the whole text stays the host and the port falls back to 25.
TEST(SubmitSettingsFromOptions, MailServerTextGivesHostAndPort) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"smtp.example.org", "smtp.example.org", 25},
        {"smtp.example.org:587", "smtp.example.org", 587},
        {"smtp.example.org:465", "smtp.example.org", 465},
        {"smtp.example.org: 2525 ", "smtp.example.org", 2525},
        {"smtp.example.org:0", "smtp.example.org:0", 25},
        {"smtp.example.org:65536", "smtp.example.org:65536", 25},
        {"smtp.example.org:25x", "smtp.example.org:25x", 25},
        {"smtp.example.org:", "smtp.example.org:", 25},
        {":587", ":587", 25},
        {"::1", "::1", 25},
        {"fe80::1:587", "fe80::1:587", 25},
        {"", "", 25},
    };
    // The failing text is streamed into each expectation so that a broken case names itself in the
    // test output.
    for (const Case& c : cases) {
        const SmtpAddress a = ParseSmtpAddress(c.text);
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
}

// ParsePort accepts only plain decimal digits from 1 to 65535, with spaces around them trimmed.
// The cases show that an empty text, 0, a sign, a hex prefix, trailing letters, a value one past
// the range and a value that overflows all give 0, which the settings treat as no proxy port.
TEST(SubmitSettingsFromOptions, ProxyPortIsADecimalPortOrNone) {
    const std::pair<const char*, int> cases[] = {
        {"3128", 3128}, {" 8080 ", 8080}, {"65535", 65535}, {"1", 1},   {"", 0},     {"0", 0},
        {"65536", 0},   {"-1", 0},        {"+80", 0},       {"80x", 0}, {"0x50", 0}, {"99999999999", 0}};
    for (const auto& [text, port] : cases) {
        EXPECT_EQ(ParsePort(text), port) << text;
    }
}

// Options holding Windows-1250 bytes are saved with SaveSettings, loaded into a fresh Options and
// then mapped, so the test covers both the round trip through the INI file and the field-by-field
// mapping into SubmitSettings.
TEST(SubmitSettingsFromOptions, StoredOptionsReachTheSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The INI file lives in a temporary directory, so the user's real settings are never read or
    // written.
    QSettings stored(dir.filePath(QStringLiteral("Hirelark.conf")), QSettings::IniFormat);
    model::Options typed;
    typed.preferredWay = model::SubmitWay::Email;
    typed.cvFile = "/home/jana/\x9Eivotopis.pdf";  // Windows-1250
    typed.message = "Dobr\xFD den";
    typed.submitName = "Jana Nov\xE1kov\xE1";
    typed.subject = "\x8Eivotopis";
    typed.email = "jana@example.cz";
    typed.smtpServer = "mail.example.cz:587";
    typed.userName = "jana";
    typed.password = "tajn\xE9";
    model::SaveSettings(typed, stored);

    model::Options o;
    // LoadSettings must report nothing for the loaded options to count; an empty result is treated
    // as a clean load.
    ASSERT_TRUE(model::LoadSettings(o, stored, model::SystemSettings{}).empty());
    // Session values of the dialog.
    o.simultaneousSubmissions = 7;
    o.replyTo = "confirm@example.cz";
    o.attachments = {"/a.doc", "/b.txt"};
    o.allowMissingCvFile = true;
    o.reportName = "Run 1";
    o.createReport = o.includeParameters = o.includeAnswers = true;
    o.proxyHost = "proxy.example.cz";
    o.proxyPort = "3128";
    o.proxyUser = "pu";
    o.proxyPassword = "pp";

    // Several fields change their names in the mapping. For example, allowMissingCvFile becomes
    // sendWithoutCvFile, replyTo becomes confirmationAddress and simultaneousSubmissions becomes
    // simultaneous.
    const SubmitSettings s = SubmitSettingsFromOptions(o);
    EXPECT_EQ(s.senderName, typed.submitName);
    EXPECT_EQ(s.senderAddress, typed.email);
    EXPECT_EQ(s.defaultMessage, typed.message);
    EXPECT_EQ(s.defaultSubject, typed.subject);
    EXPECT_EQ(s.cvFile, typed.cvFile);
    EXPECT_TRUE(s.preferEmail);
    // The stored text "mail.example.cz:587" goes through the same split as in the first test,
    // which gives the host "mail.example.cz" and the port 587.
    EXPECT_EQ(s.smtpHost, "mail.example.cz");
    EXPECT_EQ(s.smtpPort, 587);
    EXPECT_EQ(s.smtpUser, "jana");
    EXPECT_EQ(s.smtpPassword, typed.password);
    EXPECT_EQ(s.simultaneous, 7);
    EXPECT_EQ(s.confirmationAddress, "confirm@example.cz");
    EXPECT_EQ(s.attachments, o.attachments);
    EXPECT_TRUE(s.sendWithoutCvFile);
    EXPECT_EQ(s.reportName, "Run 1");
    EXPECT_TRUE(s.createReport && s.includeParameters && s.includeAnswers);
    EXPECT_EQ(s.proxyHost, "proxy.example.cz");
    // The proxy port is stored as text and goes through ParsePort, so "3128" becomes the integer
    // 3128.
    EXPECT_EQ(s.proxyPort, 3128);
    EXPECT_EQ(s.proxyUser, "pu");
    EXPECT_EQ(s.proxyPassword, "pp");

    // Each call derives preferEmail and createReport afresh from the options, so changing the
    // options and calling again changes the result.
    o.preferredWay = model::SubmitWay::WebForm;
    o.createReport = false;
    EXPECT_FALSE(SubmitSettingsFromOptions(o).preferEmail);
    EXPECT_FALSE(SubmitSettingsFromOptions(o).createReport);
}

// Three Czech phrases are written to a text database and read back through LanguageTexts for two
// languages. Phrases the database lacks must come from the built-in defaults.
TEST(SubmitSettingsFromOptions, LanguageTextsOfTheProgramLanguage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("texts.db")).toStdString();
    {
        storage::TQDB db;
        db.SetFileName(path);
        // Each database key is the text id followed directly by the language code.
        db.WriteAttributeString(std::string(model::text_ids::kReportPhraseResultHead) + "cs", "\x8Eivotopis");
        db.WriteAttributeString(std::string(model::text_ids::kProgressStateWaitingForTurn) + "cs",
                                "\xE8"
                                "ek\xE1");  // "čeká" (Windows-1250)
        db.WriteAttributeString(std::string(model::text_ids::kMainWindowDefaultMailSubject) + "cs",
                                "\x8Eivotopis uchaze\xE8"
                                "e");
        db.SetFileName("");
    }
    model::LanguageTexts texts;
    texts.Open(path);

    SubmitSettings s;
    ApplyLanguageTexts(s, texts, "cs");
    // Index 4 of reportTexts receives the phrase stored under kReportPhraseResultHead.
    EXPECT_EQ(s.reportTexts[4], "\x8Eivotopis");
    EXPECT_EQ(s.defaultHeaderSubject,
              "\x8Eivotopis uchaze\xE8"
              "e");
    EXPECT_EQ(s.reportTexts[2], "Time") << "a phrase the database lacks takes its built-in default";
    EXPECT_EQ(s.waitingForTurnText,
              "\xE8"
              "ek\xE1");

    // No "en" phrases are stored, so this second call replaces every Czech phrase with its
    // built-in default instead of keeping the earlier values.
    ApplyLanguageTexts(s, texts, "en");
    EXPECT_EQ(s.reportTexts[4], "CV");
    EXPECT_EQ(s.waitingForTurnText, "waiting");
    // Whatever the database holds, every report phrase ends up non-empty after defaults are
    // applied.
    for (const std::string& phrase : s.reportTexts) {
        EXPECT_FALSE(phrase.empty());
    }
}

// ApplyInstallationSettings changes a field only when its key is present. An empty file therefore
// leaves the preset report root and CA file as they are, and allowPlainSmtp stays false.
TEST(SubmitSettingsFromOptions, InstallationSettingsOverrideOnlyWhatIsSet) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings installation(dir.filePath(QStringLiteral("Hirelark.conf")), QSettings::IniFormat);
    SubmitSettings s;
    s.reportRoot = "/kept";
    s.smtpCaFile = "/kept.pem";
    ApplyInstallationSettings(s, installation);
    EXPECT_EQ(s.reportRoot, "/kept");
    EXPECT_EQ(s.smtpCaFile, "/kept.pem");
    EXPECT_FALSE(s.allowPlainSmtp);

    // The report root is stored as Unicode text and must come back converted to Windows-1250
    // bytes.
    installation.setValue(QString::fromLatin1(kInstallationReportRoot), QStringLiteral("/data/v\u00FDkazy"));
    installation.setValue(QString::fromLatin1(kInstallationAllowPlainSmtp), true);
    installation.setValue(QString::fromLatin1(kInstallationSmtpCaFile), QStringLiteral("/etc/ca.pem"));
    ApplyInstallationSettings(s, installation);
    EXPECT_EQ(s.reportRoot, "/data/v\xFDkazy") << "kept as Windows-1250 like every stored path";
    EXPECT_TRUE(s.allowPlainSmtp);
    EXPECT_EQ(s.smtpCaFile, "/etc/ca.pem");
}

// A CV e-mail sent with nothing but what the options and the installation settings give: the mail
// server's port comes from the "host:port" text, the login and the attachments reach the server and
// the report lands under the installation's report root.
TEST(SubmitSettingsFromOptions, MailJobRunsFromTheOptions) {
    // SmtpPeer runs an aiosmtpd server on a local port, and the test stops at once if it failed to
    // start.
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.ready()) << "aiosmtpd did not start";
    QTemporaryDir files;
    QTemporaryDir reports;
    ASSERT_TRUE(files.isValid() && reports.isValid());
    const QString cv = files.filePath(QStringLiteral("cv.pdf"));
    {
        QFile f(cv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 cv");
    }

    model::Options o;
    o.cvFile = cv.toStdString();
    o.submitName = "Jan Novak";
    o.email = "jan@example.cz";
    o.subject = "Application";
    // The peer's port is put into the "host:port" text, so the port reaches the job only through
    // ParseSmtpAddress.
    o.smtpServer = "127.0.0.1:" + std::to_string(smtp.port());
    o.userName = "jan";
    o.password = "s3cret";
    o.reportName = "Reports";
    o.createReport = true;
    o.includeAnswers = true;  // a report is written only with the answers switch on
    QSettings installation(files.filePath(QStringLiteral("Hirelark.conf")), QSettings::IniFormat);
    // Plain SMTP is allowed here so that the job can talk to the local peer.
    installation.setValue(QString::fromLatin1(kInstallationAllowPlainSmtp), true);
    installation.setValue(QString::fromLatin1(kInstallationReportRoot), reports.path());

    ProgressModel model;
    TFormSubmitter job(&model);
    // The assignment replaces the whole settings struct, so ApplyInstallationSettings must run
    // after it. In the other order the report root and the plain-SMTP switch would be lost.
    job.FSettings = SubmitSettingsFromOptions(o);
    ApplyInstallationSettings(job.FSettings, installation);
    // What the agency record gives besides the settings.
    job.FMailSubject = job.FSettings.defaultSubject;
    job.FByEmail = true;
    job.FAgencyName = "Mail Agency";
    job.FRecipient = "hr@agency.cz";
    job.FMessageText = "My CV";
    job.FCharset = "iso-8859-2";
    ASSERT_TRUE(RunJob(job));

    // The peer records the login and the MAIL FROM address of each message, which shows that the
    // options' user name and sender address were used.
    ASSERT_EQ(smtp.messages().size(), 1);
    const QJsonObject envelope = smtp.envelope(0);
    EXPECT_EQ(envelope["login"].toString(), "jan");
    EXPECT_EQ(envelope["mail_from"].toString(), "jan@example.cz");
    const QJsonObject mail = CheckMail(smtp.messages()[0]);
    EXPECT_EQ(mail["subject"].toString(), "Application");
    const QJsonArray parts = mail["parts"].toArray();
    // The mail has two parts, and the CV travels as the second one under its file name.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1]["filename"].toString(), "cv.pdf");
    // The report path is made of the installation's report root, then the report name from the
    // options, then the agency name, then report.txt.
    EXPECT_TRUE(QFile::exists(reports.path() + "/Reports/Mail Agency/report.txt"));
}

}  // namespace
}  // namespace hirelark::submit::test
