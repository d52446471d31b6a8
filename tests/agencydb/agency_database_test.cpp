/*
 * Tests AgencyDatabase: its agency records, tree pages, common definitions, shared texts, details
 * records and companion files. Each test runs against a fresh database built in its own temporary
 * folder. The fixture creates the main file with three companions and seeds the dictionary with
 * three "$" source words in en and cs, and the tests check translated captions against those
 * entries. Most tests plant attributes straight into the underlying TQDB storage, using hand-built
 * keys and values with \x07-separated fields. They then load, save or reopen, and check what the
 * database reads back. Reopen closes and reopens the same path, so the checks see stored data
 * rather than what is held in memory.
 */
#include "agencydb/AgencyDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "TempFolder.h"
#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyErrors.h"
#include "storage/QDB.h"
#include "texts/LanguageTexts.h"
#include "util/TextHelpers.h"

namespace hirelark::model {
namespace {

namespace fs = std::filesystem;
using storage::TQDB;

// Companion names given to Create. The missing-companion test deletes the details file to check
// that opening then fails.
const CompanionNames kCompanions{"jobs-details.qdb", "jobs-words.qdb", "jobs-languages.qdb"};

// Attribute key for tree page number index: the page prefix followed by the number.
std::string PageKey(int index) {
    return std::string(kTreePagePrefix) + std::to_string(index);
}
// Item key: the tree name, \x07, the item marker and the item number. Loading takes the number
// from the key's end.
std::string ItemKey(const std::string& tree, int index) {
    return tree + '\x07' + std::string(kTreeItemMarker) + std::to_string(index);
}

// The caption of the agency tree is stored under the main window's agency-tab text id, with the
// language table's default.
TEST(AgencyTreeCaption, IsTheMainWindowsAgencyTabText) {
    // The caption key and the agency-tab text id must be the same id, and the built-in default
    // text must equal the caption constant.
    EXPECT_EQ(text_ids::kMainWindowAgencyTab, kAgencyTreeCaptionKey);
    EXPECT_EQ(FindBuiltInText(text_ids::kMainWindowAgencyTab)->defaultText, kAgencyTreeCaption);
}

class AgencyDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new main file in its own folder, and Create records the companion names
        // in it.
        path = folder.file("jobs.mfd");
        db.Create(path, kCompanions);
        // Dictionary entries map a "$" source word to its texts per language. Expected
        // translations below, such as "Informatika" for "$IT" in cs, come from these entries.
        db.WriteDictionaryRecord("$IT", {{"en", "IT"}, {"cs", "Informatika"}});
        db.WriteDictionaryRecord("$Cat", {{"en", "Category"}, {"cs", "Kategorie"}});
        db.WriteDictionaryRecord("$Contacts", {{"en", "Contacts"}, {"cs", "Kontakty"}});
    }
    void Reopen() {
        db.Close();
        db.Open(path);
    }
    // Direct access to the main file's attributes, bypassing AgencyDatabase, so tests can write
    // records in shapes it must read.
    TQDB& Attrs() { return db.Storage(); }

    testing::TempFolder folder;
    std::string path;
    AgencyDatabase db;
};

