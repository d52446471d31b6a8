// Reading and writing parameter streams: byte-exact round trips of every kind, the mapping of each
// stored field into the models, naming and parenting, and damaged streams.
#include <gtest/gtest.h>

#include <climits>

#include "params/ControlFields.h"
#include "params/ParameterStream.h"
#include "params/StreamFixtures.h"

namespace hirelark::model {
namespace {

using test::Bytes;
using test::Rec;

// The page model together with its dictionary; model.translator points into this same object, so a
// Page must stay where it was built, because a copy would still point at the old dictionary.
struct Page {
    TParameterPageModel model;
    test::FakeDictionary dictionary;
    Page(std::string program = "en", std::string report = "en") {
        model.FProgramLanguage = std::move(program);
        model.FReportLanguage = std::move(report);
        model.translator = &dictionary;
    }
    // visible is passed to the reader as is; false reads a hidden page.
    void read(const std::string& bytes, bool visible = true) {
        util::MemoryStream s(bytes);
        ReadParameterStream(model, s, visible);
    }
    std::string write() {
        util::MemoryStream s;
        WriteParameterStream(model, s);
        return s.take();
    }
    template <class T>
    T& at(size_t i) {
        return static_cast<T&>(*model.FParameters.at(i).control);
    }
};

// An empty stream is not an error: it gives no controls and the writer writes no bytes.
TEST(ParameterStreamTest, EmptyStreamGivesNoControlsAndWritesNothing) {
    Page page;
    page.read("");
    EXPECT_TRUE(page.model.FParameters.empty());
    EXPECT_EQ(page.write(), "");
}

// One record of each kind (with the containers it needs before it), read and written back.
struct KindCase {
    const char* name;
    std::string bytes;
};

class KindRoundTripTest : public ::testing::TestWithParam<KindCase> {};

// Read then write must give back the input byte for byte, and FPageRewrite must stay false, since
// nothing needed rewriting.
TEST_P(KindRoundTripTest, WritesBackTheSameBytes) {
    const std::string& bytes = GetParam().bytes;
    Page page;
    page.read(bytes);
    EXPECT_FALSE(page.model.FPageRewrite);
    EXPECT_EQ(page.write(), bytes);
}

// The name of each case becomes the test suffix, so names must be unique identifiers. A tab sheet
// is preceded by its page control so its parent can be found.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, KindRoundTripTest,
    ::testing::Values(
        KindCase{"HiddenValue", test::HiddenRecord("$Name", "f", "shown", "sent")},
        KindCase{"Label", test::LabelRecord({.name = "L"})},
        KindCase{
            "Edit",
            test::EditRecord(
                {.name = "E", .text = "t", .shown = "t", .sent = "t", .required = true, .minLength = 3})},
        KindCase{"EditEmptyText", test::EditRecord({.name = "E", .sent = "kept"})},
        KindCase{"FileName",
                 test::FileNameRecord({.name = "F", .text = "a.doc", .shown = "a.doc", .sent = "a.doc"})},
        KindCase{"CheckBox", test::CheckRecord(kTagCheckBox, {.name = "C", .checked = true})},
        KindCase{"RadioButton", test::CheckRecord(kTagRadioButton, {.name = "R", .sent = "on"})},
        KindCase{"ListBox",
                 test::ListRecord(
                     {.name = "L", .shown = "x", .docking = 4, .items = {"x", "y"}, .values = {"1", "2"}})},
        KindCase{"ComboBox",
                 test::ComboRecord({.name = "C", .shown = "free text", .items = {"x"}, .values = {}})},
        KindCase{"Memo", test::MemoRecord({.name = "M",
                                           .text = "a\r\nb",
                                           .shown = "a\r\nb",
                                           .sent = "a\r\nb",
                                           .commonParameter = "$Name"})},
        KindCase{"GroupBox", test::GroupRecord({.name = "G", .docking = 1})},
        KindCase{"ScrollBox", test::ScrollRecord({.name = "SB7"}, false)},
        KindCase{"TabSheet",
                 test::PageControlRecord({.name = "P"}) + test::TabSheetRecord({.name = "T", .parent = "P"})},
        KindCase{"PageControlTabsAtBottom", test::PageControlRecord({.name = "P", .tabPosition = 1})},
        KindCase{"AllKinds", test::AllKindsStream()}),
    [](const auto& info) { return std::string(info.param.name); });

// AllKindsStream holds 17 records; they come back in stream order, each under the list key of its
// own kind.
TEST(ParameterStreamTest, ReadsEveryKindInStreamOrderUnderItsListKey) {
    Page page;
    page.read(test::AllKindsStream());
    const std::vector<ControlKind> expected = {
        ControlKind::HiddenValue, ControlKind::Label,    ControlKind::Edit,        ControlKind::FileName,
        ControlKind::CheckBox,    ControlKind::GroupBox, ControlKind::RadioButton, ControlKind::RadioButton,
        ControlKind::ListBox,     ControlKind::ComboBox, ControlKind::Memo,        ControlKind::PageControl,
        ControlKind::TabSheet,    ControlKind::TabSheet, ControlKind::Edit,        ControlKind::ScrollBox,
        ControlKind::Label};
    ASSERT_EQ(page.model.FParameters.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(page.model.FParameters[i].control->kind(), expected[i]) << i;
        EXPECT_EQ(page.model.FParameters[i].listKey, ListKey(expected[i])) << i;
    }
}

// Indexes follow the order checked in the test above: 0 hidden value, 1 label, 2 edit, 3 file
// name, 4 check box, 6 radio, 8 list, 9 combo, 10 memo, 11 page control, 12 and 13 sheets, 14
// edit, 15 scroll box, 16 label.
TEST(ParameterStreamTest, StoredFieldsLandInTheirModelFields) {
    Page page;
    page.read(test::AllKindsStream());
    auto& hidden = page.at<THiddenValueModel>(0);
    EXPECT_EQ(hidden.values, (THPProperties{"Source", "src", "Hirelark", "hl"}));

    auto& label = page.at<TLabelModel>(1);
    EXPECT_EQ(label.name, "Label1");
    EXPECT_EQ(label.parent, "ScrollBox1");
    EXPECT_EQ(label.placement, (TPlacement{11, 12, 113, 24, true}));
    EXPECT_TRUE(label.autoSize);
    EXPECT_EQ(label.colour, 0x00FFEEDD);
    EXPECT_EQ(label.font, (TFontModel{0x80, "Tahoma", 9, true, false, true}));
    EXPECT_EQ(label.caption, "Label1 caption");
    EXPECT_EQ(label.hint, "Label1 hint");
    // The label's source text and hint source land in the parameter, next to the shown caption and
    // hint.
    EXPECT_EQ(label.param.FProgramText, "Label1 source");
    EXPECT_EQ(label.param.FHintSource, "Label1 hint source");
    EXPECT_EQ(label.param.FKind, kParamLabel);

    auto& edit = page.at<TEditModel>(2);
    EXPECT_EQ(edit.alignment, 2);
    EXPECT_EQ(edit.charCase, 1);
    EXPECT_EQ(edit.maxLength, 40);
    EXPECT_EQ(edit.text, "Jan");
    EXPECT_EQ(edit.param.FReportCaption, "Edit1 report");
    EXPECT_EQ(edit.param.FFieldName, "Edit1_field");
    EXPECT_TRUE(edit.param.FRequired);
    EXPECT_EQ(edit.param.FMissingMessage, "Edit1 missing");
    EXPECT_EQ(edit.param.FMinLength, 2);
    EXPECT_EQ(edit.param.FCarriedText, "Edit1 carried");
    EXPECT_EQ(edit.param.FProgramText, "Edit1 message");
    EXPECT_EQ(edit.param.FReportText, "Edit1 report text");
    EXPECT_EQ(edit.param.FShownLanguage, "en");
    EXPECT_EQ(edit.param.FReportTextLanguage, "en");
    EXPECT_TRUE(edit.enabled);
    EXPECT_FALSE(edit.readOnly);

    auto& file = page.at<TFileNameModel>(3);
    EXPECT_EQ(file.defaultExt, ".doc");
    EXPECT_EQ(file.dialogTitle, "Pick a file");
    EXPECT_EQ(file.filterIndex, 2);
    EXPECT_TRUE(file.acceptFiles);
    EXPECT_EQ(file.fileName, "/tmp/cv.pdf");
    EXPECT_EQ(file.filter, "Documents|*.doc|All files|*.*");
    // The filter in this record has no "$", so no source is kept in FCheckedValue.
    EXPECT_TRUE(file.param.FCheckedValue.empty());

    auto& check = page.at<TCheckBoxModel>(4);
    EXPECT_TRUE(check.checked);
    EXPECT_EQ(check.verticalAlignment, 2);
    EXPECT_EQ(check.boxSide, 1);
    EXPECT_EQ(check.param.FCheckedValue, "on");
    EXPECT_TRUE(check.param.FOnlyWhenChecked);

    auto& radio = page.at<TRadioButtonModel>(6);
    EXPECT_EQ(radio.parent, "Group1");
    EXPECT_FALSE(radio.param.FOnlyWhenChecked);

    auto& list = page.at<TListBoxModel>(8);
    EXPECT_EQ(list.docking, kDockLeft);
    EXPECT_TRUE(list.multiSelect);
    EXPECT_EQ(list.items, (util::StringList{"One", "Two", "Three"}));
    EXPECT_EQ(list.param.FValues, (util::StringList{"1", "2", "3"}));
    // The selection flags are not restored on reading, but the stored joined shown value is kept
    // as it was.
    EXPECT_EQ(list.selected, (std::vector<bool>{false, false, false})) << "no item is selected after reading";
    EXPECT_EQ(list.param.FShownValue, "One\x07Three");

    auto& combo = page.at<TComboBoxModel>(9);
    EXPECT_EQ(combo.text, "Beta");
    EXPECT_EQ(combo.itemIndex, 1);
    EXPECT_EQ(combo.maxLength, 30);

    auto& memo = page.at<TMemoModel>(10);
    EXPECT_EQ(memo.lines, "line 1\r\nline 2");
    EXPECT_EQ(memo.maxLength, 500);
    EXPECT_EQ(memo.docking, kDockFill);

    auto& pages = page.at<TPageControlModel>(11);
    EXPECT_EQ(pages.docking, kDockBottom);
    EXPECT_TRUE(pages.multiLine);
    EXPECT_FALSE(pages.tabsAtBottom);
    EXPECT_TRUE(pages.visible);

    // Nesting is resolved by name: the edit at 14 sits on Sheet2, the scroll box on Sheet1, and
    // the last label inside SB1.
    auto& sheet = page.at<TTabSheetModel>(12);
    EXPECT_EQ(sheet.parent, "Pages1");
    EXPECT_TRUE(sheet.tabVisible);
    EXPECT_EQ(page.at<TEditModel>(14).parent, "Sheet2");
    EXPECT_EQ(page.at<TScrollBoxModel>(15).parent, "Sheet1");
    EXPECT_TRUE(page.at<TScrollBoxModel>(15).border);
    EXPECT_EQ(page.at<TLabelModel>(16).parent, "SB1");
}

TEST(ParameterStreamTest, ListedDifferencesOfARoundTrip) {
    // A label's FocusControl is written empty; an edit's ShownValue and (non-empty) SentValue follow
    // its Text; a file name whose title begins with "$" gets it as TitleSource.
    const std::string in = test::LabelRecord({.name = "L", .focusControl = "E"}) +
                           test::EditRecord({.name = "E", .text = "typed", .shown = "old", .sent = "old"}) +
                           test::FileNameRecord({.name = "F", .dialogTitle = "$Title"});
    const std::string expected =
        test::LabelRecord({.name = "L"}) +
        test::EditRecord({.name = "E", .text = "typed", .shown = "typed", .sent = "typed"}) +
        test::FileNameRecord({.name = "F", .dialogTitle = "$Title", .titleSource = "$Title"});
    Page page;
    page.read(in);
    // The stored FocusControl is kept on the model in storedFocusControl even though the writer
    // writes the field empty.
    EXPECT_EQ(page.at<TLabelModel>(0).storedFocusControl, "E");
    // "$Title" is translated to "Choose" for display; the record is written back with the stored
    // "$Title" and with "$Title" added as its TitleSource.
    EXPECT_EQ(page.at<TFileNameModel>(2).dialogTitle, "Choose");
    EXPECT_EQ(page.write(), expected);
}

// An empty text empties the shown value but does not overwrite the stored sent value.
TEST(ParameterStreamTest, EditWithEmptyTextKeepsItsSentValue) {
    Page page;
    page.read(test::EditRecord({.name = "E", .shown = "old", .sent = "kept"}));
    const auto& edit = page.at<TEditModel>(0);
    EXPECT_EQ(edit.param.FShownValue, "");
    EXPECT_EQ(edit.param.FSentValue, "kept");
}

// On a "cs" page a text beginning with "$" is translated on reading, and the translation becomes
// text, shown and sent value alike.
TEST(ParameterStreamTest, EditTextBeginningWithDollarIsTranslated) {
    Page page("cs");
    page.read(test::EditRecord(
        {.name = "E", .language = "cs", .text = "$Name", .shown = "$Name", .sent = "$Name"}));
    const auto& edit = page.at<TEditModel>(0);
    EXPECT_EQ(edit.text, "Jmeno");
    EXPECT_EQ(edit.param.FShownValue, "Jmeno");
    EXPECT_EQ(edit.param.FSentValue, "Jmeno");
}

// Fields the reader ignores are not carried through: writing back gives the record with them
// empty.
TEST(ParameterStreamTest, UnreadFieldsAreWrittenEmpty) {
    // The text after the edit's Text and its TitleSource are not used and written empty.
    Page page;
    page.read(test::EditRecord({.name = "E", .titleSource = "x", .unusedText = "junk"}));
    EXPECT_EQ(page.write(), test::EditRecord({.name = "E"}));
}

// With visible false every model is hidden and FVisibleNames lists only "Shown", yet the writer
// still writes each record's stored visibility, so the bytes come back unchanged.
TEST(ParameterStreamTest, HiddenPageKeepsStoredVisibility) {
    Page page;
    const std::string in = test::EditRecord({.name = "Shown"}) +
                           test::EditRecord({.name = "Gone", .visible = false}) +
                           test::PageControlRecord({.name = "P"});
    page.read(in, /*visible=*/false);
    EXPECT_EQ(page.model.FVisibleNames, (util::StringList{"Shown"}));
    for (const auto& e : page.model.FParameters) {
        EXPECT_FALSE(e.control->visible) << e.control->name;
    }
    EXPECT_EQ(page.write(), in);
}

// Docking codes outside the known range (7 and -1 here) read as kDockNone and are written as the
// record's default docking, so these records do not round-trip.
TEST(ParameterStreamTest, DockingOutsideTheCodesReadsAsNone) {
    Page page;
    page.read(test::GroupRecord({.name = "G", .docking = 7}) +
              test::GroupRecord({.name = "H", .docking = -1}));
    EXPECT_EQ(page.at<TGroupBoxModel>(0).docking, kDockNone);
    EXPECT_EQ(page.write(), test::GroupRecord({.name = "G"}) + test::GroupRecord({.name = "H"}));
}

// Tab position 2 reads as tabs at the bottom like 1 does, but is always written as 1.
TEST(ParameterStreamTest, PageControlTabPositionTwoShowsTabsAtBottomAndIsWrittenAsOne) {
    Page page;
    page.read(test::PageControlRecord({.name = "P", .tabPosition = 2}));
    EXPECT_TRUE(page.at<TPageControlModel>(0).tabsAtBottom);
    EXPECT_EQ(page.write(), test::PageControlRecord({.name = "P", .tabPosition = 1}));
}

// Only the value 1 reads as true: the stored 1 of Checked is replaced with 2, and the box must
// then read as unchecked.
TEST(ParameterStreamTest, BooleansAreTrueOnlyWhenOne) {
    std::string bytes = test::CheckRecord(kTagCheckBox, {.name = "C", .checked = true});
    // Checked sits after tag, placement (name "C", parent), colour, font, three integers, WordWrap.
    Page page;
    page.read(bytes);
    ASSERT_TRUE(page.at<TCheckBoxModel>(0).checked);
    const std::string two = Bytes().integer(2);
    const std::string one = Bytes().integer(1);
    // Because bytes is that very record, the arithmetic cancels out to the size of the prefix
    // built below: tag, placement, colour, font and four 4-byte values, which is where Checked
    // begins.
    const size_t checkedAt =
        bytes.size() - (test::CheckRecord(kTagCheckBox, {.name = "C", .checked = true}).size() -
                        Bytes()
                            .text(std::string(kTagCheckBox))
                            .placement("C", "ScrollBox1")
                            .integer(0)
                            .font()
                            .integer(0)
                            .integer(0)
                            .integer(0)
                            .integer(0)
                            .str()
                            .size());
    // Checking that a 1 sits there guards the offset arithmetic before the byte is changed.
    ASSERT_EQ(bytes.substr(checkedAt, 4), one);
    bytes.replace(checkedAt, 4, two);
    Page second;
    second.read(bytes);
    EXPECT_FALSE(second.at<TCheckBoxModel>(0).checked);
}

TEST(ParameterStreamTest, ScrollBoxTakesTheNextFreeSBName) {
    Page page;
    // SB3 is already taken by a form component. Stored "SB3" moves to the next free number, SB4;
    // "Box" has no digits and starts at SB1; "sb4" matches the taken SB4 without case and becomes
    // SB5.
    page.model.formComponents.push_back({"SB3", TFormComponent::Role::Other, {}, 0});
    page.read(test::ScrollRecord({.name = "SB3"}) + test::ScrollRecord({.name = "Box"}) +
              test::ScrollRecord({.name = "sb4"}));
    EXPECT_EQ(page.at<TScrollBoxModel>(0).name, "SB4");
    EXPECT_EQ(page.at<TScrollBoxModel>(1).name, "SB1") << "a name without digits starts at 1";
    EXPECT_EQ(page.at<TScrollBoxModel>(2).name, "SB5") << "names compare without letter case";
}

// Parents are looked up without letter case and written with the spelling of the control found;
// the group's "scrollbox1" matches the default parent, so the group writes like a record with no
// parent given.
TEST(ParameterStreamTest, ParentsAreFoundWithoutLetterCaseAndWrittenWithTheirName) {
    Page page;
    page.read(test::GroupRecord({.name = "Group1", .parent = "scrollbox1"}) +
              test::EditRecord({.name = "E", .parent = "GROUP1"}));
    EXPECT_EQ(page.at<TGroupBoxModel>(0).parent, "ScrollBox1");
    EXPECT_EQ(page.at<TEditModel>(1).parent, "Group1");
    EXPECT_EQ(page.write(),
              test::GroupRecord({.name = "Group1"}) + test::EditRecord({.name = "E", .parent = "Group1"}));
}

TEST(ParameterStreamTest, ParentNameRulesOfTheWriter) {
    Page page;
    // A notebook page owned by "Notebook1" with tab order 2, and an ordinary panel.
    page.model.formComponents.push_back({"NotebookPage", TFormComponent::Role::NotebookPage, "Notebook1", 2});
    page.model.formComponents.push_back({"Panel1", TFormComponent::Role::Other, {}, 0});
    // Written parents: A on the notebook page becomes owner plus tab order, "Notebook1"+"2" =
    // "Notebook12"; B on another component and C with an unknown parent take the previous entry's
    // "Notebook12"; D under page control P takes the previous entry's "G".
    page.read(test::GroupRecord({.name = "G"}) +                           // main area: its own name
              test::EditRecord({.name = "A", .parent = "NotebookPage"}) +  // notebook page: owner + tab order
              test::EditRecord({.name = "B", .parent = "Panel1"}) +        // other: previous entry's name
              test::EditRecord({.name = "C", .parent = "Missing"}) +       // none: previous entry's name
              test::PageControlRecord({.name = "P", .parent = "G"}) +
              test::EditRecord({.name = "D", .parent = "P"}));  // page control: previous
    // A parent that cannot be found reads as empty.
    EXPECT_EQ(page.at<TEditModel>(3).parent, "");
    const std::string expected = test::GroupRecord({.name = "G"}) +
                                 test::EditRecord({.name = "A", .parent = "Notebook12"}) +
                                 test::EditRecord({.name = "B", .parent = "Notebook12"}) +
                                 test::EditRecord({.name = "C", .parent = "Notebook12"}) +
                                 test::PageControlRecord({.name = "P", .parent = "G"}) +
                                 test::EditRecord({.name = "D", .parent = "G"});
    EXPECT_EQ(page.write(), expected);
}

// A tab sheet whose page control is not on the page gets an empty parent, both read and written.
TEST(ParameterStreamTest, TabSheetWithoutItsPageControlIsWrittenWithAnEmptyOne) {
    Page page;
    page.read(test::TabSheetRecord({.name = "T", .parent = "Nowhere"}));
    EXPECT_EQ(page.at<TTabSheetModel>(0).parent, "");
    EXPECT_EQ(page.write(), test::TabSheetRecord({.name = "T", .parent = ""}));
}

// Names clash without letter case: "EDIT1" after "Edit1" throws with the offset where the clashing
// record begins, and reading stops there, so the later label is never read and only the first
// control is kept.
TEST(ParameterStreamTest, DuplicateNameStopsReadingAndKeepsEarlierControls) {
    Page page;
    const std::string first = test::EditRecord({.name = "Edit1"});
    try {
        page.read(first + test::LabelRecord({.name = "EDIT1"}) + test::LabelRecord({.name = "L"}));
        FAIL() << "no error";
    } catch (const DuplicateComponentError& e) {
        EXPECT_STREQ(e.what(), "A component named EDIT1 already exists");
        EXPECT_EQ(e.offset(), first.size());
    }
    ASSERT_EQ(page.model.FParameters.size(), 1u);
    EXPECT_EQ(page.model.FParameters[0].control->name, "Edit1");
}

// ScrollBox1 already belongs to the form as an owner component, so a control of that name counts
// as a duplicate.
TEST(ParameterStreamTest, NameOfAnOwnerFormComponentIsRefused) {
    Page page;
    EXPECT_THROW(page.read(test::GroupRecord({.name = "ScrollBox1"})), DuplicateComponentError);
}

// An unknown tag is reported at the offset where its record begins, and its control byte appears
// escaped as "\x01" in both tag() and the message.
TEST(ParameterStreamTest, UnknownTagNamesTagAndOffset) {
    Page page;
    const std::string first = test::LabelRecord({.name = "L"});
    try {
        page.read(first + Bytes().text("BOGUS\x01").integer(5).str());
        FAIL() << "no error";
    } catch (const ParameterStreamError& e) {
        EXPECT_EQ(e.offset(), first.size());
        EXPECT_EQ(e.tag(), "BOGUS\\x01");
        EXPECT_NE(std::string(e.what()).find("unknown record tag 'BOGUS\\x01'"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(page.model.FParameters.size(), 1u);
}

// First pass: read the whole stream record by record to collect the offset where each record ends.
TEST(ParameterStreamTest, TruncationAnywhereStopsWithAnErrorAndKeepsEarlierRecords) {
    const std::string all = test::AllKindsStream();
    // Record boundaries, to know how many controls must survive a cut.
    std::vector<size_t> ends;
    {
        Page page;
        util::MemoryStream s(all);
        while (!s.atEnd()) {
            ReadControlRecord(ReadRecordTag(s), page.model, s, true);
            ends.push_back(s.position());
        }
    }
    // Each cut keeps the records that end at or before it: if the ends were {40, 90}, cut 60 keeps
    // 1 control and must throw, while cuts 0, 40 and 90 must read without error.
    for (size_t cut = 0; cut < all.size(); ++cut) {
        Page page;
        const size_t complete =
            static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
        const bool atBoundary = cut == 0 || std::binary_search(ends.begin(), ends.end(), cut);
        if (atBoundary) {
            EXPECT_NO_THROW(page.read(all.substr(0, cut))) << cut;
        } else {
            try {
                page.read(all.substr(0, cut));
                ADD_FAILURE() << "no error at cut " << cut;
            } catch (const ParameterStreamError& e) {
                // The error points at or before the cut, and its message contains that offset.
                EXPECT_LE(e.offset(), cut);
                EXPECT_NE(std::string(e.what()).find(std::to_string(e.offset())), std::string::npos);
            }
        }
        EXPECT_EQ(page.model.FParameters.size(), complete) << cut;
    }
}

// The head is the label's bytes up to the start of the Caption count, so cutting 2 bytes further
// leaves half of that 4-byte count.
TEST(ParameterStreamTest, TruncatedFieldIsNamed) {
    const std::string label = test::LabelRecord({.name = "L"});
    // Cut inside the Caption text's count: the caption follows FocusControl (empty).
    const std::string head = Bytes()
                                 .text(std::string(kTagLabel))
                                 .placement("L", "ScrollBox1")
                                 .boolean(true)
                                 .boolean(false)
                                 .integer(0)
                                 .font()
                                 .boolean(true)
                                 .boolean(true)
                                 .text("");
    Page page;
    try {
        page.read(label.substr(0, head.size() + 2));
        FAIL() << "no error";
    } catch (const ParameterStreamError& e) {
        EXPECT_EQ(e.field(), "Caption");
        EXPECT_EQ(e.tag(), kTagLabel);
        // The error names the field and the tag, and points to where the field begins, not to the
        // cut.
        EXPECT_EQ(e.offset(), head.size());
    }
}

// A first text count of 0x7fffffff, far beyond the stream, must throw instead of trying to read
// that many bytes.
TEST(ParameterStreamTest, HugeLengthPrefixIsAnErrorNotAnAllocation) {
    Page page;
    const std::string bytes = Bytes().text(std::string(kTagLabel)).integer(0x7fffffff).str();
    EXPECT_THROW(page.read(bytes), ParameterStreamError);
}

// Writing changes the model itself: the scroll position is set back to 0.
TEST(ParameterStreamTest, ScrollBoxIsWrittenUnscrolled) {
    Page page;
    page.read(test::ScrollRecord({.name = "SB1"}));
    auto& box = page.at<TScrollBoxModel>(0);
    box.verticalPosition = 120;
    page.write();
    EXPECT_EQ(box.verticalPosition, 0);
}

// ---- Scanning ---------------------------------------------------------------------------------

// Every record the reader reads, where the reader ends it, and its fields where the stream has them.
TEST(ParameterStreamScannerTest, FindsEveryRecordAndFieldOfTheStream) {
    // The reader and the scanner walk the same bytes in step, one record at a time; for each
    // record, kind, begin and end must agree.
    const std::string all = test::AllKindsStream();
    Page page;
    util::MemoryStream s(all);
    ParameterStreamScanner scanner;
    scanner.Start(all);
    while (!s.atEnd()) {
        const size_t begin = s.position();
        ReadControlRecord(ReadRecordTag(s), page.model, s, true);
        ASSERT_TRUE(scanner.Next());
        const TControlModel& read = *page.model.FParameters.back().control;
        EXPECT_EQ(scanner.kind(), read.kind());
        EXPECT_EQ(scanner.recordBegin(), begin);
        EXPECT_EQ(scanner.recordEnd(), s.position());
        // Every record of AllKindsStream is stored exactly as the writer writes it.
        EXPECT_TRUE(scanner.storedAsWritten()) << begin;
        const TControlModel& fields = scanner.model();
        if (read.kind() != ControlKind::ScrollBox) {  // the reader names a scroll box itself
            EXPECT_EQ(scanner.Text(fields.name), read.name);
        }
        if (const TParameter* p = fields.parameter()) {
            EXPECT_EQ(scanner.Text(p->FShownLanguage), "en");
        }
        if (read.kind() == ControlKind::Edit) {
            const auto& edit = static_cast<const TEditModel&>(fields);
            // FieldOf gives the byte range of a member's field, and for a text that range holds
            // exactly the encoded text, count included.
            const auto field = scanner.FieldOf(&edit.param.FSentValue);
            EXPECT_EQ(all.substr(field.begin, field.end - field.begin),
                      std::string(Bytes().text(read.parameter()->FSentValue)));
            // Flag and Integer read stored values, which must match what the reader made of them.
            EXPECT_EQ(scanner.Flag(edit.enabled), static_cast<const TEditModel&>(read).enabled);
            EXPECT_EQ(scanner.Integer(&edit.maxLength), static_cast<const TEditModel&>(read).maxLength);
        }
        // A member its kind does not store has no field.
        EXPECT_EQ(scanner.FieldOf(&fields.parent).end, 0u);
    }
    // Once the last record is done, Next returns false.
    EXPECT_FALSE(scanner.Next());
}

// Cut anywhere or given an unknown tag, the scanner stops with the reader's own error.
TEST(ParameterStreamScannerTest, DamageIsReportedAsTheReaderReportsIt) {
    const std::string all = test::AllKindsStream();
    // Every prefix of the stream, an unknown tag after a sound label, and a huge first count.
    std::vector<std::string> damaged;
    for (size_t cut = 0; cut < all.size(); ++cut) {
        damaged.push_back(all.substr(0, cut));
    }
    damaged.push_back(test::LabelRecord({.name = "L"}) + std::string(Bytes().text("BOGUS")));
    damaged.push_back(std::string(Bytes().text(std::string(kTagLabel)).integer(0x7fffffff)));
    for (const std::string& bytes : damaged) {
        std::string expected = "<none>";
        try {
            Page page;
            // The scanner leaves names to its caller: scroll boxes and duplicates are no damage.
            util::MemoryStream s(bytes);
            while (!s.atEnd()) {
                ReadControlRecord(ReadRecordTag(s), page.model, s, true);
            }
        } catch (const ParameterStreamError& e) {
            expected = e.what();
        }
        std::string actual = "<none>";
        ParameterStreamScanner scanner;
        scanner.Start(bytes);
        try {
            while (scanner.Next()) {
            }
        } catch (const ParameterStreamError& e) {
            actual = e.what();
        }
        EXPECT_EQ(actual, expected) << bytes.size() << " bytes";
    }
}

// Stored forms that the writer never writes: reading and writing would change the record's bytes.
TEST(ParameterStreamScannerTest, NotesFieldsTheWriterWritesOtherwise) {
    const std::string label = test::LabelRecord({.name = "L"});
    // Overwrites the 4 bytes at at with another encoded value.
    const auto replaced = [](std::string bytes, size_t at, const std::string& with) {
        return bytes.replace(at, 4, with);
    };
    // ShowHint: after the tag, Name, Parent and four integers.
    const size_t showHint =
        Bytes().text(std::string(kTagLabel)).placement("L", "ScrollBox1").str().size() - 4;
    // A list box record with the docking code and the Items text given.
    const auto list = [](int32_t docking, const std::string& items) {
        return std::string(Bytes()
                               .text(std::string(kTagListBox))
                               .placement("Li", "ScrollBox1")
                               .integer(0)
                               .font()
                               .integer(docking)
                               .boolean(true)   // MultiSelect
                               .boolean(false)  // ExtendedSelect
                               .text("r")
                               .text("f")
                               .text("")
                               .text("")  // ReportCaption .. SentValue
                               .boolean(true)
                               .boolean(false)
                               .text("h")  // Visible, Required, Hint
                               .text(items)
                               .text("")  // Items, Values
                               .text("en")
                               .text("en")
                               .text("")
                               .text("")
                               .text("")
                               .text(""));
    };
    // Apart from the first case, each stored form reads without error but would not come back the
    // same from the writer: flags other than 0 and 1, docking outside the codes, a negative text
    // count, and item lines with a missing, lone LF or lone CR break.
    const struct {
        const char* name;
        std::string bytes;
        bool asWritten;
    } cases[] = {
        {"AsWritten", label + list(5, "a\r\n\r\nb\r\n"), true},
        {"FlagTwo", replaced(label, showHint, Bytes().integer(2)), false},
        {"FlagMinusOne", replaced(label, showHint, Bytes().integer(-1)), false},
        {"DockingNine", list(9, ""), false},
        {"NegativeTextCount",
         Bytes().text(std::string(kTagHiddenValue)).text("c").text("f").integer(-3).text("x"), false},
        {"LastLineWithoutItsBreak", list(0, "a\r\nb"), false},
        {"LoneLineFeed", list(0, "a\nb\r\n"), false},
        {"LoneCarriageReturn", list(0, "a\rb\r\n"), false},
    };
    for (const auto& c : cases) {
        ParameterStreamScanner scanner;
        scanner.Start(c.bytes);
        // A single record not stored as written makes the whole case false.
        bool asWritten = true;
        while (scanner.Next()) {
            asWritten = asWritten && scanner.storedAsWritten();
        }
        EXPECT_EQ(asWritten, c.asWritten) << c.name;
    }
}

// Where every field of every record of a sound stream begins, and whether it is a text (a count
// followed by that many bytes), as the scanner finds them.
struct FieldAt {
    size_t begin;
    bool text;
};
// Lister sorts the members VisitFields hands it by their addresses into texts (texts and line
// lists) and 4-byte values (integers, flags, docking, tab position); FieldOf maps each address to
// where its field begins in bytes. Each lookup happens in the same step, while scanner.model() is
// still the record just scanned.
std::vector<FieldAt> FieldsOf(const std::string& bytes) {
    struct Lister {
        std::vector<const void*> texts;
        std::vector<const void*> values;
        void text(const char*, const std::string& v) { texts.push_back(&v); }
        void lines(const char*, const util::StringList& v) { texts.push_back(&v); }
        void integer(const char*, const int32_t& v) { values.push_back(&v); }
        void boolean(const char*, const bool& v) { values.push_back(&v); }
        void docking(const char*, const int32_t& v) { values.push_back(&v); }
        void tabPosition(const char*, const bool& v) { values.push_back(&v); }
    };
    std::vector<FieldAt> fields;
    ParameterStreamScanner scanner;
    scanner.Start(bytes);
    while (scanner.Next()) {
        Lister lister;
        control_fields::VisitFields(lister, scanner.model());
        for (const void* member : lister.texts) {
            fields.push_back({scanner.FieldOf(member).begin, true});
        }
        for (const void* member : lister.values) {
            fields.push_back({scanner.FieldOf(member).begin, false});
        }
    }
    return fields;
}

// What the reader makes of a stream record by record (each on a page of its own, so that names play
// no part): where each record ends, and the error that stops it ("" for none).
struct Outcome {
    std::vector<size_t> ends;
    std::string error;
};
// A fresh Page for each record keeps names out of play, so only damage can stop reading; ends
// collects the record ends up to the first error.
Outcome ReaderOutcome(const std::string& bytes) {
    Outcome outcome;
    util::MemoryStream s(bytes);
    try {
        while (!s.atEnd()) {
            Page page;
            ReadControlRecord(ReadRecordTag(s), page.model, s, true);
            outcome.ends.push_back(s.position());
        }
    } catch (const ParameterStreamError& e) {
        outcome.error = e.what();
    }
    return outcome;
}
// The same walk done by the scanner; when asWritten is given, it is ANDed with every record's
// storedAsWritten().
Outcome ScannerOutcome(const std::string& bytes, bool* asWritten = nullptr) {
    Outcome outcome;
    ParameterStreamScanner scanner;
    scanner.Start(bytes);
    try {
        while (scanner.Next()) {
            outcome.ends.push_back(scanner.recordEnd());
            if (asWritten != nullptr) {
                *asWritten = *asWritten && scanner.storedAsWritten();
            }
        }
    } catch (const ParameterStreamError& e) {
        outcome.error = e.what();
    }
    return outcome;
}

std::string WithInt32At(std::string bytes, size_t at, int32_t value) {
    return bytes.replace(at, 4, Bytes().integer(value).str());
}

// The scanner takes a record a run of fixed fields at a time, ending in a text's count: every text
// count of the stream set to the values at the edges (negative, none, the rest of the stream and
// one byte more, the largest) ends the records where the reader ends them, or stops with its error.
TEST(ParameterStreamScannerTest, TextCountsAtTheEdgesReadAsTheReaderReadsThem) {
    const std::string all = test::AllKindsStream();
    int texts = 0;
    int damaged = 0;
    for (const FieldAt& field : FieldsOf(all)) {
        if (!field.text) {
            continue;
        }
        ++texts;
        // rest is the number of bytes after this count, so rest fills the stream exactly to its
        // end and rest+1 runs one byte past it; e.g. a count at offset 100 in a 500-byte stream
        // gives rest 396.
        const auto rest = static_cast<int32_t>(all.size() - field.begin - 4);
        for (const int32_t count : {INT32_MIN, -1, 0, 1, rest - 1, rest, rest + 1, INT32_MAX}) {
            const std::string bytes = WithInt32At(all, field.begin, count);
            const Outcome expected = ReaderOutcome(bytes);
            const Outcome actual = ScannerOutcome(bytes);
            EXPECT_EQ(actual.error, expected.error) << "count " << count << " at " << field.begin;
            EXPECT_EQ(actual.ends, expected.ends) << "count " << count << " at " << field.begin;
            damaged += expected.error.empty() ? 0 : 1;
        }
    }
    // More damaged cases than text fields means the edge counts reach the error paths and do not
    // only produce sound streams.
    EXPECT_GT(texts, 200);
    EXPECT_GT(damaged, texts);  // the table reaches the damage checks, not only sound streams
}

// storedAsWritten() against the page reader and writer: every 4-byte value of the stream (flags,
// docking codes, tab positions, plain integers) set to the values at the edges of what the writer
// writes. The scanner must call a record written as it is stored exactly when reading the page and
// writing it back gives back the bytes.
TEST(ParameterStreamScannerTest, StoredAsWrittenExactlyWhenThePageWritesBackTheSameBytes) {
    const std::string all = test::AllKindsStream();
    for (const FieldAt& field : FieldsOf(all)) {
        if (field.text) {
            continue;
        }
        // Edge values: both flag values and 2, -1, one code past each end of the docking range,
        // single bytes set high and low, and the smallest int32.
        for (const int32_t value : {0, 1, 2, -1, 5, 6, 0x100, 0x01000000, INT32_MIN}) {
            const std::string bytes = WithInt32At(all, field.begin, value);
            Page page;
            page.read(bytes);
            // writtenBack is exact byte equality of the page written back against the changed
            // stream.
            const bool writtenBack = page.write() == bytes;
            bool asWritten = true;
            const Outcome scanned = ScannerOutcome(bytes, &asWritten);
            // These changes touch no text count, so the scanner must get through without an error
            // before its verdict is compared.
            ASSERT_EQ(scanned.error, "");
            EXPECT_EQ(asWritten, writtenBack) << "value " << value << " at " << field.begin;
        }
    }
}

}  // namespace
}  // namespace hirelark::model
