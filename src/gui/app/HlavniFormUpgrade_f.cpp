// THlavniForm::UpdateButtonClick: the window's side of the database upgrade (agencydb/AgencyUpgrade.h).
//
// The agency session saves the agency on view first, so its fresh edits are planned from its record
// and carried like every other value. The plan is computed under the busy cursor with the gauge
// moving, shown, and applied only when the user says so. Applying replaces the trees the views show,
// so the views go first; the session applies the plan, makes the tree marks follow the records and
// shows the agency that was on view again (its new form when it was replaced) or none; the window
// then builds the pages from the rebuilt trees and highlights that agency's row.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>
#include <QTabWidget>

#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyUpgrade.h"
#include "gui/app/AgencyDetailsPage.h"
#include "gui/app/HlavniForm_f.h"
#include "gui/app/SubmissionDriver_f.h"
#include "gui/dialogs/UpgradeSummaryDialog.h"
#include "submit/SubmissionRun.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

namespace {

QString Shown(const std::string& ansi) {
    return texts::FromStored(ansi);
}

// Restores the cursor and puts the gauge back at 0 however the work ends.
class BusyGauge {
public:
    explicit BusyGauge(QProgressBar* gauge) : gauge_(gauge) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        gauge_->setValue(0);
    }
    ~BusyGauge() {
        gauge_->setValue(0);
        QApplication::restoreOverrideCursor();
    }
    BusyGauge(const BusyGauge&) = delete;
    BusyGauge& operator=(const BusyGauge&) = delete;

private:
    QProgressBar* gauge_;
};

}  // namespace

void THlavniForm::UpdateButtonClick() {
    if (!DatabaseOpen()) {
        return;
    }
    if (run_->run().walking()) {
        ShowError(
            tr("The submission run is still handing out agencies of this database. Upgrade it when "
               "the run has ended."));
        return;
    }
    const QString file =
        upgradeFileHook_
            ? upgradeFileHook_()
            : QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("*.mfd files (*.mfd)"));
    if (file.isEmpty()) {
        return;
    }
    holdWriteBack_ = true;
    struct Release {
        bool& hold;
        ~Release() { hold = false; }
    } release{holdWriteBack_};

    model::UpgradePlan plan;
    {
        BusyGauge busy(Gauge);
        model::UpgradeOptions options;
        options.programLanguage = FProgramLanguage;
        options.reportLanguage = FReportLanguage;
        options.progress = [this](int percent) {
            Gauge->setValue(percent);
            Gauge->repaint();
        };
        try {
            plan = session_->PlanUpgrade(file.toStdString(), options);
        } catch (const model::UpgradeRefusedError& e) {
            ShowError(Shown(
                texts_.Text(model::text_ids::kMainWindowWrongUpgradeStart, FProgramLanguage) + e.openName() +
                texts_.Text(model::text_ids::kMainWindowWrongUpgradeEnd, FProgramLanguage) + e.editionOf()));
            return;
        } catch (const std::exception& e) {
            ShowError(Shown(e.what()));
            return;
        }
    }

    const bool apply =
        upgradeSummaryHook_
            ? upgradeSummaryHook_(plan)
            : UpgradeSummaryDialog(plan, Shown(db_->FileName()), this).exec() == QDialog::Accepted;
    if (!apply) {
        return;
    }

    {
        BusyGauge busy(Gauge);
        ClearDetailsPages(PageControl4);
        ClearTreePages();
        UpdateSettingsStrip({});
        RComboBox1->clear();
        // On failure the upgrade has undone itself and the old trees are still the model's.
        Guard([&] { session_->ApplyUpgrade(plan, &texts_); });
        BuildTreePages();
    }
    if (session_->hasAgency()) {
        SelectAgencyByKey(session_->key());
    }
    // An applied upgrade reaches the file at once, as "Save" would.
    holdWriteBack_ = false;
    SaveDatabase();
}

}  // namespace hirelark::gui