TEST_F(AgencyDatabaseTest, WrittenStateReadsBackAfterReopening) {
    db.SetIdentityName("jobs.mfd");
    db.SetCommonDefinitions({"def one", "def two"});
    TreeModel& trees = db.Trees();
    // The agency page keeps the caption passed here only until the next load. It is then shown
    // with the built-in caption, as checked below.
    TreePage& agencies = trees.AddPage(std::string(kAgencyTreeName), "Agencies", "Agencies");
    TreeItem& letterA = agencies.AddTopLevel("A");
    letterA.AddChild("Agency One", "Agency One", true);
    letterA.AddChild("Agency Two");
    TreePage& fields = trees.AddPage("Tree2", "IT", "$IT");
    // A first-column text holds the source word, the language and the shown text, separated by
    // \x08. After reloading in cs it holds the cs translation.
    TreeItem& it = fields.AddTopLevel("IT",
                                      "$IT\x08"
                                      "en\x08"
                                      "IT");
    it.AddChild("Agency One", "Agency One", true);

    AgencyRecord record;
    // Tree name and source word, separated by \x07.
    record.categoryText = "Tree2\x07$IT";
    record.header.Parse("URL: http://one.example/\r\nMethod: Get\r\nSubject: One");
    record.header.SetChecked(true);
    record.SetRecipients({{{"HR", true, {"hr@one.example", "x", "y"}, {}}}});
    record.parameterStream = "PARAMS";
    db.WriteAgency("Agency One", record);

    // Saved while en is shown, then loaded in cs. Page and item captions with a "$" source are
    // translated anew from the dictionary.
    db.SaveDatabaseState("en");
    Reopen();
    db.LoadTreePages(true, "cs", nullptr);

    EXPECT_EQ(db.IdentityName(), "jobs.mfd");
    EXPECT_EQ(db.WindowCaption(), std::string(kCaptionPrefix) + "jobs");
    EXPECT_EQ(db.CommonDefinitions(), (std::vector<std::string>{"def one", "def two"}));
    ASSERT_EQ(db.Trees().pages.size(), 2u);
    const TreePage& a = db.Trees().pages[0];
    EXPECT_EQ(a.caption, kAgencyTreeCaption);  // no text database: the built-in caption
    ASSERT_EQ(a.items.size(), 1u);
    EXPECT_EQ(a.items[0]->children[0]->text, "Agency One");
    EXPECT_TRUE(a.items[0]->children[0]->checked);
    EXPECT_FALSE(a.items[0]->children[1]->checked);
    const TreePage& f = db.Trees().pages[1];
    EXPECT_EQ(f.caption, "Informatika");  // shown in en before, now cs: translated from the source
    EXPECT_EQ(f.captionSource, "$IT");
    EXPECT_EQ(f.items[0]->text, "Informatika");
    EXPECT_EQ(f.items[0]->firstColumnText,
              "$IT\x08"
              "cs\x08"
              "Informatika");
    // The whole record must read back equal, header, recipients and parameter stream included.
    EXPECT_EQ(db.ReadAgency("Agency One"), record);
    EXPECT_EQ(db.ReadAgency("Agency One").Recipients().FirstChecked()->columns[0], "hr@one.example");
}

TEST_F(AgencyDatabaseTest, FiveDefinitionsOfHundredCharactersMakeTwoChunks) {
    std::vector<std::string> definitions;
    for (char c : std::string("abcde")) {
        definitions.push_back(std::string(100, c));
    }
    db.SetCommonDefinitions(definitions);
    db.SaveDatabaseState("en");
    std::string first = Attrs().ReadAttributeString(std::string(kDefinitionsPrefix) + "1");
    std::string second = Attrs().ReadAttributeString(std::string(kDefinitionsPrefix) + "2");
    // Each chunk joins its definitions with \x07: three of 100 characters give 3*100+2 = 302
    // bytes, and the remaining two give 2*100+1 = 201.
    EXPECT_EQ(first.size(), 302u);
    EXPECT_EQ(second.size(), 201u);
    EXPECT_EQ(util::SplitText(first, '\x07'),
              (util::StringList{definitions[0], definitions[1], definitions[2]}));
    // Five definitions fill only two chunks, so there is no third.
    EXPECT_FALSE(Attrs().AttributeExists(std::string(kDefinitionsPrefix) + "3"));
    Reopen();
    EXPECT_EQ(db.CommonDefinitions(), definitions);
}

