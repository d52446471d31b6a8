/*
 * Adapts the items of one TreePage to Qt's item-model interface. Each QModelIndex carries a raw
 * pointer to its TreeItem, and index, parent and rowCount walk the page's item vectors through
 * those pointers, with a null item standing for the invisible root. data reads texts and leaf
 * marks straight from the items and passes every other role to the optional role provider. setData
 * only reports a mark change through checkToggled. Once the receiver has updated the items,
 * refreshChecks must be called so that refreshBelow sends dataChanged for every level of the tree.
 */
#include "agencydb/CategoryTreePage.h"

#include <QString>

#include "agencydb/TreeModel.h"
#include "texts/StoredText.h"

namespace hirelark::model {

namespace {

// A null item stands for the invisible root, whose children are the page's top-level items.
const std::vector<std::unique_ptr<TreeItem>>& childrenOf(const TreePage& page, const TreeItem* item) {
    return item == nullptr ? page.items : item->children;
}

// Searches the list by pointer and returns -1 when the item is not in it.
int rowIn(const std::vector<std::unique_ptr<TreeItem>>& list, const TreeItem* item) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == item) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A leaf's own mark; for an item with children, the marks of the leaves below it.
Qt::CheckState LeafState(const TreeItem& item) {
    if (item.IsLeaf()) {
        return item.checked ? Qt::Checked : Qt::Unchecked;
    }
    bool any = false;
    bool all = true;
    // A partly checked child sets any and clears all, so a partial mark rises through every level
    // above it. For example, one checked leaf and one unchecked leaf give PartiallyChecked.
    for (const auto& child : item.children) {
        const Qt::CheckState state = LeafState(*child);
        any = any || state != Qt::Unchecked;
        all = all && state == Qt::Checked;
    }
    return all ? Qt::Checked : any ? Qt::PartiallyChecked : Qt::Unchecked;
}

}  // namespace

CategoryTreePage::CategoryTreePage(TreePage& page, QObject* parent)
    : QAbstractItemModel(parent), page_(page) {}

TreeItem* CategoryTreePage::itemOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<TreeItem*>(index.internalPointer()) : nullptr;
}

QModelIndex CategoryTreePage::indexOf(const TreeItem* item) const {
    if (item == nullptr) {
        return {};
    }
    // The row is found by searching the parent's child list, which takes one pass over the
    // siblings. An item that is not found there gives an invalid index.
    int row = rowIn(childrenOf(page_, item->parent), item);
    // createIndex stores a non-const pointer, and itemOf casts it back.
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<TreeItem*>(item));
}

void CategoryTreePage::refreshChecks() {
    // Only the check-state role is named, so views refresh just the marks.
    refreshBelow({}, {Qt::CheckStateRole});
}

void CategoryTreePage::setRoleProvider(RoleProvider provider) {
    roles_ = std::move(provider);
    // An empty role list tells the views that every role may have changed.
    refreshBelow({}, {});
}

// dataChanged covers the rows of one parent only, so it is sent for each level in turn, depth
// first. A childless parent sends nothing.
void CategoryTreePage::refreshBelow(const QModelIndex& parent, const QList<int>& roles) {
    int rows = rowCount(parent);
    if (rows == 0) {
        return;
    }
    emit dataChanged(index(0, 0, parent), index(rows - 1, 0, parent), roles);
    for (int r = 0; r < rows; ++r) {
        refreshBelow(index(r, 0, parent), roles);
    }
}

QModelIndex CategoryTreePage::index(int row, int column, const QModelIndex& parent) const {
    // The model has one column. Other columns and negative rows give an invalid index.
    if (column != 0 || row < 0) {
        return {};
    }
    const auto& list = childrenOf(page_, itemOf(parent));
    if (row >= static_cast<int>(list.size())) {
        return {};
    }
    return createIndex(row, 0, list[static_cast<size_t>(row)].get());
}

QModelIndex CategoryTreePage::parent(const QModelIndex& child) const {
    const TreeItem* item = itemOf(child);
    // For a top-level item the parent pointer is null, so indexOf returns the invalid root index.
    return item == nullptr ? QModelIndex() : indexOf(item->parent);
}

int CategoryTreePage::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children.
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    return static_cast<int>(childrenOf(page_, itemOf(parent)).size());
}

int CategoryTreePage::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CategoryTreePage::data(const QModelIndex& index, int role) const {
    const TreeItem* item = itemOf(index);
    if (item == nullptr) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return texts::FromStored(item->text);
        case Qt::CheckStateRole:
            // The mark is computed from the leaves on every call, so a parent's mark is never
            // stored.
            return LeafState(*item);
        default:
            return roles_ ? roles_(*item, role) : QVariant();
    }
}

bool CategoryTreePage::setData(const QModelIndex& index, const QVariant& value, int role) {
    TreeItem* item = itemOf(index);
    if (item == nullptr || role != Qt::CheckStateRole) {
        return false;
    }
    // The item is left unchanged, and a PartiallyChecked value counts as unchecked. Returning true
    // before the marks change relies on the receiver calling refreshChecks.
    emit checkToggled(item, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CategoryTreePage::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Every valid item is checkable, parents included, and toggling a parent goes through
    // checkToggled just as a leaf does.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

}  // namespace hirelark::model
