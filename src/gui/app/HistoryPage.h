// HistoryPage: the "History" page beside the progress of submission: every receipt of the history
// in a sortable table (agency, way, target, outcome, started, finished, status or reply), filtered
// by a text in the agency's name, an outcome and a first day. Double-click or Enter on a receipt
// opens its report folder through the desktop.
//
// A receipt whose end was never recorded shows "outcome unknown"; one whose answer looked like the
// form again says the site may have refused the form. Times are shown in local time. The page
// holds a copy of the receipts: Load reads them again. User-interface thread only.
#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QSortFilterProxyModel>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "submit/Receipt.h"

class QComboBox;
class QDateEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;
class QUrl;

namespace hirelark::model {
class LanguageTexts;
}
namespace hirelark::submit {
class HistoryStore;
}

namespace hirelark::gui {

class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Agency, Way, Target, Outcome, Started, Finished, Status, ColumnCount };
    // The receipt's outcome (ReceiptOutcome as int) and its start time as stored (UTC, ISO 8601).
    static constexpr int OutcomeRole = Qt::UserRole + 1;
    static constexpr int StartedRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;
    void setReceipts(std::vector<submit::Receipt> receipts);
    const submit::Receipt& receipt(int row) const { return receipts_[static_cast<size_t>(row)]; }
    // Column headers and outcome words in `language`.
    void setTexts(const model::LanguageTexts& texts, const std::string& language);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString OutcomeText(submit::ReceiptOutcome outcome) const;

private:
    std::vector<submit::Receipt> receipts_;
    QStringList headers_;
    QStringList outcomes_;  // by ReceiptOutcome
    QString answerLooksLikeForm_;
};

class HistoryFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setAgencyText(const QString& text);
    // nullopt: every outcome.
    void setOutcome(std::optional<submit::ReceiptOutcome> outcome);
    // An invalid date: from the first receipt on. Local days.
    void setSince(const QDate& day);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString agency_;
    std::optional<submit::ReceiptOutcome> outcome_;
    QDate since_;
};

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(QWidget* parent = nullptr);

    // Reads every receipt of the store again (throws HistoryError).
    void Load(submit::HistoryStore& store);
    void setTexts(const model::LanguageTexts& texts, const std::string& language);
    // Opens a report folder; unset, QDesktopServices does.
    std::function<void(const QUrl&)> opener;

    QTableView* table() const { return table_; }
    QLineEdit* agencyFilter() const { return agency_; }
    QComboBox* outcomeFilter() const { return outcome_; }
    QCheckBox* sinceEnabled() const { return sinceOn_; }
    QDateEdit* sinceFilter() const { return since_; }
    HistoryTableModel& receipts() { return model_; }
    HistoryFilterModel& filtered() { return filter_; }

private:
    void Open(const QModelIndex& index);
    void ApplySince();

    HistoryTableModel model_;
    HistoryFilterModel filter_;
    QTableView* table_ = nullptr;
    QLabel* agencyLabel_ = nullptr;
    QLabel* outcomeLabel_ = nullptr;
    QLineEdit* agency_ = nullptr;
    QComboBox* outcome_ = nullptr;
    QCheckBox* sinceOn_ = nullptr;
    QDateEdit* since_ = nullptr;
};

}  // namespace hirelark::gui
