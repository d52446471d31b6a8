// The CV document: the template's rules, the fitting of long texts, and every output read back by
// programs nobody here wrote (pdftotext, pdfinfo, pdffonts, unrtf, odt2txt).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <set>
#include <vector>

#include "cv/CVDocument.h"
#include "cv/CVDocumentPainter.h"
#include "cv/CVDocumentTestSupport.h"
#include "cv/CVDocumentWriters.h"
#include "cv/CVTemplate.h"

namespace hirelark::cv {
namespace {

using test::Ansi;
using test::InOrder;
using test::RunProgram;
using test::SampleCV;

// The page (1 to 4) each row's cells stand on, as the template places them.
int TemplatePageOf(int field) {
    // Personal fields are split at the key describing words: every field before kKeyWords is
    // expected on page 1, and kKeyWords with every personal field after it on page 2.
    if (field < kPersonalFieldCount) {
        return field < kKeyWords ? 1 : 2;
    }
    // Turns the field index into a 1-based employer number and the field's place within that
    // employer's block, counted from the first employer field.
    const int employer = (field - kPersonalFieldCount) / kFieldsPerEmployer + 1;
    const int k = (field - kPersonalFieldCount) % kFieldsPerEmployer;
    // Indexed by the employer number itself, so entry 0 is never read: employers 1 and 2 are
    // expected on page 2, 3 to 5 on page 3, and 6 on page 4.
    constexpr int kBlockPage[] = {0, 2, 2, 3, 3, 3, 4};
    // Employer 5's job description alone leaves its block's page and goes to page 4, ahead of
    // employer 6.
    return employer == 5 && k == int(EmployerField::JobDescription) ? 4 : kBlockPage[employer];
}

// Brings the Windows-1250 bytes kept in the CV back to a QString, so they can be compared with the
// UTF-8 text that the model and the outside readers give.
QString Utf8(const std::string& ansi) {
    return QString::fromStdString(util::AnsiToUtf8(ansi));
}

// Each line of a multi-line value becomes its own expected item. An empty value gives a list with
// one empty string, which InOrder finds at once and the PDF test skips.
QStringList Lines(const std::string& ansi) {
    QString text = Utf8(ansi);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.split(QLatin1Char('\n'));
}

// Writes one built document into files in a temporary folder that goes away with the object. The
// document is held by reference, so it must outlive this object.
class CVDocumentOutputs {
public:
    explicit CVDocumentOutputs(const CVDocument& document) : document_(document) {
        // A folder that could not be made is reported, but the test goes on, and every later write
        // then fails its own check.
        EXPECT_TRUE(dir_.isValid());
    }
    // The path is returned even when the write failed, so a reader run on it fails the test's
    // later checks instead of the test stopping here.
    QString Write(const QString& name) {
        const QString path = dir_.filePath(name);
        QString error;
        EXPECT_TRUE(WriteCVDocument(document_, path, &error)) << error.toStdString();
        return path;
    }
    // Text of one page only (-f and -l both set to it). -layout keeps the words in their places on
    // the page, and "-" sends the text to standard output.
    QString PdfPageText(const QString& pdf, int page) {
        return QString::fromUtf8(
            RunProgram(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                        QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                        QString::number(page), pdf, QStringLiteral("-")})
                .output);
    }

private:
    const CVDocument& document_;
    QTemporaryDir dir_;
};

// What every flowing output must show, in order: the title, then each row that is not empty (its
// label without the colon and every line of its value), with the employment heading before
// employer 1.
QStringList ExpectedFlow(const CVDocumentSource& cv, const std::set<int>& employers) {
    // Title and heading are compared trimmed, because the readers give them back without the
    // spaces around them.
    QStringList expected{Utf8(cv.texts.title).trimmed()};
    for (int field = 0; field < kPersonalFieldCount; ++field) {
        // Each row adds its bare label, then every line of its value. Rows of personal fields left
        // empty in the source still add their label.
        expected << BareLabel(Utf8(cv.texts.personalLabels[size_t(field)])) << Lines(cv.values.at(field));
        // The employment heading is expected right after the hobby row and before the first
        // employer's label.
        if (field == kHobby) {
            expected << Utf8(cv.texts.employmentHeading).trimmed();
        }
    }
    // Only the employers filled in the source are expected; the rows of the others must not appear
    // at all.
    for (int employer : employers) {
        for (int k = 0; k < kFieldsPerEmployer; ++k) {
            expected << BareLabel(Utf8(cv.texts.employerLabels[size_t(k)]))
                     << Lines(cv.values.at(EmployerFieldIndex(employer, EmployerField(k))));
        }
    }
    return expected;
}

// One filled set of employers and the employer blocks that must then have a separator line drawn
// before them.
struct TemplateCase {
    const char* name;
    std::set<int> employers;
    std::set<int> separatorBlocks;  // the blocks drawn with a separator before them
};

class CVDocumentTemplateTest : public ::testing::TestWithParam<TemplateCase> {};

// Checks the built model without writing any file: the separator lines, the page of every cell,
// and for each row either its full text or that it was cleared.
TEST_P(CVDocumentTemplateTest, ModelFollowsTheTemplateRules) {
    const TemplateCase& c = GetParam();
    const CVDocumentSource cv = SampleCV(c.employers);
    const CVDocument document = BuildCVDocument(cv);

    // Separators are compared as sets of (page, y), so their order in the document and any
    // duplicates do not matter.
    std::set<std::pair<int, double>> separators;
    for (const CVSeparatorLine& line : document.separators) {
        separators.insert({line.page, line.y});
    }
    std::set<std::pair<int, double>> expectedSeparators;
    // Block numbers are 1-based, and kEmployerBlocks is indexed from 0.
    for (int block : c.separatorBlocks) {
        const layout::BlockPlace& place = layout::kEmployerBlocks[size_t(block - 1)];
        expectedSeparators.insert({place.page, place.separatorY});
    }
    EXPECT_EQ(separators, expectedSeparators);

    // The model holds a row for every field, so rows that are not shown are still there, only
    // cleared.
    ASSERT_EQ(document.rows.size(), size_t(kCVFieldCount));
    for (const CVRow& row : document.rows) {
        EXPECT_EQ(row.value.page + 1, TemplatePageOf(row.value.field))
            << kCVFields[size_t(row.value.field)].control;
        // Personal rows (block 0) and employer 1's rows are expected filled in every case, as is
        // each employer in the case's set; every other block must be empty.
        if (row.block == 0 || row.block == 1 || c.employers.count(row.block) != 0) {
            // Index into the label list of the row's own kind: the field itself for a personal
            // row, or its place within the employer block (the literal 6 here) for an employer
            // row.
            const int k = row.block == 0 ? row.value.field : (row.value.field - kPersonalFieldCount) % 6;
            const std::string& label =
                row.block == 0 ? cv.texts.personalLabels[size_t(k)] : cv.texts.employerLabels[size_t(k)];
            EXPECT_EQ(row.label.text, Utf8(label)) << kCVFields[size_t(row.value.field)].control;
            // The cell's text holds the value's lines joined by LF, where the source has CR LF.
            EXPECT_EQ(row.value.text, Lines(cv.values.at(row.value.field)).join(QLatin1Char('\n')));
            EXPECT_FALSE(row.value.cut);
        } else {
            // A cleared row must have no label text, no value text and no laid-out lines in either
            // cell.
            EXPECT_TRUE(row.empty()) << kCVFields[size_t(row.value.field)].control << " should be cleared";
            EXPECT_TRUE(row.label.lines.empty() && row.value.lines.empty());
        }
    }
    // The sample texts fit their cells at full size, so no cell is reported as cut.
    EXPECT_TRUE(CutWarnings(document).isEmpty());
}

// Checks the paged output through pdftotext: each label and each line of a value stands on the
// page the template gives it, and on no other page.
TEST_P(CVDocumentTemplateTest, PdfShowsEveryLabelAndValueOnItsPage) {
    const TemplateCase& c = GetParam();
    const CVDocumentSource cv = SampleCV(c.employers);
    const CVDocument document = BuildCVDocument(cv);
    CVDocumentOutputs outputs(document);
    const QString pdf = outputs.Write(QStringLiteral("cv.pdf"));

    const QString info = QString::fromUtf8(RunProgram(QStringLiteral("pdfinfo"), {pdf}).output);
    // The PDF always has four pages, however few employers are filled, unlike the flowing outputs
    // checked below.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n")))) << info.toStdString();

    QStringList pages;
    for (int page = 1; page <= 4; ++page) {
        pages << outputs.PdfPageText(pdf, page);
    }
    // pages[0] is page 1. The title is on page 1 and the employment heading on page 2.
    EXPECT_TRUE(pages[0].contains(Utf8(cv.texts.title).trimmed()));
    EXPECT_TRUE(pages[1].contains(Utf8(cv.texts.employmentHeading).trimmed()));
    for (const CVRow& row : document.rows) {
        const int page = TemplatePageOf(row.value.field);
        const std::string control(kCVFields[size_t(row.value.field)].control);
        // Cleared rows have an empty label, so there is nothing to look for.
        const QString bareLabel = BareLabel(row.label.text);
        if (!bareLabel.isEmpty()) {
            EXPECT_TRUE(pages[page - 1].contains(bareLabel)) << control << " label on page " << page;
        }
        // Lines are taken from the source and not from the row, so the values of cleared rows are
        // checked as well, here for being absent.
        for (const QString& line : Lines(cv.values.at(row.value.field))) {
            if (line.isEmpty()) {
                continue;
            }
            // A line must be on its page exactly when its row is shown, and a cleared employer's
            // value must not be printed.
            const bool shown = !row.empty();
            EXPECT_EQ(pages[page - 1].contains(line), shown)
                << control << " \"" << line.toStdString() << "\"";
            for (int other = 1; other <= 4; ++other) {
                if (other != page) {
                    EXPECT_FALSE(pages[other - 1].contains(line)) << control << " also on page " << other;
                }
            }
        }
    }
}

// Checks the flowing outputs (RTF through unrtf, ODT through odt2txt, and the plain text) against
// the same expected order, then counts the page breaks of RTF and ODT.
TEST_P(CVDocumentTemplateTest, RtfOdtAndTextShowEveryRowInOrder) {
    const TemplateCase& c = GetParam();
    const CVDocumentSource cv = SampleCV(c.employers);
    const CVDocument document = BuildCVDocument(cv);
    CVDocumentOutputs outputs(document);
    const QStringList expected = ExpectedFlow(cv, c.employers);

    const QString rtf = test::UnrtfText(outputs.Write(QStringLiteral("cv.rtf")));
    EXPECT_TRUE(test::InOrderIgnoringSpace(rtf, expected)) << "unrtf";
    const QString odt =
        QString::fromUtf8(RunProgram(QStringLiteral("odt2txt"), {QStringLiteral("--encoding=UTF-8"),
                                                                 outputs.Write(QStringLiteral("cv.odt"))})
                              .output);
    // odt2txt is asked for UTF-8 and compared exactly in order, spaces included.
    EXPECT_TRUE(InOrder(odt, expected)) << "odt2txt";
    // CVDocumentText gives UTF-8 bytes, checked without writing a file.
    const QString text = QString::fromUtf8(CVDocumentText(document));
    EXPECT_TRUE(InOrder(text, expected)) << "text";

    // Page breaks where the template has them: before every page that has something on it but the
    // first (page 3 holds employers 3 to 5, page 4 employer 5's description and employer 6).
    int pages = 2;
    // Worked counts: OnlyEmployer1 gives 2 pages, Employers1And3 gives 3 (employer 3 is on page
    // 3), and AllSix gives 4. Employer 5 adds both page 3 and page 4, because its description
    // stands on page 4.
    if (c.employers.count(3) || c.employers.count(4) || c.employers.count(5)) {
        ++pages;
    }
    if (c.employers.count(5) || c.employers.count(6)) {
        ++pages;
    }
    // There is no break before the first page, so N pages need N − 1 \page words.
    EXPECT_EQ(CVDocumentRtf(document).count("\\page"), pages - 1);
    // content.xml is read straight out of the ODT archive, because odt2txt does not show page
    // breaks.
    const QByteArray content =
        RunProgram(QStringLiteral("unzip"), {QStringLiteral("-p"), outputs.Write(QStringLiteral("cv.odt")),
                                             QStringLiteral("content.xml")})
            .output;
    // Paragraph styles that break the page, and how many paragraphs use them.
    int odtBreaks = 0;
    // Captures the name of each paragraph style whose paragraph properties, right after its
    // opening tag, break before the page.
    const QRegularExpression breakStyle(
        QStringLiteral("<style:style style:name=\"([^\"]+)\" style:family=\"paragraph\">\\s*"
                       "<style:paragraph-properties[^>]*fo:break-before=\"page\""));
    for (const QRegularExpressionMatch& style : breakStyle.globalMatch(QString::fromUtf8(content))) {
        // Every paragraph that uses such a style counts as one break, added up over all of the
        // break styles.
        odtBreaks += content.count("text:style-name=\"" + style.captured(1).toUtf8() + "\"");
    }
    EXPECT_EQ(odtBreaks, pages - 1);

    // Employers not filled in are in none of them.
    for (int employer = 2; employer <= kEmployerCount; ++employer) {
        // Employer 1 is filled in every case, so the check starts at employer 2. The name is
        // searched without the word "Firma", so it matches wherever that employer's name would
        // show.
        if (c.employers.count(employer) == 0) {
            const QString name = QStringLiteral("Žlutý kůň %1").arg(employer);
            EXPECT_FALSE(rtf.contains(name) || odt.contains(name) || text.contains(name)) << employer;
        }
    }
    // In the text, every employer block stands apart after a blank line.
    for (int employer : c.employers) {
        // In the text output each employer block starts after an empty line, with its label, a
        // colon and a space before the value.
        EXPECT_TRUE(text.contains(QStringLiteral("\n\nEmployer: Firma Žlutý kůň %1\n").arg(employer)))
            << employer;
    }
}

// Blocks 1 and 3 stand first on their pages (2 and 3), so they never get a separator. Block 6
// follows employer 5's description on page 4, so it does get one.
INSTANTIATE_TEST_SUITE_P(Cases, CVDocumentTemplateTest,
                         ::testing::Values(TemplateCase{"OnlyEmployer1", {1}, {}},
                                           TemplateCase{"Employers1And3", {1, 3}, {}},
                                           TemplateCase{"Employers1And2", {1, 2}, {2}},
                                           TemplateCase{"AllSix", {1, 2, 3, 4, 5, 6}, {2, 4, 5, 6}}),
                         [](const ::testing::TestParamInfo<TemplateCase>& info) {
                             // The case's name becomes the test's name suffix.
                             return std::string(info.param.name);
                         });

// --- Texts longer than their cells

std::string Words(int count, const std::string& word) {
    // Each word gets its number appended, so every word is unique and can be found on its own:
    // Words(3, "a") gives "a0 a1 a2".
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i > 0 ? " " : "") + word + std::to_string(i);
    }
    return text;
}

