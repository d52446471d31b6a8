#include "agencydb/TreeModel.h"

#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <string>
#include <vector>

#include "texts/StoredText.h"

namespace hirelark::model {
namespace {

// Each item in tree order as its depth in blanks and its first column text (which tells apart items
// of the same text): the shape and the order of a page.
std::vector<std::string> Shape(const TreePage& page) {
    std::vector<std::string> out;
    for (const TreeItem* item : page.ItemsInTreeOrder()) {
        out.push_back(std::string(static_cast<size_t>(item->Level()), ' ') + item->firstColumnText);
    }
    return out;
}

// The stored format's definition: the parent index counts the items already added in the tree order
// they have at that moment.
bool AddByDefinition(TreePage& page, int parentIndex, const std::string& text) {
    if (parentIndex == -1) {
        page.AddTopLevel(text, text);
        return true;
    }
    const std::vector<TreeItem*> order = page.ItemsInTreeOrder();
    if (parentIndex < 0 || static_cast<size_t>(parentIndex) >= order.size()) {
        return false;
    }
    order[static_cast<size_t>(parentIndex)]->AddChild(text, text);
    return true;
}

// The builder keeps only the chain of the last item's ancestors while the items come in tree order,
// and counts subtrees from the first one that does not: both ways give the defined tree.
TEST(TreeBuilder, BuildsTheDefinedTreeInAndOutOfTreeOrder) {
    struct Case {
        int existing;  // top-level items on the page before the builder starts
        std::vector<int> parents;
    };
    const std::vector<Case> cases = {
        {0, {}},
        {0, {-1, 0, 1, 1, 0, -1, 5, 6}},           // tree order throughout
        {0, {-1, -1, 0, 0, 1}},                    // a child of an earlier top-level item moves the rest
        {0, {-1, 0, 1, -1, 1, 4, 0}},              // back into an earlier branch, then on
        {0, {-1, 0, 0, 0, 2, 1, 7, -1, 3}},        // children of earlier siblings
        {0, {-1, 0, 1, 2, 0, 4, 3, 9, 2, -1, 10, 1}},
        {0, {-1, 0, 5, 1}},                        // a parent not added yet: refused, the rest goes on
        {0, {0, -1, 0}},                           // no item yet
        {0, {-1, -2, 0}},                          // below -1
        {2, {-1, 0, 2, 1, 3}},                     // a page with items already
        {1, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.parents) + " on " + std::to_string(c.existing) + " items");
        TreePage built;
        TreePage defined;
        for (int i = 0; i < c.existing; ++i) {
            AddByDefinition(built, -1, "old" + std::to_string(i));
            AddByDefinition(defined, -1, "old" + std::to_string(i));
        }
        TreeBuilder builder(built);
        for (size_t i = 0; i < c.parents.size(); ++i) {
            const std::string text = "item" + std::to_string(i);
            const bool added = builder.Add(c.parents[i], text, text, false) != nullptr;
            EXPECT_EQ(added, AddByDefinition(defined, c.parents[i], text)) << "item " << i;
        }
        EXPECT_EQ(Shape(built), Shape(defined));
    }
}

// Levels are sorted by merging the runs already in order with the collator's comparison (they were
// sorted by sort keys): the two agree, in every locale, on texts as the trees hold them.
TEST(TreeSort, CollatorComparisonAgreesWithSortKeys) {
    const std::vector<std::string> stored = {
        "", "a", "A", "b", "B", "ab", "aB", "Ab", "10", "9", "x-y", "xy", "x y", " x",
        "\xC8" "esko", "Cesko", "cesko", "\x9A" "kola", "Skola", "\x8E" "ena", "Zena", "\xD8" "ada", "Rada",
        "\xE9" "t\xE9", "ete", "\xDF", "ss", "\xB9", "\xA5"};
    const QLocale before;
    for (const char* name : {"C", "en_US", "cs_CZ", "de_DE", "sv_SE"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        for (const auto& a : stored) {
            for (const auto& b : stored) {
                const QString qa = texts::FromStored(a);
                const QString qb = texts::FromStored(b);
                const int byCompare = collator.compare(qa, qb);
                const int byKeys = collator.sortKey(qa).compare(collator.sortKey(qb));
                EXPECT_EQ((byCompare > 0) - (byCompare < 0), (byKeys > 0) - (byKeys < 0))
                    << testing::PrintToString(a) << " against " << testing::PrintToString(b);
            }
        }
    }
    QLocale::setDefault(before);
}

// SortRecursive is a stable sort of every category level by CompareTreeItems, whatever runs the
// levels come in.
TEST(TreeSort, SortRecursiveIsAStableSortOfEveryLevel) {
    const std::vector<std::vector<std::string>> levels = {
        {},
        {"a"},
        {"a", "b", "c", "d"},                        // in order already
        {"d", "c", "b", "a"},                        // one run per item
        {"a", "c", "e", "b", "d", "f"},              // two runs
        {"m", "n", "a", "o", "b", "p", "c", "q"},    // many short runs
        {"b", "a", "B", "A", "b", "a"},              // equal texts keep their order
        {"abc", "Abc", "abd", "Abd", "abc"},         // the first letter is compared upper-cased
        {"x", "\xC8" "esko", "Dalsi", "cesko", "Cesko", "\xC8" "esko"},
    };
    for (const auto& texts : levels) {
        SCOPED_TRACE(testing::PrintToString(texts));
        TreePage page;
        TreeItem& parent = page.AddTopLevel("parent", "parent");
        std::vector<const TreeItem*> expected;
        for (size_t i = 0; i < texts.size(); ++i) {
            // The first column names the item's place in the input, so that the order of equal texts shows.
            page.AddTopLevel(texts[i], texts[i] + "#" + std::to_string(i));
            parent.AddChild(texts[i], texts[i] + "#" + std::to_string(i));
        }
        for (const auto& item : parent.children) {
            expected.push_back(item.get());
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const TreeItem* a, const TreeItem* b) { return CompareTreeItems(*a, *b) < 0; });
        std::vector<std::string> want;
        for (const TreeItem* item : expected) {
            want.push_back(item->firstColumnText);
        }
        page.SortRecursive();
        std::vector<std::string> top;
        for (const auto& item : page.items) {
            if (item.get() != &parent) {
                top.push_back(item->firstColumnText);
            }
        }
        std::vector<std::string> below;
        for (const auto& item : parent.children) {
            below.push_back(item->firstColumnText);
        }
        EXPECT_EQ(top, want);
        EXPECT_EQ(below, want);
    }
}

}  // namespace
}  // namespace hirelark::model
