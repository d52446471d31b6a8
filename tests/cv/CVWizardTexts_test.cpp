// The wizard's texts: built-in defaults agree with the field table, a text database overrides them
// text by text, and the labels of employers 2 to 6 follow employer 1's.
#include "cv/CVWizardTexts.h"

#include <gtest/gtest.h>

#include "agencydb/TempFolder.h"
#include "cv/CVTestData.h"
#include "storage/QDB.h"
#include "texts/LanguageTexts.h"

namespace hirelark::cv {
namespace {

// For every field index, the built-in label must equal the caption in kCVFields. This covers all
// six employers' labels.
TEST(CVWizardTexts, BuiltInCaptionsAreTheFieldTablesAndEmployersShareThem) {
    const CVWizardTexts texts = CVWizardTexts::BuiltIn();
    for (int i = 0; i < kCVFieldCount; ++i)
        EXPECT_EQ(texts.LabelCaption(i), kCVFields[i].caption) << kCVFields[i].control;
    EXPECT_EQ(texts.fileFilter, "CV files (*.mcv)|*.mcv");
    // QtFileFilter turns a "description|pattern" pair into Qt's "description (pattern)" form.
    EXPECT_EQ(CVWizardTexts::QtFileFilter(texts.fileFilter), "CV files (*.mcv)");
    EXPECT_EQ(CVWizardTexts::QtFileFilter(texts.jsonFilter), "JSON Resume (*.json)");
    EXPECT_FALSE(texts.passwordsDiffer.empty());
    EXPECT_FALSE(texts.documentTitle.empty());
}

// Pages 1 to 3 are personal pages numbered 1 to 3, and pages 4 to 9 are employment pages numbered
// 1 to 6. The captions end in a space because the page number is appended directly.
TEST(CVWizardTexts, PageCaptionsNumberPersonalAndEmploymentPagesApart) {
    CVWizardTexts texts;
    texts.personalCaption = "Osobní ";
    texts.employmentCaption = "Zaměstnání ";
    const char* expected[] = {"Osobní 1",     "Osobní 2",     "Osobní 3",     "Zaměstnání 1", "Zaměstnání 2",
                              "Zaměstnání 3", "Zaměstnání 4", "Zaměstnání 5", "Zaměstnání 6"};
    for (int page = 1; page <= kCVPageCount; ++page)
        EXPECT_EQ(texts.PageCaption(page), expected[page - 1]);
    // Page numbers outside 1 to kCVPageCount throw rather than give a caption.
    EXPECT_THROW(texts.PageCaption(0), std::out_of_range);
    EXPECT_THROW(texts.PageCaption(10), std::out_of_range);
}

TEST(CVWizardTexts, QtFilterFromDesignedPairs) {
    // Several pairs are joined with ";;". The ';' separators inside one pattern become spaces, so
    // "*.*;*" turns into "*.* *".
    EXPECT_EQ(CVWizardTexts::QtFileFilter("CV|*.mcv|All files|*.*;*"), "CV (*.mcv);;All files (*.* *)");
}

TEST(CVWizardTexts, ATextDatabaseOverridesTextByTextForItsLanguage) {
    model::testing::TempFolder folder;
    const std::string path = folder.file("texts.db");
    {
        storage::TQDB db;
        db.SetFileName(path);
        db.WriteAttributeString(std::string(model::text_ids::kCVWizardCaptionEmployerLabel1) + "cs",
                                testing::Ansi("Zaměstnavatel"));
        db.WriteAttributeString(std::string(model::text_ids::kCVWizardCaptionPersonalCaption) + "cs",
                                testing::Ansi("Osobní údaje "));
        db.SetFileName("");
    }
    model::LanguageTexts language;
    language.Open(path);
    const CVWizardTexts cs = CVWizardTexts::For(language, "cs");
    // Only employer 1's label is stored, yet every employer from 1 to kEmployerCount must show it.
    for (int n = 1; n <= kEmployerCount; ++n)
        EXPECT_EQ(cs.LabelCaption(EmployerFieldIndex(n, EmployerField::Employer)),
                  testing::Ansi("Zaměstnavatel"));
    // Nothing is stored for the salary label, so the built-in English caption stays while other
    // texts are overridden.
    EXPECT_EQ(cs.LabelCaption(EmployerFieldIndex(4, EmployerField::Salary)), "Salary") << "not translated";
    // An overridden page caption still gets the page number appended: "Osobní údaje " plus 2 gives
    // "Osobní údaje 2".
    EXPECT_EQ(cs.PageCaption(2), testing::Ansi("Osobní údaje 2"));
    // The database holds only "cs" entries, so asking for "en" leaves every label at its built-in
    // value.
    EXPECT_EQ(CVWizardTexts::For(language, "en").labels, CVWizardTexts::BuiltIn().labels);
}

}  // namespace
}  // namespace hirelark::cv
