// The mail and proxy passwords in the desktop keyring: without a secret service (or with the keyring
// turned off) the SMTP password stays enciphered in the settings file; with one, saving moves it
// into the keyring and out of the file, and the next start reads it back from there.
//
// The secret-service cases need a keyring of their own: tests/options/secret_service_session.sh starts
// gnome-keyring-daemon in a private D-Bus session with a throw-away home and runs them there; run
// anywhere else they skip and say so. No test ever talks to the user's own keyring: the fallback
// cases point D-Bus at a bus that does not exist, and every case uses a service name of its own.
#include "options/PasswordKeyring.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <memory>
#include <string>

#include "options/Options.h"

namespace hirelark::model {
namespace {

// "Heslo: žluťoučký kůň" in Windows-1250: the keyring must keep the letters.
const std::string kSmtpPassword = "Heslo: \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2";
const std::string kProxyPassword = "proxy-secret";

// Runs the event loop until `flag` is set, for at most 30 s (a keyring that does not answer fails the
// test instead of hanging it).
void WaitFor(const bool& flag) {
    QElapsedTimer clock;
    clock.start();
    while (!flag && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool SecretServiceStarted() {
    return qEnvironmentVariableIsSet("HIRELARK_TEST_SECRET_SERVICE");
}

class PasswordKeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The keyring answers through the event loop. The application object lives until the program
        // ends (destroying it during static destruction would outlive Qt's own globals).
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "options_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication* const app = new QCoreApplication(argc, argv);
            (void)app;
        }
        // Outside the private session, nothing may reach a real keyring.
        if (!SecretServiceStarted()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/hirelark-test-bus");
        }
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings =
            std::make_unique<QSettings>(dir.filePath(QStringLiteral("Hirelark.conf")), QSettings::IniFormat);
        settings->setValue(
            QLatin1String(kKeyringServiceKey),
            QStringLiteral("HirelarkTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    std::string settingsFileText() {
        settings->sync();
        QFile file(settings->fileName());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    // Saves options holding both passwords as the options dialog does, then moves them.
    PasswordPlace SaveAndMove(PasswordKeyring& keyring, QString& error) {
        Options options;
        options.userName = "jana";
        options.password = kSmtpPassword;
        options.proxyPassword = kProxyPassword;
        SaveSettings(options, *settings);
        bool answered = false;
        PasswordPlace place = PasswordPlace::Keyring;
        MovePasswordsToKeyring(options, *settings, keyring, [&](PasswordPlace p, const QString& e) {
            answered = true;
            place = p;
            error = e;
        });
        WaitFor(answered);
        EXPECT_TRUE(answered) << "the keyring never answered";
        return place;
    }

    Options LoadAtStart(PasswordKeyring& keyring, PasswordPlace& place, std::vector<std::string>& warnings) {
        Options options;
        warnings = LoadSettings(options, *settings, SystemSettings{});
        place = LoadKeyringPasswords(options, keyring, warnings);
        return options;
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
};

// Both ways of having no keyring keep the password enciphered in the settings file, and loading
// gives it back from there.
TEST_F(PasswordKeyringTest, WithoutAKeyringThePasswordStaysEncipheredInTheSettings) {
    if (SecretServiceStarted()) {
        GTEST_SKIP() << "this run has a secret service";
    }
    for (const bool turnedOff : {true, false}) {
        SCOPED_TRACE(turnedOff ? "keyring turned off" : "no secret service");
        settings->setValue(QLatin1String(kUseKeyringKey), !turnedOff);
        PasswordKeyring keyring(*settings);
        QString error;
        EXPECT_EQ(SaveAndMove(keyring, error), PasswordPlace::EncipheredSettings);
        EXPECT_FALSE(error.isEmpty());
        if (turnedOff) {
            EXPECT_TRUE(error.contains(QLatin1String(kUseKeyringKey))) << error.toStdString();
        }
        EXPECT_NE(settingsFileText().find("SMTPP="), std::string::npos) << "the enciphered copy was removed";

        PasswordPlace place = PasswordPlace::Keyring;
        std::vector<std::string> warnings;
        const Options loaded = LoadAtStart(keyring, place, warnings);
        EXPECT_EQ(place, PasswordPlace::EncipheredSettings);
        EXPECT_EQ(loaded.password, kSmtpPassword);
        EXPECT_TRUE(loaded.proxyPassword.empty()) << "without a keyring the proxy password is not kept";
    }
}

TEST_F(PasswordKeyringTest, SecretServiceTakesThePasswordsOutOfTheSettingsFile) {
    if (!SecretServiceStarted()) {
        GTEST_SKIP() << "no secret service was started for this run; tests/options/secret_service_session.sh "
                        "starts one (gnome-keyring-daemon in a private D-Bus session)";
    }
    PasswordKeyring keyring(*settings);
    QString error;
    ASSERT_EQ(SaveAndMove(keyring, error), PasswordPlace::Keyring) << error.toStdString();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const std::string file = settingsFileText();
    EXPECT_EQ(file.find("SMTPP"), std::string::npos) << "the enciphered copy stayed:\n" << file;
    EXPECT_NE(file.find("SMTPU"), std::string::npos) << "the user name stays in the settings";

    // The next start reads both back from the keyring.
    PasswordKeyring nextStart(*settings);
    PasswordPlace place = PasswordPlace::EncipheredSettings;
    std::vector<std::string> warnings;
    const Options loaded = LoadAtStart(nextStart, place, warnings);
    EXPECT_EQ(place, PasswordPlace::Keyring);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(loaded.password, kSmtpPassword);
    EXPECT_EQ(loaded.proxyPassword, kProxyPassword);

    // Clearing a password in the options removes its entry.
    Options cleared = loaded;
    cleared.password.clear();
    bool answered = false;
    MovePasswordsToKeyring(cleared, *settings, keyring,
                           [&](PasswordPlace, const QString&) { answered = true; });
    WaitFor(answered);
    const KeyringRead after = PasswordKeyring(*settings).ReadAtStart(KeyringSecret::SmtpPassword);
    EXPECT_TRUE(after.available);
    EXPECT_FALSE(after.value.has_value());
}

}  // namespace
}  // namespace hirelark::model
