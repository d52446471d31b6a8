// The CV document's preview offscreen: it draws the pages, names cut cells above them, saves every
// format and hands the PDF on for sending.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>

#include "GuiTestSupport.h"
#include "cv/CVDocument.h"
#include "gui/cv/CVDocumentPreview_f.h"
#include "util/CodePage.h"

namespace hirelark::gui {
namespace {

// `descriptionWords` sets the length of employer 1's job description. 20 words fit on the page,
// while 900 are cut (see the tests below).
cv::CVDocumentSource PreviewCV(int descriptionWords) {
    cv::CVDocumentSource source;
    source.texts = cv::DefaultCVDocumentTexts();
    // The values are stored in the CV's code page, hence `Utf8ToAnsi`.
    source.values.at(cv::kName) = util::Utf8ToAnsi("Jiří Dvořák");
    // The address uses CR LF as its line break, as multi-line CV values do.
    source.values.at(cv::kAddress) = util::Utf8ToAnsi("Květná 12\r\n603 00 Brno");
    source.values.at(cv::kEducation) = util::Utf8ToAnsi("VUT Brno, elektrotechnika");
    source.values.at(cv::EmployerFieldIndex(1, cv::EmployerField::Employer)) =
        util::Utf8ToAnsi("Žlutý kůň s.r.o.");
    source.values.at(cv::EmployerFieldIndex(2, cv::EmployerField::Employer)) = "Second employer";
    std::string description;
    for (int i = 0; i < descriptionWords; ++i) {
        // Each word is "task" plus its index and a space. Two words, for example, give "task0
        // task1 ".
        description += "task" + std::to_string(i) + " ";
    }
    source.values.at(cv::EmployerFieldIndex(1, cv::EmployerField::JobDescription)) = description;
    return source;
}

class CVDocumentPreviewTest : public ::testing::Test {
protected:
    // Runs before every test, so no test depends on another having created the application.
    void SetUp() override { test::EnsureApplication(); }
};

TEST_F(CVDocumentPreviewTest, ShowsTheFourPagesAndNoWarningWhenAllFits) {
    CVDocumentPreview preview(cv::BuildCVDocument(PreviewCV(20)));
    preview.resize(900, 1000);
    preview.show();
    // Lets the shown widget process its pending events before its pages are looked at.
    QCoreApplication::processEvents();
    auto* pages = preview.findChild<QPrintPreviewWidget*>();
    ASSERT_NE(pages, nullptr);
    // Forces the page layout, so that `pageCount` counts the current pages.
    pages->updatePreview();
    EXPECT_EQ(pages->pageCount(), 4);
    // With nothing cut, the warning text is empty and its label stays hidden.
    EXPECT_TRUE(preview.warningText().isEmpty());
    EXPECT_FALSE(preview.findChild<QLabel*>(QStringLiteral("CutWarning"))->isVisible());

    const QImage picture = preview.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // A picture of the preview is saved only when HIRELARK_SCREENSHOT_DIR is set.
    const QString folder = qEnvironmentVariable("HIRELARK_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/cv-preview.png")));
    }
    preview.close();
}

TEST_F(CVDocumentPreviewTest, NamesTheCutCellAboveThePages) {
    CVDocumentPreview preview(cv::BuildCVDocument(PreviewCV(900)));
    preview.show();
    QCoreApplication::processEvents();
    // The warning names the cut cell by its caption, its employer number and its field name.
    EXPECT_EQ(preview.warningText().toStdString(),
              "Shown cut, too long for its place on the page: Job description, employer 1 (JobDescription1)");
    EXPECT_TRUE(preview.findChild<QLabel*>(QStringLiteral("CutWarning"))->isVisible());
    preview.close();
}

TEST_F(CVDocumentPreviewTest, SavesEveryFormatAndHandsThePdfOnForSending) {
    CVDocumentPreview preview(cv::BuildCVDocument(PreviewCV(20)));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each supported format is chosen by the extension of the target name.
    for (const char* name : {"cv.pdf", "cv.rtf", "cv.odt", "cv.txt"}) {
        QString error;
        EXPECT_TRUE(preview.saveAs(dir.filePath(QString::fromLatin1(name)), &error)) << error.toStdString();
        // More than 100 bytes shows that real content was written, not just an empty file.
        EXPECT_GT(QFileInfo(dir.filePath(QString::fromLatin1(name))).size(), 100) << name;
    }
    QString error;
    // An unsupported extension fails and leaves no file behind.
    EXPECT_FALSE(preview.saveAs(dir.filePath(QStringLiteral("cv.doc")), &error));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("cv.doc"))));

    QStringList handedOn;
    // Collects each path that the preview hands on through its signal.
    QObject::connect(&preview, &CVDocumentPreview::cvFileForSending,
                     [&handedOn](const QString& path) { handedOn << path; });
    // The data/Hirelark folder does not exist yet when `useForSending` is called.
    const QString folder = dir.filePath(QStringLiteral("data/Hirelark"));
    // One call writes the PDF and emits the signal once with its path.
    ASSERT_TRUE(preview.useForSending(folder, &error)) << error.toStdString();
    ASSERT_EQ(handedOn.count(), 1);
    const QString pdf = handedOn.at(0);
    EXPECT_EQ(pdf, folder + QStringLiteral("/CV.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The first five bytes are the PDF file signature.
    EXPECT_TRUE(file.read(5) == "%PDF-");
}

}  // namespace
}  // namespace hirelark::gui
