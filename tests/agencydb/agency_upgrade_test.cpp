// The database upgrade over small editions built from sources: which values travel to which controls,
// which records are added, replaced and kept, and that a refused, damaged or failing upgrade leaves
// the open database exactly as it was. The demo's own newer edition is upgraded end to end, in the
// library and with hirelark-db.
#include "agencydb/AgencyUpgrade.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/TempFolder.h"
#include "agencysource/AgencySource.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStream.h"
#include "storage/QDB.h"
#include "util/MemoryStream.h"

namespace hirelark::model {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// ---- Building editions ------------------------------------------------------------------------

// An edition with one agency tree ("All" above every agency) and the given agencies, each
// {"key": ..., "controls": [...]}. `extra` adds top-level members (changeList, more trees).
std::string EditionSource(const std::string& fileName, const std::string& identity,
                          const std::vector<std::pair<std::string, std::string>>& agencies,
                          const std::string& extra = {}) {
    // Each agency adds one child under "All" and one record. Every item after the first is
    // preceded by a comma. For agencies A and B, children becomes {"text": "A"},{"text": "B"}, and
    // each record's subject repeats its key.
    std::string children;
    std::string records;
    for (const auto& [key, controls] : agencies) {
        children += (children.empty() ? "" : ",") + std::string(R"({"text": ")") + key + R"("})";
        records += (records.empty() ? "" : ",") + std::string(R"({"key": ")") + key +
                   R"(", "header": {"address": "http://127.0.0.1:9/form", "method": "Get", "subject": ")" +
                   key + R"("}, "controls": [)" + controls + "]}";
    }
    // The identity member is written only when one is given. FileWithoutIdentityIsNoEdition relies
    // on this, building with an empty identity to get a file that is no edition of anything.
    std::string source = R"({"fileName": ")" + fileName + R"(")";
    if (!identity.empty()) {
        source += R"(, "identity": ")" + identity + R"(")";
    }
    // Every built edition has a tree named Tree1 whose single root "All" holds the agencies. Leaf
    // paths are therefore "All", a 0x07 separator, then the key, which is what the FindByPath
    // checks elsewhere look up.
    source +=
        R"(, "trees": [{"name": "Tree1", "captionSource": "Agencies", "items": [{"text": "All", "children": [)" +
        children + "]}]}]";
    source += R"(, "agencies": [)" + records + "]";
    // The caller's members are appended as they stand after a comma. They must already be complete
    // JSON members, such as a changeList or a further trees member.
    if (!extra.empty()) {
        source += ", " + extra;
    }
    return source + "}";
}

// The source is parsed under the label "edition.json" and built into the folder. The returned
// string is the built file's path, which tests hand to Open, PlanUpgrade or ContentsOfFile.
std::string Build(const TempFolder& folder, const std::string& source) {
    return AgencySource::Build(AgencySource::Parse(source, "edition.json"), folder.path(), {});
}

// ---- Reading results --------------------------------------------------------------------------

struct Contents {
    // Records map each record key to its stored bytes, and attributes map each listed attribute
    // key to its bytes. The defaulted equality compares both maps, so one comparison proves that
    // nothing in a database changed.
    std::map<std::string, std::string> records;
    std::map<std::string, std::string> attributes;
    bool operator==(const Contents&) const = default;
};

// Records are visited by index, and each one's key and bytes are read at the current position.
// This moves the database's current record, so callers must not rely on a position set before the
// call.
Contents ContentsOf(storage::TQDB& db) {
    Contents contents;
    for (int i = 0; i < db.RecordCount(); ++i) {
        db.GoToIndex(i);
        util::MemoryStream value;
        db.ReadRecord(value);
        contents.records[db.CurrentKey()] = value.bytes();
    }
    // The attribute keys are gathered first and each one is then looked up and read, so the
    // attributes map holds exactly the keys this listing returned.
    std::vector<std::string> keys;
    db.ListAttributeKeys(keys, "");
    for (const auto& key : keys) {
        db.FindAttribute(key);
        contents.attributes[key] = db.ReadAttributeBytes();
    }
    return contents;
}

// The file is opened read-only with saving on close turned off, so taking a snapshot never writes
// it. That is why comparing a later snapshot of the newer file with an earlier one can show that
// the upgrade left it alone.
Contents ContentsOfFile(const std::string& path) {
    storage::TQDB db;
    db.SaveOnClose = false;
    db.SetReadOnly(true);
    // The password comes from default-constructed settings, the same one the other direct TQDB
    // opens in this file use.
    db.Password = AgencyDatabaseSettings{}.databasePassword;
    db.SetFileName(path);
    return ContentsOf(db);
}

// The agency's page as the window would show it.
struct Page {
    TParameterPageModel model;
    const TControlModel* control(const std::string& name) const { return model.FindControl(name); }
};

// The page model is heap-allocated inside a Page so that control() can hand out pointers into it
// that stay valid for as long as the caller holds the unique_ptr.
std::unique_ptr<Page> ReadPage(AgencyDatabase& db, const std::string& key) {
    auto page = std::make_unique<Page>();
    // Both languages and the database's translator are set before the stream is read, because
    // reading fills the controls' texts through them.
    page->model.FProgramLanguage = page->model.FReportLanguage = "en";
    page->model.translator = &db.translator();
    const AgencyRecord record = db.ReadAgency(key);
    util::MemoryStream stream(record.parameterStream);
    ReadParameterStream(page->model, stream, true);
    return page;
}

