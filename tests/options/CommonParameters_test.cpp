// The common-parameter list behind the options grid: row heights, keeping marks and values across a
// new database, the idle fill and the retranslation of captions, and the table "Set values" reads.
#include "options/CommonParameters.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "params/Translator.h"

namespace hirelark::model {
namespace {

// Translates whole texts from a table; counts calls. `failOn` throws for that text.
class TableTranslator final : public Translator {
public:
    // Keys take the form "language:text", e.g. "cs:$Name".
    std::map<std::string, std::string> words;
    std::string failOn;
    int calls = 0;
    // Every call is counted, including one that throws. A text missing from the table comes back
    // unchanged.
    std::string translate(std::string_view text, std::string_view language) override {
        ++calls;
        if (text == failOn) {
            throw std::runtime_error("dictionary jobs-words.qdb is missing");
        }
        const auto found = words.find(std::string(language) + ":" + std::string(text));
        return found != words.end() ? found->second : std::string(text);
    }
};

// Line breaks may be "\n", "\r" or "\r\n"; an empty line between two breaks counts as a line. The
// height is 16 per line with a floor of 24, so 0 and 1 lines give 24, 2 give 32, 3 give 48 and 5
// give 80.
TEST(CommonParametersTest, RowHeightIsSixteenPixelsPerLineAndAtLeastTwentyFour) {
    const struct {
        std::string value;
        int lines;
        int height;
    } cases[] = {
        {"", 0, 24},
        {"Jan", 1, 24},
        {"Jan\r\nNov\xE1k", 2, 32},
        {"a\r\nb\r\nc", 3, 48},
        {"a\r\nb\r\nc\r\n", 3, 48},  // a final line break adds no line
        {"a\nb\rc\r\n\r\nd", 5, 80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountTextLines(c.value), c.lines) << c.value;
        EXPECT_EQ(CommonRowHeight(c.value), c.height) << c.value;
    }
}

TEST(CommonParametersTest, ResetStartsAPendingFillAndKeepsValuesOfTheSameDefinition) {
    CommonParameterList list;
    EXPECT_FALSE(list.FillPending());
    // Reset creates rows with empty captions and schedules an idle fill starting at row 0.
    list.Reset({"$Name", "$City"});
    EXPECT_TRUE(list.FillPending());
    EXPECT_EQ(list.FillRow(), 0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Row(0).definition, "$Name");
    EXPECT_EQ(list.Row(0).caption, "");
    EXPECT_FALSE(list.Row(0).marked);

    list.SetValue(0, "Jan");
    list.SetMarked(0, true);
    list.SetValue(1, "Brno");
    // The next database has "$NAME" (same definition, other case) and no "$City".
    list.Reset({"$Street", "$NAME"});
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Row(0).value, "");
    EXPECT_FALSE(list.Row(0).marked);
    EXPECT_EQ(list.Row(1).definition, "$NAME");
    EXPECT_EQ(list.Row(1).value, "Jan");
    EXPECT_TRUE(list.Row(1).marked);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.FillPending());
}

TEST(CommonParametersTest, IdleFillTranslatesTheRemainingRowsOnce) {
    TableTranslator dictionary;
    dictionary.words = {{"cs:$Name", "Jm\xE9no"}, {"cs:$City", "M\xECsto"}};
    CommonParameterList list;
    list.Reset({"$Name", "$City", "Plain"});

    std::vector<int> shown;
    // The return value is the number of rows filled, and the callback gets each row index in
    // order.
    EXPECT_EQ(list.FillRemaining(&dictionary, "cs", [&](int row) { shown.push_back(row); }), 3);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(list.FillPending());
    EXPECT_EQ(list.Row(0).caption, "Jm\xE9no");
    EXPECT_EQ(list.Row(1).caption, "M\xECsto");
    EXPECT_EQ(list.Row(2).caption, "Plain");
    EXPECT_EQ(list.Row(0).definition, "$Name") << "the link stays untranslated";

    const int calls = dictionary.calls;
    // Once the fill has finished, a second call translates nothing.
    EXPECT_EQ(list.FillRemaining(&dictionary, "cs"), 0) << "nothing is pending any more";
    EXPECT_EQ(dictionary.calls, calls);
}

