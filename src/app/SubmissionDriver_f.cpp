#include "app/SubmissionDriver_f.h"

#include <QFileInfo>
#include <QSettings>
#include <filesystem>
#include <variant>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "app/HlavniForm_f.h"
#include "app/LanguageTexts.h"
#include "params/SubmissionParameters.h"
#include "submit/FormSubmiter.h"
#include "submit/ProgressModel.h"
#include "submit/SubmitConstants.h"
#include "util/CodePage.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::gui {

using namespace hirelark::model;

namespace {

submit::SubmitField FieldOf(const SubmissionObject& object) {
    submit::SubmitField f;
    if (const auto* hidden = std::get_if<THPProperties>(&object)) {
        f.name = hidden->FFieldName;
        f.value = hidden->FValue;
        f.shownValue = hidden->FReportValue;
        f.reportCaption = hidden->FReportCaption;
        return f;
    }
    const auto& p = std::get<TParameter>(object);
    f.name = p.FFieldName;
    f.value = p.FSentValue;
    f.shownValue = p.FShownValue;
    f.reportCaption = p.FReportCaption;
    f.checkedValue = p.FCheckedValue;
    f.onlyWhenChecked = p.FOnlyWhenChecked;
    f.isFile = p.FSpecial == "1";
    return f;
}

// "host" or "host:port".
void SplitHostPort(const std::string& text, std::string& host, int& port, int fallback) {
    host = text;
    port = fallback;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') == colon) {
        int value = 0;
        if (ParseDecimal(text.substr(colon + 1), value) && value > 0 && value < 65536) {
            host = text.substr(0, colon);
            port = value;
        }
    }
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

SubmissionDriver::SubmissionDriver(THlavniForm& form) : form_(form) {}

SubmissionDriver::~SubmissionDriver() {
    // Workers still running when the program ends go with the run.
    for (auto& job : jobs_) {
        delete job.data();
    }
}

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
    SplitHostPort(o.smtpServer, s.smtpHost, s.smtpPort, 25);
    s.smtpUser = o.userName;
    s.smtpPassword = o.password;
    s.proxyHost = o.proxyHost;
    int proxyPort = 0;
    s.proxyPort = ParseDecimal(o.proxyPort, proxyPort) ? proxyPort : 0;
    s.proxyUser = o.proxyUser;
    s.proxyPassword = o.proxyPassword;
    s.createReport = o.createReport;
    s.includeParameters = o.includeParameters;
    s.includeAnswers = o.includeAnswers;
    s.reportName = o.reportName;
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
    THlavniForm* form = &const_cast<THlavniForm&>(form_);
    s.translate = [form](const std::string& text) {
        if (text.find('$') == std::string::npos || !form->DatabaseOpen()) {
            return text;
        }
        return form->database().TranslateText(text, form->programLanguage());
    };
    return s;
}