TEST(CVDocumentFitting, AJobDescriptionTooLongAt12PointsIsShrunkAndShownWhole) {
    CVDocumentSource cv = SampleCV({1});
    // About 14 lines at 12 points: more than the 172-unit cell holds, less than it holds at 8 points.
    const std::string description = Words(110, "úkol");
    cv.values.at(EmployerFieldIndex(1, EmployerField::JobDescription)) = Ansi(description);
    const CVDocument document = BuildCVDocument(cv);
    // Rows are indexed by field index, so the row of a field is found directly.
    const CVCell& cell = document.rows[size_t(EmployerFieldIndex(1, EmployerField::JobDescription))].value;
    // The cell is shrunk below 12 points but not below 8, and all of the text then fits.
    EXPECT_LT(cell.pointSize, 12);
    EXPECT_GE(cell.pointSize, 8);
    EXPECT_FALSE(cell.cut);
    EXPECT_TRUE(CutWarnings(document).isEmpty());

    CVDocumentOutputs outputs(document);
    // Employer 1's job description is on page 2, as TemplatePageOf gives.
    const QString page = outputs.PdfPageText(outputs.Write(QStringLiteral("cv.pdf")), 2);
    // Every numbered word must be on the page, which proves the text was shown whole and not cut.
    for (int i = 0; i < 110; ++i) {
        EXPECT_TRUE(page.contains(QStringLiteral("úkol%1").arg(i))) << i;
    }
}

