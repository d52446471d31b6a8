/*
 * Links the main window to a SubmissionRun. The constructor gives the run a settings callback and
 * turns the run's signals into counting: each jobEnded is booked into tally_ and passed on,
 * agencySkipped lines gather in skipped_, and runFinished triggers a queued summary. Start resets
 * per-run state, attaches a history recorder, asks about agencies sent before and only then calls
 * SubmitButtonClick. Abort first records the checked rows' jobs in aborted_, so that Count later
 * books those jobs as aborted. skipped_ also collects history errors and recorder warnings until
 * ReportSkipped sends them all out as one signal.
 */
#include "gui/app/SubmissionDriver_f.h"

#include <QFileInfo>
#include <QSettings>
#include <QTabWidget>
#include <algorithm>
#include <set>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/CategoryTreePage.h"
#include "agencydb/TreeModel.h"
#include "gui/app/HlavniForm_f.h"
#include "submit/AlreadySent.h"
#include "submit/FormSubmiter.h"
#include "submit/HistorySettings.h"
#include "submit/ProgressModel.h"
#include "submit/SubmissionReport.h"
#include "submit/SubmitSettingsFromOptions.h"
#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

// The run is built from the window's database and progress model, so the window must provide both
// before the driver is made.
SubmissionDriver::SubmissionDriver(THlavniForm& form)
    : form_(form), run_(std::make_unique<submit::SubmissionRun>(form.database(), form.progress())) {
    // The History page sits beside the progress of submission and is read again when shown.
    historyPage_ = new HistoryPage;
    QTabWidget* pages = form.bottomPages();
    pages->addTab(historyPage_, QString());
    // The history is read again only when the tab that becomes current is the History page.
    connect(pages, &QTabWidget::currentChanged, this, [this](int tab) {
        if (historyPage_ != nullptr && form_.bottomPages()->widget(tab) == historyPage_) {
            ReloadHistoryPage();
        }
    });
    ApplyLanguage(form.programLanguage());
    // The settings are built anew each time the run asks for them, so option changes made between
    // runs take effect.
    run_->settings = [this] { return Settings(); };
    // The window saves the agency on view itself before it starts a run.
    run_->saveCurrentAgency = [] {};
    // ended_ is never reset. Count runs before workerHandedBack is emitted, so receivers see a
    // tally that already includes this job.
    connect(run_.get(), &submit::SubmissionRun::jobEnded, this, [this](submit::TFormSubmitter* job) {
        ++ended_;
        Count(job);
        emit workerHandedBack(job);
    });
    connect(run_.get(), &submit::SubmissionRun::agencySkipped, this,
            [this](const QString& key, const QString& reason) {
                skipped_ << key + QStringLiteral(": ") + reason;
            });
    // runFinished comes after the last job's jobEnded, so every job is counted by then; the summary
    // goes out from the event loop, once the run has returned from its own handlers.
    connect(run_.get(), &submit::SubmissionRun::runFinished, this, [this] {
        // Queued, so the summary runs from the event loop after the run's own handlers have
        // returned.
        QMetaObject::invokeMethod(
            this,
            [this] {
                ReportSkipped();
                RefreshHistoryMarks();
                ReloadHistoryPage();
                emit runFinished(tally_);
            },
            Qt::QueuedConnection);
    });
}

SubmissionDriver::~SubmissionDriver() = default;

void SubmissionDriver::ApplyLanguage(const std::string& language) {
    // historyPage_ is a QPointer and reads null once the page has been deleted, for example with
    // its tab widget.
    if (historyPage_ == nullptr) {
        return;
    }
    historyPage_->setTexts(form_.texts(), language);
    QTabWidget* pages = form_.bottomPages();
    const int tab = pages->indexOf(historyPage_);
    if (tab >= 0) {
        pages->setTabText(tab,
                          texts::FromStored(form_.texts().Text(model::text_ids::kHistoryCaption, language)));
    }
}

