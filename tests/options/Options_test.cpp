// The options model: defaults, the stored values in group "S" and their round trip, the enciphered
// login, the takeover of proxy and mail account from the environment, and the report switch rule.
#include "options/Options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <string>

#include "agencydb/TextCipher.h"
#include "util/CodePage.h"

namespace hirelark::model {
namespace {

namespace names = options_settings;

// "Příliš žluťoučký kůň" and "Jana Nováková" in Windows-1250.
const std::string kCzech = "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2";
const std::string kJana = "Jana Nov\xE1kov\xE1";

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString settingsPath() const { return dir.filePath(QStringLiteral("Hirelark.conf")); }
    std::unique_ptr<QSettings> openSettings() const {
        return std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
    }
    std::string settingsFileText() const {
        QFile file(settingsPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    QTemporaryDir dir;
    SystemSettings noSystem;
};

TEST_F(OptionsTest, DefaultsAreTheDialogsDesignTimeValues) {
    const Options o;
    EXPECT_EQ(o.preferredWay, SubmitWay::WebForm);
    EXPECT_EQ(o.simultaneousSubmissions, 4);
    EXPECT_FALSE(o.createReport);
    EXPECT_FALSE(o.includeParameters);
    EXPECT_FALSE(o.includeParametersEnabled);
    EXPECT_FALSE(o.includeAnswers);
    EXPECT_FALSE(o.includeAnswersEnabled);
    EXPECT_TRUE(o.translateOnLanguageChange);
    EXPECT_TRUE(o.hideForm);
    EXPECT_TRUE(o.hideOtherSettings);
    EXPECT_FALSE(o.multiLineTabs);
    EXPECT_FALSE(o.allowMissingCvFile);
    EXPECT_FALSE(o.deleteNodesWithoutChildren);
    EXPECT_EQ(o.nodeLevel, 2);
    for (const std::string* text :
         {&o.reportName, &o.cvFile, &o.message, &o.submitName, &o.subject, &o.replyTo, &o.proxyHost,
          &o.proxyPort, &o.proxyUser, &o.proxyPassword, &o.email, &o.smtpServer, &o.userName, &o.password}) {
        EXPECT_EQ(*text, "");
    }
    EXPECT_TRUE(o.attachments.empty());
}

TEST_F(OptionsTest, EmptySettingsLoadTheDefaults) {
    Options o;
    o.hideForm = false;
    o.hideOtherSettings = false;
    o.multiLineTabs = true;
    o.preferredWay = SubmitWay::Email;
    o.message = "typed";
    o.userName = "typed";
    auto settings = openSettings();
    EXPECT_TRUE(LoadSettings(o, *settings, noSystem).empty());
    const Options defaults;
    EXPECT_EQ(o.hideForm, defaults.hideForm);
    EXPECT_EQ(o.hideOtherSettings, defaults.hideOtherSettings);
    EXPECT_EQ(o.multiLineTabs, defaults.multiLineTabs);
    EXPECT_EQ(o.preferredWay, defaults.preferredWay);
    EXPECT_EQ(o.message, "");
    EXPECT_EQ(o.userName, "");
}

TEST_F(OptionsTest, StoredValuesRoundTripAndSessionValuesStayOut) {
    Options saved;
    saved.preferredWay = SubmitWay::Email;
    saved.message = "Dobr\xFD den,\r\n" + kCzech + "\r\n";
    saved.hideForm = false;
    saved.multiLineTabs = true;
    saved.hideOtherSettings = false;
    saved.email = "jana@example.cz";
    saved.smtpServer = "smtp.example.cz";
    saved.cvFile =
        "/home/jana/\xDA"
        "koly/cv.pdf";
    saved.submitName = kJana;
    saved.subject = "\x8Eivotopis";
    saved.userName = "jana.n\xE1";
    saved.password = "p\xE1ss w0rd;=\"\\";
    // Session values are never stored.
    saved.simultaneousSubmissions = 9;
    saved.reportName = "reports";
    saved.replyTo = "confirm@example.cz";
    saved.attachments = {"/tmp/a.pdf"};
    saved.proxyHost = "typed-proxy";
    saved.proxyUser = "pu";
    saved.allowMissingCvFile = true;
    {
        auto settings = openSettings();
        SaveSettings(saved, *settings);
    }
    Options loaded;
    auto settings = openSettings();
    EXPECT_TRUE(LoadSettings(loaded, *settings, noSystem).empty());
    EXPECT_EQ(loaded.preferredWay, SubmitWay::Email);
    EXPECT_EQ(loaded.message, saved.message);
    EXPECT_FALSE(loaded.hideForm);
    EXPECT_TRUE(loaded.multiLineTabs);
    EXPECT_FALSE(loaded.hideOtherSettings);
    EXPECT_EQ(loaded.email, saved.email);
    EXPECT_EQ(loaded.smtpServer, saved.smtpServer);
    EXPECT_EQ(loaded.cvFile, saved.cvFile);
    EXPECT_EQ(loaded.submitName, kJana);
    EXPECT_EQ(loaded.subject, saved.subject);
    EXPECT_EQ(loaded.userName, saved.userName);
    EXPECT_EQ(loaded.password, saved.password);
    const Options defaults;
    EXPECT_EQ(loaded.simultaneousSubmissions, defaults.simultaneousSubmissions);
    EXPECT_EQ(loaded.reportName, "");
    EXPECT_EQ(loaded.replyTo, "");
    EXPECT_TRUE(loaded.attachments.empty());
    EXPECT_EQ(loaded.proxyHost, "");
    EXPECT_EQ(loaded.proxyUser, "");
    EXPECT_FALSE(loaded.allowMissingCvFile);
}

TEST_F(OptionsTest, FileHoldsGroupSKeysAndNoPlainLogin) {
    Options o;
    o.userName = "secretuser";
    o.password = "secretpass";
    o.submitName = kJana;
    {
        auto settings = openSettings();
        SaveSettings(o, *settings);
    }
    const std::string text = settingsFileText();
    EXPECT_EQ(text.find("secretuser"), std::string::npos) << text;
    EXPECT_EQ(text.find("secretpass"), std::string::npos) << text;
    EXPECT_NE(text.find("[S]"), std::string::npos) << text;
    for (std::string_view key :
         {names::kUserName.key, names::kPassword.key, names::kPreferredWay.key, names::kMessage.key,
          names::kHideForm.key, names::kMultiLineTabs.key, names::kHideOtherSettings.key, names::kEmail.key,
          names::kSmtpServer.key, names::kCvFile.key, names::kSubmitName.key, names::kSubject.key}) {
        EXPECT_NE(text.find("\n" + std::string(key) + "="), std::string::npos) << key << "\n" << text;
    }
    // The stored login is the cipher text in XX letters, and deciphers with the built-in key text.
    auto settings = openSettings();
    const std::string stored = settings->value(QStringLiteral("S/SMTPU")).toString().toStdString();
    EXPECT_EQ(stored.find_first_not_of("+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos)
        << stored;
    EXPECT_EQ(DecipherText(stored, std::string(names::kDefaultMailLoginKeyText)), "secretuser");
    // Non-ASCII texts are stored as Unicode, readable by other tools.
    EXPECT_EQ(settings->value(QStringLiteral("S/SN")).toString(), QStringLiteral(u"Jana Nováková"));
    struct stat info {};
    ASSERT_EQ(stat(settingsPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OptionsTest, LoginStoredUnderAnotherKeyTextDoesNotReadBack) {
    Options o;
    o.userName = "jana";
    {
        auto settings = openSettings();
        settings->setValue(QStringLiteral("Installation/MailLoginKeyText"), QStringLiteral("another key"));
        SaveSettings(o, *settings);
        EXPECT_EQ(
            DecipherText(settings->value(QStringLiteral("S/SMTPU")).toString().toStdString(), "another key"),
            "jana");
        settings->remove(QStringLiteral("Installation"));
    }
    Options loaded;
    auto settings = openSettings();
    EXPECT_TRUE(LoadSettings(loaded, *settings, noSystem).empty());  // nothing can tell a wrong key
    EXPECT_NE(loaded.userName, "jana");
    EXPECT_EQ(loaded.userName.size(), 4u);
}

TEST_F(OptionsTest, DamagedLoginLoadsEmptyWithAWarning) {
    {
        auto settings = openSettings();
        settings->setValue(QStringLiteral("S/SMTPU"), QStringLiteral("not xx text!"));
        settings->setValue(QStringLiteral("S/SMTPP"), QStringLiteral("A"));  // a length no bytes encode to
        settings->setValue(QStringLiteral("S/EM"), QStringLiteral("kept@example.cz"));
    }
    Options o;
    auto settings = openSettings();
    const std::vector<std::string> warnings = LoadSettings(o, *settings, noSystem);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("S/SMTPU"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("S/SMTPP"), std::string::npos) << warnings[1];
    EXPECT_EQ(o.userName, "");
    EXPECT_EQ(o.password, "");
    EXPECT_EQ(o.email, "kept@example.cz");
}

TEST_F(OptionsTest, UnusableKeyTextIsReportedAndNothingIsSaved) {
    for (const QString& key : {QString(), QString(57, u'k')}) {
        auto settings = openSettings();
        settings->clear();
        settings->setValue(QStringLiteral("Installation/MailLoginKeyText"), key);
        Options o;
        o.email = "x@example.cz";
        EXPECT_THROW(SaveSettings(o, *settings), TextCipherError);
        EXPECT_FALSE(settings->contains(QStringLiteral("S/EM")));
        const std::vector<std::string> warnings = LoadSettings(o, *settings, noSystem);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("Installation/MailLoginKeyText"), std::string::npos) << warnings[0];
    }
}

TEST_F(OptionsTest, TextWithUndefinedByteIsNotSaved) {
    Options o;
    o.subject = "bad \x81 byte";
    auto settings = openSettings();
    try {
        SaveSettings(o, *settings);
        FAIL();
    } catch (const util::CodePageError& e) {
        EXPECT_NE(std::string(e.what()).find("SU"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(settings->contains(QStringLiteral("S/SMTPU")));
}

TEST_F(OptionsTest, StoredCharacterOutsideTheCodePageIsReplacedVisibly) {
    {
        auto settings = openSettings();
        settings->setValue(QStringLiteral("S/SU"), QStringLiteral(u"CV Ω"));
    }
    Options o;
    auto settings = openSettings();
    const std::vector<std::string> warnings = LoadSettings(o, *settings, noSystem);
    EXPECT_EQ(o.subject, "CV ?");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("U+03A9"), std::string::npos) << warnings[0];
}

TEST_F(OptionsTest, PreferredWayIsEmailOnlyForOne) {
    const std::pair<QString, SubmitWay> cases[] = {{QStringLiteral("1"), SubmitWay::Email},
                                                   {QStringLiteral("0"), SubmitWay::WebForm},
                                                   {QStringLiteral("2"), SubmitWay::WebForm},
                                                   {QStringLiteral("x"), SubmitWay::WebForm}};
    for (const auto& [stored, way] : cases) {
        auto settings = openSettings();
        settings->setValue(QStringLiteral("S/II1"), stored);
        Options o;
        LoadSettings(o, *settings, noSystem);
        EXPECT_EQ(o.preferredWay, way) << stored.toStdString();
    }
}

// ---- Takeover from the environment -------------------------------------------------------------------

struct ProxyCase {
    const char* what;
    QString variable;
    QString value;
    std::string host;
    std::string port;  // what Edit7 shows after loading over a typed "1111"
    std::string user;
};

class ProxyTakeoverTest : public OptionsTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyTakeoverTest, EveryLoadSetsHostAndPort) {
    const ProxyCase& c = GetParam();
    QProcessEnvironment environment;
    environment.insert(c.variable, c.value);
    const SystemSettings system = ReadSystemSettings(environment);
    EXPECT_TRUE(system.warnings.empty());
    auto settings = openSettings();
    Options o;
    o.proxyHost = "typed";
    o.proxyPort = "1111";
    LoadSettings(o, *settings, system);
    EXPECT_EQ(o.proxyHost, c.host) << c.what;
    EXPECT_EQ(o.proxyPort, c.port) << c.what;
    EXPECT_EQ(o.proxyUser, c.user) << c.what;
    // The user's edits give way again at the next load.
    o.proxyHost = "typed again";
    o.proxyPort = "2222";
    LoadSettings(o, *settings, system);
    EXPECT_EQ(o.proxyHost, c.host) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProxyTakeoverTest,
    ::testing::Values(
        ProxyCase{"URL with port", "http_proxy", "http://proxy.example:8080/", "proxy.example", "8080", ""},
        ProxyCase{"host and port", "http_proxy", "proxy.example:8080", "proxy.example", "8080", ""},
        ProxyCase{"host alone keeps the port", "http_proxy", "proxy.example", "proxy.example", "1111", ""},
        ProxyCase{"credentials", "http_proxy", "http://jana:p%40ss@10.1.2.3:3128", "10.1.2.3", "3128",
                  "jana"},
        ProxyCase{"upper-case variable", "HTTP_PROXY", "http://up.example:81", "up.example", "81", ""},
        ProxyCase{"https_proxy alone", "https_proxy", "http://sec.example:443", "sec.example", "443", ""},
        ProxyCase{"international name", "http_proxy", QStringLiteral(u"http://prox\u00FD.example:80"),
                  "xn--prox-8ra.example", "80", ""}));

TEST_F(OptionsTest, ProxyCredentialsAreDecoded) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("http_proxy"), QStringLiteral("http://jana:p%40ss%3Aw@proxy:3128"));
    const SystemSettings system = ReadSystemSettings(environment);
    ASSERT_TRUE(system.proxyPassword);
    EXPECT_EQ(*system.proxyPassword, "p@ss:w");
}

TEST_F(OptionsTest, UnusableProxyValueIsReportedAndChangesNothing) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("http_proxy"), QStringLiteral("http://:8080"));
    const SystemSettings system = ReadSystemSettings(environment);
    EXPECT_EQ(system.proxyHost, "");
    ASSERT_EQ(system.warnings.size(), 1u);
    EXPECT_NE(system.warnings[0].find("http_proxy"), std::string::npos) << system.warnings[0];
    Options o;
    o.proxyHost = "typed";
    auto settings = openSettings();
    EXPECT_EQ(LoadSettings(o, *settings, system).size(), 1u);
    EXPECT_EQ(o.proxyHost, "typed");
}

TEST_F(OptionsTest, MailAccountFillsOnlyEmptyFields) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("EMAIL"), QStringLiteral(u"\"Jana Nováková\" <jana@example.cz>"));
    const SystemSettings system = ReadSystemSettings(environment);
    ASSERT_TRUE(system.mailAddress);
    EXPECT_EQ(*system.mailAddress, "jana@example.cz");
    ASSERT_TRUE(system.mailDisplayName);
    EXPECT_EQ(*system.mailDisplayName, kJana);

