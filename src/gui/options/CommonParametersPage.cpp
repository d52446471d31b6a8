/*
 * Presents a CommonParameterList as an editable table with caption, mark, value and a hidden
 * definition column. GridModel reads and writes the list directly, so the list is the only store.
 * MarkDelegate edits marks with a check box and MemoDelegate edits values in a multi-line
 * TMemoForm. Both delegates remember their open editor, so FinishEditing can commit it before the
 * list is reloaded or setValuesClicked is emitted. Row heights follow the number of lines of each
 * value and are set after every value change and every reload.
 */
#include "gui/options/CommonParametersPage.h"

#include <algorithm>

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <optional>

#include "gui/common/StoredTextInput.h"
#include "gui/options/MemoForm.h"
#include "options/CommonParameters.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

namespace {

enum Column : int { kCaptionColumn = 0, kMarkColumn = 1, kValueColumn = 2, kDefinitionColumn = 3 };
constexpr int kColumnCount = 4;
constexpr int kCaptionWidth = 250;
constexpr int kMarkWidth = 20;
constexpr int kValueWidth = 268;
// The value editor opens taller than a one-line cell, so that several lines can be typed.
constexpr int kMemoEditorMinHeight = 96;

const QString kMark = QStringLiteral("X");

// Stored values separate lines by CR LF; the editors and cells by LF.
QString ValueToShown(std::string_view stored) {
    QString text = texts::FromStored(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A lone CR also becomes a line break, so "a\r\nb\rc" shows as the three lines "a", "b" and
    // "c".
    text.replace(u'\r', u'\n');
    return text;
}

QString ShownToValue(QString text) {
    // Breaks are made LF first so that an existing CR LF is not doubled: "a\r\nb" and "a\nb" both
    // end as "a\r\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

}  // namespace

// The list as a table. Row r of the list is row r of the model (the grid's header row is the view's
// horizontal header).
class TCommonParametersPage::GridModel final : public QAbstractTableModel {
public:
    GridModel(model::CommonParameterList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

    // A reset with nothing between begin and end makes views re-read every row after the list
    // changed outside the model, including a changed row count.
    void Reload() {
        beginResetModel();
        endResetModel();
    }
    void CaptionsChanged() {
        // An empty list has no valid index to report, so nothing is emitted.
        if (list_.Count() > 0) {
            emit dataChanged(index(0, kCaptionColumn), index(list_.Count() - 1, kCaptionColumn));
        }
    }
    // Where a refused value is reported (the grid).
    void SetRefusalField(QWidget* field) { refusalField_ = field; }
    void SetHeaders(const QString& name, const QString& mark, const QString& value) {
        nameHeader_ = name;
        markHeader_ = mark;
        valueHeader_ = value;
        emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : list_.Count();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : kColumnCount;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // An index beyond the list's current count yields no data rather than reading out of
        // range.
        if (!index.isValid() || index.row() >= list_.Count()) {
            return {};
        }
        const model::CommonParameterRow& row = list_.Row(index.row());
        // Display and edit roles give the same text, so an editor starts from what the cell shows.
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            switch (index.column()) {
                case kCaptionColumn:
                    return texts::FromStored(row.caption);
                case kMarkColumn:
                    return row.marked ? kMark : QString();
                case kValueColumn:
                    return ValueToShown(row.value);
                case kDefinitionColumn:
                    return texts::FromStored(row.definition);
                default:
                    return {};
            }
        }
        if (role == Qt::TextAlignmentRole) {
            return index.column() == kMarkColumn ? QVariant(Qt::AlignCenter)
                                                 : QVariant(Qt::AlignLeft | Qt::AlignTop);
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // Vertical headers are hidden by the page and fall back to the base model.
        if (orientation != Qt::Horizontal) {
            return QAbstractTableModel::headerData(section, orientation, role);
        }
        if (role == Qt::DisplayRole) {
            switch (section) {
                case kCaptionColumn:
                    return nameHeader_;
                case kMarkColumn:
                    return markHeader_;
                case kValueColumn:
                    return valueHeader_;
                default:
                    return QString();
            }
        }
        if (role == Qt::TextAlignmentRole && section == kMarkColumn) {
            return QVariant(Qt::AlignCenter);
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        // Only mark and value cells can be edited; captions and the hidden definitions are
        // read-only.
        if (index.column() == kMarkColumn || index.column() == kValueColumn) {
            f |= Qt::ItemIsEditable;
        }
        return f;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid() || index.row() >= list_.Count()) {
            return false;
        }
        if (index.column() == kMarkColumn) {
            // Any text other than "X", including an empty one, clears the mark.
            list_.SetMarked(index.row(), value.toString() == kMark);
        } else if (index.column() == kValueColumn) {
            // A value Windows-1250 cannot hold is refused; the cell keeps the stored value.
            const std::optional<std::string> stored =
                TakeTyped(refusalField_, ShownToValue(value.toString()));
            if (!stored) {
                return false;
            }
            list_.SetValue(index.row(), *stored);
        } else {
            return false;
        }
        // Reporting the change lets the page's row-height handler resize the row after a value
        // edit.
        emit dataChanged(index, index);
        return true;
    }

private:
    // The page sets this to the grid right after construction; it is nullptr until then.
    QWidget* refusalField_ = nullptr;
    model::CommonParameterList& list_;
    QString nameHeader_;
    QString markHeader_;
    QString valueHeader_;
};

// The check-box cell editor of the mark column: checked when the cell holds "X" as editing starts,
// and writes "X" or nothing back.
class TCommonParametersPage::MarkDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QCheckBox(parent);
        box->setObjectName(QStringLiteral("CCE"));
        box->setAutoFillBackground(true);
        // The editor is remembered so FinishEditing can reach the open check box.
        active_ = box;
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {  // CCESetState
        static_cast<QCheckBox*>(editor)->setChecked(index.data(Qt::EditRole).toString() == kMark);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {  // CCESetText
        // Unchecked writes an empty string, which setData turns into an unmarked row.
        model->setData(index, static_cast<QCheckBox*>(editor)->isChecked() ? kMark : QString(), Qt::EditRole);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        // The check box covers the whole cell, so the "X" text beneath is not seen while editing.
        editor->setGeometry(option.rect);
    }
    // The editor of the edit in progress (nullptr when none); forgotten once taken.
    QWidget* takeActiveEditor() const {
        QWidget* editor = active_.data();
        // The pointer is cleared on taking, so FinishEditing commits an editor at most once.
        active_.clear();
        return editor;
    }

private:
    // The QPointer reads as nullptr once the view has deleted the editor.
    mutable QPointer<QWidget> active_;
};

// The multi-line editor of the value column (FormCellEditor1 with TMemoForm).
class TCommonParametersPage::MemoDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* memo = new TMemoForm(parent);
        active_ = memo;
        return memo;
    }
    // The view calls this again when the cell's data changes while the editor stays open, which is
    // why the modified flag is checked.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {  // StartEdit
        auto* memo = static_cast<TMemoForm*>(editor);
        // Once the user typed, the cell's text must not overwrite the editor again.
        if (!memo->document()->isModified()) {
            memo->setText(index.data(Qt::EditRole).toString());
        }
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {  // EndEdit
        model->setData(index, static_cast<TMemoForm*>(editor)->text(), Qt::EditRole);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        QRect rect = option.rect;
        // Example: a 24-pixel cell opens a 96-pixel editor that overlaps the rows below, while a
        // cell 120 pixels high keeps its 120.
        rect.setHeight(std::max(rect.height(), kMemoEditorMinHeight));
        editor->setGeometry(rect);
    }
    // The editor of the edit in progress (nullptr when none); forgotten once taken.
    QWidget* takeActiveEditor() const {
        QWidget* editor = active_.data();
        active_.clear();
        return editor;
    }

private:
    mutable QPointer<QWidget> active_;
};

TCommonParametersPage::TCommonParametersPage(model::CommonParameterList& list, QWidget* parent)
    : QWidget(parent), list_(list) {
    setObjectName(QStringLiteral("TabSheet1"));
    model_ = new GridModel(list_, this);
    markDelegate_ = new MarkDelegate(this);
    memoDelegate_ = new MemoDelegate(this);

    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("Label11"));

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("CommonParameters"));
    grid_->setModel(model_);
    model_->SetRefusalField(grid_);
    grid_->setItemDelegateForColumn(kMarkColumn, markDelegate_);
    grid_->setItemDelegateForColumn(kValueColumn, memoDelegate_);
    // The definition stays in the model but is not shown.
    grid_->setColumnHidden(kDefinitionColumn, true);
    grid_->setColumnWidth(kCaptionColumn, kCaptionWidth);
    grid_->setColumnWidth(kMarkColumn, kMarkWidth);
    grid_->setColumnWidth(kValueColumn, kValueWidth);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->setVisible(false);
    // Rows start at the minimum height and cannot be resized by the user; ApplyRowHeights and the
    // value handler set each row's own height.
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setDefaultSectionSize(model::kCommonRowMinHeight);
    grid_->setWordWrap(true);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Moving to a cell or typing into it opens its editor at once, so keyboard entry works without
    // a double click.
    grid_->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                           QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);

    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("SpeedButton1"));

    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("SetValuesResult"));
    result_->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(result_);
    buttons->addStretch(1);
    buttons->addWidget(button_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(grid_, 1);
    layout->addLayout(buttons);

    // EndEdit: the row's height follows the number of lines of its value.
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // Only changes that cover the value column resize rows, so a mark change leaves
                // the height alone; the count check skips rows that no longer exist.
                if (topLeft.column() <= kValueColumn && bottomRight.column() >= kValueColumn) {
                    for (int row = topLeft.row(); row <= bottomRight.row() && row < list_.Count(); ++row) {
                        grid_->setRowHeight(row, model::CommonRowHeight(list_.Row(row).value));
                    }
                }
            });
    connect(button_, &QPushButton::clicked, this, [this] {
        // Open edits are committed first, so listeners of setValuesClicked see the value still
        // being typed.
        FinishEditing();
        emit setValuesClicked();
    });
}

