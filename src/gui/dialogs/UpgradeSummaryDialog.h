// The summary of a planned database upgrade, shown before anything is written: how many agencies the
// newer edition adds, replaces and keeps, the values carried to the new forms and, first and marked,
// the values that cannot be carried (agency, control, value) because the newer edition renamed or
// dropped the control. "Apply" accepts the dialog, "Cancel" rejects it; the dialog itself changes
// nothing.
//
// Contract: `plan` must outlive the dialog. Texts of the plan are Windows-1250 and are shown through
// the display conversion. Widget of the user-interface thread, created for one use.
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

namespace hirelark::model {
struct UpgradePlan;
}

namespace hirelark::gui {

class UpgradeSummaryDialog : public QDialog {
    Q_OBJECT
public:
    UpgradeSummaryDialog(const model::UpgradePlan& plan, const QString& databaseName,
                         QWidget* parent = nullptr);

    // The counts line and the listing, as shown (for tests and screenshots).
    QString headline() const;
    QString listing() const;
    QDialogButtonBox* buttons() const { return buttons_; }

    // The listing of a plan: the values that cannot be carried, then the added and replaced agencies
    // and the values carried, one a line.
    static QString Listing(const model::UpgradePlan& plan);

private:
    QLabel* headline_ = nullptr;
    QPlainTextEdit* listing_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace hirelark::gui