    auto settings = openSettings();
    Options o;
    LoadSettings(o, *settings, system);
    EXPECT_EQ(o.email, "jana@example.cz");
    EXPECT_EQ(o.submitName, kJana);

    // Once the user stores other values, the account no longer changes them.
    o.email = "other@example.cz";
    o.submitName = "Other";
    SaveSettings(o, *settings);
    Options again;
    LoadSettings(again, *settings, system);
    EXPECT_EQ(again.email, "other@example.cz");
    EXPECT_EQ(again.submitName, "Other");
}

TEST_F(OptionsTest, MailAccountFromGitConfiguration) {
    if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty()) {
        GTEST_SKIP() << "git is not installed";
    }
    const QString config = dir.filePath(QStringLiteral("gitconfig"));
    {
        std::ofstream out(config.toStdString());
        out << "[user]\n\temail = jana@example.cz\n\tname = Jana Nov\xC3\xA1kov\xC3\xA1\n"
            << "[sendemail]\n\tsmtpServer = smtp.example.cz\n";
    }
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"),
                       QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), config);
    SystemSettings system = ReadSystemSettings(environment);
    EXPECT_TRUE(system.warnings.empty());
    EXPECT_EQ(system.mailAddress.value_or("none"), "jana@example.cz");
    EXPECT_EQ(system.mailDisplayName.value_or("none"), kJana);
    EXPECT_EQ(system.mailServer.value_or("none"), "smtp.example.cz");

    // EMAIL wins over git for the address.
    environment.insert(QStringLiteral("EMAIL"), QStringLiteral("env@example.cz"));
    system = ReadSystemSettings(environment);
    EXPECT_EQ(system.mailAddress.value_or("none"), "env@example.cz");
    EXPECT_EQ(system.mailDisplayName.value_or("none"), kJana);

    auto settings = openSettings();
    Options o;
    o.smtpServer = "";
    LoadSettings(o, *settings, system);
    EXPECT_EQ(o.smtpServer, "smtp.example.cz");
}

