// Shared support of the widget tests (gui_tests): the one QApplication of the test program.
//
// Every widget test fixture calls EnsureApplication() from its SetUpTestSuite (or SetUp). The first
// call creates the application object, which then lives until the program ends; later calls return
// the same one. Without a display the tests run on the offscreen platform: QT_QPA_PLATFORM is set to
// "offscreen" unless the caller's environment already names a platform, so the test binary also runs
// directly, outside CTest.
//
// No test may open a modal event loop (exec() of a dialog or message box): drive dialogs through
// show(), their slots and accept()/reject().
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>

namespace hirelark::gui::test {

inline QApplication& EnsureApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    // QApplication keeps references to argc and argv: both must outlive it.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

}  // namespace hirelark::gui::test
