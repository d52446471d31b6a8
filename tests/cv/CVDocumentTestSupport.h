// Shared support of the CV document tests: the one QGuiApplication of the test program (fonts are
// measured), sample CVs, and running the outside programs that read what the document writers wrote.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <set>
#include <string>

#include "cv/CVDocumentSource.h"
#include "util/CodePage.h"

namespace hirelark::cv::test {

class GuiApplicationEnvironment final : public ::testing::Environment {
public:
    static void Ensure() {
        if (QCoreApplication::instance() == nullptr) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
            }
            application_ = new QGuiApplication(argc_, argv_);
        }
    }
    void SetUp() override { Ensure(); }
    void TearDown() override {
        delete application_;
        application_ = nullptr;
    }

private:
    static inline int argc_ = 1;
    static inline char name_[] = "cv_tests";
    static inline char* argv_[] = {name_, nullptr};
    static inline QGuiApplication* application_ = nullptr;
};

inline ::testing::Environment* const kGuiApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

// UTF-8 (as written in the tests) to the Windows-1250 bytes the CV keeps.
inline std::string Ansi(const std::string& utf8) {
    return util::Utf8ToAnsi(utf8);
}

// A CV with every personal field and the given employers filled, in Czech. Texts are short enough to
// stand whole in their cells; multi-line fields have two lines (CR LF between them).
inline CVDocumentSource SampleCV(const std::set<int>& employers) {
    CVDocumentSource cv;
    cv.texts = DefaultCVDocumentTexts();
    cv.values.at(kName) = Ansi("Jiří Dvořák");
    cv.values.at(kAddress) = Ansi("Květná 12\r\n603 00 Brno");
    cv.values.at(kDateOfBirth) = Ansi("1. 4. 1985");
    cv.values.at(kNationality) = Ansi("česká");
    cv.values.at(kAvailability) = Ansi("od září, výpověď 2 měsíce");
    cv.values.at(kEducation) = Ansi("VUT Brno, elektrotechnika\r\nGymnázium Třebíč");
    cv.values.at(kTechnicalSkills) = Ansi("C++, Qt, PostgreSQL\r\nřízení projektů");
    cv.values.at(kExperience) = Ansi("Dvanáct let vývoje software\r\nz toho pět let vedení týmu");
    cv.values.at(kLocations) = Ansi("Brno, Praha, Ostrava");
    cv.values.at(kKeyWords) = Ansi("spolehlivý, pečlivý");
    cv.values.at(kHobby) = Ansi("horská kola\r\nšachy");
    for (int employer : employers) {
        const std::string n = std::to_string(employer);
        cv.values.at(EmployerFieldIndex(employer, EmployerField::Employer)) = Ansi("Firma Žlutý kůň " + n);
        cv.values.at(EmployerFieldIndex(employer, EmployerField::Location)) = Ansi("Plzeň " + n);
        cv.values.at(EmployerFieldIndex(employer, EmployerField::Business)) = Ansi("strojírenství " + n);
        cv.values.at(EmployerFieldIndex(employer, EmployerField::Salary)) = Ansi("45 000 Kč " + n);
        cv.values.at(EmployerFieldIndex(employer, EmployerField::Position)) = Ansi("vedoucí vývoje " + n);
        cv.values.at(EmployerFieldIndex(employer, EmployerField::JobDescription)) =
            Ansi("Návrh řídicích systémů " + n + "\r\nÚdržba ďábelsky starého kódu " + n);
    }
    return cv;
}

struct ProgramResult {
    int exitCode = -1;
    QByteArray output;
};

// Runs a program of the machine and returns its standard output; a program that is not installed
// fails the test (scripts/deps.sh installs them).
inline ProgramResult RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    ProgramResult result;
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " could not be started (scripts/deps.sh installs it)";
        return result;
    }
    process.waitForFinished(60000);
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

// The text of an RTF file as unrtf reads it. unrtf's own text writer prints Latin-1 only and drops
// the other letters of Windows-1250, so its HTML writer is used (it maps \ansicpg1250 to Unicode)
// and Qt's HTML reader turns that into plain text. That writer also puts a letter given as an escape at
// the very start of a table cell just before the cell, so compare its text with InOrderIgnoringSpace.
inline QString UnrtfText(const QString& rtfPath) {
    QTextDocument html;
    html.setHtml(
        QString::fromUtf8(RunProgram(QStringLiteral("unrtf"), {QStringLiteral("--html"), rtfPath}).output));
    return html.toPlainText();
}

// Checks that `text` holds `expected` in this order; reports the first one missing.
inline ::testing::AssertionResult InOrder(const QString& text, const QStringList& expected) {
    qsizetype at = 0;
    for (const QString& item : expected) {
        const qsizetype found = text.indexOf(item, at);
        if (found < 0) {
            return ::testing::AssertionFailure()
                   << "\"" << item.toStdString() << "\" not found (in order) in:\n"
                   << text.toStdString();
        }
        at = found + item.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace hirelark::cv::test

namespace hirelark::cv::test {

inline QString WithoutSpace(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    return text;
}

// InOrder with all white space taken out of the text and the expected items.
inline ::testing::AssertionResult InOrderIgnoringSpace(const QString& text, const QStringList& expected) {
    QStringList bare;
    for (const QString& item : expected) {
        bare << WithoutSpace(item);
    }
    return InOrder(WithoutSpace(text), bare);
}

}  // namespace hirelark::cv::test
