#include "agencydb/TreeModel.h"

#include <QCollator>
#include <QString>
#include <algorithm>

#include "texts/StoredText.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace {

// The texts are moved straight into the item (thousands are added whenever a tree is loaded).
std::unique_ptr<TreeItem> NewItem(std::string&& text, std::string&& firstColumnText, bool checked,
                                  TreeItem* parent) {
    return std::unique_ptr<TreeItem>(new TreeItem{std::move(text), std::move(firstColumnText), checked, parent, {}});
}

void CollectInOrder(const std::vector<std::unique_ptr<TreeItem>>& items, std::vector<TreeItem*>& out) {
    for (const auto& item : items) {
        out.push_back(item.get());
        CollectInOrder(item->children, out);
    }
}

// Appends the text as the collator sees it: first letter upper-cased, Windows-1250 decoded.
void AppendSortText(const std::string& text, std::u16string& out) {
    if (text.empty()) {
        return;
    }
    const char first = util::UpperCaseLetter(text[0]);
    // Without a folded copy of the text (it is sorted once per item whenever a tree is loaded): widened
    // as it stands, which is its decoding when every byte is ASCII (the bytes or-ed together show).
    const size_t start = out.size();
    out.resize(start + text.size());
    char16_t* const widened = out.data() + start;
    unsigned bits = static_cast<unsigned char>(first);
    widened[0] = static_cast<unsigned char>(first);
    for (size_t i = 1; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        bits |= byte;
        widened[i] = byte;
    }
    if (bits < 0x80) {
        return;
    }
    out.resize(start);
    std::string folded = text;
    folded[0] = first;
    const QString decoded = texts::FromStored(folded);
    out.append(reinterpret_cast<const char16_t*>(decoded.utf16()), static_cast<size_t>(decoded.size()));
}

QString SortText(const std::string& text) {
    std::u16string sortText;
    AppendSortText(text, sortText);
    return QString::fromUtf16(sortText.data(), static_cast<qsizetype>(sortText.size()));
}

QCollator MakeCollator() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

// What sorting the levels of a tree needs besides the items, kept from level to level so that a
// tree of many small levels allocates it once.
struct SortScratch {
    std::u16string texts;                          // the level's sort texts, one after another
    std::vector<std::pair<size_t, size_t>> spans;  // (start, length) of each item's text in `texts`
    std::vector<QStringView> views;                // each item's text in `texts`
    std::vector<const QStringView*> order, merged;  // the items (as their texts) so far, a merge's output
    std::vector<size_t> runStarts, nextStarts;     // where the runs in `order` start, and after a pass
    std::vector<std::unique_ptr<TreeItem>> sorted;
};

