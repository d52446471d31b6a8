// SubmissionDriver: the window's side of a submission run. It owns the submit layer's
// SubmissionRun (walk in key order, limit of simultaneous workers, the next agencies started as
// workers end, deferred freeing of ended workers) and hands it what only the window knows: the
// options and interface texts turned into SubmitSettings, the program and report languages, and the
// installation settings (report root, plain SMTP, extra certificates).
//
// User-interface thread only; the window must outlive the driver.
#pragma once

#include <QObject>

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

    // The settings a worker gets.
    submit::SubmitSettings Settings() const;
    submit::SubmissionRun& run() { return *run_; }
    // Workers that have handed themselves back since the driver was made.
    int ended() const { return ended_; }

signals:
    void workerHandedBack(hirelark::submit::TFormSubmitter* job);

private:
    THlavniForm& form_;
    std::unique_ptr<submit::SubmissionRun> run_;
    int ended_ = 0;
};

}  // namespace hirelark::gui
