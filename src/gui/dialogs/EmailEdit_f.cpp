/*
 * Shows a recipient block as a tree and keeps exactly one check mark in it. FormActivate parses
 * the block into items_ and builds widget items in the same shape, so TakeChecks can later walk
 * both trees by index. Check changes and selection changes both go through CheckOnly. CheckOnly
 * sets updating_ while it rewrites marks, so its own signals are ignored. On OK, accept runs
 * BitBtn2Click, which copies the marks back into items_ and stores the choice into copies of the
 * block and header, writing the caller's strings only when storing succeeds.
 */
#include "gui/dialogs/EmailEdit_f.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "agencydb/HeaderLines.h"
#include "agencydb/RecipientChoice.h"
#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

namespace {

// The dialog's fixed client size in pixels; the tree keeps a fixed height inside it, leaving the
// rest for margins and buttons.
constexpr int kClientWidthWithAddresses = 460;
constexpr int kClientHeight = 268;
constexpr int kTreeHeight = 225;

// Draws the check marks of item views as radio buttons: one recipient is chosen at a time.
class RadioCheckStyle final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_IndicatorItemViewItemCheck) {
            element = PE_IndicatorRadioButton;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// One style for every chooser, freed with the application.
QStyle* RadioStyle() {
    // The application deletes the style with its other children, and the QPointer then turns null,
    // so a later call creates a new style instead of returning a dangling pointer.
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = new RadioCheckStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style.data();
}

// Without text tables the built-in default is used, and an id with no built-in entry gives an
// empty string.
QString Text(const TEmailEditContext& context, std::string_view id) {
    if (context.texts != nullptr) {
        return texts::FromStored(context.texts->Text(id, context.programLanguage));
    }
    const model::LanguageTextEntry* entry = model::FindBuiltInText(id);
    return entry != nullptr ? texts::FromStored(entry->defaultText) : QString();
}

// Every widget item in tree order.
void ForEachItem(QTreeWidget* tree, const std::function<void(QTreeWidgetItem*)>& visit) {
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        visit(item);
        for (int i = 0; i < item->childCount(); ++i) {
            walk(item->child(i));
        }
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        walk(tree->topLevelItem(i));
    }
}

// Copies the widget items' check marks into the model items (same shape, built from them).
void TakeChecks(std::vector<model::RecipientItem>& items, QTreeWidgetItem* parent, QTreeWidget* tree) {
    // Index i of a model list is child i of the matching widget item, because AddItems created
    // them in that order; a missing widget item ends this level early and leaves the remaining
    // model items unchanged.
    for (size_t i = 0; i < items.size(); ++i) {
        const int index = static_cast<int>(i);
        QTreeWidgetItem* widget = parent != nullptr ? parent->child(index) : tree->topLevelItem(index);
        if (widget == nullptr) {
            return;
        }
        items[i].checked = widget->checkState(0) == Qt::Checked;
        TakeChecks(items[i].children, widget, tree);
    }
}

}  // namespace

