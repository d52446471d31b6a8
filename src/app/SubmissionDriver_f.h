// SubmissionDriver: the submission run of the main window. It walks the agency records in key order,
// hands every checked agency to a new TFormSubmitter (filled from the record's header lines, its
// stored parameter stream and the options), keeps at most the options' limit of workers running,
// and starts the next checked agencies whenever a worker hands itself back. Finished workers go to
// the window, which frees them through a queued call (never inside the worker's own signal).
//
// The walk keeps its own position (the record keys taken at the start of the run), so browsing the
// database while a run goes on does not move it. A new run starts again from the first record.
// User-interface thread only; the window must outlive the driver.
#pragma once

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "submit/SubmitField.h"
#include "submit/SubmitSettings.h"

namespace hirelark::model {
struct AgencyRecord;
}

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
    // Program end: no further workers are started; running workers are aborted.
    void Stop();

    // Workers started and not yet handed back.
    int running() const { return running_; }
    bool walking() const { return next_ < keys_.size(); }
    // The settings a worker gets (exposed for tests).
    submit::SubmitSettings Settings() const;

    // Fills a worker from an agency record; false when the agency is not checked.
    bool FillWorker(const model::AgencyRecord& record, submit::TFormSubmitter& job) const;

signals:
    void workerHandedBack(hirelark::submit::TFormSubmitter* job);

private:
    void Continue();
    bool StartSubmission(const std::string& key);

    THlavniForm& form_;
    std::vector<std::string> keys_;
    size_t next_ = 0;
    int running_ = 0;
    bool stopped_ = false;
    std::string FLastStartedKey;
    std::vector<QPointer<submit::TFormSubmitter>> jobs_;  // started, not yet handed back
};

}  // namespace hirelark::gui