TCommonParametersPage::~TCommonParametersPage() = default;

void TCommonParametersPage::FinishEditing() {
    auto finish = [](QStyledItemDelegate* delegate, QWidget* editor) {
        // A hidden editor has already been closed by the view and is skipped. commitData makes the
        // view write the editor's text into the model, and closeEditor then removes the editor.
        if (editor != nullptr && !editor->isHidden()) {
            emit delegate->commitData(editor);
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    };
    finish(markDelegate_, markDelegate_->takeActiveEditor());
    finish(memoDelegate_, memoDelegate_->takeActiveEditor());
}

void TCommonParametersPage::Refresh() {
    // Open editors are committed before the reset, so the reset does not lose text still being
    // typed.
    FinishEditing();
    model_->Reload();
    // A reset emits no dataChanged, so the row heights are set again explicitly.
    ApplyRowHeights();
}

void TCommonParametersPage::RefreshCaptions() {
    // A changed row count needs a full reload; otherwise only the caption cells are repainted.
    if (model_->rowCount() != list_.Count()) {
        Refresh();
        return;
    }
    model_->CaptionsChanged();
}

void TCommonParametersPage::ApplyRowHeights() {
    // Each row is sized from its own value by CommonRowHeight, matching what the value handler
    // does for single changes.
    for (int row = 0; row < list_.Count(); ++row) {
        grid_->setRowHeight(row, model::CommonRowHeight(list_.Row(row).value));
    }
}

void TCommonParametersPage::SetTexts(const QString& nameHeader, const QString& markHeader,
                                     const QString& valueHeader, const QString& buttonText,
                                     const QString& labelText) {
    model_->SetHeaders(nameHeader, markHeader, valueHeader);
    // The mark column is as wide as its header needs.
    const int markWidth = grid_->horizontalHeader()->fontMetrics().horizontalAdvance(markHeader) + 16;
    grid_->setColumnWidth(kMarkColumn, std::max(kMarkWidth, markWidth));
    button_->setText(buttonText);
    label_->setText(labelText);
}

void TCommonParametersPage::SetResult(const QString& text) {
    result_->setText(text);
    // An empty text hides the label, so it takes no room in the button row.
    result_->setVisible(!text.isEmpty());
}

}  // namespace hirelark::gui
