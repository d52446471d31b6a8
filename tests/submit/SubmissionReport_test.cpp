// Report texts and the report folder, which must never leave the report root.
#include "submit/SubmissionReport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "submit/SubmitSettings.h"

namespace hirelark::submit {
namespace {

TEST(SubmissionReport, PhrasesFallBackToBuiltIns) {
    std::array<std::string, 8> texts;
    texts[0] = "Registrace u ";
    SubmissionReport report(texts);
    report.addHeading("agency.cz", "1.2.2025", "10:00:00");
    report.addSuccess("agency.cz");
    EXPECT_EQ(report.text(),
              "Registrace u agency.cz.\r\n\r\nDate : 1.2.2025\r\nTime : 10:00:00\r\n\r\n"
              "\r\nCV\r\nThe CV has been successfully sent to agency.cz.\r\n\r\n");
}

TEST(SubmissionReport, FoldersStayUnderTheRoot) {
    QTemporaryDir root;
    SubmitSettings s;
    s.reportRoot = root.path().toStdString();
    s.reportName = "Reports";
    struct Case {
        std::string agency, reportName, relative;
    };
    const Case cases[] = {
        {"Agency\\Branch", "Reports", "Reports/Agency/Branch"},  // a backslash nests folders
        {"Agency", "Sub\\Dir", "Sub/Dir/Agency"},
        {"..\\..\\etc", "Reports", "Reports/_/_/etc"},
        {"/etc/passwd", "Reports", "Reports/etc/passwd"},
        {"a:b?c*d\"e<f>g|h", "Reports", "Reports/a_b_c_d_e_f_g_h"},
        {"line\r\nbreak", "Reports", "Reports/line__break"},
        {" . name . ", "../..", "_/_/name"},
        {"C:\\Windows", "Reports", "Reports/C_/Windows"},
    };
    for (const Case& c : cases) {
        s.reportName = c.reportName;
        QString error;
        const QString folder = ReportFolder(s, c.agency, &error);
        EXPECT_EQ(folder, QDir::cleanPath(root.path() + "/" + QString::fromStdString(c.relative)))
            << c.agency << " / " << c.reportName << " " << error.toStdString();
    }
    s.reportName = "";
    EXPECT_TRUE(ReportFolder(s, "Agency").isEmpty()) << "an empty report name makes no folder";
}

TEST(SubmissionReport, SavesReportAndAnswerAndRefusesLinksOut) {
    QTemporaryDir root;
    QTemporaryDir outside;
    SubmitSettings s;
    s.reportRoot = root.path().toStdString();
    s.reportName = "Reports";
    SubmissionReport report({});
    report.addLine("line");
    const QByteArray answer = "<html>answer</html>";
    ASSERT_TRUE(SaveReport(s, "Agency", report, &answer));
    QFile saved(root.path() + "/Reports/Agency/report.txt");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "line\r\n");
    QFile page(root.path() + "/Reports/Agency/server_answer.html");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(page.readAll(), answer);

    // A link planted under the root must not carry a report out of it.
    ASSERT_TRUE(QFile::link(outside.path(), root.path() + "/Reports/Planted"));
    QString error;
    EXPECT_FALSE(SaveReport(s, "Planted", report, nullptr, &error));
    EXPECT_FALSE(QFile::exists(outside.path() + "/report.txt"));
}

}  // namespace
}  // namespace hirelark::submit
