// Report texts and the report folder, which must never leave the report root.
#include "submit/SubmissionReport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <sys/stat.h>

#include "submit/SubmitSettings.h"

namespace hirelark::submit {
namespace {

// Only the first phrase is customised: an empty entry in the eight texts falls back to its
// built-in phrase, so the success line keeps the built-in wording while the heading uses the given
// one followed by the name and a period.
TEST(SubmissionReport, PhrasesFallBackToBuiltIns) {
    std::array<std::string, 8> texts;
    texts[0] = "Registrace u ";
    SubmissionReport report(texts);
    report.addHeading("agency.cz", "1.2.2025", "10:00:00");
    report.addSuccess("agency.cz");
    EXPECT_EQ(report.text(),
              "Registrace u agency.cz.\n\nDate : 1.2.2025\nTime : 10:00:00\n\n"
              "\nCV\nThe CV has been successfully sent to agency.cz.\n\n");
}

TEST(SubmissionReport, FoldersStayUnderTheRoot) {
    QTemporaryDir root;
    SubmitSettings s;
    s.reportRoot = root.path().toStdString();
    s.reportName = "Reports";
    struct Case {
        std::string agency, reportName, relative;
    };
    // Each case traces the cleaning: a backslash becomes a folder break, a ".." segment becomes
    // "_", a leading slash or drive colon stops counting as a root, each forbidden character and
    // each of CR and LF becomes "_", and surrounding spaces and dots are trimmed, so " . name . "
    // ends as "name".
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
        // The expected path is passed through cleanPath, so the comparison does not depend on
        // separator or trailing-slash form.
        EXPECT_EQ(folder, QDir::cleanPath(root.path() + "/" + QString::fromStdString(c.relative)))
            << c.agency << " / " << c.reportName << " " << error.toStdString();
    }
    // With no report name there is nothing to put under the root, and the result is an empty
    // string rather than the root itself.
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
    EXPECT_EQ(saved.readAll(), "line\n");
    QFile page(root.path() + "/Reports/Agency/server_answer.html");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(page.readAll(), answer);

    // A link planted under the root must not carry a report out of it, nor make us create a
    // folder outside it (the check comes before anything is created).
    ASSERT_TRUE(QFile::link(outside.path(), root.path() + "/Reports/Planted"));
    QString error;
    // The agency folder itself is the planted link, so the save is refused and the error names it
    // as a link.
    EXPECT_FALSE(SaveReport(s, "Planted", report, nullptr, &error));
    EXPECT_FALSE(QFile::exists(outside.path() + "/report.txt"));
    EXPECT_TRUE(error.contains("is a link")) << error.toStdString();
    // The link sits in the middle of the nested path, and the save is still refused before Deeper
    // is created through it.
    EXPECT_FALSE(SaveReport(s, "Planted\\Deeper\\Agency", report, nullptr, &error));
    EXPECT_FALSE(QFile::exists(outside.path() + "/Deeper")) << "no folder was made through the link";
    // The run's own report folder is checked the same way: a name leading through the link
    // reserves nothing and returns an empty name.
    s.reportName = "Reports\\Planted\\Run";
    EXPECT_TRUE(ReserveRunReportName(s, QDateTime::currentDateTime(), &error).empty());
    EXPECT_FALSE(QFile::exists(outside.path() + "/Run"));
}

// Reports hold every sent value, passwords included: only the user may read them.
TEST(SubmissionReport, FoldersAndFilesAreTheUsersOnly) {
    QTemporaryDir root;
    SubmitSettings s;
    s.reportRoot = root.path().toStdString();
    s.reportName = "Reports";
    SubmissionReport report({});
    report.addLine("password = s3cret");
    const QByteArray answer = "<html/>";
    ASSERT_TRUE(SaveReport(s, "Agency\\Branch", report, &answer));
    // The lambda keeps only the permission bits and returns 0 when stat fails, so a missing path
    // fails the 0700 and 0600 checks below.
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    for (const char* folder : {"/Reports", "/Reports/Agency", "/Reports/Agency/Branch"}) {
        EXPECT_EQ(mode(root.path() + folder), 0700u) << folder;
    }
    for (const char* file : {"/Reports/Agency/Branch/report.txt", "/Reports/Agency/Branch/server_answer.html"}) {
        EXPECT_EQ(mode(root.path() + file), 0600u) << file;
    }
    // Hidden entries are counted too, so a leftover temporary file from writing either file would
    // make the count 3.
    EXPECT_TRUE(QDir(root.path() + "/Reports/Agency/Branch").entryList(QDir::Hidden | QDir::Files).size() == 2)
        << "no temporary file is left";
}

// Each run takes a report folder of its own; an earlier run's reports are never overwritten.
TEST(SubmissionReport, EachRunReservesAFolderOfItsOwn) {
    QTemporaryDir root;
    SubmitSettings s;
    s.reportRoot = root.path().toStdString();
    s.reportName = "Sub\\Reports";
    const QDateTime start(QDate(2026, 12, 15), QTime(22, 10, 5));
    // The first run takes the plain name, with the backslash turned into a slash, because the
    // folder does not exist yet.
    EXPECT_EQ(ReserveRunReportName(s, start), "Sub/Reports");
    // Once the plain folder is taken, the run start is appended as yyyy-MM-dd HH-mm-ss, giving
    // "2026-12-15 22-10-05".
    EXPECT_EQ(ReserveRunReportName(s, start), "Sub/Reports 2026-12-15 22-10-05");
    // When the timestamped name is taken as well, a counter in brackets is appended, starting at
    // 2.
    EXPECT_EQ(ReserveRunReportName(s, start), "Sub/Reports 2026-12-15 22-10-05 (2)");
    // Reserving creates the folder, which is why each later call above sees the earlier name as
    // taken.
    EXPECT_TRUE(QFileInfo(root.path() + "/Sub/Reports 2026-12-15 22-10-05 (2)").isDir());
}

// Reports are written for people: UTF-8, LF, "Caption = value" everywhere, multi-values joined,
// and nothing from outside can put a control sequence into the file.
TEST(SubmissionReport, TextIsUtf8WithEscapedControls) {
    SubmissionReport report({});
    SubmitField multi;
    multi.reportCaption = "$Skills";
    multi.shownValue = "C\x07SQL";
    SubmitField town;
    town.reportCaption = "M\xECsto";  // Windows-1250 "Město"
    town.shownValue = "Brno";
    // The "$" caption is resolved through the callback, which answers "Skills" for any key here;
    // the bell byte in the shown value separates the values, which are joined as "C, SQL".
    report.addFieldSection({multi, town}, "", "", [](const std::string&) { return std::string("Skills"); });
    // The escape, bell and trailing CR bytes are expected as \xNN text with upper-case hex, so
    // none of them reaches the file raw.
    report.addLine("220 \x1b]0;pwned\x07\x1b[2J ready\r");
    EXPECT_EQ(report.text(),
              "Parameters\n\nSkills = C, SQL\nM\xC4\x9Bsto = Brno\n"
              "220 \\x1B]0;pwned\\x07\\x1B[2J ready\\x0D\n");
}

}  // namespace
}  // namespace hirelark::submit