// A stable sort by the collator. Merges the runs already in order (saved trees come sorted, an
// upgraded one in a few runs): comparing two texts costs the collator far less than a sort key, and a
// level in n runs takes about log2(n) comparisons per item. A level already in order takes one
// comparison per item and is left as it is.
void SortLevel(std::vector<std::unique_ptr<TreeItem>>& items, const QCollator& collator, SortScratch& scratch) {
    if (items.size() > 1) {
        // The level's sort texts in one buffer (not a string each).
        std::u16string& texts = scratch.texts;
        auto& spans = scratch.spans;
        texts.clear();
        spans.clear();
        for (const auto& item : items) {
            const size_t start = texts.size();
            AppendSortText(item->text, texts);
            spans.emplace_back(start, texts.size() - start);
        }
        auto& views = scratch.views;
        views.clear();
        for (const auto& [start, length] : spans) {
            views.emplace_back(texts.data() + start, static_cast<qsizetype>(length));
        }
        const auto before = [&](const QStringView* a, const QStringView* b) { return collator.compare(*a, *b) < 0; };
        auto& runStarts = scratch.runStarts;
        runStarts.assign(1, 0);
        for (size_t i = 1; i < items.size(); ++i) {
            if (before(&views[i], &views[i - 1])) {
                runStarts.push_back(i);
            }
        }
        if (runStarts.size() > 1) {
            auto& order = scratch.order;
            auto& merged = scratch.merged;
            order.clear();
            for (const QStringView& view : views) {
                order.push_back(&view);
            }
            merged.resize(items.size());
            runStarts.push_back(items.size());
            // Pairs of neighbouring runs merged into `merged` (an item of the right run goes first
            // only when it sorts before the left one's: stable), pass after pass, until one is left.
            auto& nextStarts = scratch.nextStarts;
            while (runStarts.size() > 2) {
                nextStarts.clear();
                size_t r = 0;
                for (; r + 2 < runStarts.size(); r += 2) {
                    size_t left = runStarts[r], right = runStarts[r + 1], out = runStarts[r];
                    const size_t leftEnd = runStarts[r + 1], rightEnd = runStarts[r + 2];
                    while (left < leftEnd && right < rightEnd) {
                        merged[out++] = before(order[right], order[left]) ? order[right++] : order[left++];
                    }
                    std::copy(order.begin() + static_cast<std::ptrdiff_t>(left),
                              order.begin() + static_cast<std::ptrdiff_t>(leftEnd),
                              merged.begin() + static_cast<std::ptrdiff_t>(out));
                    out += leftEnd - left;
                    std::copy(order.begin() + static_cast<std::ptrdiff_t>(right),
                              order.begin() + static_cast<std::ptrdiff_t>(rightEnd),
                              merged.begin() + static_cast<std::ptrdiff_t>(out));
                    nextStarts.push_back(runStarts[r]);
                }
                // A last run without a partner stays where it is.
                for (; r + 1 < runStarts.size(); ++r) {
                    std::copy(order.begin() + static_cast<std::ptrdiff_t>(runStarts[r]),
                              order.begin() + static_cast<std::ptrdiff_t>(runStarts[r + 1]),
                              merged.begin() + static_cast<std::ptrdiff_t>(runStarts[r]));
                    nextStarts.push_back(runStarts[r]);
                }
                nextStarts.push_back(items.size());
                order.swap(merged);
                runStarts.swap(nextStarts);
            }
            auto& sorted = scratch.sorted;
            sorted.clear();
            sorted.reserve(items.size());
            for (const QStringView* text : order) {
                sorted.push_back(std::move(items[static_cast<size_t>(text - views.data())]));
            }
            items.swap(sorted);
        }
    }
    for (auto& item : items) {
        SortLevel(item->children, collator, scratch);
    }
}

}  // namespace

int TreeItem::Level() const {
    int level = 0;
    for (const TreeItem* p = parent; p != nullptr; p = p->parent) {
        ++level;
    }
    return level;
}

std::string TreeItem::Path() const {
    std::vector<const TreeItem*> chain;
    for (const TreeItem* p = this; p != nullptr; p = p->parent) {
        chain.push_back(p);
    }
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty() || it != chain.rbegin()) {
            path += util::kFieldSeparator;
        }
        path += (*it)->text;
    }
    return path;
}

std::string TreeItem::AgencyKey() const {
    int level = Level();
    if (level == 0) {
        return {};
    }
    if (level == 1) {
        return text;
    }
    return parent->text + text;
}

TreeItem& TreeItem::AddChild(std::string childText, std::string childFirstColumn, bool childChecked) {
    children.push_back(NewItem(std::move(childText), std::move(childFirstColumn), childChecked, this));
    return *children.back();
}

TreeItem& TreePage::AddTopLevel(std::string text, std::string firstColumnText, bool checked) {
    items.push_back(NewItem(std::move(text), std::move(firstColumnText), checked, nullptr));
    return *items.back();
}

std::vector<TreeItem*> TreePage::ItemsInTreeOrder() const {
    std::vector<TreeItem*> out;
    CollectInOrder(items, out);
    return out;
}

int TreePage::ItemCount() const {
    return static_cast<int>(ItemsInTreeOrder().size());
}

