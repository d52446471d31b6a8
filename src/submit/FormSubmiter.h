// TFormSubmitter: the submission job for one agency. The run creates it, fills its fields from the
// agency record and the settings, and calls Start; from then on the job runs by itself on the
// event loop: it sends the agency's web form over HTTP (HttpClient), or the CV letter or the form
// e-mail over SMTP (SmtpClient), shows its progress in its row of the ProgressModel, writes its
// report when asked to, and at the end removes its row and emits handedBack. The owner frees it
// after that signal has returned (never inside it; use deleteLater or a queued call).
//
// Ways, chosen once in Start: FByEmail set - CV e-mail to FRecipient; else FAction holding the mail
// scheme - form e-mail to the address after "mailto:"; else the web form to FAction.
//
// A web job has completed when its form request ended without a transport error and its answer's
// status is below 400; an error status ("the server answered 500 Internal Server Error"), more
// relocations than the limit ("too many redirects"), a connect time-out, a stall ("no answer from
// the server for N s") or an answer above the cap fail it. A mail job has completed when the
// message was accepted. Every failure (also an abort, an unreadable upload file or attachment, an
// address that cannot stand in a mail header) is written to the report and the job ends normally,
// so the run goes on. No message box, no exception leaves the job.
//
// The preparatory web requests (visit-first, token pre-request) are asynchronous steps before the
// row is added; a failure there ends the job without a row and without a report.
//
// With a ReceiptRecorder the job leaves a receipt (Receipt.h): started before anything of the
// registration is sent, completed when it hands itself back, with the SHA-256 and size of the bytes
// sent and of every attached file. Without a recorder those hashes are not computed (hashing a
// large upload and the file again cost more than sending it). With a Pacer the job waits for its turn at the host or mail
// server first, its row showing "waiting". An answer 429 or 503 with a short Retry-After is sent
// again once after that time; nothing else is ever sent twice.
#pragma once

#include <QObject>
#include <QString>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "submit/FormEncoding.h"
#include "submit/HttpClient.h"
#include "submit/MailComposer.h"
#include "submit/ProgressModel.h"
#include "submit/Pacer.h"
#include "submit/Receipt.h"
#include "submit/SmtpClient.h"
#include "submit/SubmissionReport.h"
#include "submit/SubmitField.h"
#include "submit/SubmitSettings.h"

namespace hirelark::submit {

class ReceiptRecorder;

class TFormSubmitter : public QObject {
    Q_OBJECT
public:
    enum class Way { CvMail, FormMail, WebForm };
    Q_ENUM(Way)
    enum class JobState {
        Filled,         // created and filled; Start not called yet
        Waiting,        // waiting for its turn at the host or mail server (the row shows "waiting")
        VisitingFirst,  // web form: the visit-first GET is running (no row yet)
        PreRequesting,  // web form: the token pre-request is running (no row yet)
        Running,        // the row exists; the form request or the mail session runs
        HandedBack,     // the row is removed; handedBack has been emitted
    };
    Q_ENUM(JobState)

    // `progress` receives the job's row; it must outlive the job.
    TFormSubmitter(ProgressModel* progress, QObject* parent = nullptr);
    ~TFormSubmitter() override;

    // ---- Filled before Start (header lines of the agency record, options) -------------------
    std::string FAction;
    std::string FMethod;
    std::string FAgencyName;
    std::string FRecipient;
    std::string FSalutation;
    std::string FMessageText;
    std::string FClosing;
    std::string FMailSubject;
    std::string FFormMailSubject;
    bool FOmitFieldsInMail = false;
    std::string FCharset;
    bool FPreRequest = false;
    std::string FPreRequestUrl;
    std::string FPreRequestMethod;
    std::string FTokenPlacement;
    std::string FTokenName;
    std::string FTokenMarker;
    char FTokenStart = '\0';
    char FTokenStop = '\0';
    bool FVisitFirst = false;
    std::string FVisitUrl;
    std::string FRequestHeaderValue;
    bool FByEmail = false;
    SubmitFieldList FParameters;
    bool FMultipart = false;
    // The options as they were when the job was created: the one source of the sender, the mail
    // server and its login (the session, the pacing key and the dry run all read them from here).
    SubmitSettings FSettings;
    // Optional: where the job's receipt goes, and the run's pacing. Both must outlive the job.
    ReceiptRecorder* FRecorder = nullptr;
    Pacer* FPacer = nullptr;
    // The receipt; the run fills the agency key, the job the rest.
    Receipt FReceipt;

    // Runs the job. Call once. With a recorder its start is stored first, unless it was already
    // (FReceipt.id set: a run stores the starts of the jobs it starts together in one commit,
    // after FillReceiptStart).
    void Start();
    // Fills the start of FReceipt (agency, way, target) for the recorder. Before Start.
    void FillReceiptStart();
    // Aborts a running web request, or asks the mail session to quit, or ends a job waiting for its
    // turn. The job then ends through its normal path. No effect before Start or after the end.
    void Abort();

