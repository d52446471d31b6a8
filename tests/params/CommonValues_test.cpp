// ApplyCommonValues over a real agency database file: marked rows rewrite linked controls in every
// record, everything else is kept byte for byte, damaged records are reported and left alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "params/AgencyRecordParts.h"
#include "params/CommonValues.h"
#include "params/ParameterPageLoading.h"
#include "params/StreamFixtures.h"
#include "storage/QDB.h"

namespace hirelark::model {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder under the temporary directory, named from the gtest random seed
// and the test name, with the database file agencies.mfd inside it.
class ApplyCommonValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("hirelark-params-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything left in a folder of the same name is removed first, so a test never starts from
        // old records.
        fs::remove_all(folder);
        fs::create_directories(folder);
        database.SetFileName((folder / "agencies.mfd").string());
    }
    void TearDown() override {
        // The database is detached from its file before the folder holding that file is removed.
        database.SetFileName("");
        fs::remove_all(folder);
    }
    void add(const std::string& key, const std::string& value) {
        util::MemoryStream s(value);
        database.AddRecord(key, s);
    }
    // A missing key fails the test through EXPECT_TRUE, but reading still goes on, so the call
    // returns whatever the database gives.
    std::string record(const std::string& key) {
        EXPECT_TRUE(database.FindRecord(key));
        util::MemoryStream s;
        database.ReadRecord(s);
        return s.take();
    }
    // Builds a whole agency record: a tree path, then a header of a "Form:" line, 20 empty lines
    // and a line holding the byte count of the recipients, then the recipients and the parameter
    // stream. For example "\x01recipients\x02" is 12 bytes, so the header ends in "12\r\n".
    static std::string Agency(const std::string& stream, const std::string& recipients = {}) {
        std::string header = "Form: http://example.org\r\n";
        for (int i = 1; i < 21; ++i) {
            header += "\r\n";
        }
        header += std::to_string(recipients.size()) + "\r\n";
        return JoinAgencyRecord(
            {"Tree\x07"
             "Category",
             header, recipients, stream});
    }

    fs::path folder;
    storage::TQDB database;
};

TEST_F(ApplyCommonValuesTest, RewritesLinkedControlsOfEveryRecord) {
    using test::Rec;
    const Rec nameEdit{.name = "E", .text = "old", .shown = "old", .sent = "old", .commonParameter = "$NAME"};
    const Rec cityMemo{
        .name = "M", .text = "Brno", .shown = "Brno", .sent = "Brno", .commonParameter = "$City"};
    const Rec unlinked{.name = "U", .text = "keep", .shown = "keep", .sent = "keep"};
    // Record a links an edit to "$NAME", spelled in a different case from the table row, and also
    // holds an unlinked edit; b links a memo to "$City" and an edit to "$Name"; c holds a sound
    // edit followed by an unknown tag.
    const std::string a =
        Agency(test::LabelRecord({.name = "L"}) + test::EditRecord(nameEdit) + test::EditRecord(unlinked),
               "\x01recipients\x02");
    const std::string b =
        Agency(test::MemoRecord(cityMemo) + test::EditRecord({.name = "E", .commonParameter = "$Name"}));
    const std::string damaged = Agency(test::EditRecord(nameEdit) + test::Bytes().text("BOGUS").str());
    add("a", a);
    add("b", b);
    add("c", damaged);

    // Rows are name, value and mark; only "$Name" is marked, so "$City" rewrites nothing.
    CommonValueTable table{{{"$Name", "Jan", true}, {"$City", "Praha", false}}};
    std::vector<int> progress;
    const CommonValuesResult result =
        ApplyCommonValues(database, table, [&](int p) { progress.push_back(p); });

    EXPECT_EQ(result.recordsRewritten, 2);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].key, "c");
    EXPECT_NE(result.failures[0].message.find("BOGUS"), std::string::npos) << result.failures[0].message;
    // Progress is reported once per record as its index times 100 over 3, rounded (0, 33.3→33,
    // 66.7→67), and then a closing 0.
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 67, 0}));

    Rec jan = nameEdit;
    jan.text = jan.shown = jan.sent = "Jan";
    // The "$NAME" edit gets the value of the "$Name" row, so names match without letter case; the
    // unlinked edit and the label stay as they were.
    EXPECT_EQ(record("a"),
              Agency(test::LabelRecord({.name = "L"}) + test::EditRecord(jan) + test::EditRecord(unlinked),
                     "\x01recipients\x02"));
    EXPECT_EQ(
        record("b"),
        Agency(test::MemoRecord(cityMemo) +
               test::EditRecord(
                   {.name = "E", .text = "Jan", .shown = "Jan", .sent = "Jan", .commonParameter = "$Name"})))
        << "the unmarked row leaves the memo";
    // The damaged record stays byte for byte, and its failure message names the bad tag.
    EXPECT_EQ(record("c"), damaged);
}

// With no records the only progress report is the closing 0.
TEST_F(ApplyCommonValuesTest, EmptyDatabaseOnlyReportsTheEnd) {
    std::vector<int> progress;
    const CommonValuesResult result = ApplyCommonValues(database, {}, [&](int p) { progress.push_back(p); });
    EXPECT_EQ(result.recordsRewritten, 0);
    EXPECT_EQ(progress, (std::vector<int>{0}));
}

TEST_F(ApplyCommonValuesTest, LoadingAPageForANewLanguageWritesTheRecordBack) {
    using test::Rec;
    // A label whose caption comes from the source "$Name", stored in the reading language.
    const Rec english{.name = "L", .caption = "Name", .captionSource = "$Name"};
    add("a", Agency(test::LabelRecord(english)));
    test::FakeDictionary dictionary;

    // The record is read again on each pass, so the "cs" pass starts from whatever the "en" pass
    // left in the database.
    for (const char* language : {"en", "cs"}) {
        ASSERT_TRUE(database.FindRecord("a"));
        util::MemoryStream s;
        database.ReadRecord(s);
        const AgencyRecordParts head = ReadAgencyRecordHead(s);
        TParameterPageModel page;
        page.FProgramLanguage = language;
        page.translator = &dictionary;
        // The return value tells whether the page was written back: it is false for the stored
        // language and true for a new one, and FPageRewrite is cleared either way.
        const bool written = LoadParameterPage(page, s, head, true, &database, true);
        EXPECT_EQ(written, std::string(language) == "cs") << language;
        EXPECT_FALSE(page.FPageRewrite);
    }
    Rec czech = english;
    czech.language = "cs";
    czech.caption = "Jmeno";
    czech.hint = "L hint source";  // made again from its source for the new language
    EXPECT_EQ(record("a"), Agency(test::LabelRecord(czech)));
}

}  // namespace
}  // namespace hirelark::model