// What the control shows: an edit's, memo's, file name's or combo's text, a check mark.
std::string Display(const TControlModel& control) {
    // The switch chooses what the window would display for each kind. A combo shows its text
    // followed by " #" and its item index, for example "Tester #1". Kinds with no case, list boxes
    // included, give an empty string, which is what the ListBox carry case expects.
    switch (control.kind()) {
        case ControlKind::Edit:
            return static_cast<const TEditModel&>(control).text;
        case ControlKind::Memo:
            return static_cast<const TMemoModel&>(control).lines;
        case ControlKind::FileName:
            return static_cast<const TFileNameModel&>(control).fileName;
        case ControlKind::ComboBox: {
            const auto& combo = static_cast<const TComboBoxModel&>(control);
            return combo.text + " #" + std::to_string(combo.itemIndex);
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return static_cast<const TCheckControlModel&>(control).checked ? "checked" : "unchecked";
        default:
            return {};
    }
}

// ---- Values of one changed agency, control by control ------------------------------------------

struct CarryCase {
    // The name labels the test through PrintTo and the instantiation's name generator. It also
    // selects the extra FieldName check for the same-name edit case.
    const char* name;
    const char* oldControl;  // the control as the user left it in the open database
    const char* newControl;  // the control in the newer edition
    const char* looked;      // the control looked at after the upgrade
    // shown and sent are the FShownValue and FSentValue that the looked-at control's parameter
    // must hold after the upgrade.
    const char* shown;
    const char* sent;
    const char* display;    // Display() of the looked-at control
    // When it is set, the plan must list exactly one lost value with this shown value and carry
    // nothing. When it is null, the plan must carry exactly one value and lose none.
    const char* lostValue;  // shown value listed as lost; nullptr: nothing lost
};
// Without this overload gtest would print the raw bytes of the struct. With it, failures name the
// case.
void PrintTo(const CarryCase& c, std::ostream* os) {
    *os << c.name;
}

// In the combo case the old choice Tester/t ends on item index 1 of the new items (Developer/d,
// tester/t): the one whose value is t. The shown text stays the old "Tester". In the radio case
// that is not chosen, the old uncheck wins even though the newer edition has the button checked.
const CarryCase kCarryCases[] = {
    {"EditOfTheSameNameCarriesBothValues",
     R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Text": "Petr"})",
     R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Text": "", "FieldName": "name2"})",
     "Edit1", "Petr", "Petr", "Petr", nullptr},
    {"RenamedEditCarriesNothingAndIsListedAsLost",
     R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Text": "Petr"})",
     R"({"kind": "edit", "Name": "NameEdit", "Parent": "ScrollBox1", "Text": "Your name"})", "NameEdit",
     "Your name", "Your name", "Your name", "Petr"},
    {"ControlOfAnotherKindUnderTheSameNameCarriesNothing",
     R"({"kind": "edit", "Name": "Note", "Parent": "ScrollBox1", "Text": "Petr"})",
     R"({"kind": "memo", "Name": "Note", "Parent": "ScrollBox1"})", "Note", "", "", "", "Petr"},
    {"ChosenRadioButtonCarriesItsSentValue",
     R"({"kind": "radioButton", "Name": "Radio1", "Parent": "ScrollBox1", "Checked": true,
         "CheckedValue": "full", "ShownValue": "full", "SentValue": "full"})",
     R"({"kind": "radioButton", "Name": "Radio1", "Parent": "ScrollBox1", "CheckedValue": "full"})", "Radio1",
     "full", "full", "checked", nullptr},
    {"RadioButtonNotChosenCarriesItsEmptyValue",
     R"({"kind": "radioButton", "Name": "Radio1", "Parent": "ScrollBox1", "CheckedValue": "part"})",
     R"({"kind": "radioButton", "Name": "Radio1", "Parent": "ScrollBox1", "Checked": true,
         "CheckedValue": "part", "ShownValue": "part", "SentValue": "part"})",
     "Radio1", "", "", "unchecked", nullptr},
    {"CheckBoxCarriesItsMark",
     R"({"kind": "checkBox", "Name": "Check1", "Parent": "ScrollBox1", "Checked": true,
         "CheckedValue": "yes", "ShownValue": "yes", "SentValue": "yes"})",
     R"({"kind": "checkBox", "Name": "Check1", "Parent": "ScrollBox1", "CheckedValue": "yes"})", "Check1",
     "yes", "yes", "checked", nullptr},
    {"MemoCarriesItsLines",
     R"({"kind": "memo", "Name": "Memo1", "Parent": "ScrollBox1", "Lines": "Street 1\r\nPrague",
         "ShownValue": "Street 1\r\nPrague", "SentValue": "Street 1\r\nPrague"})",
     R"({"kind": "memo", "Name": "Memo1", "Parent": "ScrollBox1"})", "Memo1", "Street 1\r\nPrague",
     "Street 1\r\nPrague", "Street 1\r\nPrague", nullptr},
    {"ComboCarriesItsChoiceAmongTheNewItems",
     R"({"kind": "comboBox", "Name": "Combo1", "Parent": "ScrollBox1", "Items": ["Tester"], "Values": ["t"],
         "ShownValue": "Tester", "SentValue": "t"})",
     R"({"kind": "comboBox", "Name": "Combo1", "Parent": "ScrollBox1", "Items": ["Developer", "tester"],
         "Values": ["d", "t"]})",
     "Combo1", "Tester", "t", "Tester #1", nullptr},
    {"ListBoxCarriesItsValues",
     R"({"kind": "listBox", "Name": "List1", "Parent": "ScrollBox1", "Items": ["A", "B"], "Values": ["a", "b"],
         "ShownValue": "A\u0007B", "SentValue": "a\u0007b"})",
     R"({"kind": "listBox", "Name": "List1", "Parent": "ScrollBox1", "Items": ["A", "B", "C"],
         "Values": ["a", "b", "c"]})",
     "List1",
     "A\x07"
     "B",
     "a\x07"
     "b",
     "", nullptr},
    {"FileNameCarriesItsFile",
     R"({"kind": "fileName", "Name": "File1", "Parent": "ScrollBox1", "FileName": "/home/jana/cv.pdf",
         "ShownValue": "/home/jana/cv.pdf", "SentValue": "/home/jana/cv.pdf"})",
     R"({"kind": "fileName", "Name": "File1", "Parent": "ScrollBox1"})", "File1", "/home/jana/cv.pdf",
     "/home/jana/cv.pdf", "/home/jana/cv.pdf", nullptr},
};

// The fixture is empty. Each run builds its own databases from the case's two controls in a fresh
// temporary folder.
class CarryTest : public ::testing::TestWithParam<CarryCase> {};

TEST_P(CarryTest, ChangedAgencyGetsTheOldValuesOfItsControls) {
    const CarryCase& c = GetParam();
    TempFolder folder;
    // The open edition and the newer one share the identity "jobs.mfd". That shared identity is
    // what makes the second an edition of the first, since a different identity is refused (see
    // EditionOfAnotherDatabase below).
    const std::string open = Build(folder, EditionSource("jobs.mfd", "jobs.mfd", {{"Acme", c.oldControl}}));
    // The change list is matched without regard to letter case.
    const std::string newer = Build(folder, EditionSource("jobs-2.mfd", "jobs.mfd", {{"Acme", c.newControl}},
                                                          R"("changeList": ["ACME"])"));
    // The plan is computed first and then applied. ApplyUpgrade takes the plan PlanUpgrade
    // produced for this same open database.
    AgencyDatabase db;
    db.Open(open);
    const UpgradePlan plan = PlanUpgrade(db, newer);
    EXPECT_EQ(plan.replaced, std::vector<std::string>{"Acme"});
    // Carried and lost are checked against each other: a lost value leaves the carried list empty,
    // and otherwise exactly one carry names the looked-at control.
    if (c.lostValue != nullptr) {
        ASSERT_EQ(plan.lost.size(), 1u);
        EXPECT_EQ(plan.lost[0].agency, "Acme");
        EXPECT_EQ(plan.lost[0].shownValue, c.lostValue);
        EXPECT_TRUE(plan.carried.empty());
    } else {
        EXPECT_TRUE(plan.lost.empty());
        ASSERT_EQ(plan.carried.size(), 1u);
        EXPECT_EQ(plan.carried[0].control, c.looked);
    }
    ApplyUpgrade(db, plan, "en");
    // The database is closed and reopened, so the page below is read back from the file rather
    // than from anything held in memory by the upgrade.
    db.Close();

    db.Open(open);
    auto page = ReadPage(db, "Acme");
    const TControlModel* control = page->control(c.looked);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parameter()->FShownValue, c.shown);
    EXPECT_EQ(control->parameter()->FSentValue, c.sent);
    EXPECT_EQ(Display(*control), c.display);
    // Everything but the values is the new edition's.
    if (control->kind() == ControlKind::Edit && std::string(c.name).starts_with("EditOfTheSameName")) {
        EXPECT_EQ(control->parameter()->FFieldName, "name2");
    }
}

// Each instantiated test is named after the case's name field, so a failure points straight at the
// case.
INSTANTIATE_TEST_SUITE_P(Upgrade, CarryTest, ::testing::ValuesIn(kCarryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Kept bytes against page models ---------------------------------------------------------------

// A translation that shows: "<language>:<text>".
class MarkingTranslator final : public Translator {
public:
    // The output marks every translated text with the language. For example, translate("Name",
    // "en") gives "en:Name", so any text that one merge path translated and the other did not
    // makes the two outcomes differ.
    std::string translate(std::string_view text, std::string_view language) override {
        return std::string(language) + ":" + std::string(text);
    }
};

// Stored fields of the new page's first record set to a form the writer never writes.
enum class Patch { None, FlagStoredAsTwo, NegativeTextCount };

// A single case pairs an old and a new control list for agency Acme, the expected splice flag and
// an optional patch to the new record's bytes.
struct MergeCase {
    const char* name;
    const char* oldControls;
    const char* newControls;
    // The flag is compared with the merger's lastSpliced() after each merge that does not go
    // through the models. Both merge paths must produce the same outcome whichever way the flag
    // goes.
    bool keepsBytes;  // the merge may keep the new record's bytes (else it takes the page models)
    Patch patch = Patch::None;
};
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

// The page holds one control of each carried kind plus "Gone", which kNewPage does not have. A
// full merge therefore carries seven values (Edit1 through File1) and loses one, the value of
// Gone, as EveryKindCarried checks.
constexpr const char* kOldPage =
    R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Text": "Petr"},
       {"kind": "memo", "Name": "Memo1", "Parent": "ScrollBox1", "Lines": "Street 1\r\nPrague",
        "ShownValue": "Street 1\r\nPrague", "SentValue": "Street 1\r\nPrague"},
       {"kind": "checkBox", "Name": "Check1", "Parent": "ScrollBox1", "Checked": true, "CheckedValue": "yes",
        "ShownValue": "yes", "SentValue": "yes"},
       {"kind": "radioButton", "Name": "Radio1", "Parent": "ScrollBox1", "Checked": true, "CheckedValue": "full",
        "ShownValue": "full", "SentValue": "full"},
       {"kind": "comboBox", "Name": "Combo1", "Parent": "ScrollBox1", "Items": ["Tester"], "Values": ["t"],
        "ShownValue": "Tester", "SentValue": "t"},
       {"kind": "listBox", "Name": "List1", "Parent": "ScrollBox1", "Items": ["A", "B"], "Values": ["a", "b"],
        "ShownValue": "A", "SentValue": "a"},
       {"kind": "fileName", "Name": "File1", "Parent": "ScrollBox1", "FileName": "/home/jana/cv.pdf",
        "ShownValue": "/home/jana/cv.pdf", "SentValue": "/home/jana/cv.pdf"},
       {"kind": "edit", "Name": "Gone", "Parent": "ScrollBox1", "Text": "lost value"})";
// Compared with kOldPage, this page adds a label and a hidden field, which receive no old values.
// It also gives Edit1 a new FieldName and leaves every carried control's value empty, so whatever
// value appears after a merge was carried.
constexpr const char* kNewPage =
    R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Text": "", "FieldName": "name2"},
       {"kind": "label", "Name": "Label1", "Parent": "ScrollBox1", "Caption": "Address"},
       {"kind": "memo", "Name": "Memo1", "Parent": "ScrollBox1"},
       {"kind": "checkBox", "Name": "Check1", "Parent": "ScrollBox1", "CheckedValue": "yes", "Caption": "Yes"},
       {"kind": "radioButton", "Name": "Radio1", "Parent": "ScrollBox1", "CheckedValue": "full"},
       {"kind": "comboBox", "Name": "Combo1", "Parent": "ScrollBox1", "Items": ["Developer", "tester"],
        "Values": ["d", "t"]},
       {"kind": "listBox", "Name": "List1", "Parent": "ScrollBox1", "Items": ["A", "B", "C"],
        "Values": ["a", "b", "c"]},
       {"kind": "fileName", "Name": "File1", "Parent": "ScrollBox1", "DialogTitle": "Your CV"},
       {"kind": "hidden", "FieldName": "source", "Value": "jobs"})";

