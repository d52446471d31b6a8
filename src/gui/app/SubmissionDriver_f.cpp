#include "gui/app/SubmissionDriver_f.h"

#include <QFileInfo>
#include <QSettings>
#include <algorithm>

#include "agencydb/AgencyDatabase.h"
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

SubmissionDriver::SubmissionDriver(THlavniForm& form)
    : form_(form), run_(std::make_unique<submit::SubmissionRun>(form.database(), form.progress())) {
    run_->settings = [this] { return Settings(); };
    // The window saves the agency on view itself before it starts a run.
    run_->saveCurrentAgency = [] {};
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
        QMetaObject::invokeMethod(
            this,
            [this] {
                ReportSkipped();
                emit runFinished(tally_);
            },
            Qt::QueuedConnection);
    });
}

SubmissionDriver::~SubmissionDriver() = default;

submit::SubmitSettings SubmissionDriver::Settings() const {
    // form_ is a reference: the window stays writable here (the options are read, not changed).
    THlavniForm& form = form_;
    submit::SubmitSettings s = submit::SubmitSettingsFromOptions(form.options());
    submit::ApplyLanguageTexts(s, form.texts(), form.programLanguage());
    submit::ApplyInstallationSettings(s, form.installationSettings());
    s.pacing = submit::ReadPacingSettings(form.installationSettings());
    THlavniForm* window = &form;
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
        skipped_.clear();
        emit agenciesSkipped(lines);
    }
}

void SubmissionDriver::EndWalk() {
    run_->EndWalk();
    ReportSkipped();
}

void SubmissionDriver::Count(submit::TFormSubmitter* job) {
    const QString name = job->rowName();
    const auto abortedAt = std::find(aborted_.begin(), aborted_.end(), job);
    if (abortedAt != aborted_.end()) {
        aborted_.erase(abortedAt);
        ++tally_.aborted;
        tally_.notSent << name + QStringLiteral(": ") + tr("aborted");
    } else if (job->failed()) {
        ++tally_.failed;
        tally_.notSent << name + QStringLiteral(": ") +
                              texts::FromStored(job->failureText());
    } else {
        ++tally_.sent;
    }
    if (job->report() && tally_.reportFolder.isEmpty()) {
        // The agency's folder lies in the run's folder.
        const QString folder = submit::ReportFolder(Settings(), job->FAgencyName);
        if (!folder.isEmpty()) {
            tally_.reportFolder = QFileInfo(folder).path();
        }
    }
}

void SubmissionDriver::AttachHistory() {
    run_->recorder = nullptr;
    const QString file = submit::ReadHistoryFile(form_.installationSettings());
    try {
        if (!history_.isOpen() || history_.path() != file) {
            history_.Open(file);
        }
    } catch (const std::exception& e) {
        // The run goes on without receipts; the user is told with the run's end.
        skipped_ << QStringLiteral("history: %1").arg(QString::fromLocal8Bit(e.what()));
        return;
    }
    model::AgencyDatabase& db = form_.database();
    recorders_.push_back(
        std::make_unique<submit::ReceiptRecorder>(history_, db.FilePath(), submit::HistoryIdentity(db)));
    recorders_.back()->warning = [this](const QString& message) { skipped_ << message; };
    run_->recorder = recorders_.back().get();
}

void SubmissionDriver::Start() {
    if (run_->walking() == false && form_.progress().count() == 0) {
        tally_ = {};
    }
    skipped_.clear();
    if (form_.DatabaseOpen()) {
        AttachHistory();
    }
    run_->programLanguage = form_.programLanguage();
    run_->reportLanguage = form_.reportLanguage();
    run_->SubmitButtonClick();
}

void SubmissionDriver::Abort() {
    for (int row = 0; row < form_.progress().count(); ++row) {
        if (form_.progress().isChecked(row) && form_.progress().job(row) != nullptr) {
            aborted_.emplace_back(form_.progress().job(row));
        }
    }
    run_->AbortButtonClick();
}

}  // namespace hirelark::gui