// A name too wide for one line at 12 points is made smaller until it fits that line, and it is not
// cut.
TEST(CVDocumentFitting, ALongNameIsShrunkToOneLine) {
    CVDocumentSource cv = SampleCV({1});
    cv.values.at(kName) = Ansi("Jiří Dvořák Novotný Procházka Kučera Veselý Horák Němec");
    const CVDocument document = BuildCVDocument(cv);
    const CVCell& cell = document.rows[kName].value;
    EXPECT_FALSE(cell.cut);
    EXPECT_LT(cell.pointSize, 12);
    EXPECT_GE(cell.pointSize, 8);
}

TEST(CVDocumentFitting, ATextThatCannotFitIsCutWithAnEllipsisAndReported) {
    CVDocumentSource cv = SampleCV({1, 2});
    // 700 words do not fit even at the smallest size.
    const std::string description = Words(700, "povinnost");
    cv.values.at(EmployerFieldIndex(2, EmployerField::JobDescription)) = Ansi(description);
    const CVDocument document = BuildCVDocument(cv);
    const CVCell& cell = document.rows[size_t(EmployerFieldIndex(2, EmployerField::JobDescription))].value;
    EXPECT_TRUE(cell.cut);
    // 8 points is the floor of the shrinking; a text still too long at 8 points is cut.
    EXPECT_EQ(cell.pointSize, 8);
    ASSERT_FALSE(cell.lines.empty());
    // U+2026, the horizontal ellipsis, ends the last line that is kept.
    EXPECT_TRUE(cell.lines.back().text.endsWith(QChar(0x2026)));
    // Every kept line lies inside the cell.
    const double cellHeightPoints = cell.box.height() * layout::kPointsPerUnit;
    // The cell's box is in template units and the baselines are in points, so the height is
    // converted before the two are compared.
    EXPECT_LT(cell.lines.back().baseline, cellHeightPoints);

    const QStringList warnings = CutWarnings(document);
    // Only the one cut cell is reported; the other sample texts fit.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].toStdString(),
              "Shown cut, too long for its place on the page: Job description, employer 2 (JobDescription2)");

    // The paged output shows the cut with its ellipsis; the flowing outputs keep every word.
    CVDocumentOutputs outputs(document);
    // Employer 2's rows are on page 2 as well.
    const QString page = outputs.PdfPageText(outputs.Write(QStringLiteral("cv.pdf")), 2);
    EXPECT_TRUE(page.contains(QStringLiteral("povinnost0")));
    EXPECT_TRUE(page.contains(QChar(0x2026)));
    // The last word was cut off the page.
    EXPECT_FALSE(page.contains(QStringLiteral("povinnost699")));
    // The text output keeps the whole description. Utf8(Ansi(...)) runs it through Windows-1250
    // and back, as the CV itself keeps it.
    EXPECT_TRUE(QString::fromUtf8(CVDocumentText(document)).contains(Utf8(Ansi(description))));
    const QString rtf = test::UnrtfText(outputs.Write(QStringLiteral("cv.rtf")));
    // RTF flows over as many lines as it needs, so it keeps the last word.
    EXPECT_TRUE(rtf.contains(QStringLiteral("povinnost699")));
}