void SubmissionDriver::ReloadHistoryPage() {
    if (historyPage_ == nullptr || !OpenHistory()) {
        return;
    }
    try {
        historyPage_->Load(history_);
    } catch (const std::exception&) {
        // A history that cannot be read leaves the page as it was; a run says why.
    }
}

submit::SubmitSettings SubmissionDriver::Settings() const {
    // form_ is a reference: the window stays writable here (the options are read, not changed).
    THlavniForm& form = form_;
    submit::SubmitSettings s = submit::SubmitSettingsFromOptions(form.options());
    submit::ApplyLanguageTexts(s, form.texts(), form.programLanguage());
    submit::ApplyInstallationSettings(s, form.installationSettings());
    // pacing is read from the installation settings after the options and texts have been applied
    // to s.
    s.pacing = submit::ReadPacingSettings(form.installationSettings());
    THlavniForm* window = &form;
    // Texts without '$', or any text while no database is open, come back unchanged; only the rest
    // go through the database's TranslateText. The lambda keeps a raw window pointer, so the
    // window must outlive the settings.
    s.translate = [window](const std::string& text) {
        if (text.find('$') == std::string::npos || !window->DatabaseOpen()) {
            return text;
        }
        return window->database().TranslateText(text, window->programLanguage());
    };
    return s;
}

void SubmissionDriver::ReportSkipped() {
    if (!skipped_.isEmpty()) {
        const QString lines = skipped_.join(QLatin1Char('\n'));
        // Cleared before the emit, so each line is reported once even when a receiver triggers
        // another report.
        skipped_.clear();
        emit agenciesSkipped(lines);
    }
}

void SubmissionDriver::EndWalk() {
    // The walk is ended before the report, so the report also holds what was skipped up to the end
    // of the walk.
    run_->EndWalk();
    ReportSkipped();
}

void SubmissionDriver::Count(submit::TFormSubmitter* job) {
    const QString name = job->rowName();
    // Aborted takes precedence: a job the user aborted is counted as aborted even when it also
    // failed. Removing it leaves aborted_ with only the jobs that have not ended.
    const auto abortedAt = std::find(aborted_.begin(), aborted_.end(), job);
    if (abortedAt != aborted_.end()) {
        aborted_.erase(abortedAt);
        ++tally_.aborted;
        tally_.notSent << name + QStringLiteral(": ") + tr("aborted");
    } else if (job->failed()) {
        ++tally_.failed;
        tally_.notSent << name + QStringLiteral(": ") + texts::FromStored(job->failureText());
    } else {
        ++tally_.sent;
    }
    // Only the first job with a report sets the folder. QFileInfo::path() gives the parent of the
    // agency's folder, so ".../run/Agency" gives ".../run".
    if (job->report() && tally_.reportFolder.isEmpty()) {
        // The agency's folder lies in the run's folder.
        const QString folder = submit::ReportFolder(Settings(), job->FAgencyName);
        if (!folder.isEmpty()) {
            tally_.reportFolder = QFileInfo(folder).path();
        }
    }
}

bool SubmissionDriver::OpenHistory(QString* error) {
    const QString file = submit::ReadHistoryFile(form_.installationSettings());
    try {
        // The file is reopened only when it is not open or the settings now name another path.
        if (!history_.isOpen() || history_.path() != file) {
            history_.Open(file);
        }
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = QString::fromLocal8Bit(e.what());
        }
        return false;
    }
    return true;
}

void SubmissionDriver::RefreshHistoryMarks() {
    // Cleared first, so a closed database or a history that cannot be opened leaves no old marks
    // behind.
    marks_->Clear();
    if (form_.DatabaseOpen() && OpenHistory()) {
        try {
            marks_->Load(history_, submit::HistoryIdentity(form_.database()), form_.texts(),
                         form_.programLanguage());
        } catch (const std::exception&) {
            marks_->Clear();  // a history that cannot be read shows no marks; a run says why
        }
    }
    // Every category page gets a provider that copies the shared_ptr, so the marks live as long as
    // any model that still uses them.
    for (int page = 0; page < form_.categoryPages()->count(); ++page) {
        model::CategoryTreePage* model = form_.treeModel(page);
        if (model == nullptr) {
            continue;
        }
        const bool agencyTree = model->page().treeName == model::kAgencyTreeName;
        model->setRoleProvider([marks = marks_, agencyTree](const model::TreeItem& item, int role) {
            return marks->Data(item, agencyTree, role);
        });
    }
}