TEST(CommonParametersTest, StoppedFillDoesNothing) {
    TableTranslator dictionary;
    CommonParameterList list;
    list.Reset({"$Name"});
    // After StopFill, rows keep their empty captions, and the translator is never called.
    list.StopFill();
    EXPECT_EQ(list.FillRemaining(&dictionary, "en"), 0);
    EXPECT_EQ(list.Row(0).caption, "");
    EXPECT_EQ(dictionary.calls, 0);
}

TEST(CommonParametersTest, FillCommonCaptionsRetranslatesEveryRowAndRetriesDollarResults) {
    TableTranslator dictionary;
    dictionary.words = {{"en:$Name", "Name"}, {"cs:$Name", "Jm\xE9no"}, {"cs:$Left", "$Left"}};
    CommonParameterList list;
    list.Reset({"$Name", "$Left"});
    list.FillRemaining(&dictionary, "en");
    EXPECT_EQ(list.Row(0).caption, "Name");

    dictionary.calls = 0;
    // Every row is retranslated, even rows already filled. A result still starting with "$" is
    // tried once more, which makes 1 + 2 = 3 calls here.
    list.FillCommonCaptions(&dictionary, "cs");
    EXPECT_EQ(list.Row(0).caption, "Jm\xE9no");
    EXPECT_EQ(list.Row(1).caption, "$Left");
    EXPECT_EQ(dictionary.calls, 3) << "one call for $Name, two for the still untranslated $Left";
    EXPECT_FALSE(list.FillPending());
}

TEST(CommonParametersTest, TranslationFailureShowsTheDefinitionAndIsKept) {
    TableTranslator dictionary;
    dictionary.failOn = "$City";
    dictionary.words = {{"en:$Name", "Name"}};
    CommonParameterList list;
    list.Reset({"$City", "$Name"});
    // The failing row is still counted as filled. Its caption falls back to the definition, and
    // the exception's text is kept in LastError.
    EXPECT_EQ(list.FillRemaining(&dictionary, "en"), 2);
    EXPECT_EQ(list.Row(0).caption, "$City");
    EXPECT_EQ(list.Row(1).caption, "Name") << "the fill goes on after a failure";
    EXPECT_NE(list.LastError().find("jobs-words.qdb"), std::string::npos) << list.LastError();
}

TEST(CommonParametersTest, WithoutTranslatorCaptionsAreTheDefinitions) {
    CommonParameterList list;
    list.Reset({"$Name"});
    // With a null translator, the definition itself becomes the caption.
    list.FillRemaining(nullptr, "en");
    EXPECT_EQ(list.Row(0).caption, "$Name");
}

TEST(CommonParametersTest, ValueTableCarriesDefinitionsValuesAndMarks) {
    CommonParameterList list;
    list.Reset({"$Name", "$City"});
    list.SetValue(0, "Jan");
    list.SetMarked(0, true);
    list.SetValue(1, "Brno\r\nCentrum");
    const CommonValueTable table = list.ValueTable();
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].definition, "$Name");
    EXPECT_EQ(table.rows[0].value, "Jan");
    EXPECT_TRUE(table.rows[0].marked);
    EXPECT_EQ(table.rows[1].value, "Brno\r\nCentrum");
    EXPECT_FALSE(table.rows[1].marked);
    // Find matches definitions without regard to case, as Reset does.
    ASSERT_NE(table.Find("$NAME"), nullptr);
    EXPECT_EQ(table.Find("$NAME")->value, "Jan");
}

}  // namespace
}  // namespace hirelark::model
