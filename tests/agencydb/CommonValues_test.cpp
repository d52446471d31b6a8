// ApplyCommonValues over a real agency database file: marked rows rewrite linked controls in every
// record, everything else is kept byte for byte, damaged records are reported and left alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "agencydb/AgencyRecord.h"
#include "agencydb/CommonValues.h"
#include "agencydb/ParameterPageLoading.h"
#include "params/StreamFixtures.h"
#include "storage/QDB.h"

namespace hirelark::model {
namespace {

namespace fs = std::filesystem;

// Each test gets a database file of its own in an empty temporary folder, so records added by one
// test never show in another.
class ApplyCommonValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the run's random seed and the test's name, and any folder left by
        // an earlier run of the same name is removed before it is made again.
        folder = fs::temp_directory_path() /
                 ("hirelark-params-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        database.SetFileName((folder / "agencies.mfd").string());
    }
    void TearDown() override {
        // The database is given an empty file name before the folder is removed, the reverse of
        // the order SetUp uses.
        database.SetFileName("");
        fs::remove_all(folder);
    }
    void add(const std::string& key, const std::string& value) {
        util::MemoryStream s(value);
        database.AddRecord(key, s);
    }
    // A missing key is reported as a test failure but does not stop the test, so the caller then
    // compares whatever ReadRecord leaves in the stream.
    std::string record(const std::string& key) {
        EXPECT_TRUE(database.FindRecord(key));
        util::MemoryStream s;
        database.ReadRecord(s);
        return s.take();
    }
    static std::string Agency(const std::string& stream, const std::string& recipients = {}) {
        std::string header = "Form: http://example.org\r\n";
        for (int i = 1; i < 21; ++i) {
            header += "\r\n";
        }
        header += std::to_string(recipients.size()) + "\r\n";
        util::MemoryStream out;
        util::WriteText(
            "Tree\x07"
            "Category",
            out);
        util::WriteText(header, out);
        out.write(recipients);
        out.write(stream);
        return out.take();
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
    // Record "a" mixes a label, an edit linked to "$NAME" (the table row is "$Name", so the link
    // must match without case) and an unlinked edit, behind a recipient block that must survive
    // the rewrite.
    const std::string a =
        Agency(test::LabelRecord({.name = "L"}) + test::EditRecord(nameEdit) + test::EditRecord(unlinked),
               "\x01recipients\x02");
    // Record "b" has a memo linked to the unmarked "$City" row and an edit with empty values
    // linked to the marked "$Name" row.
    const std::string b =
        Agency(test::MemoRecord(cityMemo) + test::EditRecord({.name = "E", .commonParameter = "$Name"}));
    // Record "c" holds a valid edit followed by the text "BOGUS" where the next record's tag is
    // read, so its parameter stream cannot be walked to the end.
    const std::string damaged = Agency(test::EditRecord(nameEdit) + test::Bytes().text("BOGUS").str());
    add("a", a);
    add("b", b);
    add("c", damaged);

    // Each row is a parameter name, its value and the mark; only a marked row is written into the
    // forms.
    CommonValueTable table{{{"$Name", "Jan", true}, {"$City", "Praha", false}}};
    std::vector<int> progress;
    const CommonValuesResult result =
        ApplyCommonValues(database, table, [&](int p) { progress.push_back(p); });

    // Only "a" and "b" count as rewritten; "c" is reported instead.
    EXPECT_EQ(result.recordsRewritten, 2);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].key, "c");
    EXPECT_NE(result.failures[0].message.find("BOGUS"), std::string::npos) << result.failures[0].message;
    // One value per record, the share of records done before it, rounded: 0, 100/3 gives 33, 200/3
    // gives 67. The final 0 is reported after the last record, as the empty-database test shows on
    // its own.
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 67, 0}));

    Rec jan = nameEdit;
    jan.text = jan.shown = jan.sent = "Jan";
    // Only the linked edit changes, and all three of its values become "Jan"; label, unlinked edit
    // and recipients come back as they were.
    EXPECT_EQ(record("a"),
              Agency(test::LabelRecord({.name = "L"}) + test::EditRecord(jan) + test::EditRecord(unlinked),
                     "\x01recipients\x02"));
    // The edit gets "Jan" although its values were empty before, because only the row's mark
    // matters.
    EXPECT_EQ(
        record("b"),
        Agency(test::MemoRecord(cityMemo) +
               test::EditRecord(
                   {.name = "E", .text = "Jan", .shown = "Jan", .sent = "Jan", .commonParameter = "$Name"})))
        << "the unmarked row leaves the memo";
    // The damaged record is left byte for byte as it was stored.
    EXPECT_EQ(record("c"), damaged);
}

