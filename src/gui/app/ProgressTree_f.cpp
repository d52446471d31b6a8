#include "gui/app/ProgressTree_f.h"

#include <QHeaderView>
#include <QPainter>
#include <cmath>

#include "submit/FormSubmiter.h"  // ProgressModel::job() needs the complete type
#include "submit/ProgressModel.h"

namespace hirelark::gui {

using submit::ProgressModel;

// Coordinates follow the cell's edges: b is the bottom edge (one past the last pixel row), and a bar's
// right and bottom edges are exclusive as well.
QPolygon ProgressDelegate::UpArrow(const QRect& cell) {
    const int l = cell.left(), t = cell.top(), b = cell.top() + cell.height();
    return QPolygon({QPoint(l + 4, b - 2), QPoint(l + 4, b - 8), QPoint(l, b - 8), QPoint(l + 6, t),
                     QPoint(l + 12, b - 8), QPoint(l + 8, b - 8), QPoint(l + 8, b - 2)});
}

QPolygon ProgressDelegate::DownArrow(const QRect& cell) {
    const int l = cell.left(), t = cell.top(), b = cell.top() + cell.height();
    return QPolygon({QPoint(l + 4, t), QPoint(l + 4, t + 6), QPoint(l, t + 6), QPoint(l + 6, b - 2),
                     QPoint(l + 12, t + 6), QPoint(l + 8, t + 6), QPoint(l + 8, t)});
}

QRect ProgressDelegate::Bar(const QRect& cell, qint64 done, qint64 total) {
    if (done <= 0 || total <= 0) {
        return {};
    }
    const double share = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const int right = cell.left() + static_cast<int>(std::lround(share * 100.0));
    const int left = cell.left() + 15;
    if (right <= left) {
        return {};
    }
    const int bottom = cell.top() + cell.height() - 2;
    if (bottom <= cell.top()) {
        return {};
    }
    return QRect(left, cell.top(), right - left, bottom - cell.top());
}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (index.column() != ProgressModel::ProgressColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (index.data(ProgressModel::CutRole).toBool()) {
        return;  // an e-mail job: no arrow, no bar
    }
    const QRect cell = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QColor lime(0, 255, 0);
    painter->setPen(Qt::NoPen);
    painter->setBrush(lime);
    if (!index.data(ProgressModel::ReceivingRole).toBool()) {
        painter->drawPolygon(UpArrow(cell));
        const QRect bar = Bar(cell, index.data(ProgressModel::BytesSentRole).toLongLong(),
                              index.data(ProgressModel::SendSizeRole).toLongLong());
        if (!bar.isEmpty()) {
            painter->fillRect(bar, lime);
        }
    } else {
        painter->fillRect(cell, Qt::white);
        painter->drawPolygon(DownArrow(cell));
        const QRect bar = Bar(cell, index.data(ProgressModel::BytesReceivedRole).toLongLong(),
                              index.data(ProgressModel::ReceiveSizeRole).toLongLong());
        if (!bar.isEmpty()) {
            painter->fillRect(bar, lime);
        }
    }
    painter->restore();
}

ProgressTree::ProgressTree(QWidget* parent) : QTreeView(parent) {
    setObjectName(QStringLiteral("Progress"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemDelegate(new ProgressDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setStretchLastSection(false);
    header()->setMinimumHeight(19);
}

void ProgressTree::fitColumns() {
    setColumnWidth(0, 134);
    setColumnWidth(1, std::max(40, width() - 318));
    setColumnWidth(2, 160);
}

void ProgressTree::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fitColumns();
}

}  // namespace hirelark::gui