// --- Language, determinism, file properties

TEST(CVDocumentTexts, TheWizardsTextsGiveTheLabelsTitleAndHeading) {
    // Texts given in the source replace the default ones: the title, the heading and single
    // labels, with a label used exactly as given, spaces and colon included.
    CVDocumentSource cv = SampleCV({1, 4});
    cv.texts.title = Ansi("Životopis");
    cv.texts.employmentHeading = Ansi("Zaměstnání");
    cv.texts.personalLabels[kName] = Ansi("Jméno : ");
    cv.texts.employerLabels[size_t(EmployerField::Employer)] = Ansi("Zaměstnavatel");
    cv.texts.employerLabels[size_t(EmployerField::JobDescription)] = Ansi("Náplň práce");
    const CVDocument document = BuildCVDocument(cv);
    EXPECT_EQ(document.title.text, QStringLiteral("Životopis"));
    EXPECT_EQ(document.employmentHeading.text, QStringLiteral("Zaměstnání"));
    // The row keeps the label with its space before the colon. The text output below shows it as
    // "Jméno: ", with the space taken out.
    EXPECT_EQ(document.rows[kName].label.text, QStringLiteral("Jméno : "));
    EXPECT_EQ(document.rows[size_t(EmployerFieldIndex(4, EmployerField::Employer))].label.text,
              QStringLiteral("Zaměstnavatel"));

    CVDocumentOutputs outputs(document);
    const QString pdf = outputs.Write(QStringLiteral("cv.pdf"));
    EXPECT_TRUE(outputs.PdfPageText(pdf, 1).contains(QStringLiteral("Životopis")));
    EXPECT_TRUE(outputs.PdfPageText(pdf, 1).contains(QStringLiteral("Jméno")));
    EXPECT_TRUE(outputs.PdfPageText(pdf, 2).contains(QStringLiteral("Zaměstnání")));
    // Page 3 holds employers 3 to 5, but only employer 4 of them is filled, so the label must
    // appear there exactly once.
    EXPECT_EQ(outputs.PdfPageText(pdf, 3).count(QStringLiteral("Náplň práce")), 1);  // employer 4
    const QString text = QString::fromUtf8(CVDocumentText(document));
    EXPECT_TRUE(
        InOrder(text, {QStringLiteral("Životopis"), QStringLiteral("Jméno: Jiří Dvořák"),
                       QStringLiteral("Zaměstnání"), QStringLiteral("Zaměstnavatel: Firma Žlutý kůň 1"),
                       QStringLiteral("Zaměstnavatel: Firma Žlutý kůň 4")}));
}

