/*
 * Stamps receipts with this recorder's run id, database file, database identity and a start time,
 * and hands them to the HistoryStore. Ends are queued through CompleteSoon, and one delayed Flush
 * writes each batch. Every store exception goes to warn, which reports a message only when it
 * differs from the previous one, so a failed write never reaches the job.
 */
#include "submit/ReceiptRecorder.h"

#include <QTimer>
#include <QUuid>

#include "submit/HistoryStore.h"

namespace hirelark::submit {

ReceiptRecorder::ReceiptRecorder(HistoryStore& store, std::string databaseFile, std::string databaseIdentity)
    : store_(store),
      runId_(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()),
      databaseFile_(std::move(databaseFile)),
      databaseIdentity_(std::move(databaseIdentity)) {}

void ReceiptRecorder::warn(const char* what) {
    const QString message = QStringLiteral("the history %1 cannot be written: %2")
                                .arg(store_.path(), QString::fromLocal8Bit(what));
    // lastWarning_ is updated even with no callback set, so a repeat of the same failure stays
    // silent either way.
    if (message != lastWarning_ && warning) {
        warning(message);
    }
    lastWarning_ = message;
}

void ReceiptRecorder::JobStarted(Receipt& receipt) {
    JobsStarted({&receipt});
}

void ReceiptRecorder::JobsStarted(const std::vector<Receipt*>& receipts) {
    const std::string now = ReceiptTimeNow();
    for (Receipt* receipt : receipts) {
        receipt->runId = runId_;
        receipt->databaseFile = databaseFile_;
        receipt->databaseIdentity = databaseIdentity_;
        receipt->started = now;
        receipt->outcome = ReceiptOutcome::Started;
    }
    try {
        store_.BeginAll(receipts);
    } catch (const std::exception& e) {
        warn(e.what());
    }
}

void ReceiptRecorder::JobEnded(Receipt& receipt) {
    // An id of 0 marks a start that was never stored, so there is no row to finish.
    if (receipt.id == 0) {
        return;
    }
    receipt.finished = ReceiptTimeNow();
    try {
        store_.CompleteSoon(receipt);
    } catch (const std::exception& e) {
        warn(e.what());
        return;
    }
    // Only the first end of a batch arms the timer; later ends before it fires are written by that
    // same Flush.
    if (!flushPending_) {
        flushPending_ = true;
        QTimer::singleShot(kEndDelayMs, &flushContext_, [this] { Flush(); });
    }
}

void ReceiptRecorder::Flush() {
    flushPending_ = false;
    try {
        store_.Flush();
    } catch (const std::exception& e) {
        warn(e.what());
    }
}

ReceiptRecorder::~ReceiptRecorder() {
    // Nobody is left to tell: an end that cannot be written reads back as "outcome unknown".
    try {
        store_.Flush();
    } catch (const std::exception&) {
    }
}

}  // namespace hirelark::submit
