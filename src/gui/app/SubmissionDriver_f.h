// SubmissionDriver: the window's side of a submission run. It owns the submit layer's
// SubmissionRun (walk in key order, limit of simultaneous workers, the next agencies started as
// workers end, deferred freeing of ended workers) and hands it what only the window knows: the
// options and interface texts turned into SubmitSettings, the program and report languages, and the
// installation settings (report root, plain SMTP, extra certificates).
//
// User-interface thread only; the window must outlive the driver.
#pragma once

#include <QObject>
#include <QStringList>

#include "submit/SubmissionRun.h"
#include "submit/SubmitSettings.h"

namespace hirelark::submit {
class TFormSubmitter;
}

namespace hirelark::gui {

class THlavniForm;

class SubmissionDriver : public QObject {
    Q_OBJECT
public:
    explicit SubmissionDriver(THlavniForm& form);
    ~SubmissionDriver() override;

    // SubmitButtonClick (after the agency on view was saved): starts a walk from the first record.
    void Start();
    // AbortButtonClick: aborts every checked row's worker.
    void Abort();
    // The database is about to close: no more agencies are handed out (running workers end on
    // their own), and the agencies skipped so far are reported.
    void EndWalk();

    // The settings a worker gets.
    submit::SubmitSettings Settings() const;
    submit::SubmissionRun& run() { return *run_; }
    // Workers that have handed themselves back since the driver was made.
    int ended() const { return ended_; }

signals:
    void workerHandedBack(hirelark::submit::TFormSubmitter* job);
    // Agencies the run could not hand out (damaged record or parameter stream), one line each
    // ("key: reason"), reported once when the run ends.
    void agenciesSkipped(const QString& lines);

private:
    void ReportSkipped();

    THlavniForm& form_;
    std::unique_ptr<submit::SubmissionRun> run_;
    int ended_ = 0;
    QStringList skipped_;
};

}  // namespace hirelark::gui
