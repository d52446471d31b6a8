// Translation rules of the reader: captions, hints, missing-value messages and report captions
// before and after a change of the program or report language, and the page-rewrite flag.
#include <gtest/gtest.h>

#include "params/ParameterStream.h"
#include "params/StreamFixtures.h"

namespace hirelark::model {
namespace {

using test::Rec;

// Reads one record stream into a fresh page model with the given program and report languages, and
// lets a test reach each read control and write the page back out.
struct Reading {
    TParameterPageModel page;
    // Declared as a member so the translator pointer set below stays valid for the reading and for
    // any later write.
    test::FakeDictionary dictionary;
    // The report language defaults to "en", so the tests that pass only a program language change
    // nothing on the report side.
    Reading(const std::string& bytes, const std::string& program, const std::string& report = "en") {
        page.FProgramLanguage = program;
        page.FReportLanguage = report;
        page.translator = &dictionary;
        util::MemoryStream s(bytes);
        // Reading fills FParameters in stream order, so the first record is at index 0.
        ReadParameterStream(page, s, true);
    }
    template <class T>
    T& at(size_t i) {
        // The cast is unchecked, so a test must name the model type that its record at index i
        // actually produced.
        return static_cast<T&>(*page.FParameters.at(i).control);
    }
    // Writing goes through the page as it stands after reading, so it shows what translation and
    // the rewrite flag leave behind.
    std::string write() {
        util::MemoryStream s;
        WriteParameterStream(page, s);
        return s.take();
    }
};

// A label stored in English from the caption source "$Name" with hint source "$Hint".
const Rec kEnglishLabel{
    .name = "L", .caption = "Name", .captionSource = "$Name", .hint = "Type it", .hintSource = "$Hint"};

TEST(TranslationTest, CaptionInCurrentLanguageIsShownAsStoredAndSetsNothing) {
    Reading r(test::LabelRecord(kEnglishLabel), "en");
    EXPECT_EQ(r.at<TLabelModel>(0).caption, "Name");
    EXPECT_EQ(r.at<TLabelModel>(0).hint, "Type it");
    EXPECT_FALSE(r.page.FPageRewrite);
    // With matching languages and no "$" in the stored texts, the dictionary is never consulted.
    EXPECT_EQ(r.dictionary.calls, 0);
}

TEST(TranslationTest, LanguageChangeTranslatesCaptionAndHintFromTheirSources) {
    Reading r(test::LabelRecord(kEnglishLabel), "cs");
    const auto& label = r.at<TLabelModel>(0);
    EXPECT_EQ(label.caption, "Jmeno");
    EXPECT_EQ(label.hint, "Napiste");
    // The caption source is kept in FProgramText, so a later language change can translate from it
    // again.
    EXPECT_EQ(label.param.FProgramText, "$Name");
    EXPECT_EQ(label.param.FShownLanguage, "cs");
    EXPECT_TRUE(r.page.FPageRewrite);
    // The expected record keeps the sources and swaps in the new language with the translated
    // caption and hint, which is exactly what writing the rewritten page must give back.
    Rec czech = kEnglishLabel;
    czech.language = "cs";
    czech.caption = "Jmeno";
    czech.hint = "Napiste";
    EXPECT_EQ(r.write(), test::LabelRecord(czech));
}

TEST(TranslationTest, CaptionHoldingDollarIsMadeAgainFromItsSource) {
    // The stored caption "$Name" is replaced by its source "-", not by the dictionary text for
    // "$Name".
    Reading r(test::GroupRecord({.name = "G", .caption = "$Name", .captionSource = "-"}), "en");
    // A caption holding "$" is made again from its source, even in the current language.
    EXPECT_EQ(r.at<TGroupBoxModel>(0).caption, "-");
    EXPECT_TRUE(r.page.FPageRewrite);
}

TEST(TranslationTest, EmptyCaptionSourceTakesTheStoredCaption) {
    // The record is built by hand so that the caption source can be written as an empty text.
    std::string bytes = test::Bytes()
                            .text(std::string(kTagTabSheet))
                            .text("T")
                            .text("")
                            .boolean(true)
                            .integer(0)
                            .boolean(true)
                            .boolean(true)
                            .text("$Yes")  // Caption
                            .text("")      // Hint
                            .text("en")
                            .text("")  // CaptionSource
                            .text("");
    Reading r(bytes, "cs");
    const auto& sheet = r.at<TTabSheetModel>(0);
    // With no caption source, the stored caption "$Yes" serves as the source and is translated to
    // "ano".
    EXPECT_EQ(sheet.caption, "ano");
    EXPECT_EQ(sheet.param.FProgramText, "$Yes");
    EXPECT_EQ(sheet.hint, "") << "an empty hint stays empty";
}

TEST(TranslationTest, MessageAndReportCaptionKeepCachesInTheirLanguages) {
    const Rec edit{.name = "E",
                   .reportCaption = "$Name",
                   .reportText = "Name",
                   .programText = "Name is missing",
                   .missingMessage = "$Missing"};
    {
        // Both languages match the stored ones, so both caches are kept as read and no rewrite is
        // flagged.
        Reading r(test::EditRecord(edit), "en", "en");
        const auto& p = r.at<TEditModel>(0).param;
        EXPECT_EQ(p.FProgramText, "Name is missing");
        EXPECT_EQ(p.FReportText, "Name");
        EXPECT_FALSE(r.page.FPageRewrite);
    }
    {
        // Only the program language differs, so only the missing-value message is rebuilt from
        // "$Missing", in Czech.
        Reading r(test::EditRecord(edit), "cs", "en");
        const auto& p = r.at<TEditModel>(0).param;
        EXPECT_EQ(p.FProgramText, "Chybi jmeno");
        EXPECT_EQ(p.FReportText, "Name") << "the report language did not change";
        EXPECT_EQ(p.FShownLanguage, "cs");
        EXPECT_EQ(p.FReportTextLanguage, "en");
        EXPECT_TRUE(r.page.FPageRewrite);
    }
    {
        // Only the report language differs, so only the report caption is rebuilt from "$Name",
        // while the message cache stays English.
        Reading r(test::EditRecord(edit), "en", "cs");
        const auto& p = r.at<TEditModel>(0).param;
        EXPECT_EQ(p.FProgramText, "Name is missing");
        EXPECT_EQ(p.FReportText, "Jmeno");
        EXPECT_EQ(p.FReportTextLanguage, "cs");
        EXPECT_TRUE(r.page.FPageRewrite);
    }
}

TEST(TranslationTest, EmptyCachesAreRefilledOnlyForTextsWithFieldSeparators) {
    // In the current languages an empty cache is kept, unless its source holds char 7.
    const Rec plain{.name = "E",
                    .reportCaption = "$Name",
                    .reportText = test::kEmpty,
                    .programText = test::kEmpty,
                    .missingMessage = "$Missing"};
    Reading kept(test::EditRecord(plain), "en");
    EXPECT_EQ(kept.at<TEditModel>(0).param.FProgramText, "");
    EXPECT_EQ(kept.at<TEditModel>(0).param.FReportText, "");
    EXPECT_FALSE(kept.page.FPageRewrite);

    const Rec separated{.name = "M",
                        .reportCaption = "$Name \x07x",
                        .reportText = test::kEmpty,
                        .programText = test::kEmpty,
                        .missingMessage = "$Missing \x07y"};
    // A memo record is used here, and the text after char 7 is carried through untranslated:
    // "$Missing \x07y" becomes "Name is missing \x07y".
    Reading refilled(test::MemoRecord(separated), "en");
    EXPECT_EQ(refilled.at<TMemoModel>(0).param.FProgramText, "Name is missing \x07y");
    EXPECT_EQ(refilled.at<TMemoModel>(0).param.FReportText, "Name \x07x");
    EXPECT_TRUE(refilled.page.FPageRewrite);
}

TEST(TranslationTest, HintWithDollarIsTranslatedEvenInTheCurrentLanguage) {
    Reading r(test::EditRecord({.name = "E", .hint = "$Hint", .hintSource = "$Hint"}), "en");
    EXPECT_EQ(r.at<TEditModel>(0).hint, "Type it");
    // Translating a stored hint counts as a change, so the page is flagged for rewrite even though
    // no language changed.
    EXPECT_TRUE(r.page.FPageRewrite);
}

TEST(TranslationTest, FileFilterAndTitleAreShownTranslatedAndWrittenAsSources) {
    const Rec file{.name = "F", .filter = "$Docs|*.doc||All|*.*", .dialogTitle = "$Title"};
    Reading r(test::FileNameRecord(file), "cs");
    auto& model = r.at<TFileNameModel>(0);
    // In the shown form each "$" description is translated and the empty item between the double
    // bar is dropped, while FCheckedValue keeps the source.
    EXPECT_EQ(model.filter, "Dokumenty|*.doc|All|*.*");
    EXPECT_EQ(model.param.FCheckedValue, "$Docs|*.doc||All|*.*");
    EXPECT_EQ(model.dialogTitle, "Vyberte");
    EXPECT_EQ(model.param.FTitleSource, "$Title");

    Rec written = file;
    written.language = "cs";
    written.titleSource = "$Title";
    written.hint = "F hint source";     // made again from the hint source
    written.programText = "F missing";  // the message made again
    EXPECT_EQ(r.write(), test::FileNameRecord(written));
    // Writing restores the source form of the filter in the model and clears FCheckedValue, so a
    // second write would start from the source again.
    EXPECT_EQ(model.filter, "$Docs|*.doc||All|*.*") << "the filter is put back into its source form";
    EXPECT_EQ(model.param.FCheckedValue, "");
}

TEST(TranslationTest, FilterEndingInADescriptionKeepsItsBar) {
    TParameterPageModel page;
    test::FakeDictionary dictionary;
    page.translator = &dictionary;
    page.FProgramLanguage = "en";
    // A filter whose last item is a description gets a closing bar: "$Docs|*.doc|$Docs" gives
    // "Documents|*.doc|Documents|".
    EXPECT_EQ(page.TranslateFilter("$Docs|*.doc|$Docs"), "Documents|*.doc|Documents|");
    EXPECT_EQ(page.TranslateFilter(""), "");
}

TEST(TranslationTest, ScrollBoxAndPageControlNeverTranslate) {
    // The scroll box and the page control each take one entry, so the hidden value is at index 2.
    Reading r(test::ScrollRecord({.name = "SB1"}) + test::PageControlRecord({.name = "P"}) +
                  test::HiddenRecord("$Name", "f", "v", "v"),
              "cs");
    EXPECT_FALSE(r.page.FPageRewrite);
    EXPECT_EQ(r.at<THiddenValueModel>(2).values.FReportCaption, "$Name")
        << "hidden values are translated when sent";
}

}  // namespace
}  // namespace hirelark::model
