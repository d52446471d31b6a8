// The desktop program's start: the application, its command line, the main window (with the database
// named on the command line opened) and the event loop.
#include "gui/app/DesktopMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <memory>
#include <string_view>

#include "HirelarkVersion.h"
#include "gui/app/HlavniForm_f.h"
#include "gui/app/SubmissionDriver_f.h"
#include "gui/dialogs/AlreadySentDialog.h"
#include "gui/options/Nastaveni_f.h"

namespace {

// --help and --version print and quit; they must work without a screen, so they get the offscreen
// platform when no display is there.
void AllowHelpWithoutDisplay(int argc, char* argv[]) {
    // When an X11 or Wayland display is set, the normal platform is kept.
    if (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        return;
    }
    // QT_QPA_PLATFORM is read when QApplication is constructed, so this check must run before it.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "--version" || arg == "-v") {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return;
        }
    }
}

}  // namespace

namespace hirelark::gui {

int RunDesktop(int argc, char* argv[]) {
    AllowHelpWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    // These names decide where the default-constructed QSettings below keeps its values.
    QCoreApplication::setOrganizationName(QStringLiteral("Hirelark"));
    QCoreApplication::setApplicationName(QStringLiteral("Hirelark"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HIRELARK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Registers your CV with the recruitment agencies of an agency database (.mfd)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("database"),
                                 QStringLiteral("An agency database (.mfd) to open at start."),
                                 QStringLiteral("[database.mfd]"));
    // Hidden: saves a picture of the window after the database is loaded, then quits (documentation).
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Save a screenshot and quit."),
                                  QStringLiteral("file"));
    // Hidden options are still parsed; they are only left out of --help.
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption select(QStringLiteral("select"), QStringLiteral("Select this agency at start."),
                              QStringLiteral("key"));
    select.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption optionsShot(QStringLiteral("screenshot-options"),
                                   QStringLiteral("Save a screenshot of the options dialog and quit."),
                                   QStringLiteral("file"));
    optionsShot.setFlags(QCommandLineOption::HiddenFromHelp);
    // Hidden (documentation): the History page, or the question a run asks about agencies sent
    // before (the run is then cancelled), saved as a picture; then quits.
    QCommandLineOption historyShot(QStringLiteral("screenshot-history"),
                                   QStringLiteral("Save a screenshot of the History page and quit."),
                                   QStringLiteral("file"));
    historyShot.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption alreadySentShot(QStringLiteral("screenshot-already-sent"),
                                       QStringLiteral("Press F9, save a screenshot of the question about "
                                                      "agencies sent before, cancel and quit."),
                                       QStringLiteral("file"));
    alreadySentShot.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption settingsFile(
        QStringLiteral("settings"),
        QStringLiteral("Keep the window's and the options' settings in this INI file instead of the user's."),
        QStringLiteral("file"));
    parser.addOption(settingsFile);
    parser.addOption(optionsShot);
    parser.addOption(screenshot);
    parser.addOption(select);
    parser.addOption(historyShot);
    parser.addOption(alreadySentShot);
    // process() prints and exits for --help and --version, and also exits with an error on an
    // unknown option.
    parser.process(app);

    QSettings settings;
    std::unique_ptr<QSettings> fileSettings;
    // With --settings, an INI file replaces the user's settings. Both objects live on this stack
    // frame until exec() returns.
    if (parser.isSet(settingsFile)) {
        fileSettings = std::make_unique<QSettings>(parser.value(settingsFile), QSettings::IniFormat);
    }
    hirelark::gui::StartupOptions startup;
    startup.executableFolder = QCoreApplication::applicationDirPath().toStdString();
    startup.programPath = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath().toStdString();
    hirelark::gui::THlavniForm window(fileSettings ? *fileSettings : settings, startup);
    // The window is shown before any database is opened from the command line.
    window.ShowInitial();
    const QStringList arguments = parser.positionalArguments();
    // Only the first positional argument is used; any further ones are ignored.
    if (!arguments.isEmpty()) {
        window.OpenFromCommandLine(arguments.first());
    }
    // Selection comes after opening, so the key is looked up in the database just loaded.
    if (parser.isSet(select)) {
        window.SelectAgencyByKey(parser.value(select).toStdString());
    }
    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        // The 800 ms delay lets loading and painting finish before the grab. Capturing window by
        // reference holds because it lives on this frame until exec() returns, and the &window
        // context drops the timer if the window is destroyed.
        QTimer::singleShot(800, &window, [&window, file] {
            window.grab().save(file);
            window.close();
        });
    }
    if (parser.isSet(optionsShot)) {
        const QString file = parser.value(optionsShot);
        QTimer::singleShot(800, &window, [&window, file] {
            QWidget* dialog = window.optionsDialog();
            dialog->show();
            // A second 500 ms delay gives the dialog time to paint before it is grabbed.
            QTimer::singleShot(500, &window, [&window, dialog, file] {
                dialog->grab().save(file);
                dialog->hide();
                window.close();
            });
        });
    }
    if (parser.isSet(historyShot)) {
        const QString file = parser.value(historyShot);
        QTimer::singleShot(800, &window, [&window, file] {
            // Switches the bottom pages to History and expands the first tree so the marks are
            // visible in the picture.
            window.bottomPages()->setCurrentWidget(window.submission().historyPage());
            window.treeView(0)->expandAll();  // the agencies' marks
            QTimer::singleShot(500, &window, [&window, file] {
                window.grab().save(file);
                window.close();
            });
        });
    }
    if (parser.isSet(alreadySentShot)) {
        const QString file = parser.value(alreadySentShot);
        // Replaces the question the run asks. Instead of waiting for the user, it shows the
        // dialog, pumps events 20 times so it paints, saves it and answers Cancel, so the run
        // stops.
        window.submission().askAlreadySent = [&window,
                                              file](const std::vector<hirelark::submit::SentBefore>& list) {
            hirelark::gui::AlreadySentDialog dialog(list, window.texts(), window.programLanguage(), &window);
            dialog.show();
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents();
            }
            dialog.grab().save(file);
            // A zero-delay timer closes the window only after this callback has returned to the
            // submission code.
            QTimer::singleShot(0, &window, &QWidget::close);
            return hirelark::gui::AlreadySentChoice::Cancel;
        };
        // Starts a submission after the same delay as the other pictures, which leads to the
        // replaced question.
        QTimer::singleShot(800, &window, [&window] { window.SubmitButtonClick(); });
    }
    // The event loop's result is the program's exit status.
    return app.exec();
}

}  // namespace hirelark::gui