TEST(CVDocumentTexts, TheDocumentTakesTheWizardsCurrentTexts) {
    // Starts from the built-in wizard texts and changes one label, the first employer field's,
    // plus the title and the caption.
    CVWizardTexts wizard = CVWizardTexts::BuiltIn();
    wizard.labels[size_t(kPersonalFieldCount)] = Ansi("Zaměstnavatel");
    wizard.documentTitle = Ansi("Životopis");
    wizard.employmentCaption = Ansi("Zaměstnání ");
    CVDocumentSource cv = SampleCV({1, 2});
    // DocumentTexts maps the wizard's texts to the document's; the check below shows that the
    // first employer's label is used for every employer.
    cv.texts = DocumentTexts(wizard);
    const CVDocument document = BuildCVDocument(cv);
    EXPECT_EQ(document.title.text, QStringLiteral("Životopis"));
    // The caption's trailing space is gone in the heading.
    EXPECT_EQ(document.employmentHeading.text, QStringLiteral("Zaměstnání"));
    for (int employer : {1, 2}) {
        EXPECT_EQ(document.rows[size_t(EmployerFieldIndex(employer, EmployerField::Employer))].label.text,
                  QStringLiteral("Zaměstnavatel"))
            << employer;
    }
    // A personal label that was not changed comes from the field table's caption.
    EXPECT_EQ(document.rows[kName].label.text, Utf8(std::string(kCVFields[kName].caption)));
}

