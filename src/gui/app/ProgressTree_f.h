// The progress tree of the main window: a tree view over the submission run's ProgressModel, with a
// delegate that draws column 2 of web-form rows from the live counters: a lime upward arrow and
// send bar while the request is being sent, then (on white) a downward arrow and receive bar while
// the answer arrives. E-mail rows (the "cut" rows) show no arrow and no bar. A bar ends at most 100
// pixels right of the cell's left edge and starts 15 pixels in; a shorter bar is not drawn.
//
// Check boxes in column 0 select rows for aborting. User-interface thread only.
#pragma once

#include <QPolygon>
#include <QRect>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace hirelark::gui {

class ProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The seven points of the arrows in a cell.
    static QPolygon UpArrow(const QRect& cell);
    static QPolygon DownArrow(const QRect& cell);
    // The bar for `done` of `total` bytes; an empty rectangle when nothing is to be drawn.
    static QRect Bar(const QRect& cell, qint64 done, qint64 total);
};

class ProgressTree : public QTreeView {
    Q_OBJECT
public:
    explicit ProgressTree(QWidget* parent = nullptr);
    // Column 0 as wide as its longest name, column 2 as its header (at least the bar), column 1 the
    // rest but at least its texts: nothing is cut. Runs on resizing and as rows and texts change.
    void fitColumns();
    void setModel(QAbstractItemModel* model) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace hirelark::gui
