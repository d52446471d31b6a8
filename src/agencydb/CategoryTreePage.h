// CategoryTreePage: the item model through which a tree view shows one page of the open database's
// category trees (TreePage). The model holds no state of its own: texts and check marks are
// read from the TreePage items, and a check mark the user changes is handed to the window through
// checkToggled, which decides (completeness check, cascade) what the marks become and then calls
// refreshChecks so the views repaint. An item with children shows the state of the agencies below
// it: checked when all are, partly checked when some are, unchecked when none are.
//
// The TreePage must outlive the model, and its item structure must not change while the model is
// attached (the window rebuilds the model when it reloads the pages). User-interface thread only.
#pragma once

#include <QAbstractItemModel>
#include <functional>

namespace hirelark::model {

struct TreePage;
struct TreeItem;

class CategoryTreePage : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit CategoryTreePage(TreePage& page, QObject* parent = nullptr);

    TreePage& page() const { return page_; }
    // The item behind an index (nullptr for the root or an invalid index).
    static TreeItem* itemOf(const QModelIndex& index);
    QModelIndex indexOf(const TreeItem* item) const;

    // Tells the views that check marks may have changed anywhere in the tree.
    void refreshChecks();

    // Further roles of the items (the window's marks from the history of what was sent: icon,
    // tooltip), asked for every role but the text and the check mark; returns an invalid QVariant
    // for roles it does not give. Setting it tells the views that every item may have changed.
    using RoleProvider = std::function<QVariant(const TreeItem& item, int role)>;
    void setRoleProvider(RoleProvider provider);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The user changed the mark of `item` to `checked`; the item itself is not changed yet.
    void checkToggled(hirelark::model::TreeItem* item, bool checked);

private:
    void refreshBelow(const QModelIndex& parent, const QList<int>& roles);

    TreePage& page_;
    RoleProvider roles_;
};

}  // namespace hirelark::model