// Building the full CV between the two small builds checks that nothing from one build carries
// over into the next.
TEST(CVDocumentDeterminism, BuildingTwiceGivesByteIdenticalTextAndRtf) {
    const CVDocumentSource full = SampleCV({1, 2, 3, 4, 5, 6});
    const CVDocumentSource small = SampleCV({1});
    const CVDocument first = BuildCVDocument(small);
    BuildCVDocument(full);
    const CVDocument second = BuildCVDocument(small);
    EXPECT_EQ(CVDocumentText(first), CVDocumentText(second));
    EXPECT_EQ(CVDocumentRtf(first), CVDocumentRtf(second));

    CVDocumentOutputs a(first);
    CVDocumentOutputs b(second);
    // Only the text and RTF files are compared byte for byte here.
    for (const char* name : {"cv.txt", "cv.rtf"}) {
        QFile fa(a.Write(QString::fromLatin1(name)));
        QFile fb(b.Write(QString::fromLatin1(name)));
        ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
        EXPECT_EQ(fa.readAll(), fb.readAll()) << name;
    }
}

TEST(CVDocumentFiles, RtfIsWindows1250UnderEscapes) {
    const CVDocument document = BuildCVDocument(SampleCV({1}));
    const QByteArray rtf = CVDocumentRtf(document);
    // The RTF header declares code page 1250, which unrtf maps to Unicode.
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1250"));
    // Every byte must be ASCII, so any letter of code page 1250 above 127 has to be written as an
    // escape.
    for (const char c : rtf) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "a raw byte above 127";
    }
    EXPECT_TRUE(rtf.contains("Ji\\'f8\\'ed Dvo\\'f8\\'e1k"));  // Jiří Dvořák
    // Employer 1 alone leaves pages 3 and 4 empty: one break, between pages 1 and 2.
    EXPECT_EQ(rtf.count("\\page"), 1);
    // With all six employers there are four pages, so three breaks.
    EXPECT_EQ(CVDocumentRtf(BuildCVDocument(SampleCV({1, 2, 3, 4, 5, 6}))).count("\\page"), 3);
}

