#include "options/Options.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QUrl>

#include "agencydb/TextCipher.h"
#include "texts/StoredText.h"
#include "util/CodePage.h"

namespace hirelark::model {

namespace names = options_settings;

namespace {

QString Key(std::string_view key) {
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

// A settings text (Unicode) as Windows-1250. The dialog refuses a character the code page lacks, so
// only an edited settings file holds one; it is not dropped in silence: the text is taken with "?"
// in its place, visibly, and the caller is told which character it was.
std::string ToAnsi(const QString& text, std::string_view what, std::vector<std::string>& warnings) {
    QString refusal;
    if (std::optional<std::string> stored = texts::TryToStored(text, &refusal)) {
        return std::move(*stored);
    }
    warnings.push_back(std::string(what) + ": " + refusal.toStdString() + " It was replaced by \"?\".");
    const QByteArray utf8 = text.toUtf8();
    return util::Utf8ToAnsiLossy(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// Strict: a value from the environment that Windows-1250 cannot hold is left out.
std::optional<std::string> ToAnsiOrWarn(const QString& text, std::string_view what,
                                        std::vector<std::string>& warnings) {
    QString refusal;
    std::optional<std::string> stored = texts::TryToStored(text, &refusal);
    if (!stored) {
        warnings.push_back(std::string(what) + " not taken over: " + refusal.toStdString());
    }
    return stored;
}

// The settings file must give every stored byte back: an undefined byte is refused, naming the option.
QString FromAnsi(std::string_view text, std::string_view what) {
    try {
        return texts::FromStoredExact(text);
    } catch (const util::CodePageError& e) {
        throw util::CodePageError("option " + std::string(what) + ": " + e.what(), e.offset(), e.codePoint());
    }
}

std::string ReadString(QSettings& settings, const names::StringSetting& setting,
                       std::vector<std::string>& warnings) {
    const QVariant value = settings.value(Key(setting.key));
    if (!value.isValid()) {
        return std::string(setting.fallback);
    }
    return ToAnsi(value.toString(), "setting S/" + std::string(setting.key), warnings);
}

bool ReadBool(QSettings& settings, const names::BoolSetting& setting) {
    return settings.value(Key(setting.key), setting.fallback).toBool();
}

// The XX text stored under `setting`, deciphered. Nothing stored gives the empty text; a value that
// is no XX text gives the empty text and a warning. A wrong key gives other bytes, as it must: the
// cipher carries no check value.
std::string ReadEnciphered(QSettings& settings, const names::StringSetting& setting,
                           const std::string& keyText, std::vector<std::string>& warnings) {
    const QString stored = settings.value(Key(setting.key)).toString();
    if (stored.isEmpty()) {
        return std::string(setting.fallback);
    }
    try {
        return DecipherText(stored.toStdString(), keyText);
    } catch (const TextCipherError& e) {
        warnings.push_back("setting S/" + std::string(setting.key) + " does not decipher: " + e.what());
        return {};
    }
}

// Splits "Name <address>" into its parts; a text without angle brackets is the address alone.
void SplitMailbox(const QString& mailbox, QString& name, QString& address) {
    const qsizetype open = mailbox.indexOf(u'<');
    const qsizetype close = mailbox.lastIndexOf(u'>');
    if (open >= 0 && close > open) {
        name = mailbox.left(open).trimmed();
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
            name = name.mid(1, name.size() - 2);
        }
        address = mailbox.mid(open + 1, close - open - 1).trimmed();
    } else {
        name.clear();
        address = mailbox.trimmed();
    }
}

// git's global configuration as key -> value (keys in git's canonical lower case). Empty when git
// is missing, fails or takes too long.
QHash<QString, QString> GitGlobalConfig(const QProcessEnvironment& environment) {
    QHash<QString, QString> config;
    QProcess git;
    git.setProcessEnvironment(environment);
    git.setProgram(QStringLiteral("git"));
    git.setArguments({QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("--null"),
                      QStringLiteral("--list")});
    git.setStandardInputFile(QProcess::nullDevice());
    git.start();
    if (!git.waitForStarted(5000)) {
        return config;
    }
    if (!git.waitForFinished(5000)) {
        git.kill();
        git.waitForFinished(1000);
        return config;
    }
    if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) {
        return config;
    }
    // --null: every entry is "key LF value NUL".
    const QByteArray out = git.readAllStandardOutput();
    for (const QByteArray& entry : out.split('\0')) {
        const qsizetype lf = entry.indexOf('\n');
        if (lf > 0) {
            config.insert(QString::fromUtf8(entry.left(lf)).toLower(), QString::fromUtf8(entry.mid(lf + 1)));
        }
    }
    return config;
}

void TakeOverProxy(const QProcessEnvironment& environment, SystemSettings& system) {
    QString value;
    QString source;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
        value = environment.value(QString::fromLatin1(name)).trimmed();
        if (!value.isEmpty()) {
            source = QString::fromLatin1(name);
            break;
        }
    }
    if (value.isEmpty()) {
        return;
    }
    const QString what = source;
    const QUrl url = QUrl(value.contains(QStringLiteral("://")) ? value : QStringLiteral("http://") + value,
                          QUrl::StrictMode);
    const QString host = url.host(QUrl::EncodeUnicode);  // an international name in its ASCII form
    if (!url.isValid() || host.isEmpty()) {
        system.warnings.push_back("proxy setting " + what.toStdString() +
                                  " is not a proxy address: " + value.toStdString());
        return;
    }
    system.proxyHost = host.toStdString();
    if (url.port() >= 0) {
        system.proxyPort = std::to_string(url.port());
    }
    if (!url.userName().isEmpty()) {
        system.proxyUser = ToAnsiOrWarn(url.userName(QUrl::FullyDecoded), "proxy user name", system.warnings);
        system.proxyPassword =
            ToAnsiOrWarn(url.password(QUrl::FullyDecoded), "proxy password", system.warnings);
    }
}

void TakeOverMailAccount(const QProcessEnvironment& environment, SystemSettings& system) {
    QString name;
    QString address;
    SplitMailbox(environment.value(QStringLiteral("EMAIL")).trimmed(), name, address);
    const QHash<QString, QString> git = GitGlobalConfig(environment);
    if (address.isEmpty()) {
        address = git.value(QStringLiteral("user.email")).trimmed();
    }
    if (name.isEmpty()) {
        name = git.value(QStringLiteral("user.name")).trimmed();
    }
    const QString server = git.value(QStringLiteral("sendemail.smtpserver")).trimmed();
    if (!address.isEmpty()) {
        system.mailAddress = ToAnsiOrWarn(address, "mail address", system.warnings);
    }
    if (!name.isEmpty()) {
        system.mailDisplayName = ToAnsiOrWarn(name, "mail sender name", system.warnings);
    }
    // git also takes a path to a sendmail-like program here; only a host name is a server.
    if (!server.isEmpty() && !server.startsWith(u'/')) {
        system.mailServer = ToAnsiOrWarn(server, "mail server", system.warnings);
    }
}

}  // namespace

void Options::setCreateReport(bool checked) {
    if (!checked) {
        createReport = false;
        return;
    }
    if (!reportName.empty()) {
        createReport = true;
        includeParametersEnabled = true;
        includeAnswersEnabled = true;
    } else {
        createReport = false;
        includeParametersEnabled = false;
        includeAnswersEnabled = false;
    }
}

bool Options::senderChangeUnchecksAgencies(std::string_view changedText) const {
    return changedText.empty() && preferredWay == SubmitWay::Email;
}

SystemSettings ReadSystemSettings(const QProcessEnvironment& environment) {
    SystemSettings system;
    TakeOverProxy(environment, system);
    TakeOverMailAccount(environment, system);
    return system;
}

std::string MailLoginKeyText(QSettings& settings) {
    const QString key = Key(names::kInstallationGroup) + u'/' + Key(names::kMailLoginKeyTextKey);
    const QVariant value = settings.value(key);
    if (!value.isValid()) {
        return std::string(names::kDefaultMailLoginKeyText);
    }
    const QByteArray bytes = value.toString().toUtf8();
    if (bytes.isEmpty() || bytes.size() > 56) {
        throw TextCipherError("installation setting " + key.toStdString() +
                              " must be 1 to 56 bytes long, not " + std::to_string(bytes.size()));
    }
    return bytes.toStdString();
}

std::vector<std::string> LoadSettings(Options& options, QSettings& settings, const SystemSettings& system) {
    std::vector<std::string> warnings = system.warnings;

    // 1. The system's proxy, on every load.
    if (!system.proxyHost.empty()) {
        options.proxyHost = system.proxyHost;
        if (system.proxyPort) {
            options.proxyPort = *system.proxyPort;
        }
        if (system.proxyUser) {
            options.proxyUser = *system.proxyUser;
        }
        if (system.proxyPassword) {
            options.proxyPassword = *system.proxyPassword;
        }
    }

    // 2. The enciphered login. The key text is read outside group "S".
    std::optional<std::string> keyText;
    try {
        keyText = MailLoginKeyText(settings);
    } catch (const TextCipherError& e) {
        warnings.push_back(std::string(e.what()) + "; the SMTP login is not loaded");
    }
    settings.beginGroup(Key(names::kGroup));
    if (keyText) {
        options.userName = ReadEnciphered(settings, names::kUserName, *keyText, warnings);
        options.password = ReadEnciphered(settings, names::kPassword, *keyText, warnings);
    } else {
        options.userName.clear();
        options.password.clear();
    }

    // 3. The stored values.
    bool isNumber = false;
    const int way =
        settings.value(Key(names::kPreferredWay.key), names::kPreferredWay.fallback).toInt(&isNumber);
    options.preferredWay = isNumber && way == 1 ? SubmitWay::Email : SubmitWay::WebForm;
    options.message = ReadString(settings, names::kMessage, warnings);
    options.hideForm = ReadBool(settings, names::kHideForm);
    options.multiLineTabs = ReadBool(settings, names::kMultiLineTabs);
    options.hideOtherSettings = ReadBool(settings, names::kHideOtherSettings);
    options.email = ReadString(settings, names::kEmail, warnings);
    options.smtpServer = ReadString(settings, names::kSmtpServer, warnings);
    options.cvFile = ReadString(settings, names::kCvFile, warnings);
    options.submitName = ReadString(settings, names::kSubmitName, warnings);
    options.subject = ReadString(settings, names::kSubject, warnings);
    settings.endGroup();

    // 4. The system's mail account, only into fields that are still empty.
    if (system.mailServer && options.smtpServer.empty()) {
        options.smtpServer = *system.mailServer;
    }
    if (system.mailAddress && options.email.empty()) {
        options.email = *system.mailAddress;
    }
    if (system.mailDisplayName && options.submitName.empty()) {
        options.submitName = *system.mailDisplayName;
    }
    return warnings;
}

void SaveSettings(const Options& options, QSettings& settings) {
    // Everything that can fail is done before the first value is written.
    const std::string keyText = MailLoginKeyText(settings);
    const QString userName = QString::fromStdString(EncipherText(options.userName, keyText));
    const QString password = QString::fromStdString(EncipherText(options.password, keyText));
    const QString message = FromAnsi(options.message, names::kMessage.key);
    const QString email = FromAnsi(options.email, names::kEmail.key);
    const QString server = FromAnsi(options.smtpServer, names::kSmtpServer.key);
    const QString cvFile = FromAnsi(options.cvFile, names::kCvFile.key);
    const QString submitName = FromAnsi(options.submitName, names::kSubmitName.key);
    const QString subject = FromAnsi(options.subject, names::kSubject.key);

    settings.beginGroup(Key(names::kGroup));
    settings.setValue(Key(names::kUserName.key), userName);
    settings.setValue(Key(names::kPassword.key), password);
    settings.setValue(Key(names::kPreferredWay.key), static_cast<int>(options.preferredWay));
    settings.setValue(Key(names::kMessage.key), message);
    settings.setValue(Key(names::kHideForm.key), options.hideForm);
    settings.setValue(Key(names::kMultiLineTabs.key), options.multiLineTabs);
    settings.setValue(Key(names::kHideOtherSettings.key), options.hideOtherSettings);
    settings.setValue(Key(names::kEmail.key), email);
    settings.setValue(Key(names::kSmtpServer.key), server);
    settings.setValue(Key(names::kCvFile.key), cvFile);
    settings.setValue(Key(names::kSubmitName.key), submitName);
    settings.setValue(Key(names::kSubject.key), subject);
    settings.endGroup();
    settings.sync();

    // The file holds the enciphered login: its owner alone may read it.
    const QString file = settings.fileName();
    if (settings.status() == QSettings::NoError && !file.isEmpty() && QFile::exists(file)) {
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
}

}  // namespace hirelark::model