// The cases that keep bytes are ones where controls are found by name in another order, inside
// group boxes or tab sheets, or where the old side holds texts to translate. The other cases
// exercise parents that cannot be resolved plainly, new texts to translate, other languages,
// patched fields and damage, and in these the merge must go through the models.
const MergeCase kMergeCases[] = {
    {"EveryKindCarried", kOldPage, kNewPage, true},
    // The old controls are looked for from after the one found last: another order, and names
    // kept for controls of another kind, find the same controls.
    {"ControlsInAnotherOrderAndKind", kOldPage,
     R"({"kind": "fileName", "Name": "File1", "Parent": "ScrollBox1"},
        {"kind": "comboBox", "Name": "Combo1", "Parent": "ScrollBox1", "Items": ["tester"], "Values": ["t"]},
        {"kind": "memo", "Name": "Check1", "Parent": "ScrollBox1"},
        {"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1"},
        {"kind": "checkBox", "Name": "Memo1", "Parent": "ScrollBox1"},
        {"kind": "radioButton", "Name": "Radio1", "Parent": "ScrollBox1", "CheckedValue": "full"})",
     true},
    {"ControlsInAGroupBox", kOldPage,
     R"({"kind": "groupBox", "Name": "Group1", "Parent": "ScrollBox1", "Caption": "You"},
        {"kind": "edit", "Name": "Edit1", "Parent": "Group1"})",
     true},
    {"ControlsOnATabSheet", kOldPage,
     R"({"kind": "pageControl", "Name": "Pages", "Parent": "ScrollBox1"},
        {"kind": "tabSheet", "Name": "Sheet1", "PageControl": "Pages", "Caption": "One"},
        {"kind": "edit", "Name": "Edit1", "Parent": "Sheet1"})",
     true},
    {"ParentInOtherLetterCase", kOldPage, R"({"kind": "edit", "Name": "Edit1", "Parent": "scrollbox1"})",
     false},
    {"ParentIsALabel", kOldPage,
     R"({"kind": "label", "Name": "Label1", "Parent": "ScrollBox1"}, {"kind": "edit", "Name": "Edit1", "Parent": "Label1"})",
     false},
    {"ParentUnknown", kOldPage, R"({"kind": "edit", "Name": "Edit1", "Parent": "Nowhere"})", false},
    {"TabSheetOfNoPageControl", kOldPage,
     R"({"kind": "groupBox", "Name": "Group1", "Parent": "ScrollBox1"}, {"kind": "tabSheet", "Name": "Sheet1", "PageControl": "Group1"})",
     false},
    {"NewEditTextToTranslate", kOldPage,
     R"({"kind": "edit", "Name": "Edit9", "Parent": "ScrollBox1", "Text": "$Name"})", false},
    {"CarriedEditWithATextToTranslate", kOldPage,
     R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Text": "$Name"})", true},
    {"OldEditTextToTranslate",
     R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Text": "$Name"})", kNewPage, true},
    {"EditShownValueOtherThanItsText", kOldPage,
     R"({"kind": "edit", "Name": "Edit9", "Parent": "ScrollBox1", "Text": "a", "ShownValue": "b", "SentValue": "a"})",
     false},
    {"CaptionToTranslate", kOldPage,
     R"({"kind": "label", "Name": "L9", "Parent": "ScrollBox1", "Caption": "$Title"})", false},
    {"HintToTranslate", kOldPage,
     R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Hint": "$Help"})", false},
    {"TextsInAnotherLanguage", kOldPage,
     R"({"kind": "label", "Name": "Label1", "Parent": "ScrollBox1", "Caption": "Adresa", "Language": "cs"})",
     false},
    {"ReportInAnotherLanguage", kOldPage,
     R"({"kind": "checkBox", "Name": "Check1", "Parent": "ScrollBox1", "ReportLanguage": "cs"})", false},
    {"MissingMessageToTranslate", kOldPage,
     R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "MissingMessage": "a\u0007b", "ProgramText": ""})",
     false},
    {"ReportCaptionToTranslate", kOldPage,
     R"({"kind": "memo", "Name": "Memo1", "Parent": "ScrollBox1", "ReportCaption": "a\u0007b", "ReportText": ""})",
     false},
    {"LabelLinkedToAControl", kOldPage,
     R"({"kind": "label", "Name": "Label1", "Parent": "ScrollBox1", "FocusControl": "Edit1"})", false},
    {"FileDialogTitleToTranslate", kOldPage,
     R"({"kind": "fileName", "Name": "File1", "Parent": "ScrollBox1", "DialogTitle": "$Pick", "TitleSource": "$Pick",
         "Filter": "$Documents|*.pdf"})",
     true},
    {"ScrollBoxOnTheNewPage", kOldPage,
     R"({"kind": "scrollBox", "Name": "SB1", "Parent": "ScrollBox1"}, {"kind": "edit", "Name": "Edit1", "Parent": "SB1"})",
     false},
    {"ScrollBoxOnTheOldPage",
     R"({"kind": "scrollBox", "Name": "Box", "Parent": "ScrollBox1"}, {"kind": "edit", "Name": "Edit1", "Parent": "SB1", "Text": "x"})",
     kNewPage, true},
    {"FlagStoredAsTwo", kOldPage, kNewPage, false, Patch::FlagStoredAsTwo},
    {"TextWithANegativeCount", kOldPage, kNewPage, false, Patch::NegativeTextCount},
    // Damage: both ways stop with the same error.
    {"NameTwiceOnTheNewPage", kOldPage,
     R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1"}, {"kind": "memo", "Name": "EDIT1", "Parent": "ScrollBox1"})",
     false},
    {"NameTwiceOnTheOldPage",
     R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1"}, {"kind": "memo", "Name": "edit1", "Parent": "ScrollBox1"})",
     kNewPage, false},
    {"NewPageEndsInsideARecord", kOldPage,
     R"({"kind": "label", "Name": "Label1"}, {"raw": {"b64": "CwAAAElOUFVULUZJRUxEBQA="}})", false},
    {"OldPageEndsInsideARecord",
     R"({"kind": "edit", "Name": "Edit1"}, {"raw": {"b64": "CwAAAElOUFVULUZJRUxEBQA="}})", kNewPage, false},
};

