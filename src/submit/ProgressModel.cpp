/*
 * Provides a flat table model over a vector of rows, each holding a subject name, a state, column
 * texts, a check mark and a guarded pointer to its job. The mutators find a row by name and emit
 * the matching insert, remove or dataChanged signals so views stay in step. data reads the
 * transfer counters live from the job's HTTP client on every call instead of storing them, which
 * is why touchCounters only signals a change.
 */
#include "submit/ProgressModel.h"

#include "submit/FormSubmiter.h"
#include "submit/HttpClient.h"

namespace hirelark::submit {

ProgressModel::ProgressModel(QObject* parent) : QAbstractItemModel(parent) {}

void ProgressModel::addRow(const QString& name, bool cut, TFormSubmitter* job) {
    // The new row goes at the end, so its row number equals the count before insertion.
    const int row = count();
    beginInsertRows({}, row, row);
    Row r;
    r.name = name;
    r.cut = cut;
    r.job = job;
    rows_.push_back(std::move(r));
    endInsertRows();
}

int ProgressModel::findRow(const QString& name) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ProgressModel::setColumnText(const QString& name, int index, const QString& text) {
    const int row = findRow(name);
    if (row < 0) {
        return;
    }
    QStringList& texts = rows_[static_cast<size_t>(row)].texts;
    int column;
    // Texts sit one column right of their index because the name column comes first. Example: with
    // texts {"sending"}, index 1 appends and signals column 2; index 3 on that row also appends,
    // landing at column 2, not 4.
    if (texts.size() > index) {
        texts[index] = text;
        column = index + 1;
    } else {
        texts.append(text);
        column = static_cast<int>(texts.size());
    }
    emit dataChanged(this->index(row, column), this->index(row, column));
}

void ProgressModel::setRowState(const QString& name, RowState state, const QString& text) {
    const int row = findRow(name);
    if (row < 0) {
        return;
    }
    // setColumnText's dataChanged names no roles, so it also tells views of the new StateRole.
    rows_[static_cast<size_t>(row)].state = state;
    setColumnText(name, 0, text);
}

void ProgressModel::touchCounters(const QString& name) {
    const int row = findRow(name);
    if (row >= 0) {
        emit dataChanged(index(row, ProgressColumn), index(row, ProgressColumn));
    }
}

bool ProgressModel::removeRowByName(const QString& name) {
    const int row = findRow(name);
    if (row < 0) {
        return false;
    }
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    return true;
}

void ProgressModel::setChecked(int row, bool checked) {
    // at() throws std::out_of_range for a row outside the table.
    rows_.at(static_cast<size_t>(row)).checked = checked;
    emit dataChanged(index(row, NameColumn), index(row, NameColumn), {Qt::CheckStateRole});
}

QModelIndex ProgressModel::index(int row, int column, const QModelIndex& parent) const {
    // No row has children, so any valid parent gives an invalid index, just as rowCount and
    // columnCount answer 0 under one.
    if (parent.isValid() || row < 0 || row >= count() || column < 0 || column >= ColumnCount) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex ProgressModel::parent(const QModelIndex&) const {
    return {};
}

int ProgressModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int ProgressModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProgressModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const Row& r = rows_[static_cast<size_t>(index.row())];
    // The QPointer reads null once the job object is gone. The counter roles then give an empty
    // QVariant and ReceivingRole gives false.
    const HttpClient* http = r.job ? r.job->httpClient() : nullptr;
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == NameColumn) {
                return r.name;
            }
            // A column whose text was never set shows an empty string, since QStringList::value
            // gives a default for an index out of range.
            return r.texts.value(index.column() - 1);
        case Qt::CheckStateRole:
            return index.column() == NameColumn ? QVariant(r.checked ? Qt::Checked : Qt::Unchecked)
                                                : QVariant();
        case Qt::ToolTipRole:
            return index.column() == NameColumn ? QVariant(r.name) : QVariant(r.texts.value(index.column() - 1));
        case StateRole:
            return static_cast<int>(r.state);
        case CutRole:
            return r.cut;
        case ReceivingRole:
            return r.job ? r.job->receiving() : false;
        case BytesSentRole:
            return http != nullptr ? QVariant(static_cast<qlonglong>(http->bytesSent())) : QVariant();
        case SendSizeRole:
            return http != nullptr ? QVariant(static_cast<qlonglong>(http->sendSize())) : QVariant();
        case BytesReceivedRole:
            return http != nullptr ? QVariant(static_cast<qlonglong>(http->bytesReceived())) : QVariant();
        case ReceiveSizeRole:
            return http != nullptr ? QVariant(static_cast<qlonglong>(http->contentLength())) : QVariant();
        default:
            return {};
    }
}

bool ProgressModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != NameColumn || role != Qt::CheckStateRole) {
        return false;
    }
    // Any state other than Checked, PartiallyChecked included, unchecks the row.
    setChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags ProgressModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == NameColumn) {
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

QVariant ProgressModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case NameColumn:
            return nameCaption_;
        case ProgressColumn:
            return statusCaption_;
        default:
            // The state column has no caption.
            return QString();
    }
}

}  // namespace hirelark::submit
