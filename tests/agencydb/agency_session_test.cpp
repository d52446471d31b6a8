// The agency session without a window: the check cascade over the category trees, the agency on view
// (which agency the page holds, what a save writes), and the upgrade driven through the session, where
// the tree marks and the records' own checks must agree and follow the user. Fixture databases are
// built from readable sources, as hirelark-db builds them.
#include "agencydb/AgencySession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyUpgrade.h"
#include "agencydb/TempFolder.h"
#include "agencydb/TreeModel.h"
#include "agencysource/AgencySource.h"
#include "params/ControlModels.h"

namespace hirelark::model {
namespace {

using testing::TempFolder;

// ---- Building databases -------------------------------------------------------------------------

// A page with one required edit; an empty `name` fails the completeness check.
std::string NameEdit(const std::string& name) {
    return R"({"kind": "edit", "Name": "Edit1", "Parent": "ScrollBox1", "Text": ")" + name +
           R"(", "ShownValue": ")" + name + R"(", "SentValue": ")" + name +
           R"(", "Required": true, "MissingMessage": "Give your name"})";
}

struct AgencySpec {
    std::string key;
    std::string field;  // "IT" or "Sales": its category in Tree2
    std::string name;   // the edit's value ("" = incomplete)
    bool checked = false;
};

// Tree1 (the agency tree): "All" above every agency. Tree2: the agencies by field.
std::string Source(const std::string& fileName, const std::vector<AgencySpec>& agencies,
                   const std::string& extra = {}) {
    std::string all;
    std::map<std::string, std::string> fields;
    std::string records;
    for (const auto& a : agencies) {
        const std::string mark = a.checked ? R"(, "checked": true)" : "";
        all += (all.empty() ? "" : ",") + std::string(R"({"text": ")") + a.key + "\"" + mark + "}";
        auto& field = fields[a.field];
        field += (field.empty() ? "" : ",") + std::string(R"({"text": ")") + a.key + "\"" + mark + "}";
        records += (records.empty() ? "" : ",") + std::string(R"({"key": ")") + a.key +
                   R"(", "categories": [["Tree1", "All", ")" + a.key + R"("], ["Tree2", ")" + a.field +
                   R"(", ")" + a.key +
                   R"("]], "header": {"address": "http://127.0.0.1:9/form", "method": "Get", "subject": ")" +
                   a.key + R"(", "checked": )" + (a.checked ? "true" : "false") + R"(}, "controls": [)" +
                   NameEdit(a.name) + "]}";
    }
    std::string byField;
    for (const auto& [field, children] : fields) {
        byField += (byField.empty() ? "" : ",") + std::string(R"({"text": ")") + field +
                   R"(", "children": [)" + children + "]}";
    }
    std::string source = R"({"fileName": ")" + fileName + R"(", "identity": "jobs.mfd")";
    source += R"(, "trees": [{"name": "Tree1", "captionSource": "Agencies", "items": [{"text": "All", "children": [)" +
              all + R"(]}]}, {"name": "Tree2", "captionSource": "Fields", "items": [)" + byField + "]}]";
    source += R"(, "agencies": [)" + records + "]";
    if (!extra.empty()) {
        source += ", " + extra;
    }
    return source + "}";
}

std::string Build(const TempFolder& folder, const std::string& source) {
    return AgencySource::Build(AgencySource::Parse(source, "jobs.json"), folder.path(), {});
}

// Acme and Cyan are complete, Brno lacks its required name. IT holds Acme and Cyan, Sales Brno.
const std::vector<AgencySpec> kAgencies = {
    {"Acme", "IT", "Jan"}, {"Brno", "Sales", ""}, {"Cyan", "IT", "Eva"}};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = Build(folder, Source("jobs.mfd", kAgencies));
        db.Open(path);
        db.LoadTreePages(true, "en", nullptr);
    }

    TreePage& Tree(const std::string& name) { return *db.Trees().FindPage(name); }
    TreeItem& Item(const std::string& tree, const std::string& path) {
        TreeItem* item = Tree(tree).FindByPath(path);
        EXPECT_NE(item, nullptr) << tree << " " << path;
        return *item;
    }
    void Click(const std::string& tree, const std::string& path, bool checked) {
        session.ItemChecked(Tree(tree), Item(tree, path), checked);
    }
    // The agencies whose records are checked (header line 7).
    std::set<std::string> CheckedRecords() {
        std::set<std::string> keys;
        for (const auto& key : db.AgencyKeys()) {
            if (db.ReadAgency(key).header.IsChecked()) {
                keys.insert(key);
            }
        }
        return keys;
    }
    // Every checked item of every tree, as "tree:path" with "/" between the texts.
    std::set<std::string> Marks() {
        std::set<std::string> marks;
        for (const auto& page : db.Trees().pages) {
            for (const TreeItem* item : page.ItemsInTreeOrder()) {
                if (item->checked) {
                    std::string p = item->Path();
                    std::replace(p.begin(), p.end(), '\x07', '/');
                    marks.insert(page.treeName + ":" + p);
                }
            }
        }
        return marks;
    }
    std::string ShownName() {
        const TControlModel* edit = session.page().FindControl("Edit1");
        return edit == nullptr ? "<none>" : edit->parameter()->FShownValue;
    }
    void Type(const std::string& name) {
        auto* edit = static_cast<TEditModel*>(session.page().FindControl("Edit1"));
        ASSERT_NE(edit, nullptr);
        edit->text = edit->param.FShownValue = edit->param.FSentValue = name;
        session.MarkModified();
    }

    TempFolder folder;
    std::string path;
    AgencyDatabase db;
    AgencySession session{db};
};

