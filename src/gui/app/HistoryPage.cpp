/*
 * The history table and its filter. HistoryTableModel keeps a copy of the receipts and turns each
 * one into seven text columns, plus two roles that carry the raw outcome and the stored start
 * time. HistoryFilterModel sits over it: it filters rows by agency text, outcome and local start
 * day, and sorts start times by their stored text. HistoryPage connects the filter widgets to the
 * proxy and shows the proxy in a table. It maps an activated row back to its source receipt to
 * open the report folder. Until setTexts has run, headers fall back to section numbers and
 * outcomes to ReceiptOutcomeWord.
 */
#include "gui/app/HistoryPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/dialogs/AlreadySentDialog.h"
#include "submit/HistoryStore.h"
#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

namespace ids = model::text_ids;
using submit::ReceiptOutcome;

namespace {

// Receipt strings are UTF-8, and fromStdString reads UTF-8, so no stored-text conversion is needed
// here.
QString U(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The outcomes the filter offers, in its order after "all".
constexpr ReceiptOutcome kFilterOutcomes[] = {ReceiptOutcome::Sent, ReceiptOutcome::Failed,
                                              ReceiptOutcome::Aborted, ReceiptOutcome::Unknown};

}  // namespace

// ---- HistoryTableModel ----------------------------------------------------------------------

void HistoryTableModel::setReceipts(std::vector<submit::Receipt> receipts) {
    // The whole vector is replaced, so a reset makes the view and the proxy read every row and
    // column again.
    beginResetModel();
    receipts_ = std::move(receipts);
    endResetModel();
}

void HistoryTableModel::setTexts(const model::LanguageTexts& texts, const std::string& language) {
    // Each text is looked up by its id in `language` and converted from its stored form.
    auto t = [&](std::string_view id) { return texts::FromStored(texts.Text(id, language)); };
    headers_ = {t(ids::kHistoryColumnAgency),  t(ids::kHistoryColumnWay),     t(ids::kHistoryColumnTarget),
                t(ids::kHistoryColumnOutcome), t(ids::kHistoryColumnStarted), t(ids::kHistoryColumnFinished),
                t(ids::kHistoryColumnStatus)};
    // In the order of ReceiptOutcome.
    outcomes_ = {t(ids::kHistoryOutcomeRunning), t(ids::kHistoryOutcomeSent), t(ids::kHistoryOutcomeFailed),
                 t(ids::kHistoryOutcomeAborted), t(ids::kHistoryOutcomeUnknown)};
    answerLooksLikeForm_ = t(ids::kHistoryAnswerLooksLikeForm);
    // Headers always change. Rows are only announced when there are some, because with no rows
    // index(rowCount() - 1, ...) would ask for row -1.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!receipts_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    }
}

QString HistoryTableModel::OutcomeText(ReceiptOutcome outcome) const {
    // The outcome's int is used as an index into outcomes_, which setTexts fills in ReceiptOutcome
    // order. Before setTexts the list is empty, so every outcome shows its Latin-1 word from
    // ReceiptOutcomeWord.
    const auto i = static_cast<qsizetype>(outcome);
    return i < outcomes_.size() ? outcomes_[i] : QString::fromLatin1(submit::ReceiptOutcomeWord(outcome));
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children, which keeps views from nesting rows.
    return parent.isValid() ? 0 : static_cast<int>(receipts_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Before setTexts, headers_ is empty, so every section falls through to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size()) {
        return headers_[section];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    // A row past the end gets an empty QVariant instead of indexing receipts_ out of range.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const submit::Receipt& r = receipt(index.row());
    // OutcomeRole and StartedRole answer on any column, so the filter can read both from the
    // Agency column.
    if (role == OutcomeRole) {
        return static_cast<int>(r.outcome);
    }
    if (role == StartedRole) {
        return U(r.started);
    }
    // The tooltip of Status explains the form warning, and the tooltip of Outcome gives the full
    // error text. Other columns have no tooltip.
    if (role == Qt::ToolTipRole && index.column() == Status && r.answerLooksLikeForm) {
        return answerLooksLikeForm_;
    }
    if (role == Qt::ToolTipRole && index.column() == Outcome && !r.error.empty()) {
        return U(r.error);
    }
    // Decoration, alignment and every other role stay empty, so the view uses its defaults.
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
        case Agency:
            return U(r.agency);
        case Way:
            return QString::fromLatin1(submit::ReceiptWayWord(r.way));
        case Target:
            return U(r.target);
        case Outcome:
            return OutcomeText(r.outcome);
        case Started:
            return AlreadySentDialog::LocalTime(r.started);
        case Finished:
            // A receipt whose end was never recorded gets an empty Finished cell instead of a
            // converted empty time.
            return r.finished.empty() ? QString() : AlreadySentDialog::LocalTime(r.finished);
        case Status: {
            // The HTTP status is used if there is one, otherwise the SMTP reply. An error is added
            // after ": " unless the outcome is Sent, and the form warning after " - ". For
            // example, status 500 with error "timeout" and outcome Failed gives "500: timeout".
            QString status = r.httpStatus ? QString::number(*r.httpStatus) : U(r.smtpReply);
            if (!r.error.empty() && r.outcome != ReceiptOutcome::Sent) {
                status += (status.isEmpty() ? QString() : QStringLiteral(": ")) + U(r.error);
            }
            if (r.answerLooksLikeForm) {
                status += (status.isEmpty() ? QString() : QStringLiteral(" - ")) + answerLooksLikeForm_;
            }
            return status;
        }
        default:
            return {};
    }
}

// ---- HistoryFilterModel ---------------------------------------------------------------------

void HistoryFilterModel::setAgencyText(const QString& text) {
    // Trimmed so that stray spaces do not block a match. invalidateFilter runs filterAcceptsRow
    // again for every source row.
    agency_ = text.trimmed();
    invalidateFilter();
}

void HistoryFilterModel::setOutcome(std::optional<ReceiptOutcome> outcome) {
    outcome_ = outcome;
    invalidateFilter();
}

void HistoryFilterModel::setSince(const QDate& day) {
    since_ = day;
    invalidateFilter();
}

bool HistoryFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QAbstractItemModel* m = sourceModel();
    // All three tests read from the Agency cell, because the model answers the custom roles on any
    // column.
    const QModelIndex agency = m->index(sourceRow, HistoryTableModel::Agency, sourceParent);
    // A case-insensitive substring match. An empty text accepts every row.
    if (!agency_.isEmpty() && !agency.data().toString().contains(agency_, Qt::CaseInsensitive)) {
        return false;
    }
    if (outcome_ && agency.data(HistoryTableModel::OutcomeRole).toInt() != static_cast<int>(*outcome_)) {
        return false;
    }
    if (since_.isValid()) {
        // The stored UTC text is parsed as ISO with milliseconds. A time that does not parse is
        // kept, not filtered out.
        const QDateTime started =
            QDateTime::fromString(agency.data(HistoryTableModel::StartedRole).toString(), Qt::ISODateWithMs);
        // The comparison uses the local day. A receipt started just before midnight UTC can
        // therefore count as the next day east of UTC.
        if (started.isValid() && started.toLocalTime().date() < since_) {
            return false;
        }
    }
    return true;
}

