// The recipient chooser: translated names, radio-style check marks (checking or selecting one
// recipient unchecks the others), and what OK writes into the header lines and the recipient block;
// Cancel, a recipient without an address and a damaged block change nothing.
#include "gui/dialogs/EmailEdit_f.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>

#include "GuiTestSupport.h"
#include "agencydb/AgencyConstants.h"
#include "agencydb/HeaderLines.h"
#include "agencydb/RecipientBlock.h"
#include "params/Translator.h"

namespace hirelark::gui {
namespace {

// Translator stub: only the text "$Branch" asked for in language "cs" gets a new text, and every
// other text or language comes back unchanged, so a test can tell a shown name from the stored
// one.
class CzechTranslator final : public model::Translator {
public:
    std::string translate(std::string_view text, std::string_view language) override {
        if (text == "$Branch" && language == "cs") {
            return "Pobo\xE8ka Praha";
        }
        return std::string(text);
    }
};

// Builds the stored tree the tests index into. It has three top-level items, and only "Head
// office" starts checked. "Regions" has no column texts and two children: "Brno" has only an
// address and "Nowhere" has none.
model::RecipientTree Recipients() {
    model::RecipientTree tree;
    tree.items.push_back({"Head office", true, {"office@example.test", "HQ", "All"}, {}});
    tree.items.push_back({"$Branch", false, {"praha@example.test", "Praha", "IT"}, {}});
    // Choosing "Regions" covers a recipient with an empty column list in the Cancel test.
    model::RecipientItem regions{"Regions", false, {}, {}};
    regions.children.push_back({"Brno", false, {"brno@example.test"}, {}});
    // "Nowhere" has no address, so OK with it chosen must store nothing.
    regions.children.push_back({"Nowhere", false, {}, {}});
    tree.items.push_back(regions);
    return tree;
}

// Collects the column-0 text of every checked item, depth-first with each parent before its
// children, so a one-name result proves the single-check rule across levels.
QStringList Checked(QTreeWidget* tree) {
    QStringList names;
    // A std::function is used because the walk calls itself through the captured reference, which
    // a plain lambda cannot do.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        if (item->checkState(0) == Qt::Checked) {
            names << item->text(0);
        }
        for (int i = 0; i < item->childCount(); ++i) {
            walk(item->child(i));
        }
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        walk(tree->topLevelItem(i));
    }
    return names;
}

class EmailEditTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }

    // Every test starts from the same header and a freshly serialized block. The block-size line
    // holds the block's length, and OK is expected to keep it in step with the rewritten block.
    void SetUp() override {
        header.Parse("http://example.test/form\r\nPOST\r\nAgency");
        block = model::SerializeRecipients(Recipients());
        header.SetRaw(model::kLineRecipientBlockSize, std::to_string(block.size()));
        // The context keeps a pointer to the fixture's translator, which is declared first and so
        // outlives it.
        context.translator = &translator;
        context.programLanguage = "cs";
    }

    CzechTranslator translator;
    TEmailEditContext context;
    model::HeaderLines header;
    std::string block;
};

TEST_F(EmailEditTest, ShowsTranslatedNamesWithTheStoredChoice) {
    TEmailEdit dialog(header, block, context);
    QTreeWidget* tree = dialog.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Pobočka Praha"));
    EXPECT_EQ(tree->topLevelItem(2)->child(0)->text(0), QStringLiteral("Brno"));
    // Each recipient's address stands beside its name.
    EXPECT_EQ(tree->topLevelItem(1)->text(1), QStringLiteral("praha@example.test"));
    EXPECT_EQ(tree->topLevelItem(2)->child(0)->text(1), QStringLiteral("brno@example.test"));
    // Only the check read from the block is shown, and translating names does not move it.
    EXPECT_EQ(Checked(tree), QStringList{QStringLiteral("Head office")});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Choose the recipient"));
    // Buttons are found by object name: "BitBtn1" is Cancel, and "BitBtn2" is the OK clicked
    // later.
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->text(), QStringLiteral("Cancel"));
    // A block that parses leaves loadError empty. The damaged-block test checks the opposite.
    EXPECT_TRUE(dialog.loadError().isEmpty());
}

TEST_F(EmailEditTest, ExactlyOneRecipientStaysChecked) {
    TEmailEdit dialog(header, block, context);
    dialog.show();
    QTreeWidget* tree = dialog.tree();
    QTreeWidgetItem* branch = tree->topLevelItem(1);
    QTreeWidgetItem* brno = tree->topLevelItem(2)->child(0);

    // Checking a recipient unchecks the one checked before.
    branch->setCheckState(0, Qt::Checked);
    // Checked reads column 0, so the chosen item shows up under its translated name.
    EXPECT_EQ(Checked(tree), QStringList{QStringLiteral("Pobočka Praha")});
    // Like a radio button, clicking the chosen one again keeps it chosen.
    branch->setCheckState(0, Qt::Unchecked);
    // Unchecking the only checked item is undone, so the tree never ends with zero checked.
    EXPECT_EQ(Checked(tree), QStringList{QStringLiteral("Pobočka Praha")});
    // Selecting a recipient (clicking its name) chooses it.
    tree->setCurrentItem(brno);
    // Brno is a child, so selecting it unchecks a top-level item, which shows the rule spans
    // levels.
    EXPECT_EQ(Checked(tree), QStringList{QStringLiteral("Brno")});
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(Checked(tree), QStringList{QStringLiteral("Head office")});
}