    Way way() const { return way_; }
    // The way Start takes, decided from the filled fields.
    Way ChooseWay() const;
    // The mail this job would send by its mail way, composed as Start composes it, without sending
    // anything (dry runs). Throws what would fail the job (an unusable address, an unreadable
    // attachment).
    MailMessage PreviewMail();
    // How the job ended at the transport level, valid once it has handed itself back: failed when
    // a request or the mail session ended with an error, was aborted, or could not be made.
    bool failed() const { return failed_; }
    const std::string& failureText() const { return failureText_; }
    JobState jobState() const { return state_; }
    // False while the request body is being sent, true once answer data arrives.
    bool receiving() const { return FReceiving; }
    // The client of the form request (nullptr for e-mail jobs and outside the form request).
    const HttpClient* httpClient() const { return FHttp; }
    const SmtpClient* smtpClient() const { return FSmtp; }
    QString rowName() const;
    // The report as it stood at the end (empty when no report was made).
    const std::optional<SubmissionReport>& report() const { return FReport; }
    // Why the report could not be saved, when it could not.
    QString saveError() const { return saveError_; }
    // The saved report file (empty when none was saved).
    QString reportFile() const { return reportFile_; }

    // The mail session's settings, made from FSettings: what the job connects to and what a dry run
    // shows.
    SmtpClient::Settings smtpSettings() const;

    // The character set the mails are written in: FCharset when it is a known name (any letter
    // case), else UTF-8.
    std::string MailCharset() const;

    // True when the answer was 200 but looks like the form again or a missing-field page.
    bool answerLooksLikeForm() const { return FReceipt.answerLooksLikeForm; }

    // Helpers of the mail ways (exposed for tests).
    static bool IsMailAction(const std::string& action);
    static std::string MailActionRecipient(const std::string& action);

signals:
    // The job has ended and removed its row. The receiver may start further jobs but must not
    // delete this job inside the handler.
    void handedBack(hirelark::submit::TFormSubmitter* job);

private:
    // Receipts, pacing and the one retry.
    void recordStart();
    void recordEnd();
    void waitForTurn();
    void proceed();
    FormRequestPlan formPlan() const;
    void noteHttpEnd(int error);
    // The status and address of a visit-first or token request that ended the job by failing.
    void notePreparatoryEnd(const HttpClient& client);
    bool retryLater(int error);

    // Web form.
    void startVisitFirst();
    void startPreRequest();
    void startFormRequest();
    HttpClient* newPreparatoryClient(const std::string& address);
    void ApplyProxy(HttpClient* client) const;
    void ApplyLimits(HttpClient* client) const;
    void HttpStateChange(HttpClient::State state);
    void HttpSendData(qint64 sent, qint64 total);
    void HttpDocData(qint64 received, qint64 total);
    void HttpRequestDone(HttpClient::Request request, int error);
    void HttpBeforeHeaderSend(HttpClient::HeaderList& headers);
    void endWithFailure(const std::string& target, const std::string& reason);

    // E-mail.
    void startMail();
    MailMessage ComposeFormMail();
    MailMessage ComposeCvMail();
    void SmtpDisplay(const std::string& line);
    void SmtpRequestDone(SmtpClient::Request request, int error);
    std::vector<std::string> confirmationHeaders() const;

    void formatStartTime();
    void addRow(bool cut);
    void setColumnText(int index, const QString& text);
    // The word of a row waiting for its turn, in the program language.
    QString waitingText() const;
    // Shows what the job is doing in its row's state column, in the program language.
    void showState(ProgressModel::RowState state, const std::string& reason = std::string());
    void saveReport(const QByteArray* answer);
    void handBack();
    std::string mailTarget() const;

    ProgressModel* progress_;
    Way way_ = Way::WebForm;
    JobState state_ = JobState::Filled;
    HttpClient* FHttp = nullptr;
    HttpClient* prepClient_ = nullptr;
    SmtpClient* FSmtp = nullptr;
    bool FReceiving = false;
    std::string FToken;
    std::optional<SubmissionReport> FReport;
    QByteArray pendingAddress_;
    int jobRelocations_ = 0;
    bool tooManyRedirects_ = false;
    // When the job started; formatted into date_ and time_ only for a report (formatStartTime).
    qint64 startedMs_ = 0;
    std::string date_;
    std::string time_;
    QString rowName_;
    QString saveError_;
    QString reportFile_;
    bool rowAdded_ = false;
    bool failed_ = false;
    bool failureReported_ = false;  // the failure lines are in the report already
    bool aborted_ = false;
    std::string failureText_;
    bool hasTicket_ = false;
    Pacer::Ticket ticket_ = 0;
    // The form request as sent, for the one Retry-After retry.
    QByteArray requestAddress_;
    std::string requestBodyBytes_;
    QByteArray requestBody_;  // a view of requestBodyBytes_
    // The hashes of a large body, taken on another thread while the body is sent (they read
    // requestBodyBytes_, which stays as it is until the job is gone); taken in by recordEnd.
    struct BodyProof {
        std::string sha256;
        std::vector<ReceiptFile> files;
    };
    std::future<BodyProof> bodyProof_;
    // Takes the hashes in (waiting for them if need be); the error text when they could not be taken.
    std::string takeBodyProof();
    QByteArray requestType_;
    bool requestIsGet_ = false;
    bool retried_ = false;
    QTimer* retryTimer_ = nullptr;
};

}  // namespace hirelark::submit
