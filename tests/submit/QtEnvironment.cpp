// The Qt application object of the submission tests: one QCoreApplication for the whole test
// program, made before the first test and destroyed after the last. (The widget tests, which share
// the peer support of TestSupport.cpp, make their own QApplication instead.)
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

namespace hirelark::submit::test {

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "submit_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("HirelarkTest"));
        QCoreApplication::setApplicationName(QStringLiteral("submit_tests"));
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

}  // namespace hirelark::submit::test
