#include "gui/app/SubmissionDriver_f.h"

#include <QSettings>

#include "agencydb/AgencyDatabase.h"
#include "gui/app/HlavniForm_f.h"
#include "submit/FormSubmiter.h"
#include "submit/ProgressModel.h"
#include "submit/SubmitSettingsFromOptions.h"
#include "texts/LanguageTexts.h"

namespace hirelark::gui {

SubmissionDriver::SubmissionDriver(THlavniForm& form)
    : form_(form), run_(std::make_unique<submit::SubmissionRun>(form.database(), form.progress())) {
    run_->settings = [this] { return Settings(); };
    // The window saves the agency on view itself before it starts a run.
    run_->saveCurrentAgency = [] {};
    connect(run_.get(), &submit::SubmissionRun::jobEnded, this, [this](submit::TFormSubmitter* job) {
        ++ended_;
        emit workerHandedBack(job);
    });
    connect(run_.get(), &submit::SubmissionRun::agencySkipped, this,
            [this](const QString& key, const QString& reason) {
                skipped_ << key + QStringLiteral(": ") + reason;
            });
    connect(run_.get(), &submit::SubmissionRun::runFinished, this, &SubmissionDriver::ReportSkipped);
}

SubmissionDriver::~SubmissionDriver() = default;

submit::SubmitSettings SubmissionDriver::Settings() const {
    THlavniForm& form = const_cast<THlavniForm&>(form_);
    submit::SubmitSettings s = submit::SubmitSettingsFromOptions(form.options());
    submit::ApplyLanguageTexts(s, form.texts(), form.programLanguage());
    submit::ApplyInstallationSettings(s, form.installationSettings());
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

void SubmissionDriver::Start() {
    skipped_.clear();
    run_->programLanguage = form_.programLanguage();
    run_->reportLanguage = form_.reportLanguage();
    run_->SubmitButtonClick();
}

void SubmissionDriver::Abort() {
    run_->AbortButtonClick();
}

}  // namespace hirelark::gui