// ---- The check cascade ----------------------------------------------------------------------------

struct ClickStep {
    const char* tree;
    const char* path;  // item texts joined by "/"
    bool checked;
};
struct CascadeCase {
    const char* name;
    std::vector<ClickStep> clicks;
    std::set<std::string> records;  // agencies checked in their records afterwards
    std::set<std::string> marks;    // every checked tree item afterwards
};
void PrintTo(const CascadeCase& c, std::ostream* os) {
    *os << c.name;
}

const CascadeCase kCascadeCases[] = {
    {"CompleteAgencyIsCheckedAndMarkedInEveryTree",
     {{"Tree1", "All/Acme", true}},
     {"Acme"},
     {"Tree1:All", "Tree1:All/Acme", "Tree2:IT", "Tree2:IT/Acme"}},
    {"IncompleteAgencyStaysUncheckedEverywhere", {{"Tree1", "All/Brno", true}}, {}, {}},
    {"CategoryChecksItsCompleteAgenciesAndTheirAgencyTreeItems",
     {{"Tree2", "IT", true}},
     {"Acme", "Cyan"},
     {"Tree1:All", "Tree1:All/Acme", "Tree1:All/Cyan", "Tree2:IT", "Tree2:IT/Acme", "Tree2:IT/Cyan"}},
    {"CategoryOfOnlyIncompleteAgenciesEndsUnchecked", {{"Tree2", "Sales", true}}, {}, {}},
    {"AgencyGroupChecksEveryCompleteAgencyBelowIt",
     {{"Tree1", "All", true}},
     {"Acme", "Cyan"},
     {"Tree1:All", "Tree1:All/Acme", "Tree1:All/Cyan"}},
    {"UncheckingACategoryUnchecksItsAgenciesInEveryTree",
     {{"Tree1", "All/Acme", true}, {"Tree1", "All/Cyan", true}, {"Tree2", "IT", false}},
     {},
     {}},
    // A category's own mark is cleared with any agency below it; the view shows it partly checked
    // from the agencies below (CategoryTreePage), so only the agencies' items matter to the user.
    {"UncheckingAnAgencyLeavesTheOthersChecked",
     {{"Tree2", "IT", true}, {"Tree1", "All/Cyan", false}},
     {"Acme"},
     {"Tree1:All/Acme", "Tree2:IT/Acme"}},
};

class CascadeTest : public SessionTest, public ::testing::WithParamInterface<CascadeCase> {};

TEST_P(CascadeTest, RecordsAndTreeMarksAgree) {
    for (const ClickStep& click : GetParam().clicks) {
        std::string p = click.path;
        std::replace(p.begin(), p.end(), '/', '\x07');
        Click(click.tree, p, click.checked);
    }
    EXPECT_EQ(CheckedRecords(), GetParam().records);
    EXPECT_EQ(Marks(), GetParam().marks);
}