// recordsRewritten counts records written back (all three, including one without links and one
// linked only to an unmarked row), while formsFilled counts only records into which a marked value
// went.
TEST_F(ApplyCommonValuesTest, CountsOnlyTheFormsAMarkedValueWasWrittenInto) {
    using test::Rec;
    add("a", Agency(test::EditRecord({.name = "E", .commonParameter = "$Name"})));
    add("b", Agency(test::MemoRecord({.name = "M", .commonParameter = "$City"})));
    add("c", Agency(test::EditRecord({.name = "U", .text = "keep"})));
    const CommonValueTable table{{{"$Name", "Jan", true}, {"$City", "Praha", false}}};

    const CommonValuesResult result = ApplyCommonValues(database, table);

    EXPECT_EQ(result.recordsRewritten, 3);
    EXPECT_EQ(result.formsFilled, 1);
}

// Header lines are separated by CR LF only; a lone LF or CR is part of its line. A splitter that also
// broke lines there read header line 21 (the recipient block's size) from the wrong line, took the
// recipient block for the parameter stream and could not rewrite the record.
TEST_F(ApplyCommonValuesTest, LoneLfOrCrInTheHeaderLeavesTheRecordByteExact) {
    using test::Rec;
    const Rec linked{.name = "E", .text = "old", .shown = "old", .sent = "old", .commonParameter = "$Name"};
    Rec rewritten = linked;
    rewritten.text = rewritten.shown = rewritten.sent = "Jan";
    const std::string recipients = "\x01\x02\x03\x04";
    // The same record is built once with lone LF and once with lone CR inside header lines, the
    // category text and after the size line.
    for (const std::string lone : {"\n", "\r"}) {
        SCOPED_TRACE(lone == "\n" ? "lone LF" : "lone CR");
        std::string header;
        for (int i = 0; i < 21; ++i) {
            header += i == 3    ? "Note: first" + lone + "second"
                      : i == 17 ? "Message: Dear" + lone + lone + "Sirs"
                                : "L" + std::to_string(i) + ": v";
            header += "\r\n";
        }
        // The header ends in "Tail: x" and a lone break with no final CR LF, so the line after the
        // size must also come back unchanged.
        header += std::to_string(recipients.size()) + "\r\nTail: x" + lone;
        auto agency = [&](const Rec& edit) {
            util::MemoryStream out;
            util::WriteText("Tree\x07" + std::string("Cat") + lone + "Tree2\x07Other", out);
            util::WriteText(header, out);
            out.write(recipients);
            out.write(test::LabelRecord({.name = "L"}) + test::EditRecord(edit));
            return out.take();
        };
        add("a", agency(linked));

        const CommonValuesResult result = ApplyCommonValues(database, {{{"$Name", "Jan", true}}});

        EXPECT_EQ(result.recordsRewritten, 1);
        EXPECT_TRUE(result.failures.empty()) << result.failures.front().message;
        EXPECT_EQ(record("a"), agency(rewritten));
        // The record is deleted so that the next pass adds "a" to an empty database again.
        ASSERT_TRUE(database.FindRecord("a"));
        database.DeleteRecord();
    }
}

// With no records no per-record progress is reported, only the closing 0.
TEST_F(ApplyCommonValuesTest, EmptyDatabaseOnlyReportsTheEnd) {
    std::vector<int> progress;
    const CommonValuesResult result = ApplyCommonValues(database, {}, [&](int p) { progress.push_back(p); });
    EXPECT_EQ(result.recordsRewritten, 0);
    EXPECT_EQ(progress, (std::vector<int>{0}));
}

// The label's caption comes from "$Name"; loading the page in the record's own language writes
// nothing, while loading it in Czech translates the caption and writes the record back.
TEST_F(ApplyCommonValuesTest, LoadingAPageForANewLanguageWritesTheRecordBack) {
    using test::Rec;
    const Rec english{.name = "L", .caption = "Name", .captionSource = "$Name"};
    add("a", Agency(test::LabelRecord(english)));
    test::FakeDictionary dictionary;

    for (const char* language : {"en", "cs"}) {
        ASSERT_TRUE(database.FindRecord("a"));
        util::MemoryStream s;
        database.ReadRecord(s);
        // The head is read from the same stream that LoadParameterPage is then given.
        const AgencyRecord head = AgencyRecord::ReadHead(s);
        TParameterPageModel page;
        page.FProgramLanguage = language;
        page.translator = &dictionary;
        const bool written = LoadParameterPage(page, s, head, true, &database, true);
        EXPECT_EQ(written, std::string(language) == "cs") << language;
        // After loading, the page is not left marked for another rewrite, whether or not the
        // record was written.
        EXPECT_FALSE(page.FPageRewrite);
    }
    Rec czech = english;
    czech.language = "cs";
    // "Jmeno" is the test dictionary's Czech text for "$Name", as in the submission test.
    czech.caption = "Jmeno";
    czech.hint = "L hint source";  // made again from its source for the new language
    EXPECT_EQ(record("a"), Agency(test::LabelRecord(czech)));
}

}  // namespace
}  // namespace hirelark::model