TEST_F(AgencyDatabaseTest, ChunkNumbersAboveNineOpenInKeyOrderButSaveInNumericOrder) {
    // Chunks 1 to 11 are written straight into storage, skipping SaveDatabaseState.
    for (int n = 1; n <= 11; ++n) {
        Attrs().WriteAttributeString(std::string(kDefinitionsPrefix) + std::to_string(n),
                                     "D" + std::to_string(n));
    }
    Reopen();
    // On opening, chunks are joined in key order, so "10" and "11" come right after "1".
    EXPECT_EQ(db.CommonDefinitions(),
              (std::vector<std::string>{"D1", "D10", "D11", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9"}));
    // Saving reorders them by chunk number, so after the next opening D10 and D11 follow D9.
    db.SaveDatabaseState("en");
    Reopen();
    EXPECT_EQ(db.CommonDefinitions(),
              (std::vector<std::string>{"D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9", "D10", "D11"}));
}

TEST_F(AgencyDatabaseTest, OlderTreePageValuesAndItemsWithoutCheckFlag) {
    // A page value with two fields (tree name and source) gets its caption translated, here
    // "Category". With three fields (name, caption, language in use) the caption is used as
    // written.
    Attrs().WriteAttributeString(PageKey(0), "Tree2\x07$Cat");  // two fields
    Attrs().WriteAttributeString(PageKey(1),
                                 "Tree3\x07Shown\x07"
                                 "en");  // three fields, same language
    // Item value fields: tree, parent index (-1 for top level), text and an optional check flag,
    // where "1" means checked. An item without the flag loads unchecked.
    Attrs().WriteAttributeString(ItemKey("Tree2", 0),
                                 "Tree2\x07-1\x07Top\x07"
                                 "1");
    Attrs().WriteAttributeString(ItemKey("Tree2", 1),
                                 "Tree2\x07"
                                 "0\x07"
                                 "Child");  // no check flag
    Attrs().WriteAttributeString(ItemKey("Tree3", 0),
                                 "Tree3\x07-1\x07Other\x07"
                                 "0");
    db.LoadTreePages(true, "en", nullptr);
    ASSERT_EQ(db.Trees().pages.size(), 2u);
    const TreePage& two = *db.Trees().FindPage("Tree2");
    EXPECT_EQ(two.caption, "Category");
    EXPECT_EQ(two.captionSource, "$Cat");
    ASSERT_EQ(two.items.size(), 1u);
    EXPECT_TRUE(two.items[0]->checked);
    ASSERT_EQ(two.items[0]->children.size(), 1u);
    EXPECT_FALSE(two.items[0]->children[0]->checked);
    EXPECT_EQ(db.Trees().FindPage("Tree3")->caption, "Shown");
}

TEST_F(AgencyDatabaseTest, ParentIndexesResolveAgainstTheTreeAsItStands) {
    // The fifth field is the text, matching the fourth in the other test pages here.
    Attrs().WriteAttributeString(PageKey(0), std::string(kAgencyTreeName) +
                                                 "\x07"
                                                 "A\x07"
                                                 "en\x07"
                                                 "A");
    const std::string t(kAgencyTreeName);
    Attrs().WriteAttributeString(ItemKey(t, 0), t + "\x07-1\x07"
                                                    "A");
    Attrs().WriteAttributeString(ItemKey(t, 1), t + "\x07-1\x07"
                                                    "B");
    Attrs().WriteAttributeString(ItemKey(t, 2), t + "\x07"
                                                    "0\x07"
                                                    "A1");  // tree order now A, A1, B
    Attrs().WriteAttributeString(ItemKey(t, 3), t + "\x07"
                                                    "2\x07"
                                                    "B1");  // index 2 is B by now
    Attrs().WriteAttributeString(ItemKey(t, 10), t + "\x07"
                                                     "1\x07"
                                                     "A2");  // 10 after 3, not after 1
    // Each parent index is the position of an earlier item in the page's tree order as loading has
    // built it so far, not the number in the parent's key.
    db.LoadTreePages(true, "en", nullptr);
    const TreePage& page = db.Trees().pages[0];
    ASSERT_EQ(page.items.size(), 2u);
    ASSERT_EQ(page.items[0]->children.size(), 1u);
    EXPECT_EQ(page.items[0]->children[0]->text, "A1");
    ASSERT_EQ(page.items[1]->children.size(), 1u);
    EXPECT_EQ(page.items[1]->children[0]->text, "B1");
    // Index 1 is A1 once A1 has been added: A2 goes below A1, not below B.
    EXPECT_EQ(page.items[0]->children[0]->children.size(), 1u);
    EXPECT_EQ(page.items[0]->children[0]->children[0]->text, "A2");

    // Written back in tree order, it reads back the same.
    db.SaveDatabaseState("en");
    std::vector<std::string> before;
    for (auto* item : db.Trees().pages[0].ItemsInTreeOrder())
        before.push_back(item->Path());
    Reopen();
    db.LoadTreePages(true, "en", nullptr);
    std::vector<std::string> after;
    for (auto* item : db.Trees().pages[0].ItemsInTreeOrder())
        after.push_back(item->Path());
    EXPECT_EQ(after, before);
}

TEST_F(AgencyDatabaseTest, CategoryPagesAreSortedTheAgencyTreeIsNot) {
    const std::string t(kAgencyTreeName);
    Attrs().WriteAttributeString(PageKey(0), t + "\x07"
                                                 "A\x07"
                                                 "en\x07"
                                                 "A");
    Attrs().WriteAttributeString(PageKey(1),
                                 "Tree2\x07"
                                 "C\x07"
                                 "en\x07"
                                 "C");
    int k = 0;
    // The same three texts, in the same order, go to both the agency tree and a category page.
    for (const char* text : {"b", "A", "c"}) {
        Attrs().WriteAttributeString(ItemKey(t, k), t + "\x07-1\x07" + text);
        Attrs().WriteAttributeString(ItemKey("Tree2", k++), std::string("Tree2\x07-1\x07") + text);
    }
    db.LoadTreePages(true, "en", nullptr);
    auto texts = [](const TreePage& page) {
        std::vector<std::string> out;
        for (const auto& item : page.items)
            out.push_back(item->text);
        return out;
    };
    // The agency tree keeps the stored order, while the category page is sorted, putting "A"
    // before "b".
    EXPECT_EQ(texts(db.Trees().pages[0]), (std::vector<std::string>{"b", "A", "c"}));
    EXPECT_EQ(texts(db.Trees().pages[1]), (std::vector<std::string>{"A", "b", "c"}));
}

TEST_F(AgencyDatabaseTest, CachedItemTranslationIsUsedOnlyForItsLanguage) {
    Attrs().WriteAttributeString(PageKey(0),
                                 "Tree2\x07"
                                 "C\x07"
                                 "en\x07"
                                 "C");
    // The item carries a cached cs text, "Stale", that differs from the dictionary's cs word.
    Attrs().WriteAttributeString(ItemKey("Tree2", 0),
                                 "Tree2\x07-1\x07$IT\x08"
                                 "cs\x08"
                                 "Stale");
    db.LoadTreePages(true, "cs", nullptr);
    // Loading in cs takes the cached text for that language rather than looking the word up again.
    EXPECT_EQ(db.Trees().pages[0].items[0]->text, "Stale");
    // Clear so that the second load does not add onto the pages of the first.
    db.Trees().Clear();
    db.LoadTreePages(true, "en", nullptr);
    // Loading in en does not match the cached language, so the text is translated from "$IT" and
    // the cache is rewritten with en.
    EXPECT_EQ(db.Trees().pages[0].items[0]->text, "IT");
    EXPECT_EQ(db.Trees().pages[0].items[0]->firstColumnText,
              "$IT\x08"
              "en\x08"
              "IT");
}

TEST_F(AgencyDatabaseTest, LanguageChangeRebuildKeepsAgencyTreeItems) {
    const std::string t(kAgencyTreeName);
    Attrs().WriteAttributeString(PageKey(0), t + "\x07"
                                                 "A\x07"
                                                 "en\x07"
                                                 "A");
    Attrs().WriteAttributeString(PageKey(1),
                                 "Tree2\x07$Cat\x07"
                                 "en\x07$Cat");
    Attrs().WriteAttributeString(ItemKey(t, 0), t + "\x07-1\x07"
                                                    "Top");
    Attrs().WriteAttributeString(ItemKey("Tree2", 0),
                                 "Tree2\x07-1\x07$IT\x08"
                                 "en\x08"
                                 "IT");
    db.LoadTreePages(true, "en", nullptr);
    // Only the agency page is kept. Loading with false then rebuilds the category pages in cs and
    // leaves the kept page's item single.
    db.Trees().RemovePagesAfterFirst();
    db.LoadTreePages(false, "cs", nullptr);
    ASSERT_EQ(db.Trees().pages.size(), 2u);
    EXPECT_EQ(db.Trees().pages[0].items.size(), 1u);  // not added twice
    EXPECT_EQ(db.Trees().pages[1].caption, "Kategorie");
    EXPECT_EQ(db.Trees().pages[1].items[0]->text, "Informatika");
}

// An item is found by the number at the end of its key under the tree its value names: a key
// written another way ("01", another letter case) or filed under another tree's name is read as
// that tree's item of that number, when there is one, and only once.
TEST_F(AgencyDatabaseTest, ItemKeysWrittenAnotherWayLoadAsTheirNumberAndTreeSay) {
    Attrs().WriteAttributeString(PageKey(0), "Tree2\x07" "C\x07" "en\x07" "C");
    Attrs().WriteAttributeString(PageKey(1), "Tree3\x07" "D\x07" "en\x07" "D");
    const std::string stem = "\x07" + std::string(kTreeItemMarker);
    Attrs().WriteAttributeString(ItemKey("Tree2", 0), "Tree2\x07-1\x07Zero");
    Attrs().WriteAttributeString("Tree2" + stem + "01", "Tree2\x07-1\x07Written as 01");  // no #1: left out
    Attrs().WriteAttributeString("Tree2" + stem + "02", "Tree2\x07-1\x07Written as 02");  // #2 is read
    Attrs().WriteAttributeString(ItemKey("Tree2", 2), "Tree2\x07-1\x07Two");
    Attrs().WriteAttributeString("tree2" + stem + "4", "Tree2\x07-1\x07" "Four");  // found as Tree2's #4
    Attrs().WriteAttributeString(ItemKey("Tree3", 0), "Tree2\x07-1\x07" "Filed under Tree3");  // Tree2's #0
    Attrs().WriteAttributeString(ItemKey("Tree3", 1), "Tree3\x07-1\x07Three");
    db.LoadTreePages(true, "en", nullptr);
    auto texts = [](const TreePage& page) {
        std::vector<std::string> out;
        for (const TreeItem* item : page.ItemsInTreeOrder())
            out.push_back(item->text);
        return out;
    };
    // Only one item is taken for each number, so "Written as 02" and "Filed under Tree3" are not
    // shown. "Four" loads although its key's tree name is in lower case.
    EXPECT_EQ(texts(*db.Trees().FindPage("Tree2")), (std::vector<std::string>{"Zero", "Two", "Four"}));
    EXPECT_EQ(texts(*db.Trees().FindPage("Tree3")), (std::vector<std::string>{"Three"}));
}

// Items load in the order of their numbers, not of their keys ("Item10" sorts before "Item2"):
// numbered 0 to n-1 as saving numbers them, with a gap, or a single one.
TEST_F(AgencyDatabaseTest, TreeItemsLoadInTheOrderOfTheirNumbers) {
    // Three numberings: a single item, 0 to 11 in a row, and 0 to 10 followed by 12 with a gap.
    // The longer two pass the point where key order and number order part.
    const std::vector<std::vector<int>> numberings = {{0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}};
    for (const auto& numbers : numberings) {
        SCOPED_TRACE(::testing::PrintToString(numbers));
        db.Trees().Clear();
        // Every tree attribute from the previous round is deleted, so rounds do not mix.
        for (const auto& [key, value] : Attrs().ReadAttributes(AgencyDatabase::IsTreeAttribute)) {
            Attrs().DeleteAttribute(key);
        }
        Attrs().WriteAttributeString(PageKey(0), "Tree2\x07" "C\x07" "en\x07" "C");
        std::vector<std::string> want;
        for (int number : numbers) {
            // Each item a child of the one before: any other order would not build the same chain.
            const std::string text = "Item number " + std::to_string(number);
            // The parent index want.size()-1 points at the item added just before, and is -1 for
            // the first, which makes a chain.
            Attrs().WriteAttributeString(ItemKey("Tree2", number),
                                         "Tree2\x07" + std::to_string(static_cast<int>(want.size()) - 1) + "\x07" + text);
            want.push_back(text);
        }
        db.LoadTreePages(true, "en", nullptr);
        std::vector<std::string> chain;
        for (const TreeItem* item : db.Trees().FindPage("Tree2")->ItemsInTreeOrder()) {
            chain.push_back(item->text);
            // Depth must grow by one per item: the first is at level 0 and the twelfth at level
            // 11.
            EXPECT_EQ(item->Level(), static_cast<int>(chain.size()) - 1) << item->text;
        }
        EXPECT_EQ(chain, want);
    }
}

TEST_F(AgencyDatabaseTest, BadTreeItemsAreNamedErrors) {
    Attrs().WriteAttributeString(PageKey(0),
                                 "Tree2\x07"
                                 "C");
    // Parent index 5 names an item that has not been loaded yet, so the record is reported under
    // its own key.
    Attrs().WriteAttributeString(ItemKey("Tree2", 0),
                                 "Tree2\x07"
                                 "5\x07"
                                 "Orphan");
    try {
        db.LoadTreePages(true, "en", nullptr);
        FAIL();
    } catch (const DamagedRecordError& e) {
        EXPECT_EQ(e.record(), ItemKey("Tree2", 0));
    }
    db.Trees().Clear();
    // Tree9 has no page, which is also a damaged record.
    Attrs().WriteAttributeString(ItemKey("Tree2", 0),
                                 "Tree9\x07-1\x07"
                                 "NoPage");
    EXPECT_THROW(db.LoadTreePages(true, "en", nullptr), DamagedRecordError);
}

TEST_F(AgencyDatabaseTest, SharedTextsSurviveStateSaveAndResolve) {
    // SetSharedText stores the text under a key whose marker belongs to the header line, and
    // returns that key.
    std::string key = db.SetSharedText(kLineMessage, 3, "Dear agency,");
    // A marker key with no number after it is deleted when the state is saved.
    Attrs().WriteAttributeString(std::string(kSharedTextMarker13) + "x", "no number: dropped");
    db.SaveDatabaseState("en");
    EXPECT_EQ(Attrs().ReadAttributeString(key), "Dear agency,");
    EXPECT_FALSE(Attrs().AttributeExists(std::string(kSharedTextMarker13) + "x"));
    EXPECT_EQ(db.ResolveSharedText(kLineMessage, key), "Dear agency,");
    // A key with another line's marker resolves to itself, and so does a key with a number that
    // was never stored.
    EXPECT_EQ(db.ResolveSharedText(kLineSubject, key), key);  // another line's marker
    EXPECT_EQ(db.ResolveSharedText(kLineMessage, std::string(kSharedTextMarker17) + "99"),
              std::string(kSharedTextMarker17) + "99");
}

TEST_F(AgencyDatabaseTest, StateSaveStopsBeforeDeletingWhenACompanionAttributeIsMissing) {
    Attrs().WriteAttributeString("Unrelated", "kept");
    // With the language-list companion key gone, saving throws EQDBBadKey before deleting
    // anything, so "Unrelated" is kept.
    Attrs().DeleteAttribute(std::string(kLanguageListFileKey));
    EXPECT_THROW(db.SaveDatabaseState("en"), storage::EQDBBadKey);
    EXPECT_EQ(Attrs().ReadAttributeString("Unrelated"), "kept");
}

TEST_F(AgencyDatabaseTest, DetailsAreRetranslatedAndWrittenBackOnce) {
    DetailsRecord record;
    record.root.name = std::string(kDetailsPageControlName);
    DetailsPage page;
    page.name = "P1";
    // Caption and grid cell each hold a source word and a cached "text\x07language".
    page.caption = {"$Contacts",
                    "Contacts\x07"
                    "en"};
    page.kind = 0;
    page.grid.rows.push_back({{"$IT",
                               "IT\x07"
                               "en"},
                              {"value", "value"}});
    record.root.pages.push_back(page);
    NormalizeCounts(record.root);
    db.WriteDetails("Agency One", record);

    // Preset to true, so a false afterwards shows that the en display wrote nothing, because the
    // cache already matched en.
    bool written = true;
    auto shown = db.ShowAgencyDetails("Agency One", "en", &written);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(written);
    EXPECT_EQ(*shown, record);

    // Changing to cs retranslates the caption and the cell and writes the record back once. A
    // second cs display and a display after reopening find nothing left to write.
    shown = db.ShowAgencyDetails("Agency One", "cs", &written);
    EXPECT_TRUE(written);
    EXPECT_EQ(shown->root.pages[0].caption.Shown(), "Kontakty");
    EXPECT_EQ(shown->root.pages[0].grid.rows[0].first.cached,
              "Informatika\x07"
              "cs");
    db.ShowAgencyDetails("Agency One", "cs", &written);
    EXPECT_FALSE(written);
    Reopen();
    shown = db.ShowAgencyDetails("Agency One", "cs", &written);
    EXPECT_FALSE(written);
    EXPECT_EQ(shown->root.pages[0].caption.cached,
              "Kontakty\x07"
              "cs");
    // An agency with no details record gives an empty result, not an error.
    EXPECT_FALSE(db.ShowAgencyDetails("Nobody", "cs"));
}

TEST_F(AgencyDatabaseTest, DamagedDetailsRecordIsNamedAndNotWrittenBack) {
    util::MemoryStream value;
    value.writeInt32(0);
    // The first Int32 takes bytes 0 to 3, so the reported offset 4 is where the page count starts.
    value.writeInt32(3);  // three pages promised, none there
    db.Details().AddRecord("Agency", value);
    try {
        db.ShowAgencyDetails("Agency", "cs");
        FAIL();
    } catch (const DamagedRecordError& e) {
        EXPECT_EQ(e.record(), "Agency");
        EXPECT_EQ(e.offset(), 4u);
    }
    util::MemoryStream stored;
    ASSERT_TRUE(db.Details().FindRecord("Agency"));
    db.Details().ReadRecord(stored);
    // The damaged bytes are left in the details file as they were.
    EXPECT_EQ(stored.bytes(), value.bytes());
}

TEST_F(AgencyDatabaseTest, CompanionsAreFoundByNamePartOnly) {
    db.SetCompanionName(kDetailsFileKey, "jobs-details.qdb");
    // Only the part after the last "/" or "\" is kept and joined to the main file's folder, so the
    // stored path cannot point outside that folder.
    Attrs().WriteAttributeString(std::string(kDictionaryFileKey), "../../etc\\evil/words.qdb");
    EXPECT_EQ(db.CompanionPath(kDictionaryFileKey), db.Folder() + "words.qdb");
    // ".." leaves no file name, so no companion is found.
    Attrs().WriteAttributeString(std::string(kDictionaryFileKey), "..");
    EXPECT_THROW(db.CompanionPath(kDictionaryFileKey), MissingCompanionError);
    EXPECT_EQ(AgencyDatabase::NamePart("C:\\Program Files\\x.qdb"), "x.qdb");
}

TEST_F(AgencyDatabaseTest, MissingCompanionOrAttributeStopsOpening) {
    db.Close();
    fs::remove(folder.file(kCompanions.details));
    try {
        db.Open(path);
        FAIL();
    } catch (const MissingCompanionError& e) {
        // The error names the full path of the companion that was looked for.
        EXPECT_EQ(e.file(), folder.file(kCompanions.details));
    }
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(fs::exists(folder.file(kCompanions.details)));  // not created behind the user's back

    AgencyDatabase other;
    other.Create(folder.file("other.mfd"), {"o-details.qdb", "o-words.qdb", "o-lang.qdb"});
    // A companion key missing from the main file also stops opening, and a main file that does not
    // exist gives AgencyDbError without being created.
    other.Storage().DeleteAttribute(std::string(kDetailsFileKey));
    other.Close();
    EXPECT_THROW(other.Open(folder.file("other.mfd")), MissingCompanionError);
    EXPECT_THROW(other.Open(folder.file("absent.mfd")), AgencyDbError);
    EXPECT_FALSE(fs::exists(folder.file("absent.mfd")));
}

TEST_F(AgencyDatabaseTest, DamagedRecordIsANamedErrorAndNothingIsWritten) {
    util::MemoryStream value;
    // A tree name, then a header text whose last line reads 500, then only the five bytes of
    // "short".
    util::WriteText("Tree2", value);
    util::WriteText(
        "a\r\nb\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n500", value);
    value.write("short");
    Attrs().AddRecord("Broken", value);
    try {
        db.ReadAgency("Broken");
        FAIL();
    } catch (const DamagedRecordError& e) {
        EXPECT_EQ(e.record(), "Broken");
        // The error names both the record's key and the main file's path.
        EXPECT_EQ(e.file(), db.FilePath());
    }
    // A record that does not exist is an error too, not an empty record.
    EXPECT_THROW(db.ReadAgency("Nobody"), AgencyDbError);
}

TEST_F(AgencyDatabaseTest, DamagedDatabaseFileIsAnError) {
    db.Close();
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << "this is no container at all"; }
    EXPECT_THROW(db.Open(path), std::exception);
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(AgencyDatabaseTest, WrongDatabasePasswordIsRefused) {
    db.Close();
    AgencyDatabaseSettings settings;
    // The file was created with default settings, so a database object holding another password
    // must be refused.
    settings.databasePassword = "Other#99";
    AgencyDatabase other(settings);
    EXPECT_THROW(other.Open(path), storage::EQDBInvalidPW);
    EXPECT_FALSE(other.IsOpen());
}

TEST_F(AgencyDatabaseTest, LanguageListThroughTypedFields) {
    // Each language code maps display languages to its name. "xx" is left out of the list because
    // it is not a known language.
    db.WriteLanguageList({{"en", {{"en", "English"}, {"cs", "Angli\xe8tina"}}},
                          {"cs",
                           {{"en", "Czech"},
                            {"cs",
                             "\xc8"
                             "e\x9atina"}}},
                          {"xx", {{"en", "Unknown"}}}});
    auto list = db.ReadLanguageList("cs");
    ASSERT_EQ(list.size(), 2u);  // "xx" is no known language
    EXPECT_EQ(list[0].code, "cs");
    EXPECT_EQ(list[0].id, 18);
    EXPECT_EQ(list[0].name,
              "\xc8"
              "e\x9atina");
    EXPECT_EQ(list[1].name, "Angli\xe8tina");
    // With no names stored for de, the English names are used.
    EXPECT_EQ(db.ReadLanguageList("de")[1].name, "English");  // no German field: English names
}

TEST_F(AgencyDatabaseTest, CategoryLinesMatchTranslatedPathsAndTheirLeadingParts) {
    // A category line: the tree name, a source word, then further path parts. A query matches when
    // its \x07-separated parts, compared in the given language, equal a leading run of the path
    // after the tree name. "Prague" alone does not start that run, and "IT\x07Centre" skips a
    // part.
    std::vector<std::string> line{"Tree2", "$IT", "Prague", "Centre"};
    EXPECT_TRUE(db.CategoryLineMatches(line, "IT", "en"));
    EXPECT_TRUE(db.CategoryLineMatches(line, "Informatika\x07Prague", "cs"));
    EXPECT_TRUE(db.CategoryLineMatches(line,
                                       "IT\x07Prague\x07"
                                       "Centre",
                                       "en"));
    EXPECT_FALSE(db.CategoryLineMatches(line, "Prague", "en"));
    EXPECT_FALSE(db.CategoryLineMatches(line,
                                        "IT\x07"
                                        "Centre",
                                        "en"));
}

// The records' heads are read in stretches of the file through one bounded buffer: every agency is
// visited once with the head it was written with, whether its record is small, straddles two
// stretches, is larger than the buffer or has a head longer than the first guesses expand; a damaged
// record is left out and the others are still visited.
TEST_F(AgencyDatabaseTest, AgencyHeadsOfRecordsOfEverySizeAndADamagedOneLeftOut) {
    std::map<std::string, AgencyDatabase::AgencyHead> written;
    // A fixed seed makes the noise, and so the record sizes, the same on every run.
    uint32_t noise = 12345;  // a stream that compresses badly, so that stored sizes stay large
    auto noisy = [&](size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            noise = noise * 1103515245u + 12345u;
            // Each character falls in the 90 printable codes starting at '!'.
            c = static_cast<char>('!' + (noise >> 16) % 90);
        }
        return bytes;
    };
    for (int i = 0; i < 60; ++i) {
        // i%17==3 gives 150000 bytes (i = 3, 20, 37, 54); otherwise multiples of five give 9000
        // and the rest 700.
        const size_t streamSize = i % 17 == 3 ? 150000 : i % 5 == 0 ? 9000 : 700;  // some above 64 KB
        AgencyRecord record;
        // For i%13==7 (i = 7, 20, 33, 46, 59) the category text is over 6000 characters, which
        // makes the record's head long.
        record.categoryText = "Tree2\x07$IT" + (i % 13 == 7 ? std::string(6000, 'c') : std::to_string(i));
        record.header.Parse("URL: http://" + std::to_string(i) + ".example/\r\nSubject: S");
        record.header.SetChecked(i % 3 == 0);
        record.parameterStream = noisy(streamSize);
        const std::string key = "Agency " + std::to_string(100 + i);
        db.WriteAgency(key, record);
        written[key] = {record.categoryText, record.header.IsChecked()};
    }
    // A stored record that cannot be read as an agency. The walk must leave it out and go on.
    Attrs().AddStoredRecord("Agency damaged", "\x05\x00garbage", true);
    db.SaveDatabaseState("en");
    Reopen();
    std::map<std::string, AgencyDatabase::AgencyHead> visited;
    db.ForEachAgencyHead([&](const std::string& key, const AgencyDatabase::AgencyHead& head) {
        // emplace fails on a repeated key, catching any record visited twice.
        EXPECT_TRUE(visited.emplace(key, head).second) << key << " visited twice";
    });
    // Equal counts, together with every written key being found below, mean the damaged record was
    // not visited.
    ASSERT_EQ(visited.size(), written.size());
    for (const auto& [key, head] : written) {
        ASSERT_TRUE(visited.count(key)) << key;
        EXPECT_EQ(visited[key].categoryText, head.categoryText) << key;
        EXPECT_EQ(visited[key].checked, head.checked) << key;
    }
}

TEST(DeleteLeftovers, OnlyOldRegularFilesOfTheEngineShapeDirectlyInTheFolder) {
    testing::TempFolder folder;
    auto touch = [&](const std::string& name, bool old) {
        std::ofstream(folder.file(name)) << "x";
        if (old) {
            // Back-dated by an hour so that DeleteLeftovers treats the file as old.
            fs::last_write_time(folder.file(name), fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
    };
    touch("QDDab12CD", true);   // ours, old: deleted
    touch("QDDab12CE", false);  // ours, just written: another process may be rebuilding
    touch("QDDreport.doc", true);
    touch("QDD12345", true);   // wrong length
    touch("qddab12CD", true);  // wrong case
    touch("QDDab_2CD", true);  // not the engine's letters
    fs::create_directory(folder.file("sub"));
    touch("sub/QDDab12CF", true);
    touch("target", true);
    fs::create_symlink(folder.file("target"), folder.file("QDDlink01"));
    // Of all the names above, only QDDab12CD is deleted, so the count is 1.
    EXPECT_EQ(AgencyDatabase::DeleteLeftovers(folder.path()), 1);
    EXPECT_FALSE(fs::exists(folder.file("QDDab12CD")));
    for (const char* kept : {"QDDab12CE", "QDDreport.doc", "QDD12345", "qddab12CD", "QDDab_2CD",
                             "sub/QDDab12CF", "target", "QDDlink01"}) {
        // symlink_status looks at the link itself, so QDDlink01 counts as kept even though it is a
        // link.
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder.file(kept)))) << kept;
    }
}

}  // namespace
}  // namespace hirelark::model