TEST_F(EmailEditTest, OkWritesTheHeaderLinesAndTheBlock) {
    TEmailEdit dialog(header, block, context);
    dialog.show();
    // Selecting the item alone makes it the choice; no check is set by hand.
    dialog.tree()->setCurrentItem(dialog.tree()->topLevelItem(1));
    dialog.findChild<QPushButton*>(QStringLiteral("BitBtn2"))->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.recipientStored());
    // The display uses the translated name, while the header line below keeps the stored key.
    EXPECT_EQ(dialog.displayedText(), QStringLiteral("Pobočka Praha"));
    // Each value line is a label, " : " and one column: column 0 is the address, column 1 "Praha"
    // is the department and column 2 "IT" is the section.
    EXPECT_EQ(header.Raw(model::kLineRecipientAddress), "E-mail : praha@example.test");
    EXPECT_EQ(header.Raw(model::kLineRecipientValue13), "Department : Praha");
    EXPECT_EQ(header.Raw(model::kLineRecipientValue16), "Section : IT");
    EXPECT_EQ(header.Raw(model::kLineActiveRecipient), "$Branch") << "stored untranslated";
    // The block is rewritten, and its size line follows the new length.
    EXPECT_EQ(header.Raw(model::kLineRecipientBlockSize), std::to_string(block.size()));
    EXPECT_EQ(header.Raw(0), "http://example.test/form");

    // Reading the rewritten block back shows the check moved from item 0 to item 1, with names
    // kept in their stored form.
    const model::RecipientTree stored = model::ParseRecipients(block);
    ASSERT_EQ(stored.items.size(), 3u);
    EXPECT_FALSE(stored.items[0].checked);
    EXPECT_TRUE(stored.items[1].checked);
    EXPECT_EQ(stored.items[1].text, "$Branch");
    // "Regions" was stored with no columns and comes back with three empty ones.
    EXPECT_EQ(stored.items[2].columns.size(), 3u) << "every item keeps three column texts";
    // Brno had only its address and is padded with two empty texts.
    EXPECT_EQ(stored.items[2].children[0].columns, (std::vector<std::string>{"brno@example.test", "", ""}));

    // The same choice again leaves a block of the same size.
    const std::string first = block;
    // The second dialog reads the rewritten header and block. Its accept() without touching the
    // tree stores the checked "$Branch" again, and the bytes come out identical.
    TEmailEdit again(header, block, context);
    again.accept();
    EXPECT_TRUE(again.recipientStored());
    EXPECT_EQ(block.size(), first.size());
    EXPECT_EQ(block, first);
}

TEST_F(EmailEditTest, CancelAndRecipientsWithoutAddressChangeNothing) {
    // Copies taken before any dialog, compared once all three dialogs are gone.
    const model::HeaderLines headerBefore = header;
    const std::string blockBefore = block;
    {
        TEmailEdit dialog(header, block, context);
        dialog.show();
        dialog.tree()->setCurrentItem(dialog.tree()->topLevelItem(1));
        // Selecting moved the check, but Cancel must still write nothing.
        dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.recipientStored());
    }
    // The unary plus turns each captureless lambda into a plain function pointer, so both share
    // one type in the initializer list.
    for (QTreeWidgetItem* (*pick)(QTreeWidget*) :
         {+[](QTreeWidget* t) { return t->topLevelItem(2); },               // no column texts at first
          +[](QTreeWidget* t) { return t->topLevelItem(2)->child(1); }}) {  // no address
        TEmailEdit dialog(header, block, context);
        dialog.show();
        dialog.tree()->setCurrentItem(pick(dialog.tree()));
        // accept() still closes with Accepted, but a recipient without an address stores nothing.
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.recipientStored());
    }
    EXPECT_EQ(header, headerBefore);
    EXPECT_EQ(block, blockBefore);
}

TEST_F(EmailEditTest, EmptyOrDamagedBlockShowsNoRecipients) {
    for (const std::string& bad :
         {std::string(), std::string("HLR1 and then garbage"), block.substr(0, 12)}) {
        // The dialog takes the block by reference, so a copy is passed and compared afterwards.
        std::string damaged = bad;
        TEmailEdit dialog(header, damaged, context);
        EXPECT_EQ(dialog.tree()->topLevelItemCount(), 0);
        // Only the empty block loads without an error; the other two report one.
        EXPECT_EQ(dialog.loadError().isEmpty(), bad.empty());
        dialog.accept();
        // With no items in the tree, OK has no recipient to store.
        EXPECT_FALSE(dialog.recipientStored());
        EXPECT_EQ(damaged, bad);
    }
}

}  // namespace
}  // namespace hirelark::gui
