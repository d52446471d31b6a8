// ReceiptRecorder: writes the receipts of one run's jobs into a HistoryStore. The run makes one and
// hands it to every job it starts; a job calls JobStarted before anything of its registration is
// sent (unless its run stored its start already, with others, through JobsStarted) and JobEnded
// when it hands itself back.
//
// A history that cannot be written never stops a job (what is being sent goes on either way); the
// failure is reported once through `warning`, and later jobs of the run still try.
// Not thread-safe (the user-interface thread); the store must outlive the recorder.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "submit/Receipt.h"

namespace hirelark::submit {

class HistoryStore;

class ReceiptRecorder {
public:
    ReceiptRecorder(HistoryStore& store, std::string databaseFile, std::string databaseIdentity);

    const std::string& runId() const { return runId_; }

    // Completes the receipt's run and database members and its start time, stores it as "started"
    // and sets its id (0 when the history could not be written).
    void JobStarted(Receipt& receipt);
    // JobStarted for several jobs at once: their starts are stored in one commit.
    void JobsStarted(const std::vector<Receipt*>& receipts);
    // Stores the receipt's end (finish time now). Nothing when its start was not stored. Ends are
    // gathered (HistoryStore::CompleteSoon): a batch rides with the next job's start, and whatever
    // is kept is written kEndDelayMs after the first of it at the latest, by Flush, by any read of
    // the store, or when the recorder goes.
    void JobEnded(Receipt& receipt);
    // Writes every end kept now (the run calls it as it finishes).
    void Flush();

    static constexpr int kEndDelayMs = 200;

    // Told about a history that could not be written (once per distinct message).
    std::function<void(const QString& message)> warning;

    ~ReceiptRecorder();
    ReceiptRecorder(const ReceiptRecorder&) = delete;
    ReceiptRecorder& operator=(const ReceiptRecorder&) = delete;

private:
    void warn(const char* what);

    HistoryStore& store_;
    std::string runId_;
    std::string databaseFile_;
    std::string databaseIdentity_;
    QString lastWarning_;
    QObject flushContext_;  // the pending flush dies with the recorder
    bool flushPending_ = false;
};

}  // namespace hirelark::submit
