/*
 * Tests AgencyDatabase::TranslateText, which replaces each word that starts with a dollar sign by
 * its dictionary translation for a language, and tests Dictionary's record layout. The fixture
 * creates a database with three companion files and writes dictionary records in SetUp. Each test
 * then translates through that database. The case table follows the word walk: blanks collapse,
 * words without a record are dropped, the text comes back as given when nothing is left, a CR LF
 * cuts a word, and the language header is matched without regard to case.
 */
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyErrors.h"
#include "agencydb/Dictionary.h"
#include "storage/QDB.h"

namespace hirelark::model {
namespace {

class TranslateTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The companion names are given in the order details, words, languages.
        db.Create(folder.file("jobs.mfd"), {"jobs-details.qdb", "jobs-words.qdb", "jobs-languages.qdb"});
        db.WriteDictionaryRecord("$A", {{"en", "Alpha"}, {"cs", "Alfa"}});
        // The header is "EN" in upper case, so the lookup for "en" shows that headers are matched
        // without regard to case.
        db.WriteDictionaryRecord("$B", {{"EN", "Beta"}});
        db.WriteDictionaryRecord("$OnlyCs", {{"cs", "Jen cesky"}});
        // The empty English translation leads to the fallback cases with "$Empty" in the table.
        db.WriteDictionaryRecord("$Empty", {{"en", ""}, {"cs", "Prazdne"}});
        // The record under kWholeTextKey is what a word with kWholeTextPrefix puts in place of the
        // text before it.
        db.WriteDictionaryRecord(std::string(kWholeTextKey), {{"en", "Whole sentence"}});
    }
    std::string Translate(std::string_view text, std::string_view language = "en") {
        return db.TranslateText(text, language);
    }

    testing::TempFolder folder;
    AgencyDatabase db;
};

TEST_F(TranslateTextTest, CasesOfTheWordWalk) {
    struct Case {
        const char* text;
        const char* language;
        const char* expected;
    } cases[] = {
        {"no dollar  here ", "en", "no dollar  here "},  // unchanged, blanks and all
        {"Say $A  $B", "en", "Say Alpha Beta"},          // runs of blanks collapse
        {"  Say   $A ", "en", "Say Alpha"},              // leading and trailing blanks go
        {"$A $X", "en", "Alpha "},                       // a word without record is dropped
        {"$X", "en", "$X"},                              // nothing left: the text as given
        {"$A\r\nrest of line", "en", "Alpha of line"},   // cut at CR LF; later words stay
        {"$A", "cs", "Alfa"},
        {"$B", "en", "Beta"},            // header matched without regard to case
        {"$OnlyCs", "en", "Jen cesky"},  // no line for the language: first translation
        {"$Empty", "en", "$Empty"},      // empty result: the second line, empty too: text as given
        {"$Empty $A", "en", " Alpha"},
    };
    // SCOPED_TRACE labels each failure with the input text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Translate(c.text, c.language), c.expected);
    }
}

TEST_F(TranslateTextTest, CrLfInsideAWordCutsTheWord) {
    // "$A\r\nmore" is one word: it is looked up as "$A", and "more" is lost with the rest of that
    // word, unlike "of line" in the table, which are separate words.
    EXPECT_EQ(Translate("$A\r\nmore"), "Alpha");
}

TEST_F(TranslateTextTest, WholeTextPrefixReplacesWhatCameBefore) {
    std::string word = std::string(kWholeTextPrefix) + "x";
    db.WriteDictionaryRecord(word, {{"en", "!"}});
    // "Dear Alpha" is replaced by the whole-text translation "Whole sentence", the prefixed word
    // adds "!" with no blank, and "$B" continues as " Beta".
    EXPECT_EQ(Translate("Dear $A " + word + " $B"), "Whole sentence! Beta");
}

TEST_F(TranslateTextTest, TextWithoutDollarOpensNoDictionary) {
    AgencyDatabase other;
    other.Create(folder.file("other.mfd"), {"o-details.qdb", "o-words.qdb", "o-languages.qdb"});
    // Deleting this attribute removes the database's reference to its dictionary companion.
    other.Storage().DeleteAttribute(std::string(kDictionaryFileKey));
    // A text with no dollar sign never needs the dictionary, so it still translates.
    EXPECT_EQ(other.TranslateText("plain text", "en"), "plain text");
    // A dollar word needs the dictionary, and its absence raises MissingCompanionError.
    EXPECT_THROW(other.TranslateText("$A", "en"), MissingCompanionError);
}

TEST_F(TranslateTextTest, DictionaryStaysOpenAndAnswersFromMemory) {
    EXPECT_EQ(Translate("$A"), "Alpha");
    // The reference is taken after the first translation has opened the dictionary.
    Dictionary& dictionary = db.dictionary();
    EXPECT_TRUE(dictionary.IsOpen());
    EXPECT_EQ(Translate("$A $B"), "Alpha Beta");
    // The same address shows that the second translation reused the open dictionary and did not
    // open a new one.
    EXPECT_EQ(&db.dictionary(), &dictionary);
}

TEST(DictionaryRecord, ValueLayout) {
    // Each translation is a header line of char 7, the code and " : ", then CR LF and the text;
    // entries are joined by CR LF.
    EXPECT_EQ(Dictionary::RecordValue({{"en", "Name"}, {"cs", "Jm\xe9no"}}),
              "\x07"
              "en : \r\nName\r\n\x07"
              "cs : \r\nJm\xe9no");
    // "CS" is in upper case, yet the lookup for "cs" finds it.
    std::vector<std::string> lines = {
        "\x07"
        "en : ",
        "Name",
        "\x07"
        "CS : ",
        "Jmeno"};
    EXPECT_EQ(Dictionary::TranslationFor(lines, "cs"), "Jmeno");
    // A list with no header line gives an empty translation.
    EXPECT_EQ(Dictionary::TranslationFor({"no header"}, "en"), "");
}

}  // namespace
}  // namespace hirelark::model