bool HistoryFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Times sort by their stored UTC text (the shown local text may cross a change of daylight
    // saving time); the rest by the text shown, numbers as numbers.
    if (left.column() == HistoryTableModel::Started) {
        // Stored ISO UTC texts have a fixed layout, so comparing them as strings orders them by
        // time.
        return left.data(HistoryTableModel::StartedRole).toString() <
               right.data(HistoryTableModel::StartedRole).toString();
    }
    const QString a = left.data().toString();
    const QString b = right.data().toString();
    // The other columns compare their display text with the locale's collation.
    return QString::localeAwareCompare(a, b) < 0;
}

// ---- HistoryPage ----------------------------------------------------------------------------

HistoryPage::HistoryPage(QWidget* parent) : QWidget(parent), model_(this), filter_(this) {
    setObjectName(QStringLiteral("HistoryPage"));
    // The proxy gets its source before the table gets the proxy, so the table never sees a proxy
    // without a source.
    filter_.setSourceModel(&model_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* row = new QHBoxLayout;
    agencyLabel_ = new QLabel;
    agency_ = new QLineEdit;
    agency_->setObjectName(QStringLiteral("HistoryAgencyFilter"));
    agency_->setClearButtonEnabled(true);
    outcomeLabel_ = new QLabel;
    outcome_ = new QComboBox;
    outcome_->setObjectName(QStringLiteral("HistoryOutcomeFilter"));
    sinceOn_ = new QCheckBox;
    sinceOn_->setObjectName(QStringLiteral("HistorySinceOn"));
    // The date starts at today and stays disabled until the check box is ticked (ApplySince
    // enables it).
    since_ = new QDateEdit(QDate::currentDate());
    since_->setObjectName(QStringLiteral("HistorySince"));
    since_->setCalendarPopup(true);
    since_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    since_->setEnabled(false);
    row->addWidget(agencyLabel_);
    row->addWidget(agency_, 1);
    row->addWidget(outcomeLabel_);
    row->addWidget(outcome_);
    row->addWidget(sinceOn_);
    row->addWidget(since_);
    layout->addLayout(row);
    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("HistoryTable"));
    table_->setModel(&filter_);
    table_->setSortingEnabled(true);
    // Newest first when the page opens. The user can sort by any column after that.
    table_->sortByColumn(HistoryTableModel::Started, Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    // The row height follows the font, so rows stay compact whatever font size is set.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_, 1);

    // Every keystroke in the agency field filters again at once.
    connect(agency_, &QLineEdit::textChanged, &filter_, &HistoryFilterModel::setAgencyText);
    connect(outcome_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The "all" entry carries -1 and maps to nullopt. The other entries carry a ReceiptOutcome
        // as an int.
        const int value = outcome_->itemData(i).toInt();
        filter_.setOutcome(value < 0 ? std::nullopt : std::optional(static_cast<ReceiptOutcome>(value)));
    });
    // The check box and the date both go through ApplySince, so the filter always matches what the
    // two show.
    connect(sinceOn_, &QCheckBox::toggled, this, [this] { ApplySince(); });
    connect(since_, &QDateEdit::dateChanged, this, [this] { ApplySince(); });
    // Double-click and Enter both activate a row.
    connect(table_, &QAbstractItemView::activated, this, &HistoryPage::Open);
}