// The new page's first record with one stored field changed as `patch` says.
std::string Patched(const std::string& value, Patch patch) {
    // With no patch the record is returned unchanged, so most cases merge the bytes exactly as the
    // build stored them.
    if (patch == Patch::None) {
        return value;
    }
    // The scanner reads the first control of the new page. It is expected to be an edit, which
    // holds for kNewPage since Edit1 comes first. FieldOf gives the byte range of the chosen
    // member inside the parameter stream.
    AgencyRecord record = AgencyRecord::Parse(value);
    ParameterStreamScanner scanner;
    scanner.Start(record.parameterStream);
    EXPECT_TRUE(scanner.Next());
    EXPECT_EQ(scanner.kind(), ControlKind::Edit);
    const auto& edit = static_cast<const TEditModel&>(scanner.model());
    const auto field = patch == Patch::FlagStoredAsTwo ? scanner.FieldOf(&edit.placement.showHint)
                                                       : scanner.FieldOf(&edit.param.FCarriedText);
    // The field must be four bytes wide. If it were not, replacing four bytes would spill into the
    // next field.
    EXPECT_EQ(field.end - field.begin, 4u);
    const char bytes[4] = {
        patch == Patch::FlagStoredAsTwo ? '\x02' : '\xff', patch == Patch::FlagStoredAsTwo ? '\0' : '\xff',
        patch == Patch::FlagStoredAsTwo ? '\0' : '\xff', patch == Patch::FlagStoredAsTwo ? '\0' : '\xff'};
    // Only those four bytes change. The record is then serialized again, so every other stored
    // field stays exactly as the builder wrote it.
    record.parameterStream.replace(field.begin, 4, bytes, 4);
    return record.Serialize();
}

// The outcome captures the merged value, each carried and lost entry as text, and any error
// message. The defaulted equality therefore compares the two merge paths on all four at once.
struct MergeOutcome {
    std::string value;
    std::vector<std::string> carried;
    std::vector<std::string> lost;
    std::string error;
    bool operator==(const MergeOutcome&) const = default;
};
// Only the error, the counts and the value's size are printed, which keeps failure output short
// when values are large binary records.
void PrintTo(const MergeOutcome& o, std::ostream* os) {
    *os << "error '" << o.error << "', " << o.carried.size() << " carried, " << o.lost.size() << " lost, "
        << o.value.size() << " bytes";
}

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, KeptBytesAreWhatThePageModelsWrite) {
    const MergeCase& c = GetParam();
    TempFolder folder;
    const std::string open = Build(folder, EditionSource("jobs.mfd", "jobs.mfd", {{"Acme", c.oldControls}}));
    const std::string newer =
        Build(folder, EditionSource("jobs-2.mfd", "jobs.mfd", {{"Acme", c.newControls}}));
    // The raw stored values are read from both files, so the merger works on the same bytes that
    // the upgrade itself would read.
    const std::string oldValue = ContentsOfFile(open).records.at("Acme");
    const std::string newValue = Patched(ContentsOfFile(newer).records.at("Acme"), c.patch);

    MarkingTranslator translator;
    const UpgradeOptions options;
    // Each call starts from a fresh plan. An UpgradeError is turned into error text, so a failing
    // merge compares like any other outcome and the two paths must fail with the same message.
    const auto merge = [&](AgencyMerger& merger, bool throughModels) {
        MergeOutcome outcome;
        UpgradePlan plan;
        try {
            outcome.value =
                merger.Merge("Acme", oldValue, "jobs.mfd", newValue, "jobs-2.mfd", plan, throughModels);
        } catch (const UpgradeError& e) {
            outcome.error = e.what();
        }
        // The carried and lost lists are walked in turn. Each value is rendered as
        // agency/control/listKey/shown/sent, for example "Acme/Gone/input-field/lost value/lost
        // value".
        for (const auto& [values, out] :
             {std::pair{&plan.carried, &outcome.carried}, {&plan.lost, &outcome.lost}}) {
            for (const UpgradeValue& v : *values) {
                out->push_back(v.agency + "/" + v.control + "/" + v.listKey + "/" + v.shownValue + "/" +
                               v.sentValue);
            }
        }
        return outcome;
    };
    // Two separate mergers are used. The reference result comes from the one forced through the
    // page models, while the other one is left to choose for itself and must match that reference.
    AgencyMerger models(options, translator);
    AgencyMerger merger(options, translator);
    const MergeOutcome expected = merge(models, true);
    // Twice with the same merger: what one agency leaves in its buffers does not reach the next.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(merge(merger, false), expected) << "round " << round;
        EXPECT_EQ(merger.lastSpliced(), c.keepsBytes) << "round " << round;
    }
    // A case that keeps bytes must have carried at least one value. Otherwise keeping the new
    // record's bytes would prove nothing.
    if (c.keepsBytes) {
        EXPECT_FALSE(expected.carried.empty());
    }
    // Damage and duplicate names must stop the merge with an error naming Acme. Every other case
    // must finish without an error.
    if (std::string(c.name).ends_with("EndsInsideARecord") || std::string(c.name).starts_with("NameTwice")) {
        EXPECT_NE(expected.error.find("Acme"), std::string::npos) << expected.error;
    } else {
        EXPECT_EQ(expected.error, "");
    }
    // The full-page case pins the exact counts derived in kOldPage's comment: seven values carried
    // and Gone lost.
    if (std::string(c.name) == "EveryKindCarried") {
        EXPECT_EQ(expected.carried.size(), 7u);
        EXPECT_EQ(expected.lost, std::vector<std::string>{"Acme/Gone/input-field/lost value/lost value"});
    }
}

INSTANTIATE_TEST_SUITE_P(Upgrade, MergeTest, ::testing::ValuesIn(kMergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Records and pages --------------------------------------------------------------------------

constexpr const char* kEdit = R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Text": "typed"})";
// The control has the same name as kEdit but a different text. After the upgrade, "typed" shows
// that a value was kept or carried, and "new" shows the newer edition's default.
constexpr const char* kNewEdit =
    R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Text": "new"})";

class UpgradeTest : public ::testing::Test {
protected:
    // The open edition holds Acme and Only Here. Loading the tree pages fills Trees(), so tests
    // can check the pages before and after the upgrade.
    void SetUp() override {
        open = Build(folder, EditionSource("jobs.mfd", "jobs.mfd", {{"Acme", kEdit}, {"Only Here", kEdit}}));
        db.Open(open);
        db.LoadTreePages(true, "en", nullptr);
    }
    // By default the newer edition holds Acme and Brand New. Against the open one this gives one
    // shared agency, one agency only the open database has and one only the newer edition has.
    std::string Newer(const std::string& identity, const std::string& extra,
                      const std::vector<std::pair<std::string, std::string>>& agencies = {
                          {"Acme", kNewEdit}, {"Brand New", kNewEdit}}) {
        return Build(folder, EditionSource("jobs-2.mfd", identity, agencies, extra));
    }

    TempFolder folder;
    std::string open;
    AgencyDatabase db;
};

// With no change list, Acme is kept rather than replaced. Only Here, which the newer edition
// lacks, is counted as untouched (1), and Brand New is added.
TEST_F(UpgradeTest, EmptyChangeListOnlyAddsAgenciesAndRebuildsThePages) {
    const std::string newer =
        Newer("jobs.mfd", R"("trees": [{"name": "Tree1", "captionSource": "Agencies", "items": [
              {"text": "New group", "children": [{"text": "Acme"}, {"text": "Brand New"}]}]},
              {"name": "Tree2", "captionSource": "By field", "items": [{"text": "IT", "children": [{"text": "Brand New"}]}]}])");
    const Contents before = ContentsOf(db.Storage());
    const Contents newerContents = ContentsOfFile(newer);
    const UpgradePlan plan = PlanUpgrade(db, newer);
    EXPECT_EQ(plan.added, std::vector<std::string>{"Brand New"});
    EXPECT_TRUE(plan.replaced.empty());
    EXPECT_EQ(plan.kept, std::vector<std::string>{"Acme"});
    EXPECT_EQ(plan.untouched, 1);
    // The snapshot is taken again right after planning, which shows that PlanUpgrade wrote nothing
    // to the open database.
    EXPECT_EQ(ContentsOf(db.Storage()), before) << "planning wrote to the open database";

    ApplyUpgrade(db, plan, "en");
    const Contents after = ContentsOf(db.Storage());
    // The agency the open database has keeps its record (and so its page and values); the one it only
    // has stays; the new one is the newer edition's record byte for byte.
    EXPECT_EQ(after.records.at("Acme"), before.records.at("Acme"));
    EXPECT_EQ(after.records.at("Only Here"), before.records.at("Only Here"));
    EXPECT_EQ(after.records.at("Brand New"), newerContents.records.at("Brand New"));
    EXPECT_EQ(ReadPage(db, "Acme")->control("Edit1")->parameter()->FShownValue, "typed");

    // The pages now come from the newer edition: two trees with Tree2 second, Brand New under "New
    // group", and no "All" item with Acme under it.
    ASSERT_EQ(db.Trees().pages.size(), 2u);
    EXPECT_EQ(db.Trees().pages[1].treeName, "Tree2");
    EXPECT_NE(db.Trees().pages[0].FindByPath("New group\x07"
                                             "Brand New"),
              nullptr);
    EXPECT_EQ(db.Trees().pages[0].FindByPath("All\x07"
                                             "Acme"),
              nullptr);
    // The pages are in the attributes too, so a tool's upgrade keeps them without a window.
    for (const auto& [key, bytes] : newerContents.attributes) {
        // Only attributes selected by the tree page prefix or the tree item marker are compared.
        // Each one must be on file byte for byte as the newer edition holds it.
        if (key.starts_with(kTreePagePrefix) || key.find(kTreeItemMarker) != std::string::npos) {
            EXPECT_EQ(after.attributes.count(key) ? after.attributes.at(key) : "<missing>", bytes) << key;
        }
    }
    // The newer file was not written.
    EXPECT_EQ(ContentsOfFile(newer), newerContents);
}

