// hirelark-cv render as a user runs it: a protected CV file in, each format out, read back by
// pdftotext, unrtf, odt2txt; the cut warning on stderr; wrong usage.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "cv/CVDocumentTestSupport.h"
#include "cv/CVFile.h"

namespace hirelark::cv {
namespace {

// Each test gets a fresh scratch folder holding pw.txt, plus a separate runtime folder for Qt, and
// both are removed afterwards.
class HirelarkCvRender : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = QStringLiteral(HIRELARK_BINARY_DIR "/tools/hirelark-cv");
        ASSERT_TRUE(QFileInfo::exists(tool_)) << "hirelark-cv is not built";
        ASSERT_TRUE(dir_.isValid());
        QFile password(dir_.filePath(QStringLiteral("pw.txt")));
        ASSERT_TRUE(password.open(QIODevice::WriteOnly));
        // The file holds the password as UTF-8 followed by a newline, while WriteCV protects the
        // CV with its Windows-1250 bytes. A successful render shows the tool treats the two as one
        // password.
        password.write("tajné heslo\n");
    }

    void WriteCV(const CVData& values) {
        WriteCVFile(dir_.filePath(QStringLiteral("cv.mcv")).toStdString(), values, test::Ansi("tajné heslo"));
    }

    // Runs the tool in the scratch folder without a terminal; returns the exit code.
    int Run(const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(dir_.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable is removed so that no inherited setting of it reaches the tool, leaving the
        // password to the arguments.
        environment.remove(QStringLiteral("HIRELARK_CV_PASSWORD"));
        // As on a desktop session; without it Qt's offscreen platform says it made one up.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        process.setProcessEnvironment(environment);
        // Standard input is the null device, so any read of a typed password meets end of input
        // instead of waiting.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(tool_, arguments);
        // waitForFinished returns false after 60 seconds, which marks the test failed. The output
        // is still read and the exit status still checked.
        EXPECT_TRUE(process.waitForFinished(60000));
        out_ = QString::fromUtf8(process.readAllStandardOutput());
        err_ = QString::fromUtf8(process.readAllStandardError());
        // A crash returns -1, which can never match the expected exit codes 0, 2 or 3.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    QString tool_;
    QTemporaryDir dir_;
    QTemporaryDir runtime_;
    QString out_;
    QString err_;
};

TEST_F(HirelarkCvRender, EveryFormatFromAProtectedCVFile) {
    // The expected texts must appear in this order in every output, with employers 1 and 3
    // present.
    const CVDocumentSource cv = test::SampleCV({1, 3});
    WriteCV(cv.values);
    const QStringList expected = {QStringLiteral("Curriculum vitae"), QStringLiteral("Jiří Dvořák"),
                                  QStringLiteral("Employment"), QStringLiteral("Firma Žlutý kůň 1"),
                                  QStringLiteral("Firma Žlutý kůň 3")};
    // The output format follows the file extension. Every run must exit with 0 and print nothing
    // on stderr.
    for (const char* name : {"out.pdf", "out.rtf", "out.odt", "out.txt"}) {
        ASSERT_EQ(
            Run({QStringLiteral("render"), QStringLiteral("cv.mcv"), QStringLiteral("--to"),
                 QString::fromLatin1(name), QStringLiteral("--password-file"), QStringLiteral("pw.txt")}),
            0)
            << name << ": " << err_.toStdString();
        EXPECT_TRUE(err_.isEmpty()) << err_.toStdString();
    }
    // The PDF, RTF and ODT files are read back through external converters. The RTF text is
    // compared with whitespace ignored.
    EXPECT_TRUE(test::InOrder(
        QString::fromUtf8(test::RunProgram(QStringLiteral("pdftotext"),
                                           {QStringLiteral("-layout"), Path("out.pdf"), QStringLiteral("-")})
                              .output),
        expected));
    EXPECT_TRUE(test::InOrderIgnoringSpace(test::UnrtfText(Path("out.rtf")), expected));
    EXPECT_TRUE(test::InOrder(
        QString::fromUtf8(
            test::RunProgram(QStringLiteral("odt2txt"), {QStringLiteral("--encoding=UTF-8"), Path("out.odt")})
                .output),
        expected));
    QFile text(Path("out.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(test::InOrder(QString::fromUtf8(text.readAll()), expected));
}

TEST_F(HirelarkCvRender, ACutTextIsNamedOnStderrAndThePdfIsWritten) {
    CVDocumentSource cv = test::SampleCV({1});
    std::string description;
    // 700 numbered words make the first job description too long for its place on the page.
    for (int i = 0; i < 700; ++i) {
        description += "povinnost" + std::to_string(i) + " ";
    }
    cv.values.at(EmployerFieldIndex(1, EmployerField::JobDescription)) = description;
    WriteCV(cv.values);
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("cv.mcv"), QStringLiteral("--to"),
                   QStringLiteral("cv.pdf"), QStringLiteral("--password-file"), QStringLiteral("pw.txt")}),
              0)
        << err_.toStdString();
    // The warning is a single exact line naming the field's caption and control, yet the exit code
    // stays 0.
    EXPECT_EQ(
        err_.toStdString(),
        "hirelark-cv: warning: Shown cut, too long for its place on the page: Job description, employer 1 "
        "(JobDescription1)\n");
    EXPECT_TRUE(QFileInfo::exists(Path("cv.pdf")));

    // The text output holds every word and warns of nothing.
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("cv.mcv"), QStringLiteral("--to"),
                   QStringLiteral("cv.txt"), QStringLiteral("--password-file"), QStringLiteral("pw.txt")}),
              0);
    EXPECT_TRUE(err_.isEmpty());
    QFile text(Path("cv.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // The last word, "povinnost699", shows the text output kept the whole description.
    EXPECT_TRUE(text.readAll().contains("povinnost699"));
}

TEST_F(HirelarkCvRender, WrongUsageAndAWrongPasswordWriteNothing) {
    WriteCV(test::SampleCV({1}).values);
    // An unsupported extension exits with 2 and lists the accepted ones. Leaving out --to also
    // exits with 2.
    EXPECT_EQ(Run({QStringLiteral("render"), QStringLiteral("cv.mcv"), QStringLiteral("--to"),
                   QStringLiteral("cv.doc"), QStringLiteral("--password-file"), QStringLiteral("pw.txt")}),
              2);
    EXPECT_TRUE(err_.contains(QStringLiteral(".pdf, .rtf, .odt or .txt"))) << err_.toStdString();
    EXPECT_EQ(Run({QStringLiteral("render"), QStringLiteral("cv.mcv")}), 2);

    QFile wrong(Path("wrong.txt"));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    wrong.write("jiné heslo\n");
    wrong.close();
    // A wrong password exits with 3 and must leave no output file behind.
    EXPECT_EQ(Run({QStringLiteral("render"), QStringLiteral("cv.mcv"), QStringLiteral("--to"),
                   QStringLiteral("cv.pdf"), QStringLiteral("--password-file"), QStringLiteral("wrong.txt")}),
              3);
    EXPECT_FALSE(QFileInfo::exists(Path("cv.pdf")));
}

}  // namespace
}  // namespace hirelark::cv