void HistoryPage::ApplySince() {
    // Unticked, the filter gets an invalid date, which it reads as "no first day".
    since_->setEnabled(sinceOn_->isChecked());
    filter_.setSince(sinceOn_->isChecked() ? since_->date() : QDate());
}

void HistoryPage::setTexts(const model::LanguageTexts& texts, const std::string& language) {
    auto t = [&](std::string_view id) { return texts::FromStored(texts.Text(id, language)); };
    model_.setTexts(texts, language);
    agencyLabel_->setText(t(ids::kHistoryFilterAgency));
    outcomeLabel_->setText(t(ids::kHistoryFilterOutcome));
    sinceOn_->setText(t(ids::kHistoryFilterSince));
    // The chosen entry is kept across the rebuild. The value is clamped to 0 because currentIndex
    // is -1 on the first call, when the box is empty.
    const int current = std::max(0, outcome_->currentIndex());
    // Without the blocker, clear() would emit index -1. Its item data reads as 0, so the filter
    // would be set to the outcome with int 0. The filter keeps its old outcome, and the entry
    // order never changes.
    const QSignalBlocker block(outcome_);
    outcome_->clear();
    outcome_->addItem(t(ids::kHistoryOutcomeAll), -1);
    for (ReceiptOutcome o : kFilterOutcomes) {
        // Uses the model's words so the filter entries read like the table cells. This needs
        // model_.setTexts to have run first, as it does above.
        outcome_->addItem(model_.OutcomeText(o), static_cast<int>(o));
    }
    outcome_->setCurrentIndex(current);
}

void HistoryPage::Load(submit::HistoryStore& store) {
    // If List throws, setReceipts is never reached and the table keeps its old receipts.
    model_.setReceipts(store.List());
    // Widths are fitted to the new contents once per load, not on every filter change.
    table_->resizeColumnsToContents();
}

void HistoryPage::Open(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    // The index belongs to the proxy. Sorting and filtering reorder rows, so it must be mapped to
    // the source row first.
    const submit::Receipt& r = model_.receipt(filter_.mapToSource(index).row());
    // A receipt without a report folder does nothing on activation.
    if (r.reportFolder.empty()) {
        return;
    }
    const QUrl url = QUrl::fromLocalFile(U(r.reportFolder));
    // A set opener replaces the desktop call.
    if (opener) {
        opener(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

}  // namespace hirelark::gui