bool SubmissionDriver::FillWorker(const AgencyRecord& record, submit::TFormSubmitter& job) const {
    const HeaderLines& h = record.header;
    if (h.Value(kLineChecked) != "1") {
        return false;
    }
    AgencyDatabase& db = const_cast<THlavniForm&>(form_).database();
    const Options& o = const_cast<THlavniForm&>(form_).options();
    auto shared = [&](int line) { return db.ResolveSharedText(line, h.Value(line)); };

    job.FAction = h.Value(kLineFormAddress);
    job.FMethod = h.Value(kLineMethod);
    job.FAgencyName = h.Value(kLineSubjectName);
    job.FRecipient = h.Value(kLineRecipientAddress);
    const std::string line13 = h.Count() >= 14 ? shared(kLineRecipientValue13) : std::string();
    std::string second = h.Value(kLineAfter13);
    if (second.empty()) {
        second = h.Value(kLineBefore13);
    }
    job.FSalutation = line13;
    if (!second.empty()) {
        const bool blank = (!line13.empty() && line13.back() == ' ') || second.front() == ' ';
        job.FSalutation += (blank ? "" : " ") + second;
    }
    job.FClosing = shared(kLineRecipientValue16);
    std::string message = util::ReplaceAll(shared(kLineMessage), "\x07", "\r\n", true);
    const bool agencyHasMessage = !message.empty();
    job.FMessageText = agencyHasMessage ? message : o.message;
    std::string subject = shared(kLineSubject);
    const bool agencyHasSubject = !subject.empty();
    job.FMailSubject = agencyHasSubject ? subject : o.subject;
    const std::string pre = h.Value(22);
    job.FPreRequest = !pre.empty() && pre != "0";
    job.FPreRequestUrl = h.Value(23);
    job.FPreRequestMethod = h.Value(24);
    job.FTokenPlacement = h.Value(25);
    job.FTokenName = h.Value(26);
    job.FTokenMarker = h.Value(27);
    if (!h.Value(28).empty()) {
        job.FTokenStop = h.Value(28).front();
    }
    if (!h.Value(29).empty()) {
        job.FTokenStart = h.Value(29).front();
    }
    job.FFormMailSubject = h.Value(30);
    job.FOmitFieldsInMail = h.Value(31) == "1";
    job.FCharset = h.Count() < 34 ? std::string(submit::constants::kDefaultCharset) : h.Value(33);
    job.FVisitFirst = h.Value(36) == "1";
    job.FVisitUrl = h.Value(37);
    job.FRequestHeaderValue = h.Value(38);
    job.FSenderName = o.submitName;
    job.FSenderAddress = o.email;
    job.FSmtpHost = o.smtpServer;
    job.FSettings = Settings();

    // The agency's own parameter objects, as last saved with its record.
    SubmissionParameters parameters;
    if (!record.parameterStream.empty()) {
        util::MemoryStream stream(record.parameterStream);
        BuildSubmissionParameters(stream, parameters, form_.reportLanguage(),
                                  &const_cast<THlavniForm&>(form_).database().translator());
    }
    job.FParameters.clear();
    for (const auto& object : parameters.objects) {
        job.FParameters.push_back(FieldOf(object));
    }
    job.FMultipart = parameters.multipart;

    const bool cvMissing = !FileExists(o.cvFile) && !o.allowMissingCvFile;
    const bool emailPossible = !cvMissing && !job.FRecipient.empty() && !line13.empty() &&
                               !job.FClosing.empty() && !o.submitName.empty() && !o.email.empty() &&
                               !o.smtpServer.empty() && (agencyHasMessage || !o.message.empty()) &&
                               (agencyHasSubject || !o.subject.empty());
    const bool chosenEmail = h.Count() >= 35 && h.Raw(kLineRegistrationWay) == "1";
    job.FByEmail =
        emailPossible && (o.preferredWay == SubmitWay::Email || parameters.objects.empty() || chosenEmail);
    return true;
}

void SubmissionDriver::Start() {
    AgencyDatabase& db = form_.database();
    if (!db.IsOpen()) {
        return;
    }
    stopped_ = false;
    keys_ = db.AgencyKeys();
    next_ = 0;
    Continue();
}

void SubmissionDriver::Continue() {
    while (!stopped_ && next_ < keys_.size() && running_ < form_.options().simultaneousSubmissions &&
           form_.DatabaseOpen()) {
        const std::string key = keys_[next_++];
        FLastStartedKey = key;
        try {
            StartSubmission(key);
        } catch (const std::exception&) {
            // A record that cannot be read is not submitted; the walk goes on.
        }
    }
}

bool SubmissionDriver::StartSubmission(const std::string& key) {
    AgencyDatabase& db = form_.database();
    // Read into buffers of its own: the agency on view stays as it is.
    const AgencyRecord record = db.ReadAgency(key);
    if (record.header.Value(kLineChecked) != "1") {
        return false;
    }
    auto* job = new submit::TFormSubmitter(&form_.progress());
    FillWorker(record, *job);
    ++running_;
    jobs_.emplace_back(job);
    connect(job, &submit::TFormSubmitter::handedBack, this, [this](submit::TFormSubmitter* ended) {
        --running_;
        std::erase_if(jobs_, [ended](const QPointer<submit::TFormSubmitter>& j) { return j == ended || !j; });
        emit workerHandedBack(ended);
        Continue();
    });
    job->Start();
    return true;
}

void SubmissionDriver::Abort() {
    submit::ProgressModel& progress = form_.progress();
    std::vector<submit::TFormSubmitter*> jobs;
    for (int row = 0; row < progress.count(); ++row) {
        if (progress.isChecked(row) && progress.job(row) != nullptr) {
            jobs.push_back(progress.job(row));
        }
    }
    for (auto* job : jobs) {
        job->Abort();
    }
}

void SubmissionDriver::Stop() {
    stopped_ = true;
    keys_.clear();
    next_ = 0;
}

}  // namespace hirelark::gui
