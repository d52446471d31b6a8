// What the recipient chooser stores on OK: the pick (first checked recipient with column texts, in
// tree order), the header lines 9, 13, 16, 21 and 32, and the recipient block saved anew.
#include "agencydb/RecipientChoice.h"

#include <gtest/gtest.h>

#include "agencydb/AgencyConstants.h"
#include "agencydb/HeaderLines.h"
#include "params/Translator.h"

namespace hirelark::model {
namespace {

// Builds two levels: an unchecked top item with three columns, and an unchecked "Regions" parent
// with no columns. Its first child "$Branch" is the only checked item; its second child "Brno" has
// only an address column.
RecipientTree Branches() {
    RecipientTree tree;
    tree.items.push_back({"Head office", false, {"office@example.test", "HQ", "All"}, {}});
    RecipientItem regions{"Regions", false, {}, {}};
    regions.children.push_back({"$Branch", true, {"praha@example.test", "Praha", "IT"}, {}});
    regions.children.push_back({"Brno", false, {"brno@example.test"}, {}});
    tree.items.push_back(regions);
    return tree;
}

TEST(RecipientChoiceTest, PickIsTheFirstCheckedItemWithColumnsInTreeOrder) {
    RecipientTree tree = Branches();
    // "$Branch" sits below "Regions" yet is picked, because the search goes into children in tree
    // order and stops at the first checked item that has columns.
    std::optional<RecipientPick> pick = PickRecipient(tree);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->address, "praha@example.test");
    EXPECT_EQ(pick->value13, "Praha");
    EXPECT_EQ(pick->value16, "IT");
    EXPECT_EQ(pick->name, "$Branch");

    // A checked item without column texts is passed over; missing columns read as empty.
    tree.items[1].checked = true;
    // The check moves to "Regions", which has no columns, and to "Brno", which has one. The pick
    // passes over "Regions" and lands on "Brno", whose absent second column reads as "".
    tree.items[1].children[0].checked = false;
    tree.items[1].children[1].checked = true;
    pick = PickRecipient(tree);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->name, "Brno");
    EXPECT_EQ(pick->value13, "");

    // With only the column-less "Regions" still checked, no item qualifies, so there is no pick.
    tree.items[1].children[1].checked = false;
    EXPECT_FALSE(PickRecipient(tree));
}

TEST(RecipientChoiceTest, StoreWritesTheHeaderLinesAndTheBlock) {
    RecipientTree tree = Branches();
    // Padding first gives the tree the column counts that ParseRecipients returns from the stored
    // block, so the round-trip comparison can hold.
    PadRecipientColumns(tree);
    HeaderLines header("http://example.test/form\r\nPOST\r\nAgency");
    std::string block;
    ASSERT_TRUE(StoreRecipientChoice(tree, header, block));

    EXPECT_EQ(ParseRecipients(block), tree);
    // The size line holds the block's byte count as decimal text, and RecipientBlockSize reads the
    // same number back as an int.
    EXPECT_EQ(header.Raw(kLineRecipientBlockSize), std::to_string(block.size()));
    EXPECT_EQ(header.RecipientBlockSize(), static_cast<int>(block.size()));
    EXPECT_EQ(header.Raw(kLineActiveRecipient), "$Branch") << "the name is stored untranslated";
    // Raw gives the labelled line, "label : text", while Value returns only the text after the
    // label.
    EXPECT_EQ(header.Raw(kLineRecipientAddress), "E-mail : praha@example.test");
    EXPECT_EQ(header.Raw(kLineRecipientValue13), "Department : Praha");
    EXPECT_EQ(header.Raw(kLineRecipientValue16), "Section : IT");
    EXPECT_EQ(header.Value(kLineRecipientAddress), "praha@example.test");
    EXPECT_EQ(header.Raw(0), "http://example.test/form") << "other lines stay";
    EXPECT_TRUE(header.OffersEmail());

    // The same choice again gives the same block.
    const std::string first = block;
    // Storing what was just parsed must rebuild the block byte for byte.
    ASSERT_TRUE(StoreRecipientChoice(ParseRecipients(block), header, block));
    EXPECT_EQ(block, first);
}

TEST(RecipientChoiceTest, NothingIsStoredWithoutAnAddress) {
    // Runs once with an empty tree, where there is nothing to pick, and once with the checked
    // item's address cleared.
    for (RecipientTree tree : {RecipientTree{}, Branches()}) {
        if (!tree.empty()) {
            tree.items[1].children[0].columns[0].clear();  // the checked one has no address
        }
        HeaderLines header("line 0\r\nline 1");
        const HeaderLines before = header;
        std::string block = "old";
        // A false return must leave both the header and the old block as they were.
        EXPECT_FALSE(StoreRecipientChoice(tree, header, block));
        EXPECT_EQ(header, before);
        EXPECT_EQ(block, "old");
    }
}

TEST(RecipientChoiceTest, PaddingGivesEveryItemThreeColumnsAndKeepsMore) {
    RecipientTree tree = Branches();
    tree.items[0].columns.push_back("fourth");
    PadRecipientColumns(tree);
    EXPECT_EQ(tree.items[0].columns.size(), 4u);
    EXPECT_EQ(tree.items[1].columns, (std::vector<std::string>{"", "", ""}));
    // Padding only appends empty columns; "Brno" keeps its address, and the fourth column added at
    // the top stays.
    EXPECT_EQ(tree.items[1].children[1].columns, (std::vector<std::string>{"brno@example.test", "", ""}));
}

TEST(RecipientChoiceTest, DisplayNameIsTranslatedOnlyWhenItHoldsDollarWords) {
    // The stub wraps the text in the language code, so the results show whether translate was
    // called at all.
    class Czech final : public Translator {
    public:
        std::string translate(std::string_view text, std::string_view language) override {
            return std::string(language) + "(" + std::string(text) + ")";
        }
    } czech;
    EXPECT_EQ(RecipientDisplayName("$Branch", &czech, "cs"), "cs($Branch)");
    EXPECT_EQ(RecipientDisplayName("Brno", &czech, "cs"), "Brno");
    // With no translator the name comes back unchanged, even when it holds a "$" word.
    EXPECT_EQ(RecipientDisplayName("$Branch", nullptr, "cs"), "$Branch");
}

}  // namespace
}  // namespace hirelark::model
