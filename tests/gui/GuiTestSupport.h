// Shared support of the widget tests (gui_tests): the one QApplication of the test program.
//
// Every widget test fixture calls EnsureApplication() from its SetUpTestSuite (or SetUp). The first
// call creates the application object; later calls return the same one. It is destroyed when the
// test program's global environment is torn down, before the exit handlers run (Qt's own statics
// must still exist then). Without a display the tests run on the offscreen platform: QT_QPA_PLATFORM
// is set to "offscreen" unless the caller's environment already names a platform, so the test binary
// also runs directly, outside CTest.
//
// No test may open a modal event loop (exec() of a dialog or message box): drive dialogs through
// show(), their slots and accept()/reject().
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>

namespace hirelark::gui::test {

class ApplicationEnvironment final : public ::testing::Environment {
public:
    static QApplication& Get() {
        if (application_ == nullptr) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
            }
            application_ = new QApplication(argc_, argv_);
        }
        return *application_;
    }
    void TearDown() override {
        delete application_;
        application_ = nullptr;
    }

private:
    // QApplication keeps references to argc and argv: both must outlive it.
    static inline int argc_ = 1;
    static inline char name_[] = "gui_tests";
    static inline char* argv_[] = {name_, nullptr};
    static inline QApplication* application_ = nullptr;
};

// Registered once for the whole test program, whichever test file includes this header.
inline ::testing::Environment* const kApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

inline QApplication& EnsureApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    return ApplicationEnvironment::Get();
}

// Runs the deletions that closed cell editors (and other deleteLater() calls) left pending, so that
// a search for the next editor does not find the old one.
inline void DeleteClosedEditors() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace hirelark::gui::test