TEST_F(OptionsTest, NoAccountAnywhereGivesNothing) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), dir.path());  // no .gitconfig there
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    const SystemSettings system = ReadSystemSettings(environment);
    EXPECT_EQ(system.proxyHost, "");
    EXPECT_FALSE(system.mailAddress);
    EXPECT_FALSE(system.mailDisplayName);
    EXPECT_FALSE(system.mailServer);
    EXPECT_TRUE(system.warnings.empty());
}

TEST_F(OptionsTest, AccountNameOutsideTheCodePageIsNotTaken) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), dir.path());
    environment.insert(QStringLiteral("EMAIL"), QStringLiteral(u"李小龍 <li@example.cn>"));
    const SystemSettings system = ReadSystemSettings(environment);
    EXPECT_EQ(system.mailAddress.value_or("none"), "li@example.cn");
    EXPECT_FALSE(system.mailDisplayName);
    ASSERT_EQ(system.warnings.size(), 1u);
    EXPECT_NE(system.warnings[0].find("U+674E"), std::string::npos) << system.warnings[0];
}

// ---- Dialog rules ---------------------------------------------------------------------------------------

TEST(OptionsRulesTest, ReportSwitchNeedsAReportName) {
    const struct {
        std::string reportName;
        bool check;
        bool created, enabled;
    } cases[] = {
        {"", true, false, false},
        {"reports", true, true, true},
        {"reports", false, false, true},  // unchecking leaves the sub-options as they were
    };
    for (const auto& c : cases) {
        Options o;
        o.reportName = c.reportName;
        if (!c.check) {
            o.setCreateReport(true);
        }
        o.setCreateReport(c.check);
        EXPECT_EQ(o.createReport, c.created) << c.reportName << c.check;
        EXPECT_EQ(o.includeParametersEnabled, c.enabled) << c.reportName << c.check;
        EXPECT_EQ(o.includeAnswersEnabled, c.enabled) << c.reportName << c.check;
    }
}

