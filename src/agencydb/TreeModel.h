// The category trees of an open agency database as plain data: pages, each with one tree of items.
//
// A page has its tree name (the key to its attributes), its caption as shown, and the caption source
// from which the caption is translated. An item has its text as shown, its first column text (on
// category pages: source, char 8, language, char 8, shown text; on the agency tree the text itself),
// its check mark and its children. The window mirrors this model into its tree widgets and writes
// changes back into it; SaveDatabaseState writes it into the database's attributes.
//
// "Tree order" is depth-first pre-order (an item, then its children's subtrees, then its next
// sibling); item indexes in the attributes count in that order.
//
// Items are owned by their parent (or page) through unique_ptr, so an item's address stays valid
// while the tree grows. Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hirelark::model {

struct TreeItem {
    std::string text;
    std::string firstColumnText;
    bool checked = false;
    TreeItem* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children;

    bool IsLeaf() const { return children.empty(); }
    // 0 for a top-level item.
    int Level() const;
    // The texts of the item's ancestors and the item from the top down, joined by char 7.
    std::string Path() const;
    // The agency record key the item stands for in the agency tree: its own text on level 1, its
    // parent's text followed by its own on level 2 and below; "" on the top level.
    std::string AgencyKey() const;
    // Appends a child and returns it.
    TreeItem& AddChild(std::string text, std::string firstColumnText = {}, bool checked = false);
};

struct TreePage {
    std::string treeName;
    std::string caption;
    std::string captionSource;
    std::vector<std::unique_ptr<TreeItem>> items;  // top-level items

    TreeItem& AddTopLevel(std::string text, std::string firstColumnText = {}, bool checked = false);
    // Every item in tree order.
    std::vector<TreeItem*> ItemsInTreeOrder() const;
    int ItemCount() const;
    // The item whose path (texts from the top, joined by char 7) is `path`, or nullptr; exact texts.
    TreeItem* FindByPath(std::string_view path) const;
    // Sorts the top level and the children of every item by CompareTreeItems, stable.
    void SortRecursive();
    // Clears the check marks of all descendants of `item`.
    static void UncheckDescendants(TreeItem& item);
};

// Builds a page's items from (parent index, item) pairs given in index order, where the parent index
// is the position of the parent among the items already added, in the tree order those items have
// at that moment (-1: top level). Indexes written in tree order read back to the same tree; other
// orders resolve against the tree as it stands, as the stored format defines.
//
// While the items come in tree order (as saving writes them: each one's parent is the item added
// last or one of its ancestors) each new item ends the tree order, and only that chain of ancestors
// is kept. The first item that comes otherwise switches to counting every item's subtree.
class TreeBuilder {
public:
    explicit TreeBuilder(TreePage& page);
    // Adds an item; returns nullptr (and adds nothing) when parentIndex is neither -1 nor the index of
    // an item already added.
    TreeItem* Add(int parentIndex, std::string text, std::string firstColumnText, bool checked);

private:
    // Leaves the chain for the tree order and subtree sizes of every item added so far.
    void CountSubtrees();

    TreePage& page_;
    bool inTreeOrder_ = true;
    size_t count_ = 0;                                 // items added (in tree order)
    std::vector<std::pair<size_t, TreeItem*>> chain_;  // (index, item): the last item and its ancestors, top down
    std::vector<TreeItem*> order_;                              // current tree order (once counting)
    std::unordered_map<const TreeItem*, size_t> subtreeSize_;  // the item and its descendants (once counting)
};

class TreeModel {
public:
    std::vector<TreePage> pages;

    TreePage* FindPage(std::string_view treeName);
    const TreePage* FindPage(std::string_view treeName) const;
    TreePage& AddPage(std::string treeName, std::string caption, std::string captionSource);
    // Frees every page but the first (before category pages are rebuilt for another language).
    void RemovePagesAfterFirst();
    void Clear() { pages.clear(); }
};

// The order of items within category trees: both texts with their first letter upper-cased
// (UpperCaseLetter), then compared by the user's locale collation (QCollator of the system locale,
// case-sensitive). Negative, 0 or positive.
int CompareTreeItems(const TreeItem& a, const TreeItem& b);

}  // namespace hirelark::model