INSTANTIATE_TEST_SUITE_P(Session, CascadeTest, ::testing::ValuesIn(kCascadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The agency on view -----------------------------------------------------------------------------

TEST_F(SessionTest, ClickingAnAgencysBoxMakesItTheAgencyOnViewAndSavesTheOneBefore) {
    ASSERT_TRUE(session.Show("Acme"));
    Type("Jana");
    Click("Tree1", "All\x07"
                   "Cyan",
          true);
    EXPECT_EQ(session.key(), "Cyan");
    EXPECT_EQ(ShownName(), "Eva");
    ASSERT_TRUE(session.Show("Acme"));
    EXPECT_EQ(ShownName(), "Jana") << "the edit typed before the click was lost";
}

TEST_F(SessionTest, CascadeKeepsTheAgencyOnViewWithItsUnsavedEdits) {
    ASSERT_TRUE(session.Show("Brno"));
    Type("Petr");  // completes Brno
    Click("Tree1", "All", true);
    EXPECT_EQ(session.key(), "Brno") << "the cascade left another agency on view";
    EXPECT_EQ(ShownName(), "Petr");
    EXPECT_FALSE(session.modified());
    EXPECT_EQ(CheckedRecords(), (std::set<std::string>{"Acme", "Brno", "Cyan"}));
}

TEST_F(SessionTest, CascadeWithNothingOnViewLeavesNothingOnView) {
    Click("Tree2", "IT", true);
    EXPECT_FALSE(session.hasAgency()) << "the cascade left " << session.key() << " loaded";
    EXPECT_TRUE(session.page().FParameters.empty());
}

TEST_F(SessionTest, SaveWritesOnlyTheAgencyOnViewAndNothingWhenNoneIs) {
    const AgencyRecord acme = db.ReadAgency("Acme");
    const AgencyRecord cyan = db.ReadAgency("Cyan");
    ASSERT_TRUE(session.Show("Acme"));
    Type("Jana");
    session.ShowNone();
    session.Save();
    EXPECT_EQ(db.ReadAgency("Acme"), acme) << "a save after ShowNone wrote leftovers";

    EXPECT_FALSE(session.Show("Nobody"));
    EXPECT_FALSE(session.hasAgency());
    session.MarkModified();
    session.Save();
    EXPECT_EQ(db.ReadAgency("Acme"), acme);
    EXPECT_EQ(db.ReadAgency("Cyan"), cyan);
}

TEST_F(SessionTest, DamagedPageIsReportedAndItsStoredStreamNeverOverwritten) {
    AgencyRecord acme = db.ReadAgency("Acme");
    acme.parameterStream.resize(acme.parameterStream.size() / 2);
    db.WriteAgency("Acme", acme);
    std::vector<std::string> errors;
    session.setErrorHook([&](const std::string& e) { errors.push_back(e); });
    ASSERT_TRUE(session.Show("Acme"));
    EXPECT_TRUE(session.pageDamaged());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Acme: ")) << errors[0];
    session.record().header.SetChecked(true);
    session.MarkModified();
    session.Save();
    const AgencyRecord back = db.ReadAgency("Acme");
    EXPECT_EQ(back.parameterStream, acme.parameterStream) << "a damaged page was written over its record";
    EXPECT_TRUE(back.header.IsChecked()) << "the head is still saved";
}

TEST_F(SessionTest, WindowHooksSeeThePageBuiltAndFreedAroundIt) {
    std::vector<std::string> calls;
    session.setPageHooks([&] { calls.push_back("clear:" + std::to_string(session.page().FParameters.size())); },
                         [&] { calls.push_back("built:" + std::to_string(session.page().FParameters.size())); });
    ASSERT_TRUE(session.Show("Acme"));
    session.ShowNone();
    EXPECT_EQ(calls, (std::vector<std::string>{"clear:0", "built:1", "clear:1"}));
}

// ---- The upgrade through the session --------------------------------------------------------------

struct MarkCase {
    const char* key;
    bool userChecked;    // in the open database (record and trees); nullopt-like: absent when added
    bool inOpen;         // the open database has the agency
    bool newerChecked;   // in the newer edition (record and trees)
    bool inChangeList;
    bool expected;       // record and every tree mark after the upgrade
};

TEST_F(SessionTest, AfterAnUpgradeTreeMarksAndRecordMarksAgreeAndFollowTheUser) {
    const MarkCase cases[] = {
        // Replaced agencies keep the user's check, whatever the newer edition says.
        {"Acme", true, true, false, true, true},
        {"Brno", false, true, true, true, false},
        // Kept agencies keep their record, and so the user's check.
        {"Cyan", true, true, false, false, true},
        {"Dora", false, true, true, false, false},
        // Added agencies start unchecked: the user has never seen them.
        {"Echo", false, false, true, false, false},
        {"Fox", false, false, false, false, false},
    };
    std::vector<AgencySpec> open;
    std::vector<AgencySpec> newer;
    std::string changeList;
    for (const MarkCase& c : cases) {
        if (c.inOpen) {
            open.push_back({c.key, "IT", "Jan", c.userChecked});
        }
        newer.push_back({c.key, "IT", "Jan", c.newerChecked});
        if (c.inChangeList) {
            changeList += (changeList.empty() ? "\"" : ", \"") + std::string(c.key) + "\"";
        }
    }
    TempFolder own;
    const std::string openPath = Build(own, Source("jobs.mfd", open));
    const std::string newerPath = Build(own, Source("jobs-2.mfd", newer, R"("changeList": [)" + changeList + "]"));
    AgencyDatabase upgraded;
    upgraded.Open(openPath);
    upgraded.LoadTreePages(true, "en", nullptr);
    AgencySession s(upgraded);
    ASSERT_TRUE(s.Show("Acme"));
    auto* edit = static_cast<TEditModel*>(s.page().FindControl("Edit1"));
    edit->text = edit->param.FShownValue = edit->param.FSentValue = "Typed";
    s.MarkModified();

    const UpgradePlan plan = s.PlanUpgrade(newerPath, {});
    EXPECT_EQ(plan.added, (std::vector<std::string>{"Echo", "Fox"}));
    EXPECT_EQ(plan.replaced, (std::vector<std::string>{"Acme", "Brno"}));
    s.ApplyUpgrade(plan, nullptr);

    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(upgraded.ReadAgency(c.key).header.IsChecked(), c.expected) << "record";
        for (const char* tree : {"Tree1", "Tree2"}) {
            const std::string path = std::string(tree == std::string("Tree1") ? "All" : "IT") + "\x07" + c.key;
            const TreeItem* item = upgraded.Trees().FindPage(tree)->FindByPath(path);
            ASSERT_NE(item, nullptr) << tree;
            EXPECT_EQ(item->checked, c.expected) << tree;
        }
    }
    // The agency on view is shown again, in its new form, with the value typed before the upgrade.
    EXPECT_EQ(s.key(), "Acme");
    EXPECT_EQ(s.page().FindControl("Edit1")->parameter()->FShownValue, "Typed");
    EXPECT_FALSE(s.modified());
}

TEST_F(SessionTest, AfterAnUpgradeAMovedAgencyIsMarkedWhereItsNewRecordFilesIt) {
    // Acme (checked, replaced) moves from IT to Sales in the newer edition; Dora (checked) is kept.
    const std::vector<AgencySpec> open = {
        {"Acme", "IT", "Jan", true}, {"Brno", "Sales", "Petr"}, {"Cyan", "IT", "Eva"}, {"Dora", "IT", "Ida", true}};
    const std::vector<AgencySpec> newer = {
        {"Acme", "Sales", "Jan"}, {"Brno", "Sales", "Petr"}, {"Cyan", "IT", "Eva"}, {"Dora", "IT", "Ida", true}};
    TempFolder own;
    const std::string openPath = Build(own, Source("jobs.mfd", open));
    const std::string newerPath = Build(own, Source("jobs-2.mfd", newer, R"("changeList": ["Acme"])"));
    AgencyDatabase upgraded;
    upgraded.Open(openPath);
    upgraded.LoadTreePages(true, "en", nullptr);
    AgencySession s(upgraded);
    s.ApplyUpgrade(s.PlanUpgrade(newerPath, {}), nullptr);

    const TreePage* fields = upgraded.Trees().FindPage("Tree2");
    ASSERT_NE(fields, nullptr);
    const std::pair<const char*, bool> expected[] = {
        {"Sales\x07" "Acme", true},
        {"Sales\x07" "Brno", false},
        {"IT\x07" "Cyan", false},
        {"IT\x07" "Dora", true},
    };
    for (const auto& [path, checked] : expected) {
        const TreeItem* item = fields->FindByPath(path);
        ASSERT_NE(item, nullptr) << path;
        EXPECT_EQ(item->checked, checked) << path;
    }
    EXPECT_EQ(fields->FindByPath("IT\x07"
                                 "Acme"),
              nullptr);
}

TEST_F(SessionTest, FailedUpgradeShowsTheAgencyAgainAndChangesNothing) {
    ASSERT_TRUE(session.Show("Cyan"));
    Type("Typed");
    // The open database itself is no newer edition of it.
    EXPECT_THROW(session.PlanUpgrade(path, {}), UpgradeError);
    EXPECT_EQ(session.key(), "Cyan");
    EXPECT_EQ(db.ReadAgency("Cyan").parameterStream, session.record().parameterStream)
        << "the edits were saved before planning";
    EXPECT_EQ(ShownName(), "Typed");
}

}  // namespace
}  // namespace hirelark::model