TEST(OptionsRulesTest, ClearingTheSenderUnchecksAgenciesOnlyWhenEmailIsPreferred) {
    Options o;
    o.preferredWay = SubmitWay::Email;
    EXPECT_TRUE(o.senderChangeUnchecksAgencies(""));
    EXPECT_FALSE(o.senderChangeUnchecksAgencies("J"));
    o.preferredWay = SubmitWay::WebForm;
    EXPECT_FALSE(o.senderChangeUnchecksAgencies(""));
}

// The demo settings written by the build hold the login the demo portal accepts (demo-portal.env),
// enciphered, so the window reaches the portal's SMTP server without the user typing it.
TEST(DemoSettingsTest, HoldTheLoginOfTheDemoPortalEnciphered) {
    const QString folder = QStringLiteral(HIRELARK_BINARY_DIR "/demo");
    QFile env(folder + QStringLiteral("/demo-portal.env"));
    if (!env.open(QIODevice::ReadOnly)) {
        GTEST_SKIP() << "the demo is not built";
    }
    std::map<std::string, std::string> portal;
    for (const QByteArray& line : env.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith('#')) {
            portal[line.left(eq).toStdString()] = line.mid(eq + 1).trimmed().toStdString();
        }
    }
    const QString path = folder + QStringLiteral("/demo-settings.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    EXPECT_EQ(text.find(portal["HIRELARK_DEMO_SMTP_PASSWORD"]), std::string::npos);

    QSettings settings(path, QSettings::IniFormat);
    Options o;
    EXPECT_TRUE(LoadSettings(o, settings, {}).empty());
    EXPECT_EQ(o.userName, portal["HIRELARK_DEMO_SMTP_USER"]);
    EXPECT_EQ(o.password, portal["HIRELARK_DEMO_SMTP_PASSWORD"]);
    EXPECT_EQ(o.smtpServer, "127.0.0.1:" + portal["HIRELARK_DEMO_SMTP_PORT"]);
    struct stat st {};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace hirelark::model