TEST(CVDocumentFiles, PdfHasEmbeddedFontsTitleAndAuthor) {
    const CVDocument document = BuildCVDocument(SampleCV({1, 2, 3, 4, 5, 6}));
    CVDocumentOutputs outputs(document);
    const QString pdf = outputs.Write(QStringLiteral("cv.pdf"));
    const QString fonts = QString::fromUtf8(RunProgram(QStringLiteral("pdffonts"), {pdf}).output);
    // pdffonts prints two heading lines before one line per font; mid(2) skips them.
    const QStringList fontLines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fontLines.isEmpty()) << fonts.toStdString();
    for (const QString& line : fontLines) {
        // The font family is compared with its spaces removed, because pdffonts shows the font's
        // name without spaces.
        const QString family = QString(document.fontFamily).remove(QLatin1Char(' '));
        EXPECT_TRUE(line.contains(family)) << line.toStdString();
        // Matches the emb, sub and uni columns: embedded yes, subset either yes or no, and a
        // Unicode map yes.
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+yes\\b"))))
            << "not embedded with its character map: " << line.toStdString();
    }
    const QString info = QString::fromUtf8(RunProgram(QStringLiteral("pdfinfo"), {pdf}).output);
    // The document's title in the PDF's information is "Curriculum vitae", and its author, in the
    // XMP metadata that -meta prints, is the name field.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Curriculum vitae\\n"))))
        << info.toStdString();
    const QString meta =
        QString::fromUtf8(RunProgram(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), pdf}).output);
    EXPECT_TRUE(meta.contains(QStringLiteral("<dc:creator><rdf:Seq><rdf:li>Jiří Dvořák</rdf:li>")))
        << meta.toStdString();
}

// Where the words land on the PDF page, in points from the top-left corner: the template's units
// (0.75 point) mapped to A4.
TEST(CVDocumentFiles, PdfPlacesCellsWhereTheTemplateHasThem) {
    // Reads the box of single words from pdftotext -bbox and checks them against cell edges given
    // in template units, converted to points at 0.75.
    const CVDocument document = BuildCVDocument(SampleCV({1, 2, 3, 4, 5, 6}));
    CVDocumentOutputs outputs(document);
    const QString pdf = outputs.Write(QStringLiteral("cv.pdf"));
    struct Place {
        int page;
        QString word;
        double left;  // template units, the cell's left edge
        double top;
    };
    // Tops and lefts are in template units. A left of -1 means the word's x is not checked, only
    // its y.
    const std::vector<Place> places = {
        {1, QStringLiteral("Jiří"), layout::kValueLeft, 96},  // name
        {1, QStringLiteral("Name"), layout::kLabelLeft, 96},
        {1, QStringLiteral("Ostrava"), -1, 1000},                    // locations considered
        {2, QStringLiteral("spolehlivý,"), layout::kValueLeft, 44},  // key describing words
        {2, QStringLiteral("Employment"), -1, 220},
        {3, QStringLiteral("Plzeň"), layout::kValueLeft, 44 + 32},  // employer 3's location
        {4, QStringLiteral("Návrh"), layout::kValueLeft, 48},       // employer 5's job description
    };
    for (int page = 1; page <= 4; ++page) {
        // -bbox gives HTML with a <word> element for each word, holding its box in points from the
        // top-left corner of the page.
        const QString html = QString::fromUtf8(
            RunProgram(QStringLiteral("pdftotext"),
                       {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                        QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")})
                .output);
        for (const Place& place : places) {
            if (place.page != page) {
                continue;
            }
            // The word is escaped so that its punctuation (the comma in "spolehlivý,") matches
            // literally. Only the first match on the page is used.
            const QRegularExpression word(
                QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>%1</word>")
                    .arg(QRegularExpression::escape(place.word)));
            const QRegularExpressionMatch match = word.match(html);
            ASSERT_TRUE(match.hasMatch()) << place.word.toStdString() << " on page " << page;
            const double x = match.captured(1).toDouble();
            const double y = match.captured(2).toDouble();
            if (place.left >= 0) {
                // The text starts after the cell's padding: the expected x is (left +
                // kCellPaddingX) × 0.75 points, within 1 point either way.
                EXPECT_NEAR(x, (place.left + layout::kCellPaddingX) * 0.75, 1.0) << place.word.toStdString();
            }
            // The top of the glyphs lies within the first line of the cell.
            EXPECT_GE(y, place.top * 0.75) << place.word.toStdString();
            // The glyph's top must be no higher than the cell's top and at most 20 units (15
            // points) below it.
            EXPECT_LE(y, (place.top + 20) * 0.75) << place.word.toStdString();
        }
    }
}

}  // namespace
}  // namespace hirelark::cv