void SubmissionDriver::AttachHistory() {
    // Reset first, so a failed open does not leave the previous run's recorder attached.
    run_->recorder = nullptr;
    QString error;
    if (!OpenHistory(&error)) {
        // The run goes on without receipts; the user is told with the run's end.
        skipped_ << QStringLiteral("history: %1").arg(error);
        return;
    }
    model::AgencyDatabase& db = form_.database();
    // Recorders are kept across runs because jobs of an earlier run may still write through
    // theirs.
    recorders_.push_back(
        std::make_unique<submit::ReceiptRecorder>(history_, db.FilePath(), submit::HistoryIdentity(db)));
    // Recorder warnings join the skipped lines and are reported when the run ends.
    recorders_.back()->warning = [this](const QString& message) { skipped_ << message; };
    run_->recorder = recorders_.back().get();
}

bool SubmissionDriver::DecideOnSentBefore() {
    // No recorder means the history could not be opened, and the run goes ahead.
    if (run_->recorder == nullptr) {
        return true;  // no history: nothing to compare with
    }
    std::vector<submit::SentBefore> sent;
    try {
        sent = submit::CheckedAgenciesSentBefore(history_, form_.database());
    } catch (const std::exception& e) {
        // A history that cannot be checked is reported with the skipped lines and does not stop
        // the run.
        skipped_ << QStringLiteral("history: %1").arg(QString::fromLocal8Bit(e.what()));
        return true;
    }
    if (sent.empty()) {
        return true;
    }
    // If the dialog ends without a choice, the default Cancel keeps the run from starting.
    AlreadySentChoice choice = AlreadySentChoice::Cancel;
    if (askAlreadySent) {
        choice = askAlreadySent(sent);
    } else {
        AlreadySentDialog dialog(sent, form_.texts(), form_.programLanguage(), &form_);
        dialog.exec();
        choice = dialog.choice();
    }
    // With any other choice, selectAgency stays as Start left it (null), so agencies sent before
    // are sent again.
    if (choice == AlreadySentChoice::Skip) {
        std::set<std::string> skip;
        for (const submit::SentBefore& a : sent) {
            skip.insert(a.key);
        }
        // This run only: the check marks stay as they are.
        run_->selectAgency = [skip](const std::string& key, const model::AgencyRecord& record) {
            // Each agency is handed out only while its record is checked and its key is not in the
            // sent-before set.
            return record.header.IsChecked() && skip.count(key) == 0;
        };
    }
    return choice != AlreadySentChoice::Cancel;
}

void SubmissionDriver::Start() {
    // The tally is reset only when no walk is going on and the progress list is empty; a Start
    // during a run keeps counting into the same tally.
    if (run_->walking() == false && form_.progress().count() == 0) {
        tally_ = {};
    }
    skipped_.clear();
    // Drops the previous run's skip filter before DecideOnSentBefore may set a new one.
    run_->selectAgency = nullptr;
    // The history and the sent-before question apply only with an open database.
    if (form_.DatabaseOpen()) {
        AttachHistory();
        if (!DecideOnSentBefore()) {
            return;
        }
    }
    run_->programLanguage = form_.programLanguage();
    run_->reportLanguage = form_.reportLanguage();
    run_->SubmitButtonClick();
}

void SubmissionDriver::Abort() {
    // The jobs are gathered before AbortButtonClick, so Count can find each of them in aborted_
    // when it ends.
    for (int row = 0; row < form_.progress().count(); ++row) {
        if (form_.progress().isChecked(row) && form_.progress().job(row) != nullptr) {
            aborted_.emplace_back(form_.progress().job(row));
        }
    }
    run_->AbortButtonClick();
}

}  // namespace hirelark::gui