TEmailEdit::TEmailEdit(model::HeaderLines& header, std::string& recipients, const TEmailEditContext& context,
                       QWidget* parent)
    : QDialog(parent), header_(header), recipients_(recipients) {
    setObjectName(QStringLiteral("EmailEdit"));
    setModal(true);

    Tree = new QTreeWidget(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setStyle(RadioStyle());
    Tree->setHeaderHidden(true);
    // The recipient's name, and beside it the address the CV goes to.
    Tree->setColumnCount(2);
    Tree->setRootIsDecorated(true);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    Tree->setFixedHeight(kTreeHeight);

    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(tr("OK"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn2, &QPushButton::clicked, this, &TEmailEdit::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(Tree);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // Wider than the design's 248 pixels: the addresses stand beside the names.
    setFixedSize(kClientWidthWithAddresses, kClientHeight);

    // The tree is filled before the signals are connected, so setting the initial marks and
    // current item triggers neither slot.
    FormActivate(context);
    connect(Tree, &QTreeWidget::itemChanged, this, &TEmailEdit::TreeItemChange);
    connect(Tree, &QTreeWidget::itemSelectionChanged, this, &TEmailEdit::TreeItemSelectedChange);
}

TEmailEdit::~TEmailEdit() = default;

void TEmailEdit::FormActivate(const TEmailEditContext& context) {
    // An empty block is not parsed and leaves items_ empty. A parse error also leaves it empty and
    // is kept in loadError_, which later blocks storing on OK.
    if (!recipients_.empty()) {
        try {
            items_ = model::ParseRecipients(recipients_);
        } catch (const std::exception& e) {
            items_ = {};
            loadError_ = QString::fromUtf8(e.what());
        }
    }
    model::PadRecipientColumns(items_);
    updating_ = true;
    AddItems(items_.items, nullptr, context);
    Tree->expandAll();
    // The chosen recipient is the selected one, so that the selection rule keeps it chosen.
    QTreeWidgetItem* chosen = nullptr;
    ForEachItem(Tree, [&](QTreeWidgetItem* item) {
        // Only the first checked item in tree order becomes current, even if the stored block
        // checks several.
        if (chosen == nullptr && item->checkState(0) == Qt::Checked) {
            chosen = item;
        }
    });
    if (chosen != nullptr) {
        Tree->setCurrentItem(chosen);
    }
    Tree->expandAll();
    Tree->resizeColumnToContents(0);
    updating_ = false;

    BitBtn1->setText(Text(context, model::text_ids::kRecipientChooserBitBtn1Caption));
    setWindowTitle(Text(context, model::text_ids::kRecipientChooserFormCaption));
}

void TEmailEdit::AddItems(const std::vector<model::RecipientItem>& items, QTreeWidgetItem* parent,
                          const TEmailEditContext& context) {
    for (const model::RecipientItem& recipient : items) {
        auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(Tree);
        std::string shown = recipient.text;
        try {
            shown = model::RecipientDisplayName(recipient.text, context.translator, context.programLanguage);
        } catch (const std::exception&) {
            // Without its dictionary a name shows as stored.
        }
        item->setText(0, texts::FromStored(shown));
        // The address column and tooltip are filled only when the first column text exists and is
        // not empty; otherwise the item shows just its name.
        if (!recipient.columns.empty() && !recipient.columns[0].empty()) {
            item->setToolTip(0, texts::FromStored(recipient.columns[0]));
            item->setText(1, texts::FromStored(recipient.columns[0]));
        }
        // Checkable so the user can set a mark, never editable so a click cannot rename a
        // recipient.
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        item->setCheckState(0, recipient.checked ? Qt::Checked : Qt::Unchecked);
        AddItems(recipient.children, item, context);
    }
}

void TEmailEdit::CheckOnly(QTreeWidgetItem* chosen) {
    // updating_ makes TreeItemChange ignore the itemChanged signals that setCheckState emits here;
    // without it they would re-enter CheckOnly.
    updating_ = true;
    ForEachItem(Tree, [&](QTreeWidgetItem* item) {
        const Qt::CheckState state = item == chosen ? Qt::Checked : Qt::Unchecked;
        if (item->checkState(0) != state) {
            item->setCheckState(0, state);
        }
    });
    updating_ = false;
}

void TEmailEdit::TreeItemChange(QTreeWidgetItem* item, int column) {
    // Only the user changes an item while the dialog is open: a change of its check mark. Like a
    // radio button, a mark is not taken away by clicking it again.
    if (updating_ || column != 0 || item == nullptr) {
        return;
    }
    // Whatever the click did to the item, it ends checked and every other item ends unchecked, so
    // unchecking the checked item checks it again.
    CheckOnly(item);
}

void TEmailEdit::TreeItemSelectedChange() {
    if (updating_) {
        return;
    }
    const QList<QTreeWidgetItem*> selected = Tree->selectedItems();
    if (!selected.isEmpty()) {
        CheckOnly(selected.first());
    }
}

void TEmailEdit::BitBtn2Click() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QTreeWidgetItem* focused = Tree->currentItem();
    // The shown text is the current item's first column, that is the possibly translated name, or
    // an empty string when there is no current item.
    const QString shown = focused != nullptr ? focused->text(0) : QString();
    // The marks are copied into items_ before storing, since items_ still holds the marks it was
    // loaded with.
    TakeChecks(items_.items, nullptr, Tree);
    // Working on copies means a failed store leaves the caller's block and header exactly as they
    // were.
    std::string block = recipients_;
    model::HeaderLines header = header_;
    // Nothing is stored after a load error, so an unreadable block is never replaced from the
    // empty tree.
    if (loadError_.isEmpty() && model::StoreRecipientChoice(items_, header, block)) {
        recipients_ = std::move(block);
        header_ = std::move(header);
        displayedText_ = shown;
        stored_ = true;
    }
    QApplication::restoreOverrideCursor();
}

void TEmailEdit::accept() {
    // The choice is stored before the dialog closes, so the caller can read recipientStored() and
    // displayedText() once exec returns.
    BitBtn2Click();
    QDialog::accept();
}

}  // namespace hirelark::gui
