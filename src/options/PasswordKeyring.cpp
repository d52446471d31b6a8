#include "options/PasswordKeyring.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <memory>

#include "options/Options.h"
#include "options/OptionsSettingsNames.h"
#include "texts/StoredText.h"

namespace hirelark::model {

namespace {

// The keyring must give every byte back: an undefined byte throws util::CodePageError.
QString KeyringText(const std::string& ansi) {
    return texts::FromStoredExact(ansi);
}

// A keyring value as Windows-1250 text; a character that Windows-1250 cannot hold means the entry
// was not written by us, and it is reported rather than changed.
std::optional<std::string> AnsiFromKeyring(const QString& text, QString& error) {
    std::optional<std::string> stored = texts::TryToStored(text);
    if (!stored) {
        error = QStringLiteral("the keyring entry holds a character that Windows-1250 cannot hold");
    }
    return stored;
}

QString SecretCaption(KeyringSecret secret) {
    return secret == KeyringSecret::SmtpPassword ? QStringLiteral("SMTP password")
                                                 : QStringLiteral("proxy password");
}

}  // namespace

QString KeyringKey(KeyringSecret secret) {
    return secret == KeyringSecret::SmtpPassword ? QStringLiteral("smtp-password")
                                                 : QStringLiteral("proxy-password");
}

PasswordKeyring::PasswordKeyring(QSettings& settings, QObject* parent)
    : QObject(parent),
      enabled_(settings.value(QLatin1String(kUseKeyringKey), true).toBool()),
      service_(settings.value(QLatin1String(kKeyringServiceKey)).toString()) {
    if (service_.isEmpty()) {
        const bool usersOwn = settings.fileName() ==
                              QSettings(settings.organizationName(), settings.applicationName()).fileName();
        service_ = QLatin1String(kDefaultKeyringService);
        if (!usersOwn || settings.organizationName().isEmpty()) {
            service_ += QLatin1Char(' ') + settings.fileName();
        }
    }
}

void PasswordKeyring::Read(KeyringSecret secret, ReadDone done) {
    if (!enabled_) {
        QTimer::singleShot(0, this, [done = std::move(done)] {
            done(KeyringRead{false, std::nullopt,
                             QStringLiteral("the keyring is turned off (%1)").arg(kUseKeyringKey)});
        });
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(service_, this);
    job->setAutoDelete(true);
    job->setKey(KeyringKey(secret));
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* finished) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
        KeyringRead result;
        switch (read->error()) {
            case QKeychain::NoError:
                result.available = true;
                result.value = AnsiFromKeyring(read->textData(), result.error);
                break;
            case QKeychain::EntryNotFound:
                result.available = true;
                break;
            default:
                result.error = read->errorString();
                break;
        }
        done(result);
    });
    job->start();
}

void PasswordKeyring::Write(KeyringSecret secret, const std::string& value, WriteDone done) {
    if (!enabled_) {
        QTimer::singleShot(0, this, [done = std::move(done)] {
            done(false, QStringLiteral("the keyring is turned off (%1)").arg(kUseKeyringKey));
        });
        return;
    }
    QKeychain::Job* job = nullptr;
    if (value.empty()) {
        job = new QKeychain::DeletePasswordJob(service_, this);
    } else {
        auto* write = new QKeychain::WritePasswordJob(service_, this);
        write->setTextData(KeyringText(value));
        job = write;
    }
    job->setAutoDelete(true);
    job->setKey(KeyringKey(secret));
    connect(job, &QKeychain::Job::finished, this,
            [this, secret, value, done = std::move(done)](QKeychain::Job* finished) {
                // Removing an entry that is not there leaves the keyring as wanted.
                const bool ok =
                    finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound;
                if (ok) {
                    known_[static_cast<int>(secret)] = KeyringRead{
                        true, value.empty() ? std::nullopt : std::optional<std::string>(value), {}};
                }
                done(ok, ok ? QString() : finished->errorString());
            });
    job->start();
}

KeyringRead PasswordKeyring::ReadAtStart(KeyringSecret secret) {
    std::optional<KeyringRead>& known = known_[static_cast<int>(secret)];
    if (known) {
        return *known;
    }
    KeyringRead result;
    QEventLoop loop;
    Read(secret, [&](const KeyringRead& read) {
        result = read;
        loop.quit();
    });
    loop.exec();
    known = result;
    return result;
}

PasswordPlace LoadKeyringPasswords(Options& options, PasswordKeyring& keyring,
                                   std::vector<std::string>& warnings) {
    if (!keyring.enabled()) {
        return PasswordPlace::EncipheredSettings;
    }
    const KeyringRead smtp = keyring.ReadAtStart(KeyringSecret::SmtpPassword);
    if (!smtp.available) {
        return PasswordPlace::EncipheredSettings;  // no keyring here: the settings keep the password
    }
    // An entry in the keyring wins; without one, a password still in the settings file stays until
    // the next save moves it.
    if (smtp.value) {
        options.password = *smtp.value;
    } else if (!smtp.error.isEmpty()) {
        warnings.push_back("SMTP password in the keyring: " + smtp.error.toStdString());
    }
    if (options.proxyPassword.empty()) {
        const KeyringRead proxy = keyring.ReadAtStart(KeyringSecret::ProxyPassword);
        if (proxy.value) {
            options.proxyPassword = *proxy.value;
        } else if (!proxy.error.isEmpty()) {
            warnings.push_back("proxy password in the keyring: " + proxy.error.toStdString());
        }
    }
    return PasswordPlace::Keyring;
}

void MovePasswordsToKeyring(const Options& options, QSettings& settings, PasswordKeyring& keyring,
                            std::function<void(PasswordPlace place, const QString& error)> done) {
    auto finish = std::make_shared<std::function<void(PasswordPlace, const QString&)>>(std::move(done));
    const std::string proxyPassword = options.proxyPassword;
    keyring.Write(
        KeyringSecret::SmtpPassword, options.password,
        [&settings, &keyring, finish, proxyPassword](bool ok, const QString& error) {
            if (!ok) {
                (*finish)(PasswordPlace::EncipheredSettings,
                          SecretCaption(KeyringSecret::SmtpPassword) + QStringLiteral(": ") + error);
                return;
            }
            keyring.Write(
                KeyringSecret::ProxyPassword, proxyPassword,
                [&settings, finish](bool proxyOk, const QString& proxyError) {
                    // The SMTP password is in the keyring either way: its
                    // enciphered copy goes.
                    settings.remove(QStringLiteral("%1/%2").arg(
                        QString::fromUtf8(options_settings::kGroup.data(),
                                          static_cast<int>(options_settings::kGroup.size())),
                        QString::fromUtf8(options_settings::kPassword.key.data(),
                                          static_cast<int>(options_settings::kPassword.key.size()))));
                    settings.sync();
                    (*finish)(PasswordPlace::Keyring, proxyOk ? QString()
                                                              : SecretCaption(KeyringSecret::ProxyPassword) +
                                                                    QStringLiteral(": ") + proxyError);
                });
        });
}

}  // namespace hirelark::model