TreeItem* TreePage::FindByPath(std::string_view path) const {
    util::StringList parts = util::SplitText(path, util::kFieldSeparator);
    const std::vector<std::unique_ptr<TreeItem>>* level = &items;
    TreeItem* found = nullptr;
    for (const auto& part : parts) {
        found = nullptr;
        for (const auto& item : *level) {
            if (item->text == part) {
                found = item.get();
                break;
            }
        }
        if (found == nullptr) {
            return nullptr;
        }
        level = &found->children;
    }
    return found;
}

void TreePage::SortRecursive() {
    QCollator collator = MakeCollator();
    SortScratch scratch;
    SortLevel(items, collator, scratch);
}

void TreePage::UncheckDescendants(TreeItem& item) {
    for (auto& child : item.children) {
        child->checked = false;
        UncheckDescendants(*child);
    }
}

TreeBuilder::TreeBuilder(TreePage& page) : page_(page) {
    if (!page.items.empty()) {
        CountSubtrees();
    }
}

void TreeBuilder::CountSubtrees() {
    inTreeOrder_ = false;
    chain_.clear();
    order_ = page_.ItemsInTreeOrder();
    subtreeSize_.clear();
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        size_t size = 1;
        for (const auto& child : (*it)->children) {
            size += subtreeSize_[child.get()];
        }
        subtreeSize_[*it] = size;
    }
}

TreeItem* TreeBuilder::Add(int parentIndex, std::string text, std::string firstColumnText, bool checked) {
    if (inTreeOrder_) {
        if (parentIndex == -1) {
            TreeItem& item = page_.AddTopLevel(std::move(text), std::move(firstColumnText), checked);
            chain_.assign(1, {count_++, &item});
            return &item;
        }
        if (parentIndex < 0 || static_cast<size_t>(parentIndex) >= count_) {
            return nullptr;
        }
        // The parent on the chain: its subtree reaches to the end, so the new item ends the order.
        for (size_t k = chain_.size(); k-- > 0;) {
            if (chain_[k].first == static_cast<size_t>(parentIndex)) {
                TreeItem& item = chain_[k].second->AddChild(std::move(text), std::move(firstColumnText), checked);
                chain_.resize(k + 1);
                chain_.emplace_back(count_++, &item);
                return &item;
            }
        }
        CountSubtrees();
    }
    if (parentIndex == -1) {
        TreeItem& item = page_.AddTopLevel(std::move(text), std::move(firstColumnText), checked);
        order_.push_back(&item);
        subtreeSize_[&item] = 1;
        return &item;
    }
    if (parentIndex < 0 || static_cast<size_t>(parentIndex) >= order_.size()) {
        return nullptr;
    }
    TreeItem* parent = order_[static_cast<size_t>(parentIndex)];
    size_t position = static_cast<size_t>(parentIndex) + subtreeSize_[parent];
    TreeItem& item = parent->AddChild(std::move(text), std::move(firstColumnText), checked);
    subtreeSize_[&item] = 1;
    for (TreeItem* p = parent; p != nullptr; p = p->parent) {
        ++subtreeSize_[p];
    }
    if (position == order_.size()) {
        order_.push_back(&item);
    } else {
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(position), &item);
    }
    return &item;
}

TreePage* TreeModel::FindPage(std::string_view treeName) {
    for (auto& page : pages) {
        if (page.treeName == treeName) {
            return &page;
        }
    }
    return nullptr;
}

const TreePage* TreeModel::FindPage(std::string_view treeName) const {
    return const_cast<TreeModel*>(this)->FindPage(treeName);
}

TreePage& TreeModel::AddPage(std::string treeName, std::string caption, std::string captionSource) {
    TreePage page;
    page.treeName = std::move(treeName);
    page.caption = std::move(caption);
    page.captionSource = std::move(captionSource);
    pages.push_back(std::move(page));
    return pages.back();
}

void TreeModel::RemovePagesAfterFirst() {
    if (pages.size() > 1) {
        pages.erase(pages.begin() + 1, pages.end());
    }
}

int CompareTreeItems(const TreeItem& a, const TreeItem& b) {
    QCollator collator = MakeCollator();
    return collator.compare(SortText(a.text), SortText(b.text));
}

}  // namespace hirelark::model
