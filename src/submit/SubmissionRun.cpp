/*
 * Runs the submission of the selected agency records through TFormSubmitter jobs.
 * SubmitButtonClick copies the record keys, reserves the run's report name and calls Walk. Walk
 * starts jobs through StartSubmission while the limit allows, and FillJob turns a record's header
 * lines and parameter stream into job fields. A job starts at once, or is gathered and started in
 * the next event-loop turn after StartGathered has recorded every gathered receipt. An ended job
 * moves from running_ to FFinishedSubmitters, is freed by a queued FreeFinishedSubmitters call and
 * re-enters Walk, which emits runFinished once no keys and no running jobs are left.
 */
#include "submit/SubmissionRun.h"

#include <QDateTime>
#include <QFile>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabaseCheck.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "params/ParameterConstants.h"
#include "params/SubmissionParameters.h"
#include "submit/FormSubmiter.h"
#include "submit/Pacer.h"
#include "submit/ProgressModel.h"
#include "submit/ReceiptRecorder.h"
#include "submit/SubmissionReport.h"
#include "submit/SubmitConstants.h"
#include "texts/StoredText.h"
#include "util/MemoryStream.h"

namespace hirelark::submit {

namespace {

// A THPProperties object supplies only name, values and caption, so checkedValue, onlyWhenChecked,
// isFile and radio keep the SubmitField defaults for it. isFile is set only when FSpecial is
// exactly "1".
SubmitField FromObject(const model::SubmissionObject& object) {
    SubmitField f;
    if (const auto* hidden = std::get_if<model::THPProperties>(&object)) {
        f.name = hidden->FFieldName;
        f.value = hidden->FValue;
        f.shownValue = hidden->FReportValue;
        f.reportCaption = hidden->FReportCaption;
    } else {
        const auto& p = std::get<model::TParameter>(object);
        f.name = p.FFieldName;
        f.value = p.FSentValue;
        f.shownValue = p.FShownValue;
        f.reportCaption = p.FReportCaption;
        f.checkedValue = p.FCheckedValue;
        f.onlyWhenChecked = p.FOnlyWhenChecked;
        f.isFile = p.FSpecial == "1";
        f.radio = p.FKind == model::kParamRadioButton;
    }
    return f;
}

// Each BEL byte (0x07) becomes CR LF and every other byte is copied, so "a\x07b" gives "a\r\nb".
std::string ReplaceChar7ByLineBreaks(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\x07') {
            out += "\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

SubmissionRun::SubmissionRun(model::AgencyDatabase& database, ProgressModel& progress, QObject* parent)
    : QObject(parent), database_(database), progress_(progress), pacer_(new Pacer(this)) {
    // A removed progress row frees a place under the limit, so the walk is resumed from here.
    connect(&progress_, &ProgressModel::rowsRemoved, this, &SubmissionRun::ProgressItemDeletion);
}

SubmissionRun::~SubmissionRun() {
    for (TFormSubmitter* job : FFinishedSubmitters) {
        delete job;
    }
}

int SubmissionRun::limit() const {
    // With no settings source the limit is 4 jobs.
    return settings ? settings().simultaneous : 4;
}

void SubmissionRun::SubmitButtonClick() {
    if (!database_.IsOpen()) {
        return;
    }
    if (saveCurrentAgency) {
        saveCurrentAgency();
    }
    // The pacer's limits are read once per run, not for every job.
    pacer_->setLimits(settings ? settings().pacing : PacingSettings());
    // A new run starts from the first record again.
    keys_ = database_.AgencyKeys();
    next_ = 0;
    walking_ = true;
    // Each run's reports go to a folder of their own, so nothing of an earlier run is overwritten.
    runReportName_.reset();
    const SubmitSettings s = settings ? settings() : SubmitSettings();
    // The folder is reserved only when both createReport and includeAnswers are set. If reserving
    // fails, runReportName_ stays empty and jobs keep the configured report name.
    if (s.createReport && s.includeAnswers) {
        QString error;
        std::string name = ReserveRunReportName(s, QDateTime::currentDateTime(), &error);
        if (!name.empty()) {
            runReportName_ = std::move(name);
        } else {
            emit reportFolderError(error);
        }
    }
    Walk();
}

void SubmissionRun::EndWalk() {
    walking_ = false;
    keys_.clear();
    next_ = 0;
}

void SubmissionRun::ProgressItemDeletion() {
    // The removed row no longer counts against the limit here.
    if (database_.IsOpen() && walking_) {
        Walk();
    }
}

void SubmissionRun::Walk() {
    // The limit is compared with the progress rows plus the gathered jobs, which have no row yet:
    // with a limit of 4, 3 rows and 1 gathered job, nothing more starts.
    while (walking_ && limit() > progress_.count() + static_cast<int>(gathered_.size()) && next_ < keys_.size()) {
        StartSubmission(keys_[next_++]);
    }
    // Rows are not enough to tell that the run is over: a job fetching its first page or its token
    // has no row yet, and two jobs with the same subject name share one.
    if (walking_ && running_.empty() && next_ >= keys_.size()) {
        // EndWalk clears walking_ before the signal, so a Walk re-entered from a runFinished
        // handler cannot emit it a second time.
        EndWalk();
        if (recorder != nullptr) {
            recorder->Flush();  // whoever hears of the end reads every receipt complete
        }
        emit runFinished();
    }
}

void SubmissionRun::StartSubmission(std::string key) {
    if (!database_.IsOpen()) {
        return;
    }
    model::AgencyRecord record;
    try {
        // FindAgency moves the database's current record. A read error skips only this agency,
        // with agencySkipped.
        if (!database_.FindAgency(key)) {
            return;  // gone since the run began
        }
        record = database_.ReadCurrentAgency();
    } catch (const std::exception& e) {
        emit agencySkipped(texts::FromStored(key), QString::fromStdString(e.what()));
        return;
    }
    // A set selectAgency replaces the record's check mark as the test.
    const bool selected = selectAgency ? selectAgency(key, record) : record.header.IsChecked();
    if (!selected) {
        return;
    }
    SubmitSettings s = settings ? settings() : SubmitSettings();
    // The settings are copied per job, so the run's reserved report name overrides the configured
    // one for this job only.
    if (runReportName_) {
        s.reportName = *runReportName_;
    }
    auto* job = new TFormSubmitter(&progress_, this);
    try {
        FillJob(*job, record, s);
    } catch (const std::exception& e) {
        // The job is deleted before it is connected or added to running_, so no handedBack
        // bookkeeping is needed for it.
        delete job;
        emit agencySkipped(texts::FromStored(key), QString::fromStdString(e.what()));
        return;
    }
    job->FRecorder = recorder;
    job->FPacer = pacer_;
    job->FReceipt.agencyKey = texts::FromStored(key).toStdString();
    connect(job, &TFormSubmitter::handedBack, this, [this](TFormSubmitter* ended) {
        running_.erase(ended);
        FFinishedSubmitters.push_back(ended);
        emit jobEnded(ended);
        // Deleting the job inside its own signal would free it while it is still emitting, so the
        // delete is queued.
        QMetaObject::invokeMethod(this, &SubmissionRun::FreeFinishedSubmitters, Qt::QueuedConnection);
        // A job that ends without a row (its first page or token could not be fetched) removes
        // none, so the walk goes on from here as well.
        if (database_.IsOpen() && walking_) {
            Walk();
        }
    });
    running_.insert(job);
    emit jobStarted(job);
    // Without a recorder and without gatherStarts, a job starts at once and never counts as
    // gathered.
    if (recorder == nullptr && !gatherStarts) {
        job->Start();
        return;
    }
    // Jobs handed out in one turn of the event loop (as others end) store their starts together:
    // one commit for them all, before any of them sends.
    gathered_.emplace_back(job);
    // Only the first job gathered in a turn queues StartGathered; later ones join that same batch.
    if (gathered_.size() == 1) {
        QMetaObject::invokeMethod(this, &SubmissionRun::StartGathered, Qt::QueuedConnection);
    }
}

void SubmissionRun::StartGathered() {
    std::vector<QPointer<TFormSubmitter>> jobs;
    // The batch is swapped out, so jobs handed out while these start (a job ending at once
    // re-enters Walk) form a new batch with a new queued call.
    jobs.swap(gathered_);
    std::vector<Receipt*> starts;
    for (const QPointer<TFormSubmitter>& job : jobs) {
        // The QPointer is null when the job was deleted since it was gathered; such jobs are
        // neither recorded nor started.
        if (job) {
            job->FillReceiptStart();
            starts.push_back(&job->FReceipt);
        }
    }
    // gatherStarts may be set without a recorder; the starts are then gathered but not stored.
    if (recorder != nullptr) {
        recorder->JobsStarted(starts);
    }
    for (const QPointer<TFormSubmitter>& job : jobs) {
        if (job) {
            job->Start();
        }
    }
}

void SubmissionRun::FillJob(TFormSubmitter& job, const model::AgencyRecord& record, const SubmitSettings& s) {
    using namespace model;
    const HeaderLines& h = record.header;
    auto value = [&h](int line) { return h.Value(line); };
    // Header lines marked as shared are resolved through the database instead of taken literally.
    auto shared = [&](int line) { return database_.ResolveSharedText(line, value(line)); };

    job.FSettings = s;
    if (!job.FSettings.translate) {
        const std::string language = programLanguage;
        // The language is captured by value, so a later change of programLanguage does not affect
        // this job.
        job.FSettings.translate = [this, language](const std::string& text) {
            return database_.TranslateText(text, language);
        };
    }
    job.FAction = value(kLineFormAddress);
    job.FMethod = value(kLineMethod);
    job.FAgencyName = value(kLineSubjectName);
    job.FRecipient = value(kLineRecipientAddress);
    const bool hasLetterLines = h.Count() > kLineSubject;
    // Letter lines exist only when the header reaches past kLineSubject; otherwise the defaults
    // below fill message and subject.
    if (hasLetterLines) {
        std::string salutation = shared(kLineRecipientValue13);
        std::string extra = value(kLineAfter13);
        if (extra.empty()) {
            extra = value(kLineBefore13);
        }
        if (!extra.empty()) {
            // One space joins the two parts unless one already supplies it: "Dear"+"Sir" and "Dear
            // "+"Sir" both give "Dear Sir". extra is non-empty here, so front() is valid.
            const bool blank = (!salutation.empty() && salutation.back() == ' ') || extra.front() == ' ';
            salutation += (blank ? "" : " ") + extra;
        }
        job.FSalutation = salutation;
        job.FClosing = shared(kLineRecipientValue16);
        job.FMessageText = ReplaceChar7ByLineBreaks(shared(kLineMessage));
        job.FMailSubject = shared(kLineSubject);
    }
    if (job.FMessageText.empty()) {
        job.FMessageText = s.defaultMessage;
    }
    if (job.FMailSubject.empty()) {
        job.FMailSubject = s.defaultSubject;
    }
    const std::string pre = value(22);
    job.FPreRequest = !pre.empty() && pre != "0";
    job.FPreRequestUrl = value(23);
    job.FPreRequestMethod = value(24);
    job.FTokenPlacement = value(25);
    job.FTokenName = value(26);
    job.FTokenMarker = value(27);
    if (!value(28).empty()) {
        job.FTokenStop = value(28)[0];
    }
    if (!value(29).empty()) {
        job.FTokenStart = value(29)[0];
    }
    job.FFormMailSubject = value(30);
    job.FOmitFieldsInMail = value(31) == "1";
    // Headers with fewer than 34 lines have no charset line and take kDefaultCharset.
    job.FCharset = h.Count() < 34 ? std::string(constants::kDefaultCharset) : value(33);
    job.FVisitFirst = value(36) == "1";
    job.FVisitUrl = value(37);
    job.FRequestHeaderValue = value(38);

    // The agency's own parameter objects.
    SubmissionParameters parameters;
    if (!record.parameterStream.empty()) {
        util::MemoryStream stream(record.parameterStream);
        try {
            BuildSubmissionParameters(stream, parameters, reportLanguage, &database_.translator());
        } catch (const ParameterStreamError& e) {
            // Named as hirelark-db check names it: the offset within the record's value.
            const size_t streamStart = record.Serialize().size() - record.parameterStream.size();
            throw std::runtime_error("record damaged at offset " + std::to_string(streamStart + e.offset()) +
                                     ": " + ParameterStreamDamage(e));
        }
    }
    job.FParameters.clear();
    for (const SubmissionObject& object : parameters.objects) {
        job.FParameters.push_back(FromObject(object));
    }
    job.FMultipart = parameters.multipart;

    // Whether e-mail is possible, and then whether it is chosen.
    const bool cvMissing = !QFile::exists(texts::FromStored(s.cvFile));
    // A missing CV file rules out e-mail only when sendWithoutCvFile is off.
    bool mailPossible = !(cvMissing && !s.sendWithoutCvFile);
    const std::string line13 = h.Count() >= 14 ? shared(kLineRecipientValue13) : std::string();
    mailPossible = mailPossible && !value(kLineRecipientAddress).empty() && !line13.empty() &&
                   !value(kLineRecipientValue16).empty() && !s.senderName.empty() &&
                   !s.senderAddress.empty() && !s.smtpHost.empty() &&
                   (!value(kLineMessage).empty() || !s.defaultMessage.empty()) &&
                   (!value(kLineSubject).empty() || !s.defaultSubject.empty());
    const bool chosenByAgency = h.Count() >= 35 && h.Raw(kLineRegistrationWay) == "1";
    // E-mail needs every field above. It is then chosen when preferred, when the agency has no
    // parameter objects, or when its registration line (present from 35 lines) is "1".
    job.FByEmail = mailPossible && (s.preferEmail || job.FParameters.empty() || chosenByAgency);
}

void SubmissionRun::AbortButtonClick() {
    // The jobs are collected first, so rows removed by an abort cannot shift this loop. A QPointer
    // skips jobs deleted before their turn.
    std::vector<QPointer<TFormSubmitter>> checked;
    for (int row = 0; row < progress_.count(); ++row) {
        if (progress_.isChecked(row) && progress_.job(row) != nullptr) {
            checked.emplace_back(progress_.job(row));
        }
    }
    for (const QPointer<TFormSubmitter>& job : checked) {
        if (job) {
            job->Abort();
        }
    }
}

void SubmissionRun::FreeFinishedSubmitters() {
    std::vector<TFormSubmitter*> finished;
    // Swapping takes the current batch and leaves the list empty for jobs that end later.
    finished.swap(FFinishedSubmitters);
    for (TFormSubmitter* job : finished) {
        delete job;
    }
}

}  // namespace hirelark::submit
