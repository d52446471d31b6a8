// hirelark-demo-settings TEMPLATE OUTPUT USER PASSWORD
//
// Writes the settings file of the demo run: a copy of TEMPLATE (the configured INI file) with the demo
// portal's SMTP login stored the way the options dialog stores it (enciphered under the installation's
// key text), so that the window and the terminal tool both find it without the user typing it in.
// OUTPUT is replaced atomically; the options saving makes it readable by its owner only.
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "options/Options.h"
#include "util/CodePage.h"

namespace {

int Fail(const QString& message) {
    std::fprintf(stderr, "hirelark-demo-settings: %s\n", message.toLocal8Bit().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        return Fail(QStringLiteral("usage: hirelark-demo-settings TEMPLATE OUTPUT USER PASSWORD"));
    }
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("cannot read %1: %2").arg(args[1], in.errorString()));
    }
    const QByteArray text = in.readAll();
    const QString working = args[2] + QStringLiteral(".new");
    {
        QSaveFile out(working);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
            return Fail(QStringLiteral("cannot write %1: %2").arg(working, out.errorString()));
        }
    }
    try {
        QSettings settings(working, QSettings::IniFormat);
        hirelark::model::Options options;
        const std::vector<std::string> warnings = hirelark::model::LoadSettings(options, settings, {});
        if (!warnings.empty()) {
            QFile::remove(working);
            return Fail(QString::fromStdString(hirelark::util::AnsiToUtf8Lossy(warnings.front())));
        }
        options.userName = hirelark::util::Utf8ToAnsi(args[3].toStdString());
        options.password = hirelark::util::Utf8ToAnsi(args[4].toStdString());
        hirelark::model::SaveSettings(options, settings);
        if (settings.status() != QSettings::NoError) {
            return Fail(QStringLiteral("cannot write %1").arg(working));
        }
    } catch (const std::exception& e) {
        QFile::remove(working);
        return Fail(QString::fromStdString(hirelark::util::AnsiToUtf8Lossy(e.what())));
    }
    // rename(2) replaces the old file in one step.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(working).toStdString(),
                            QFile::encodeName(args[2]).toStdString(), error);
    if (error) {
        QFile::remove(working);
        return Fail(
            QStringLiteral("cannot replace %1: %2").arg(args[2], QString::fromStdString(error.message())));
    }
    return 0;
}
