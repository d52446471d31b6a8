// SubmissionDriver: the window's side of a submission run. It owns the submit layer's
// SubmissionRun (walk in key order, limit of simultaneous workers, the next agencies started as
// workers end, deferred freeing of ended workers) and hands it what only the window knows: the
// options and interface texts turned into SubmitSettings, the program and report languages, and the
// installation settings (report root, plain SMTP, extra certificates).
//
// User-interface thread only; the window must outlive the driver.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "gui/app/HistoryMarks.h"
#include "gui/app/HistoryPage.h"
#include "gui/dialogs/AlreadySentDialog.h"
#include "submit/HistoryStore.h"
#include "submit/ReceiptRecorder.h"
#include "submit/SubmissionRun.h"
#include "submit/SubmitSettings.h"

namespace hirelark::submit {
class TFormSubmitter;
}

namespace hirelark::gui {

class THlavniForm;

// What a run did, counted as its jobs hand themselves back.
struct RunTally {
    int sent = 0;          // the transport completed (whatever the agency answered)
    int failed = 0;        // the request or the mail session failed
    int aborted = 0;       // aborted by the user
    QStringList notSent;   // "name: reason", one line per failed or aborted job
    QString reportFolder;  // the run's report folder, "" when no report was written
};

class SubmissionDriver : public QObject {
    Q_OBJECT
public:
    explicit SubmissionDriver(THlavniForm& form);
    ~SubmissionDriver() override;

    // SubmitButtonClick (after the agency on view was saved): starts a walk from the first record.
    // Checked agencies the history shows as sent before from this database are put to the user
    // first (askAlreadySent): skipped in this run, sent again, or the run is not started.
    void Start();
    // Asks what to do with agencies sent before; unset, the AlreadySentDialog does.
    std::function<AlreadySentChoice(const std::vector<submit::SentBefore>&)> askAlreadySent;
    // AbortButtonClick: aborts every checked row's worker.
    void Abort();
    // The database is about to close: no more agencies are handed out (running workers end on
    // their own), and the agencies skipped so far are reported.
    void EndWalk();

    // The settings a worker gets.
    submit::SubmitSettings Settings() const;
    // The history the runs' receipts go to (open once a run has started with it).
    submit::HistoryStore& history() { return history_; }
    // Opens the history file the settings name (again when the setting changed); false when it
    // cannot be opened (the reason in `error`).
    bool OpenHistory(QString* error = nullptr);
    // Reads the marks of the open database's agencies from the history and gives them to the
    // window's category trees (after the trees are built and when a run ends).
    void RefreshHistoryMarks();
    // The "History" page (a tab of the window's bottom pages, after the progress of submission).
    HistoryPage* historyPage() const { return historyPage_; }
    // Reads the receipts into the History page again (nothing when the history cannot be opened).
    void ReloadHistoryPage();
    // The History page's texts in `language`.
    void ApplyLanguage(const std::string& language);
    submit::SubmissionRun& run() { return *run_; }
    // Workers that have handed themselves back since the driver was made.
    int ended() const { return ended_; }
    // The run so far (since the last Start).
    const RunTally& tally() const { return tally_; }

signals:
    void workerHandedBack(hirelark::submit::TFormSubmitter* job);
    // Agencies the run could not hand out (damaged record or parameter stream), one line each
    // ("key: reason"), reported once when the run ends.
    void agenciesSkipped(const QString& lines);
    // The walk has passed the last agency and the last job has ended.
    void runFinished(const hirelark::gui::RunTally& tally);

private:
    void ReportSkipped();
    void Count(submit::TFormSubmitter* job);
    // Opens the history the settings name and gives the run a recorder for this run.
    void AttachHistory();
    // Leaves the agencies sent before out of the run when the user says so; false: start nothing.
    bool DecideOnSentBefore();

    THlavniForm& form_;
    std::unique_ptr<submit::SubmissionRun> run_;
    int ended_ = 0;
    QStringList skipped_;
    RunTally tally_;
    // Jobs the user aborted and that have not ended yet.
    std::vector<QPointer<submit::TFormSubmitter>> aborted_;
    submit::HistoryStore history_;
    // Shared with the tree models' role providers, which may outlive the driver briefly while
    // the window is torn down.
    std::shared_ptr<HistoryMarks> marks_ = std::make_shared<HistoryMarks>();
    QPointer<HistoryPage> historyPage_;
    // One per run, kept while the driver lives: jobs of an earlier run may still be running.
    std::vector<std::unique_ptr<submit::ReceiptRecorder>> recorders_;
};

}  // namespace hirelark::gui
