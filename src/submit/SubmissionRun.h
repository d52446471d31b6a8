// SubmissionRun: a run over the checked agencies of an open agency database. It walks the agency
// records in key order, hands each checked agency to a new TFormSubmitter and keeps at most
// `simultaneous` jobs running (the rows of the ProgressModel); whenever a job removes its row, the
// next checked agencies are started. A job that has ended is freed later from the event loop, never
// inside its own handler.
//
// The walk follows its own list of record keys, taken when the run starts, not the database's
// current record: browsing, saving or checking agencies in the window while jobs run moves that
// record, and following it would hand an agency out twice or skip one. Records that are gone by the
// time their turn comes are passed over. EndWalk stops handing out (the window calls it before it
// closes the database, so no job is ever started from another database).
//
// Each run with reports on takes a report folder of its own when it starts (the report name, or
// the name with the run's date and time when that folder exists), so no run overwrites another's.
//
// Choices where the design leaves them open: a new run (SubmitButtonClick) always starts again from
// the first record; whether an agency can be reached by e-mail looks at the agency's own parameter
// stream (no parameter objects: e-mail), not at the agency shown in a window.
//
// Every job waits for its turn at its host or mail server (Pacer, with the settings' limits) and
// leaves a receipt when a ReceiptRecorder is set.
//
// The run never changes a record. Single-threaded (the user-interface thread); the database, the
// progress model and the settings source must outlive the run.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "submit/SubmitSettings.h"

namespace hirelark::model {
class AgencyDatabase;
struct AgencyRecord;
}  // namespace hirelark::model

namespace hirelark::submit {

class Pacer;
class ProgressModel;
class ReceiptRecorder;
class TFormSubmitter;

class SubmissionRun : public QObject {
    Q_OBJECT
public:
    SubmissionRun(model::AgencyDatabase& database, ProgressModel& progress, QObject* parent = nullptr);
    ~SubmissionRun() override;

    // The options, read at every decision (the limit) and for every job started.
    std::function<SubmitSettings()> settings;
    // Called before a run begins, to write back the agency on view when it was edited.
    std::function<void()> saveCurrentAgency;
    // Decides which agencies are handed out; unset, the agencies whose check mark is set. Lets a
    // caller run a chosen set without writing check marks into the database.
    std::function<bool(const std::string& key, const model::AgencyRecord& record)> selectAgency;
    // Optional: receives a receipt of every job (must outlive the run's jobs).
    ReceiptRecorder* recorder = nullptr;
    // The jobs handed out in one turn of the event loop start together in the next turn. Always so
    // with a recorder (their starts share one commit); without one a job starts as it is handed out
    // unless this is set (the benchmark compares the history's cost on the same schedule).
    bool gatherStarts = false;
    std::string programLanguage = "en";
    std::string reportLanguage = "en";

    // Starts a run from the first record (does nothing when no database is open).
    void SubmitButtonClick();
    // Aborts every job whose row is checked; they end through their normal path.
    void AbortButtonClick();
    // Hands out no more agencies; running jobs go on to their end. No runFinished follows.
    void EndWalk();
    // True from SubmitButtonClick until the walk has passed the last key (or EndWalk).
    bool walking() const { return walking_; }

    // Jobs started by this run that have not handed themselves back yet (with or without a row).
    int runningJobs() const { return static_cast<int>(running_.size()); }
    // Jobs that have ended and wait to be freed.
    int finishedWaiting() const { return static_cast<int>(FFinishedSubmitters.size()); }

    // Fills a job from an agency record and the settings and decides its way; used by
    // StartSubmission, exposed for tests. Throws what reading the parameter stream throws.
    void FillJob(TFormSubmitter& job, const model::AgencyRecord& record, const SubmitSettings& s);

signals:
    void jobStarted(hirelark::submit::TFormSubmitter* job);
    void jobEnded(hirelark::submit::TFormSubmitter* job);
    // An agency that could not be handed out (a damaged record or parameter stream).
    void agencySkipped(const QString& key, const QString& reason);
    // The run's report folder could not be made (the jobs then report the same when they save).
    void reportFolderError(const QString& error);
    // The walk has passed the last record and every job the run started has handed itself back.
    // A job that is still fetching its first page or its token has no row yet, so an empty
    // progress model alone does not mean the run is over.
    void runFinished();

private:
    // Starts jobs while the limit allows and keys are left; ends the run when nothing is left.
    void Walk();
    // By value: a job that ends at once re-enters the walk, which may clear the key list.
    void StartSubmission(std::string key);
    // Stores the starts of the jobs handed out since the last turn of the event loop in one commit,
    // then starts them (with a recorder; without one a job starts as it is handed out).
    void StartGathered();
    void ProgressItemDeletion();
    void FreeFinishedSubmitters();
    int limit() const;

    model::AgencyDatabase& database_;
    ProgressModel& progress_;
    // The record keys of the run, in key order, and the index of the next one to hand out.
    std::vector<std::string> keys_;
    size_t next_ = 0;
    bool walking_ = false;
    std::set<TFormSubmitter*> running_;
    // Handed out (in running_), waiting for StartGathered; they count against the limit.
    std::vector<QPointer<TFormSubmitter>> gathered_;
    // The report name of this run (ReserveRunReportName), given to every job it starts.
    std::optional<std::string> runReportName_;
    std::vector<TFormSubmitter*> FFinishedSubmitters;
    // Paces the jobs per host and mail server; its limits are taken when a run starts.
    Pacer* pacer_ = nullptr;
};

}  // namespace hirelark::submit
