// Unchecking every agency (clearing the sender's name while e-mail is preferred): the agency tree and
// every record lose their check marks, everything else of the records stays byte for byte, and the
// database keeps the change after it is closed and opened again.
#include "options/UncheckAgencies.h"

#include <gtest/gtest.h>

#include "options/AgencyTestDatabase.h"
#include "storage/QDB.h"
#include "util/TextHelpers.h"

namespace hirelark::model {
namespace {

using test::AgencyTestDatabase;

TEST(UncheckAgenciesTest, UnchecksTreeAndRecordsAndKeepsTheRest) {
    AgencyTestDatabase t;
    const AgencyRecord alfaBefore = t.Read("Alfa");
    const AgencyRecord betaBefore = t.Read("Beta");
    const AgencyRecord gamaBefore = t.Read("Gama");
    ASSERT_TRUE(alfaBefore.header.IsChecked());
    ASSERT_FALSE(gamaBefore.header.IsChecked());
    ASSERT_FALSE(betaBefore.recipients.empty());
    ASSERT_TRUE(t.db.FindAgency("Beta"));

    const UncheckResult result = UncheckAllAgencies(t.db);
    EXPECT_EQ(result.recordsUnchecked, 2);
    EXPECT_EQ(result.treeItemsUnchecked, 3);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(t.db.Storage().CurrentKey(), "Beta") << "the current agency stays current";

    for (const TreeItem* item : t.db.Trees().pages[0].ItemsInTreeOrder()) {
        EXPECT_FALSE(item->checked) << item->text;
    }
    EXPECT_TRUE(t.db.Trees().pages[1].items[0]->checked) << "only the agency tree is unchecked";

    for (const auto& [key, before] :
         {std::pair{"Alfa", alfaBefore}, std::pair{"Beta", betaBefore}, std::pair{"Gama", gamaBefore}}) {
        AgencyRecord after = t.Read(key);
        EXPECT_FALSE(after.header.IsChecked()) << key;
        EXPECT_EQ(after.header.Raw(kLineChecked), kUncheckedLine) << key;
        // Apart from line 7 the record is what it was.
        AgencyRecord expected = before;
        expected.header.SetChecked(false);
        EXPECT_EQ(after.Serialize(), expected.Serialize()) << key;
    }

    t.db.Close();
    t.db.Open(t.path);
    EXPECT_FALSE(t.Read("Alfa").header.IsChecked()) << "the change is in the file";
}

TEST(UncheckAgenciesTest, DamagedRecordIsReportedAndLeftAlone) {
    AgencyTestDatabase t;
    storage::TQDB& db = t.db.Storage();
    // A record whose header text runs past its end.
    util::MemoryStream broken;
    util::WriteText(
        "Tree1\x07"
        "D\x07"
        "Delta\r\n",
        broken);
    broken.writeInt32(1000);
    broken.write("Submit : 1");
    db.AddRecord("Delta", broken);
    db.Post();
    const std::string before = broken.bytes();

    const UncheckResult result = UncheckAllAgencies(t.db);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].key, "Delta");
    EXPECT_EQ(result.recordsUnchecked, 2) << "the walk goes on past the damaged record";
    ASSERT_TRUE(db.FindRecord("Delta"));
    util::MemoryStream after;
    db.ReadRecord(after);
    EXPECT_EQ(after.bytes(), before);
}

TEST(UncheckAgenciesTest, EmptyDatabaseIsFine) {
    QTemporaryDir dir;
    AgencyDatabase db;
    db.Create(dir.filePath(QStringLiteral("empty.mfd")).toStdString(), {"d.qdb", "w.qdb", "l.qdb"});
    const UncheckResult result = UncheckAllAgencies(db);
    EXPECT_EQ(result.recordsUnchecked, 0);
    EXPECT_EQ(result.treeItemsUnchecked, 0);
}

}  // namespace
}  // namespace hirelark::model