// Acme is in the change list, so its record is replaced by the newer one. The header address comes
// from the new record, while Edit1 still shows "typed" instead of the new "new".
TEST_F(UpgradeTest, ChangedAgencyTakesTheNewRecordExceptTheValues) {
    const std::string newer = Newer("jobs.mfd", R"("changeList": ["Acme"])");
    const UpgradePlan plan = PlanUpgrade(db, newer);
    ASSERT_EQ(plan.replaced, std::vector<std::string>{"Acme"});
    ApplyUpgrade(db, plan, "en");
    const AgencyRecord merged = db.ReadAgency("Acme");
    EXPECT_EQ(merged.header.Value(kLineFormAddress), "http://127.0.0.1:9/form");
    auto page = ReadPage(db, "Acme");
    EXPECT_EQ(page->control("Edit1")->parameter()->FShownValue, "typed");
    EXPECT_EQ(Display(*page->control("Edit1")), "typed");
}

// The identity other.mfd does not match the open jobs.mfd. The refusal carries both names as
// fields and in its message, and neither the storage nor the number of tree pages changes.
TEST_F(UpgradeTest, EditionOfAnotherDatabaseIsRefusedWithBothNamesAndNothingChanges) {
    const std::string newer = Newer("other.mfd", R"("changeList": ["Acme"])");
    const Contents before = ContentsOf(db.Storage());
    const size_t pages = db.Trees().pages.size();
    try {
        PlanUpgrade(db, newer);
        FAIL() << "an edition of other.mfd was accepted";
    } catch (const UpgradeRefusedError& e) {
        EXPECT_EQ(e.openName(), "jobs.mfd");
        EXPECT_EQ(e.editionOf(), "other.mfd");
        EXPECT_NE(std::string(e.what()).find("jobs.mfd"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("other.mfd"), std::string::npos);
    }
    EXPECT_EQ(ContentsOf(db.Storage()), before);
    EXPECT_EQ(db.Trees().pages.size(), pages);
}

// Three inputs are no edition: a file built without an identity, the open database's own file, and
// a path in the folder that was never built. All three must throw UpgradeError.
TEST_F(UpgradeTest, FileWithoutIdentityIsNoEdition) {
    const std::string newer = Newer("", R"("changeList": ["Acme"])");
    EXPECT_THROW(PlanUpgrade(db, newer), UpgradeError);
    EXPECT_THROW(PlanUpgrade(db, open), UpgradeError) << "the open database itself";
    EXPECT_THROW(PlanUpgrade(db, folder.file("missing.mfd")), UpgradeError);
}

// The error must name the record key and a file path containing jobs-2.mfd, so a user can find the
// damaged agency. The snapshot then shows the open database was not touched.
TEST_F(UpgradeTest, UnreadableChangedRecordNamesItAndChangesNothing) {
    // The newer edition's form ends inside a control record.
    const std::string newer = Newer("jobs.mfd", R"("changeList": ["Acme"])",
                                    {{"Acme", R"({"raw": {"b64": "CwAAAElOUFVULUZJRUxEBQAAAEVkaXQx"}})"}});
    const Contents before = ContentsOf(db.Storage());
    try {
        PlanUpgrade(db, newer);
        FAIL() << "a damaged record was accepted";
    } catch (const UpgradeError& e) {
        EXPECT_EQ(e.record(), "Acme");
        EXPECT_NE(e.file().find("jobs-2.mfd"), std::string::npos);
    }
    EXPECT_EQ(ContentsOf(db.Storage()), before);
}

// Many changed agencies are read and merged a slice at a time: the plan is the same on every run, in
// key order, and of two unreadable records the first in key order is named.
TEST_F(UpgradeTest, ManyChangedAgenciesArePlannedInKeyOrderAndTheFirstUnreadableOneIsNamed) {
    // The keys are padded to four digits, so their string order matches their number order up to
    // 9999. For example, keyOf(7) gives "Agency 0007", which sorts before keyOf(42), "Agency
    // 0042".
    constexpr int kCount = 600;  // more than one slice
    const auto keyOf = [](int a) {
        std::string number = std::to_string(a);
        return "Agency " + std::string(4 - number.size(), '0') + number;
    };
    std::vector<std::pair<std::string, std::string>> oldAgencies, newAgencies;
    std::string changeList;
    for (int a = 0; a < kCount; ++a) {
        oldAgencies.emplace_back(keyOf(a), kEdit);
        newAgencies.emplace_back(keyOf(a), kNewEdit);
        // Every agency is in the change list, so all 600 are replaced and each has one value
        // carried.
        changeList += std::string(changeList.empty() ? "" : ", ") + "\"" + keyOf(a) + "\"";
    }
    AgencyDatabase many;
    many.Open(Build(folder, EditionSource("many.mfd", "many.mfd", oldAgencies)));
    const std::string extra = R"("changeList": [)" + changeList + "]";
    const std::string good = Build(folder, EditionSource("many-2.mfd", "many.mfd", newAgencies, extra));

    const UpgradePlan first = PlanUpgrade(many, good);
    ASSERT_EQ(first.replaced.size(), static_cast<size_t>(kCount));
    ASSERT_EQ(first.carried.size(), static_cast<size_t>(kCount));
    for (int a = 0; a < kCount; ++a) {
        // The writes and carried values must be in key order, index for index. Here that is the
        // same order as a.
        ASSERT_EQ(first.writes[static_cast<size_t>(a)].key, keyOf(a));
        ASSERT_EQ(first.carried[static_cast<size_t>(a)].agency, keyOf(a));
    }
    // A second plan from the same inputs must produce identical bytes for every write. This shows
    // the merged values do not depend on anything left over between runs.
    const UpgradePlan again = PlanUpgrade(many, good);
    for (size_t k = 0; k < first.writes.size(); ++k) {
        ASSERT_EQ(again.writes[k].value, first.writes[k].value) << first.writes[k].key;
    }

    // The form ends inside a control record.
    const std::string damaged = R"({"raw": {"b64": "CwAAAElOUFVULUZJRUxEBQAAAEVkaXQx"}})";
    // Each pair damages two records, and the first number of each pair is the smaller, so it is
    // the one named. Each plan runs three times to show the named record does not vary from run to
    // run.
    for (const auto& [one, other] : {std::pair{300, 480}, std::pair{3, 250}}) {
        newAgencies[static_cast<size_t>(one)].second = damaged;
        newAgencies[static_cast<size_t>(other)].second = damaged;
        const std::string newer =
            Build(folder, EditionSource("many-2.mfd", "many.mfd", newAgencies, extra));
        for (int run = 0; run < 3; ++run) {
            try {
                PlanUpgrade(many, newer);
                FAIL() << "a damaged record was accepted";
            } catch (const UpgradeError& e) {
                EXPECT_EQ(e.record(), keyOf(one));
            }
        }
        // Both records are restored, so the next pair starts from a newer edition with no damage
        // except its own.
        newAgencies[static_cast<size_t>(one)].second = kNewEdit;
        newAgencies[static_cast<size_t>(other)].second = kNewEdit;
    }
}

// The change list compares keys without regard to letter case, Windows-1250 letters included.
TEST(ChangeListTest, ContainsKeysWhateverTheirLetterCase) {
    // The 300-character key matches its upper-case form but not a key one character shorter, so
    // the comparison uses the whole key rather than a prefix. "Acm", "Acme " and the empty key are
    // likewise not contained.
    const std::string longKey(300, 'k');
    const ChangeList list({"Acme", "\x8A" "koda", "b\xE1nk", longKey, "Zeta 1"});
    struct Case {
        std::string key;
        bool contained;
    };
    const Case cases[] = {
        {"Acme", true},          {"ACME", true},         {"acme", true},        {"\x9A" "KODA", true},
        {"B\xC1NK", true},        {"bank", false},        {"Acm", false},        {"Acme ", false},
        {std::string(300, 'K'), true}, {std::string(299, 'k'), false}, {"", false}, {"zeta 1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(list.Contains(c.key), c.contained) << c.key;
    }
}

// An added agency is copied as stored when it comes unchecked, which is told from its head and a walk
// over its stored form; a checked one, one whose head reaches past the part read first and every
// damaged one go the whole way: the first two are added (unchecked), a damaged one stops the plan
// naming it, whichever way it was looked at.
TEST(UpgradeAddedTest, AgenciesAreCopiedUncheckedAndADamagedOneIsNamed) {
    // Each case changes the "Brand New" record of the newer file. It then says whether the plan
    // must copy that record as stored, and whether the plan must be refused naming it.
    struct Case {
        const char* what;
        std::function<void(storage::TQDB&)> change;  // on the newer edition, at "Brand New"
        bool copied;                                 // added as stored (else: written unchecked)
        bool refused;
    };
    // The edit is applied to the record at the database's current position: it is parsed, changed
    // and serialized, then stored back in place of the old bytes.
    auto setRecord = [](std::function<void(AgencyRecord&)> edit) {
        return [edit](storage::TQDB& q) {
            util::MemoryStream value;
            q.ReadRecord(value);
            AgencyRecord record = AgencyRecord::Parse(value.bytes());
            edit(record);
            util::MemoryStream changed(record.Serialize());
            q.ReplaceRecord(changed);
        };
    };
    // The given bytes replace the record directly, without being parsed. This lets a case store a
    // value the record writer would not produce.
    auto setValue = [](std::string bytes) {
        return [bytes](storage::TQDB& q) {
            util::MemoryStream value(bytes);
            q.ReplaceRecord(value);
        };
    };
    const Case cases[] = {
        {"as built", [](storage::TQDB&) {}, true, false},
        {"checked", setRecord([](AgencyRecord& r) { r.header.SetChecked(true); }), false, false},
        {"long head, unchecked", setRecord([](AgencyRecord& r) { r.categoryText = std::string(5000, 'c'); }),
         true, false},
        {"long head, checked",
         setRecord([](AgencyRecord& r) {
             r.categoryText = std::string(5000, 'c');
             r.header.SetChecked(true);
         }),
         false, false},
        {"stored form cut short",
         [](storage::TQDB& q) {
             const std::string stored = q.ReadStoredRecord();
             q.ReplaceStoredRecord(stored.substr(0, stored.size() - 1), true);
         },
         false, true},
        {"header text runs past the end", setValue(std::string("\0\0\0\0\xFF\x00\x00\x00head", 12)), false, true},
        {"negative category length", setValue(std::string("\xFE\xFF\xFF\xFFrest", 8)), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder and databases, so a change made to one case's newer file
        // cannot reach the next case.
        TempFolder here;
        AgencyDatabase db;
        db.Open(Build(here, EditionSource("jobs.mfd", "jobs.mfd", {{"Acme", kEdit}})));
        const std::string newer =
            Build(here, EditionSource("jobs-2.mfd", "jobs.mfd", {{"Acme", kNewEdit}, {"Brand New", kNewEdit}}));
        {
            // The newer file is opened directly with compression on and the database password. The
            // block ends q's life before anything plans against the file.
            storage::TQDB q;
            q.Compression = true;
            q.Password = AgencyDatabaseSettings{}.databasePassword;
            q.SetFileName(newer);
            ASSERT_TRUE(q.FindRecord("Brand New"));
            c.change(q);
            // Each change must leave the record stored compressed at its position, so the cases
            // differ only in what the stored form holds.
            ASSERT_TRUE(q.IsCompressedAt(q.CurrentIndex()));
        }
        const Contents before = ContentsOf(db.Storage());
        // A refused case must name Brand New with "cannot be read" in its message and leave the
        // open database as it was. The continue skips the checks that apply only to accepted
        // cases.
        if (c.refused) {
            try {
                PlanUpgrade(db, newer);
                ADD_FAILURE() << "a damaged added record was accepted";
            } catch (const UpgradeError& e) {
                EXPECT_EQ(e.record(), "Brand New");
                EXPECT_NE(std::string(e.what()).find("cannot be read"), std::string::npos) << e.what();
            }
            EXPECT_EQ(ContentsOf(db.Storage()), before);
            continue;
        }
        const Contents newerContents = ContentsOfFile(newer);
        const UpgradePlan plan = PlanUpgrade(db, newer);
        ASSERT_EQ(plan.added, std::vector<std::string>{"Brand New"});
        ASSERT_EQ(plan.writes.size(), 1u);
        // storedForm tells whether the write copies the stored form or writes the record anew. It
        // must match the case's copied flag.
        EXPECT_EQ(plan.writes[0].storedForm, c.copied);
        ApplyUpgrade(db, plan, "en");
        const std::string& given = newerContents.records.at("Brand New");
        const AgencyRecord added = db.ReadAgency("Brand New");
        // Whichever way it was written, the added agency is unchecked and otherwise equal to the
        // newer edition's record. Only a copied one must also match it byte for byte.
        EXPECT_FALSE(added.header.IsChecked());
        AgencyRecord expected = AgencyRecord::Parse(given);
        expected.header.SetChecked(false);
        EXPECT_EQ(added, expected);
        if (c.copied) {
            EXPECT_EQ(ContentsOf(db.Storage()).records.at("Brand New"), given);
        }
    }
}

// Brand New and Zeta are planned as additions next to the replaced Acme. That makes three writes,
// which the assertion below checks.
TEST_F(UpgradeTest, FailureWhileApplyingUndoesEverythingWritten) {
    const std::string newer = Newer("jobs.mfd", R"("changeList": ["Acme"])",
                                    {{"Acme", kNewEdit}, {"Brand New", kNewEdit}, {"Zeta", kNewEdit}});
    const UpgradePlan plan = PlanUpgrade(db, newer);
    ASSERT_EQ(plan.writes.size(), 3u);
    // Someone adds the last agency after planning: the third write fails after two were made.
    AgencyRecord intruder;
    // The snapshot is taken after Zeta was written. The failing apply must return the storage to
    // this state, intruder included, and leave the old pages in place.
    db.WriteAgency("Zeta", intruder);
    const Contents before = ContentsOf(db.Storage());
    EXPECT_THROW(ApplyUpgrade(db, plan, "en"), AgencyDbError);
    EXPECT_EQ(ContentsOf(db.Storage()), before);
    EXPECT_EQ(db.Trees().pages[0].FindByPath("All\x07"
                                             "Only Here") != nullptr,
              true)
        << "the old pages stay";
}

// Setting the marks and writing the trees belong to the upgrade: when the marks fail, the records,
// the tree attributes and the tree model are as they were; when they succeed, the trees are on file as
// the model holds them (saving them again changes nothing).
TEST_F(UpgradeTest, MarksAndTheTreesWrittenAreAllOrNothingWithTheRecords) {
    // The sixth argument is called while the upgrade is applied. A throw from it must undo the
    // records, the tree attributes and the tree model together.
    const std::string newer = Newer("jobs.mfd", R"("changeList": ["Acme"])",
                                    {{"Acme", kNewEdit}, {"Brand New", kNewEdit}});
    const UpgradePlan plan = PlanUpgrade(db, newer);
    const Contents before = ContentsOf(db.Storage());
    EXPECT_THROW(ApplyUpgrade(db, plan, "en", nullptr, true, [] { throw std::runtime_error("marks failed"); }),
                 std::runtime_error);
    EXPECT_EQ(ContentsOf(db.Storage()), before);
    EXPECT_NE(db.Trees().pages[0].FindByPath("All\x07"
                                             "Only Here"),
              nullptr)
        << "the old pages stay";

    int calls = 0;
    // This time the callback checks every item of the first page. It must run exactly once, and
    // its marks must be what ends up on file.
    ApplyUpgrade(db, plan, "en", nullptr, true, [&] {
        ++calls;
        for (auto* item : db.Trees().pages[0].ItemsInTreeOrder()) {
            item->checked = true;
        }
    });
    EXPECT_EQ(calls, 1);
    ASSERT_NE(db.Trees().pages[0].FindByPath("All\x07"
                                             "Brand New"),
              nullptr);
    const Contents written = ContentsOf(db.Storage());
    EXPECT_NE(written, before);
    // Writing the trees again from the model must leave the storage equal to what the upgrade
    // wrote, which shows the upgrade wrote the trees as the model held them.
    db.WriteTrees("en");
    EXPECT_EQ(ContentsOf(db.Storage()), written) << "the trees were written as the model holds them";
    const std::string file = db.FilePath();
    db.Close();
    // After a reopen the pages are loaded from the file, so every item being checked proves the
    // callback's marks were stored.
    db.Open(file);
    db.LoadTreePages(true, "en", nullptr);
    for (const auto* item : db.Trees().pages[0].ItemsInTreeOrder()) {
        EXPECT_TRUE(item->checked) << item->Path();
    }
}

// A truncated or flipped newer file is refused or read as it is, never a crash, and a refusal leaves
// the open database as it was.
TEST_F(UpgradeTest, DamagedNewerFileChangesNothing) {
    const std::string newer = Newer("jobs.mfd", R"("changeList": ["Acme"])");
    std::string good;
    {
        std::ifstream in(newer, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        good = bytes.str();
    }
    const Contents before = ContentsOf(db.Storage());
    const std::string damaged = folder.file("damaged.mfd");
    // The lambda returns true when the plan accepts the bytes. When the plan throws, it first
    // checks that the open database is unchanged and then returns false.
    auto attempt = [&](const std::string& bytes) {
        std::ofstream(damaged, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        try {
            PlanUpgrade(db, damaged);
            return true;
        } catch (const std::exception&) {
            EXPECT_EQ(ContentsOf(db.Storage()), before);
            return false;
        }
    };
    // Each truncation must be refused: an empty file, 16 bytes, half the file, and the file minus
    // its last byte.
    for (size_t size : {size_t{0}, size_t{16}, good.size() / 2, good.size() - 1}) {
        EXPECT_FALSE(attempt(good.substr(0, size))) << "truncated to " << size << " bytes";
    }
    std::string flipped = good;
    flipped[0] = static_cast<char>(flipped[0] ^ 0x5A);
    EXPECT_FALSE(attempt(flipped)) << "flipped magic";
    int refused = 0;
    // One byte in every 37 is inverted in its own attempt. Some of these files may still be
    // accepted, so the test requires only that at least one of them is refused and that none
    // crashes.
    for (size_t at = 1; at < good.size(); at += 37) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
        refused += attempt(bytes) ? 0 : 1;
    }
    EXPECT_GT(refused, 0);
}

// ---- Tree marks after hirelark-db upgrade --------------------------------------------------------

// Runs hirelark-db in `folder`; its exit status (-1 when it did not exit), output in out.txt/err.txt.
int RunTool(const TempFolder& folder, const std::string& args) {
    // The command changes into the folder, so relative file names in args resolve there and
    // out.txt and err.txt land beside the databases.
    const std::string tool = std::string(HIRELARK_BINARY_DIR) + "/tools/hirelark-db";
    const std::string cmd = "cd '" + folder.path() + "' && '" + tool + "' " + args + " >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    // A status from a process that did not exit normally is reported as -1, which never equals an
    // expected exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One agency of the mark fixture: its check in each edition (record and tree items alike; absent when
// the edition lacks it), whether the newer edition lists it as changed, and the mark it must end with.
struct MarkCase {
    const char* key;
    // An empty optional leaves the agency out of that edition altogether: no record, and no item
    // in either tree.
    std::optional<bool> open;
    std::optional<bool> newer;
    bool changed;
    bool expected;
};

// The expected mark always follows the open edition's check wherever the open edition has the
// agency. The newer edition's mark never decides it, and an agency that is only added ends
// unchecked.
const MarkCase kMarkCases[] = {
    {"Replaced Checked", true, false, true, true},     // the user's check travels with the values
    {"Replaced Unchecked", false, true, true, false},  // ... and so does their uncheck
    {"Kept Checked", true, false, false, true},        // the record stays, and so its check
    {"Kept Unchecked", false, true, false, false},
    {"Brand New", std::nullopt, true, false, false},   // added: never seen, so not sent
};

// An edition of the mark fixture: the agency tree (all agencies under "All") and a category tree
// ("IT" above every agency), both marked as the edition's records are, which the upgrade must not
// take over.
std::string MarkEdition(const std::string& fileName, bool newer) {
    // Agencies the edition lacks are skipped. For the rest, the same mark goes into both trees'
    // items and into the record header, and changed keys are listed only in the newer edition.
    std::string agencyItems, categoryItems, records, changed;
    for (const MarkCase& c : kMarkCases) {
        const std::optional<bool> check = newer ? c.newer : c.open;
        if (!check) {
            continue;
        }
        const std::string mark = *check ? "true" : "false";
        // The separator depends on records being empty. The three strings always grow together, so
        // one test serves all of them.
        const std::string sep = records.empty() ? "" : ",";
        agencyItems += sep + R"({"text": ")" + c.key + R"(", "checked": )" + mark + "}";
        categoryItems += sep + R"({"text": ")" + c.key + R"(", "checked": )" + mark + "}";
        records += sep + R"({"key": ")" + c.key + R"(", "categories": [["Tree2", "IT", ")" + c.key +
                   R"("]], "header": {"address": "http://127.0.0.1:9/form", "method": "Get", "subject": ")" +
                   c.key + R"(", "checked": )" + mark + R"(}, "controls": [)" + kEdit + "]}";
        if (newer && c.changed) {
            changed += std::string(changed.empty() ? "" : ",") + "\"" + c.key + "\"";
        }
    }
    return R"({"fileName": ")" + fileName + R"(", "identity": "jobs.mfd", "trees": [
        {"name": "Tree1", "captionSource": "Agencies", "items": [{"text": "All", "children": [)" +
           agencyItems + R"(]}]},
        {"name": "Tree2", "captionSource": "Fields", "items": [{"text": "IT", "children": [)" + categoryItems +
           R"(]}]}], "changeList": [)" + changed + R"(], "agencies": [)" + records + "]}";
}

// The marks of every tree leaf of a database file (page name, path) as it loads.
std::map<std::string, bool> LeafMarks(const std::string& path) {
    // Each leaf is keyed as the tree name, " / ", and then the item's path. For example, Acme's
    // leaf under "All" in Tree1 is keyed as "Tree1 / All", a 0x07 separator, then "Acme".
    AgencyDatabase db;
    db.Open(path);
    db.LoadTreePages(true, "en", nullptr);
    std::map<std::string, bool> marks;
    for (const TreePage& page : db.Trees().pages) {
        for (const TreeItem* item : page.ItemsInTreeOrder()) {
            if (item->IsLeaf()) {
                marks[page.treeName + " / " + item->Path()] = item->checked;
            }
        }
    }
    return marks;
}

TEST(UpgradeCommandTest, TreeMarksFollowTheRecordsNotTheNewerEdition) {
    // The test needs the built command-line tool. When it is absent the test is skipped rather
    // than failed.
    if (!fs::exists(std::string(HIRELARK_BINARY_DIR) + "/tools/hirelark-db")) {
        GTEST_SKIP() << "hirelark-db is not built";
    }
    TempFolder folder;
    const std::string open = Build(folder, MarkEdition("jobs.mfd", false));
    Build(folder, MarkEdition("jobs-2.mfd", true));
    // The tool runs in the folder with relative names and must exit 0. It rewrites jobs.mfd in
    // place, which is then read back.
    ASSERT_EQ(RunTool(folder, "upgrade jobs.mfd jobs-2.mfd"), 0);

    const std::map<std::string, bool> marks = LeafMarks(open);
    AgencyDatabase db;
    db.Open(open);
    for (const MarkCase& c : kMarkCases) {
        SCOPED_TRACE(c.key);
        // Each agency's mark is checked in three places: the record header, the agency tree leaf
        // and the category tree leaf.
        EXPECT_EQ(db.ReadAgency(c.key).header.IsChecked(), c.expected) << "the record";
        for (const std::string& leaf :
             {std::string("Tree1 / All\x07") + c.key, std::string("Tree2 / IT\x07") + c.key}) {
            ASSERT_EQ(marks.count(leaf), 1u) << leaf;
            EXPECT_EQ(marks.at(leaf), c.expected) << leaf;
        }
    }
    // The newer edition has all five agencies in both trees, so ten leaves show that the pages
    // were taken from it while the marks were not.
    EXPECT_EQ(marks.size(), 2 * std::size(kMarkCases)) << "the pages are the newer edition's";
}

// ---- The demo ----------------------------------------------------------------------------------

class DemoUpgradeTest : public ::testing::Test {
protected:
    // The demo databases are copied, .mfd and .qdb alike, into the temporary folder. The tests
    // then write only these copies and never the build's own files.
    void SetUp() override {
        const std::string demo = std::string(HIRELARK_BINARY_DIR) + "/demo";
        if (!fs::exists(demo + "/demo.mfd") || !fs::exists(demo + "/demo-update.mfd")) {
            GTEST_SKIP() << "the demo databases are not built";
        }
        for (const auto& entry : fs::directory_iterator(demo)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".mfd" || ext == ".qdb") {
                fs::copy_file(entry.path(), folder.file(entry.path().filename().string()));
            }
        }
        open = folder.file("demo.mfd");
        newer = folder.file("demo-update.mfd");
    }

    // Types `value` into the agency's edit as the window does and saves the agency.
    void Type(AgencyDatabase& db, const std::string& key, const std::string& control,
              const std::string& value) {
        // Setting the text and then calling ParameterEditChange updates the control's parameter as
        // the window would. The page is written back into the record's parameter stream, and the
        // record is saved.
        AgencyRecord record = db.ReadAgency(key);
        auto page = ReadPage(db, key);
        auto* edit = static_cast<TEditModel*>(page->model.FindControl(control));
        ASSERT_NE(edit, nullptr) << key << " has no " << control;
        edit->text = value;
        page->model.ParameterEditChange(*edit);
        util::MemoryStream stream;
        WriteParameterStream(page->model, stream);
        record.parameterStream = stream.bytes();
        db.WriteAgency(key, record);
    }

    TempFolder folder;
    std::string open;
    std::string newer;
};

// Two of the agencies typed into are in the change list, one is not; all three keep what was typed.
const std::pair<const char*, const char*> kTyped[] = {
    {"Northwind Recruitment", "Edit1"}, {"Zlin Shoes HR", "Edit2"}, {"Brno Tech Park", "Edit1"}};

TEST_F(DemoUpgradeTest, TypedValuesSurviveAndTheSummaryCounts) {
    AgencyDatabase db;
    db.Open(open);
    for (const auto& [key, control] : kTyped) {
        Type(db, key, control, std::string("typed into ") + key);
    }
    // This value goes into Zlin Shoes HR's Edit3. The plan below expects exactly this value to be
    // the one reported as lost.
    Type(db, "Zlin Shoes HR", "Edit3", "+420 777 000 111");
    const int before = db.Storage().RecordCount();

    // The counts tie the plan to the demo: three agencies are added, two are replaced, every
    // existing record is either kept or replaced, and none is untouched.
    const UpgradePlan plan = PlanUpgrade(db, newer);
    EXPECT_EQ(plan.added.size(), 3u);
    EXPECT_EQ(plan.replaced, (std::vector<std::string>{"Northwind Recruitment", "Zlin Shoes HR"}));
    EXPECT_EQ(plan.kept.size() + plan.replaced.size(), static_cast<size_t>(before));
    EXPECT_EQ(plan.untouched, 0);
    // The newer edition renamed Zlin Shoes HR's phone field: the number typed there is lost.
    ASSERT_EQ(plan.lost.size(), 1u);
    EXPECT_EQ(plan.lost[0].agency, "Zlin Shoes HR");
    EXPECT_EQ(plan.lost[0].control, "Edit3");
    EXPECT_EQ(plan.lost[0].shownValue, "+420 777 000 111");
    ApplyUpgrade(db, plan, "en");
    db.Close();

    db.Open(open);
    // After reopening, the record count grows by exactly the three added agencies, because
    // replacing a record does not add a key.
    EXPECT_EQ(db.Storage().RecordCount(), before + 3);
    for (const auto& [key, control] : kTyped) {
        auto page = ReadPage(db, key);
        const TControlModel* edit = page->control(control);
        // Each typed value must survive as shown value, sent value and display, both for the two
        // replaced agencies and for the kept one.
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->parameter()->FShownValue, std::string("typed into ") + key);
        EXPECT_EQ(edit->parameter()->FSentValue, std::string("typed into ") + key);
        EXPECT_EQ(Display(*edit), std::string("typed into ") + key);
    }
    // The new edition's new control is there, with its own value.
    EXPECT_NE(ReadPage(db, "Northwind Recruitment")->control("Edit5"), nullptr);
}

// hirelark-db as a user runs it: the dry run prints the plan and writes nothing, the JSON counts
// match, a refused edition exits 4 and an applied upgrade rewrites only the database.
TEST_F(DemoUpgradeTest, CommandPrintsThePlanAndWritesOnlyWhenAsked) {
    const std::string tool = std::string(HIRELARK_BINARY_DIR) + "/tools/hirelark-db";
    if (!fs::exists(tool)) {
        GTEST_SKIP() << "hirelark-db is not built";
    }
    // Both lambdas work on relative names inside the fixture's folder, which is also where RunTool
    // runs the tool.
    auto run = [&](const std::string& args) { return RunTool(folder, args); };
    auto read = [&](const std::string& name) {
        std::ifstream in(folder.file(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    // A byte snapshot of every demo file is taken before the tool runs, so each later step can
    // show which files were written.
    std::map<std::string, std::string> files;
    for (const char* name :
         {"demo.mfd", "demo-details.qdb", "demo-dictionary.qdb", "demo-languages.qdb", "demo-update.mfd"}) {
        files[name] = read(name);
    }

    // A dry run must print the plan's counts and the lost value's agency and control. It must
    // leave all five files byte for byte as they were.
    ASSERT_EQ(run("upgrade demo.mfd demo-update.mfd --dry-run"), 0) << read("err.txt");
    const std::string out = read("out.txt");
    EXPECT_NE(out.find("agencies added:    3"), std::string::npos) << out;
    EXPECT_NE(out.find("agencies replaced: 2"), std::string::npos) << out;
    EXPECT_NE(out.find("values that cannot be carried: 1"), std::string::npos) << out;
    EXPECT_NE(out.find("Zlin Shoes HR / Edit3"), std::string::npos) << out;
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(read(name), bytes) << name << " was written by a dry run";
    }

    // Exchanging the two files is refused with exit code 4 and names demo-update.mfd on the error
    // output. A missing second file name exits with 2.
    EXPECT_EQ(run("upgrade demo-update.mfd demo.mfd"), 4) << read("err.txt");
    EXPECT_NE(read("err.txt").find("demo-update.mfd"), std::string::npos);
    EXPECT_EQ(read("demo-update.mfd"), files["demo-update.mfd"]);
    EXPECT_EQ(run("upgrade demo.mfd"), 2);
    ASSERT_EQ(run("--help"), 0);
    EXPECT_NE(read("out.txt").find("hirelark-db upgrade OPEN.mfd NEWER.mfd [--dry-run] [--json]"),
              std::string::npos);

    // The applied run reports "applied" in its JSON. It must change demo.mfd and leave the other
    // four files as they were.
    ASSERT_EQ(run("upgrade demo.mfd demo-update.mfd --json"), 0) << read("err.txt");
    EXPECT_NE(read("out.txt").find("\"applied\": true"), std::string::npos);
    EXPECT_NE(read("demo.mfd"), files["demo.mfd"]);
    for (const char* name :
         {"demo-details.qdb", "demo-dictionary.qdb", "demo-languages.qdb", "demo-update.mfd"}) {
        EXPECT_EQ(read(name), files[name]) << name << " was written";
    }
    // Upgrading again finds everything present: nothing to add.
    ASSERT_EQ(run("upgrade demo.mfd demo-update.mfd --dry-run"), 0);
    EXPECT_NE(read("out.txt").find("agencies added:    0"), std::string::npos);
}

}  // namespace
}  // namespace hirelark::model
