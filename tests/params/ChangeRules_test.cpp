// The change rules: what each user action on a control does to its parameter object, and that every
// one marks the agency modified.
#include <gtest/gtest.h>

#include "params/ParameterStream.h"
#include "params/StreamFixtures.h"

namespace hirelark::model {
namespace {

using test::Rec;

// Fixture that reads one parameter stream into a single page and counts every call of the page's
// modified hook, so each test can check how many times a change rule marked the agency modified.
class ChangeRulesTest : public ::testing::Test {
protected:
    // Both languages and the dictionary are set before reading, so the reader and the rules run
    // later find them in place; the hook adds one to modifiedCalls on each call, and the last
    // argument true reads the page as visible.
    void read(const std::string& bytes) {
        page.FProgramLanguage = "en";
        page.FReportLanguage = "en";
        page.translator = &dictionary;
        page.onAgencyModified = [this] { ++modifiedCalls; };
        util::MemoryStream s(bytes);
        ReadParameterStream(page, s, true);
    }
    // The cast is unchecked: T must be the model type that the stream put at index i, or the
    // reference is to the wrong type.
    template <class T>
    T& at(size_t i) {
        return static_cast<T&>(*page.FParameters.at(i).control);
    }

    TParameterPageModel page;
    test::FakeDictionary dictionary;
    // Stays 0 while reading; each change rule should add exactly one.
    int modifiedCalls = 0;
};

// Reading alone runs no change rule, so neither the hook nor the FAgencyModified flag may be
// touched.
TEST_F(ChangeRulesTest, ReadingRunsNoChangeRule) {
    read(test::AllKindsStream());
    EXPECT_EQ(modifiedCalls, 0);
    EXPECT_FALSE(page.FAgencyModified);
}

TEST_F(ChangeRulesTest, TextControlsSendWhatTheyShow) {
    read(test::EditRecord({.name = "E"}) + test::FileNameRecord({.name = "F"}) +
         test::MemoRecord({.name = "M"}));
    // Each rule reads the value the test has just set on the model, as a widget would have set it,
    // and then copies it into the parameter.
    at<TEditModel>(0).text = "typed";
    page.ParameterEditChange(at<TEditModel>(0));
    // The quoted path with a space is sent exactly as shown, quotes included; three changes give
    // three hook calls.
    at<TFileNameModel>(1).fileName = "\"/tmp/a b.pdf\"";
    page.ParameterFileChange(at<TFileNameModel>(1));
    at<TMemoModel>(2).lines = "a\r\nb";
    page.ParameterMemoChange(at<TMemoModel>(2));

    EXPECT_EQ(at<TEditModel>(0).param.FShownValue, "typed");
    EXPECT_EQ(at<TEditModel>(0).param.FSentValue, "typed");
    EXPECT_EQ(at<TFileNameModel>(1).param.FSentValue, "\"/tmp/a b.pdf\"");
    EXPECT_EQ(at<TMemoModel>(2).param.FShownValue, "a\r\nb");
    EXPECT_EQ(modifiedCalls, 3);
    EXPECT_TRUE(page.FAgencyModified);
}

TEST_F(ChangeRulesTest, ComboSendsTheValueOfTheSelectedItem) {
    // Control 0 has values parallel to its items ("Alpha"→"a", "Beta"→"b"); control 1 has items
    // but no values.
    read(test::ComboRecord(
             {.name = "C", .shown = "Alpha", .sent = "a", .items = {"Alpha", "Beta"}, .values = {"a", "b"}}) +
         test::ComboRecord({.name = "D", .items = {"Alpha"}}));
    auto& combo = at<TComboBoxModel>(0);
    combo.text = "Beta";
    // Index 1 selects "Beta", so the shown value is the text and the sent value is values[1], "b".
    combo.itemIndex = 1;
    page.ParameterComboChange(combo);
    EXPECT_EQ(combo.param.FShownValue, "Beta");
    EXPECT_EQ(combo.param.FSentValue, "b");

    combo.text = "free";
    // Index -1 means free text: the shown value follows the text, while the sent value keeps "b"
    // from the earlier selection.
    combo.itemIndex = -1;
    page.ParameterComboChange(combo);
    EXPECT_EQ(combo.param.FShownValue, "free");
    EXPECT_EQ(combo.param.FSentValue, "b") << "no selection leaves the sent value";

    // With no values to pick from, the typed text itself is sent.
    auto& plain = at<TComboBoxModel>(1);
    plain.text = "typed";
    page.ParameterComboChange(plain);
    EXPECT_EQ(plain.param.FSentValue, "typed") << "without values the text is sent";
}

TEST_F(ChangeRulesTest, ComboShowsAStoredValueMissingFromItsItemsAsFreeText) {
    // On reading, the stored shown value is looked up among the items without letter case: "beta"
    // finds "BETA" at index 1 but the text keeps the stored "beta"; "Gamma" is not found, so the
    // index is -1 and it stays as free text.
    read(test::ComboRecord({.name = "C", .shown = "beta", .items = {"Alpha", "BETA"}}) +
         test::ComboRecord({.name = "D", .shown = "Gamma", .items = {"Alpha"}}));
    EXPECT_EQ(at<TComboBoxModel>(0).itemIndex, 1) << "items compare without letter case";
    EXPECT_EQ(at<TComboBoxModel>(0).text, "beta");
    EXPECT_EQ(at<TComboBoxModel>(1).itemIndex, -1);
    EXPECT_EQ(at<TComboBoxModel>(1).text, "Gamma");
}

TEST_F(ChangeRulesTest, CheckBoxSendsItsCheckedValueOnlyWhenChecked) {
    read(test::CheckRecord(kTagCheckBox, {.name = "C", .checkedValue = "yes"}));
    auto& check = at<TCheckBoxModel>(0);
    // A checked box puts its checkedValue into both shown and sent values; unchecking empties
    // both.
    check.checked = true;
    page.ParameterCheckClick(check);
    EXPECT_EQ(check.param.FShownValue, "yes");
    EXPECT_EQ(check.param.FSentValue, "yes");
    check.checked = false;
    page.ParameterCheckClick(check);
    EXPECT_EQ(check.param.FShownValue, "");
    EXPECT_EQ(check.param.FSentValue, "");
}

TEST_F(ChangeRulesTest, RadioClickEmptiesTheSentValuesOfItsSiblingsOnly) {
    // Index 0 is group G, indexes 1 to 3 are radios under G with R1 checked, and index 4 sits
    // under another parent with its own checked state and sent value.
    read(test::GroupRecord({.name = "G"}) +
         test::CheckRecord(kTagRadioButton, {.name = "R1",
                                             .parent = "G",
                                             .shown = "one",
                                             .sent = "1",
                                             .checkedValue = "1",
                                             .checked = true}) +
         test::CheckRecord(kTagRadioButton,
                           {.name = "R2", .parent = "G", .shown = "two", .sent = "2", .checkedValue = "2"}) +
         test::CheckRecord(kTagRadioButton,
                           {.name = "R3", .parent = "G", .shown = "three", .checkedValue = "3"}) +
         test::CheckRecord(kTagRadioButton,
                           {.name = "Elsewhere", .sent = "x", .checkedValue = "x", .checked = true}));
    // Clicking R3 sends its checkedValue "3" and checks it, while R1 and R2 lose their check and
    // sent values; even though several controls change, the hook runs once.
    page.ParameterRadioClick(at<TRadioButtonModel>(3));
    EXPECT_EQ(at<TRadioButtonModel>(3).param.FSentValue, "3");
    EXPECT_TRUE(at<TRadioButtonModel>(3).checked);
    EXPECT_EQ(at<TRadioButtonModel>(1).param.FSentValue, "");
    EXPECT_FALSE(at<TRadioButtonModel>(1).checked);
    EXPECT_EQ(at<TRadioButtonModel>(2).param.FSentValue, "");
    EXPECT_EQ(at<TRadioButtonModel>(1).param.FShownValue, "one") << "shown values do not change";
    EXPECT_EQ(at<TRadioButtonModel>(2).param.FShownValue, "two");
    EXPECT_EQ(at<TRadioButtonModel>(4).param.FSentValue, "x") << "another parent is not touched";
    EXPECT_TRUE(at<TRadioButtonModel>(4).checked);
    EXPECT_EQ(modifiedCalls, 1);
}

TEST_F(ChangeRulesTest, ListSelectionJoinsTextsAndValuesWithChar7) {
    // List L has values parallel to its items; list N has none.
    read(test::ListRecord({.name = "L", .items = {"One", "Two", "Three"}, .values = {"1", "2", "3"}}) +
         test::ListRecord({.name = "N", .items = {"One", "Two"}}));
    auto& list = at<TListBoxModel>(0);
    // selected runs parallel to items: {true,false,true} picks One and Three, so the shown value
    // joins their texts with char 7 and the sent value joins their values, "1\x073".
    list.selected = {true, false, true};
    page.ParameterListClick(list);
    EXPECT_EQ(list.param.FShownValue, "One\x07Three");
    EXPECT_EQ(list.param.FSentValue,
              "1\x07"
              "3");

    // With nothing selected both joined values are empty.
    list.selected = {false, false, false};
    page.ParameterListClick(list);
    EXPECT_EQ(list.param.FShownValue, "");
    EXPECT_EQ(list.param.FSentValue, "");

    // Without values the texts are still joined for display, but nothing is sent.
    auto& noValues = at<TListBoxModel>(1);
    noValues.selected = {true, true};
    page.ParameterListClick(noValues);
    EXPECT_EQ(noValues.param.FShownValue, "One\x07Two");
    EXPECT_EQ(noValues.param.FSentValue, "") << "a list without values sends nothing";
}

// A key press in a list box is covered with the widget that receives it:
// ParameterWidgetsTest.ListBoxKeyPressSendsTheSelectionAfterTheKey.

TEST_F(ChangeRulesTest, FileDialogGetsATranslatedFilterAndKeepsItsSource) {
    // The language is changed after reading, so the rule uses the program language in force when
    // the dialog is about to open.
    read(test::FileNameRecord({.name = "F", .filter = "Plain|*.txt"}));
    auto& file = at<TFileNameModel>(0);
    page.FProgramLanguage = "cs";
    file.filter = "$Docs|*.doc";
    // A filter beginning with "$" is translated through the dictionary for "cs", and its source is
    // kept in FCheckedValue so the untranslated form is not lost.
    page.ParameterFileBeforeDialog(file);
    EXPECT_EQ(file.filter, "Dokumenty|*.doc");
    EXPECT_EQ(file.param.FCheckedValue, "$Docs|*.doc");
    EXPECT_TRUE(page.FAgencyModified);

    file.filter = "Plain|*.txt";
    // FCheckedValue is cleared first, so the next checks show that a plain filter leaves it empty
    // rather than keeping an earlier value.
    file.param.FCheckedValue.clear();
    page.ParameterFileBeforeDialog(file);
    EXPECT_EQ(file.filter, "Plain|*.txt") << "a filter without $ is used as it is";
    EXPECT_EQ(file.param.FCheckedValue, "");
}

// A change rule feeds the writer: after the edit is changed, the page writes the same bytes as a
// record built with the new text, shown and sent values.
TEST_F(ChangeRulesTest, ChangedPageWritesTheNewValues) {
    read(test::EditRecord({.name = "E", .text = "old", .shown = "old", .sent = "old"}));
    at<TEditModel>(0).text = "new";
    page.ParameterEditChange(at<TEditModel>(0));
    util::MemoryStream s;
    WriteParameterStream(page, s);
    EXPECT_EQ(s.bytes(), test::EditRecord({.name = "E", .text = "new", .shown = "new", .sent = "new"}));
}

}  // namespace
}  // namespace hirelark::model
