/*
 * Adapts the window to the submit layer's SubmissionRun. The constructor creates the run over the
 * window's database and progress model. It gives the run a settings callback that rebuilds
 * SubmitSettings from the window's options whenever the run asks. It also relays each ended job as
 * workerHandedBack and counts it. Start copies the program and report languages onto the run
 * before starting it.
 */
#include "app/SubmissionDriver_f.h"

#include <QSettings>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "app/HlavniForm_f.h"
#include "app/LanguageTexts.h"
#include "submit/FormSubmiter.h"
#include "submit/ProgressModel.h"
#include "submit/SubmitConstants.h"
#include "util/CodePage.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::gui {

using namespace hirelark::model;

namespace {

// "host" or "host:port".
void SplitHostPort(const std::string& text, std::string& host, int& port, int fallback) {
    host = text;
    port = fallback;
    // The text is split only when it holds exactly one colon followed by a port from 1 to 65535.
    // Example: "mail:587" gives "mail" and 587. "mail:0", "mail:x" and "::1" stay whole and get
    // the fallback port.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') == colon) {
        int value = 0;
        if (ParseDecimal(text.substr(colon + 1), value) && value > 0 && value < 65536) {
            host = text.substr(0, colon);
            port = value;
        }
    }
}

}  // namespace

SubmissionDriver::SubmissionDriver(THlavniForm& form)
    : form_(form), run_(std::make_unique<submit::SubmissionRun>(form.database(), form.progress())) {
    // The lambda captures `this`; run_ is owned by the driver and destroyed along with it.
    run_->settings = [this] { return Settings(); };
    // The window saves the agency on view itself before it starts a run.
    run_->saveCurrentAgency = [] {};
    connect(run_.get(), &submit::SubmissionRun::jobEnded, this, [this](submit::TFormSubmitter* job) {
        // Counted before the signal, so a slot that reads ended() already sees this job.
        ++ended_;
        emit workerHandedBack(job);
    });
}

SubmissionDriver::~SubmissionDriver() = default;

// The default header subject is in the program language, and the report phrases are in the report
// language.
submit::SubmitSettings SubmissionDriver::Settings() const {
    const Options& o = const_cast<THlavniForm&>(form_).options();
    submit::SubmitSettings s;
    s.senderName = o.submitName;
    s.senderAddress = o.email;
    s.defaultMessage = o.message;
    s.defaultSubject = o.subject;
    s.defaultHeaderSubject =
        form_.texts().Text(text_ids::kMainWindowDefaultMailSubject, form_.programLanguage());
    s.cvFile = o.cvFile;
    s.attachments = o.attachments;
    s.confirmationAddress = o.replyTo;
    s.sendWithoutCvFile = o.allowMissingCvFile;
    s.preferEmail = o.preferredWay == SubmitWay::Email;
    s.simultaneous = o.simultaneousSubmissions;
    // Without a port, the SMTP port is 25.
    SplitHostPort(o.smtpServer, s.smtpHost, s.smtpPort, 25);
    s.smtpUser = o.userName;
    s.smtpPassword = o.password;
    s.proxyHost = o.proxyHost;
    int proxyPort = 0;
    // A proxy port that is not a decimal number becomes 0.
    s.proxyPort = ParseDecimal(o.proxyPort, proxyPort) ? proxyPort : 0;
    s.proxyUser = o.proxyUser;
    s.proxyPassword = o.proxyPassword;
    s.createReport = o.createReport;
    s.includeParameters = o.includeParameters;
    s.includeAnswers = o.includeAnswers;
    s.reportName = o.reportName;
    // reportTexts[i] gets the phrase kReportIds[i], so the order of this list is the order the
    // report uses.
    static constexpr std::string_view kReportIds[8] = {
        text_ids::kReportPhraseHeadingSubmissionTo, text_ids::kReportPhraseDateOfReport,
        text_ids::kReportPhraseTimeOfReport,        text_ids::kReportPhraseFieldsSectionTitle,
        text_ids::kReportPhraseResultHead,          text_ids::kReportPhraseSuccessSentenceToTarget,
        text_ids::kReportPhraseFailurePartBefore,   text_ids::kReportPhraseFailurePartBehind};
    for (size_t i = 0; i < 8; ++i) {
        s.reportTexts[i] = form_.texts().Text(kReportIds[i], form_.reportLanguage());
    }
    // Installation settings of the run.
    QSettings& settings = const_cast<THlavniForm&>(form_).installationSettings();
    s.reportRoot = settings.value(QStringLiteral("Installation/ReportRoot")).toString().toStdString();
    s.allowPlainSmtp = settings.value(QStringLiteral("Installation/AllowPlainSmtp"), false).toBool();
    s.smtpCaFile = settings.value(QStringLiteral("Installation/SmtpCaFile")).toString().toStdString();
    // The callback keeps a pointer to the form. Texts without '$', or any text while no database
    // is open, come back unchanged. Otherwise a text is translated into the program language
    // current at the time of the call.
    THlavniForm* form = &const_cast<THlavniForm&>(form_);
    s.translate = [form](const std::string& text) {
        if (text.find('$') == std::string::npos || !form->DatabaseOpen()) {
            return text;
        }
        return form->database().TranslateText(text, form->programLanguage());
    };
    return s;
}

void SubmissionDriver::Start() {
    // The languages are copied at start, so changing them during a run does not reach it.
    run_->programLanguage = form_.programLanguage();
    run_->reportLanguage = form_.reportLanguage();
    run_->SubmitButtonClick();
}

void SubmissionDriver::Abort() {
    run_->AbortButtonClick();
}

}  // namespace hirelark::gui
