#include "gui/app/ProgressTree_f.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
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

bool ProgressDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    // The full name (or state) of a row, whatever the column's width.
    if (event->type() == QEvent::ToolTip && index.column() != ProgressModel::ProgressColumn) {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            QToolTip::showText(event->globalPos(), text, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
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
    // Names and headers are never cut: the name column is as wide as its longest name, the bar
    // column as its header (and at least the bar), and the state column takes the rest, at least
    // as much as its texts need.
    auto needed = [this](int column) {
        const QString caption =
            model() != nullptr ? model()->headerData(column, Qt::Horizontal).toString() : QString();
        const int headerWidth = header()->fontMetrics().horizontalAdvance(caption) + 16;
        return std::max(headerWidth, sizeHintForColumn(column));
    };
    const int nameWidth = std::max(134, needed(0));
    const int barWidth = std::max(160, needed(2));
    setColumnWidth(0, nameWidth);
    setColumnWidth(2, barWidth);
    setColumnWidth(1, std::max(needed(1), viewport()->width() - nameWidth - barWidth));
}

void ProgressTree::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    if (model == nullptr) {
        return;
    }
    // Rows and texts come and go while a run goes on: the columns follow them.
    auto refit = [this] { QTimer::singleShot(0, this, &ProgressTree::fitColumns); };
    connect(model, &QAbstractItemModel::rowsInserted, this, refit);
    connect(model, &QAbstractItemModel::dataChanged, this, refit);
    connect(model, &QAbstractItemModel::headerDataChanged, this, refit);
}

void ProgressTree::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fitColumns();
}

}  // namespace hirelark::gui
