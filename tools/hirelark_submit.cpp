// hirelark-submit: submits the CV to the checked agencies of an agency database from a terminal,
// with the options of the Hirelark window, and shows the history of what was sent ("history",
// "receipt"). See SubmitToolUsage (--help) for the command line.
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <cstdio>
#include <memory>
#include <string_view>

#include "HirelarkVersion.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyDatabaseSettings.h"
#include "options/Options.h"
#include "submit/HistoryCommands.h"
#include "submit/SubmitTool.h"
#include "texts/LanguageTexts.h"

using namespace hirelark;

namespace {

// Every failure reported through here exits with kExitUsage, whether the command line, the
// settings or the database caused it.
int Fail(const QString& message) {
    std::fprintf(stderr, "hirelark-submit: %s\n", message.toLocal8Bit().constData());
    return submit::kExitUsage;
}

// With no settings file given, the settings store named Hirelark/Hirelark is used; a given file
// must be a regular file and is read as INI. On failure the result is null and `error` holds the
// reason.
std::unique_ptr<QSettings> OpenSettings(const submit::SubmitToolArguments& args, QString& error) {
    if (args.settingsFile.isEmpty()) {
        return std::make_unique<QSettings>(QStringLiteral("Hirelark"), QStringLiteral("Hirelark"));
    }
    // A missing INI file would otherwise open as empty settings without any error status, so its
    // absence is checked first.
    if (!QFileInfo(args.settingsFile).isFile()) {
        error = QStringLiteral("the settings file %1 does not exist").arg(args.settingsFile);
        return nullptr;
    }
    auto settings = std::make_unique<QSettings>(args.settingsFile, QSettings::IniFormat);
    if (settings->status() != QSettings::NoError) {
        error = QStringLiteral("the settings file %1 cannot be read").arg(args.settingsFile);
        return nullptr;
    }
    return settings;
}

// Looks for the text database next to the executable. When none is found, or it cannot be opened,
// the built-in English texts stay in use and the run goes on after a warning.
void OpenTexts(model::LanguageTexts& texts) {
    const std::string path = model::FindTextDatabase(QCoreApplication::applicationDirPath().toStdString());
    if (path.empty()) {
        return;  // built-in English texts
    }
    try {
        texts.Open(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hirelark-submit: warning: the text database %s cannot be read (%s)\n",
                     path.c_str(), e.what());
    }
}

// Engine exceptions are turned into `error` text instead of propagating, and the engine is given
// the absolute path of the file.
bool OpenDatabase(model::AgencyDatabase& db, const QString& path, QString& error) {
    if (!QFileInfo(path).isFile()) {
        error = QStringLiteral("the agency database %1 does not exist").arg(path);
        return false;
    }
    try {
        db.Open(QFileInfo(path).absoluteFilePath().toStdString());
    } catch (const std::exception& e) {
        error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Hirelark"));
    QCoreApplication::setApplicationName(QStringLiteral("Hirelark"));

    // `--version` counts only as the sole argument; with any other argument it goes to the parser
    // like any other word.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::fputs("hirelark-submit " HIRELARK_VERSION "\n", stdout);
        return submit::kExitCompleted;
    }
    // `history` and `receipt` are handled before any settings or database is opened, and their own
    // return value becomes the exit status.
    const QStringList arguments = app.arguments().mid(1);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("history")) {
        return submit::RunHistoryCommand(arguments.mid(1), stdout, stderr);
    }
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("receipt")) {
        return submit::RunReceiptCommand(arguments.mid(1), stdout, stderr);
    }
    submit::SubmitToolArguments args;
    QString error;
    if (!submit::ParseSubmitToolArguments(arguments, args, error)) {
        return Fail(error + QStringLiteral(" (see --help)"));
    }
    // Help is shown only after the whole command line parses, so a bad option fails even together
    // with `--help`.
    if (args.help) {
        std::fputs(submit::SubmitToolUsage().toLocal8Bit().constData(), stdout);
        return submit::kExitCompleted;
    }
    std::unique_ptr<QSettings> settings = OpenSettings(args, error);
    if (!settings) {
        return Fail(error);
    }
    model::LanguageTexts texts;
    OpenTexts(texts);
    submit::ToolSettings toolSettings;
    // Any exception while reading the environment or the settings stops the run before the
    // database is opened.
    try {
        const model::SystemSettings system =
            model::ReadSystemSettings(QProcessEnvironment::systemEnvironment());
        toolSettings = submit::LoadToolSettings(*settings, system, texts, args);
    } catch (const std::exception& e) {
        return Fail(QStringLiteral("cannot load the settings: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    // Warnings are only printed; loading went on despite them.
    for (const QString& w : toolSettings.warnings) {
        std::fprintf(stderr, "hirelark-submit: warning: %s\n", w.toLocal8Bit().constData());
    }
    model::AgencyDatabase db(model::ReadAgencyDatabaseSettings(*settings));
    if (!OpenDatabase(db, args.database, error)) {
        return Fail(error);
    }
    // The progress display mode is chosen from what standard output is connected to.
    submit::SubmitToolRun run(db, std::move(toolSettings), stdout, submit::TerminalProgress::ModeFor(stdout));
    if (!args.only.isEmpty()) {
        // Every unknown key is named in one message, and nothing is printed or sent when any key
        // is unknown.
        const QStringList unknown = run.SetOnly(args.only);
        if (!unknown.isEmpty()) {
            return Fail(QStringLiteral("no agency with the key %1 in %2")
                            .arg(unknown.join(QLatin1Char(',')), args.database));
        }
    }
    run.PrintFindings();
    // Findings are printed before either mode, and the mode's return value is the exit status.
    return args.dryRun ? run.DryRun() : run.Run();
}
