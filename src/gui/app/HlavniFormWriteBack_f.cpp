// THlavniForm's write-back: nothing typed is lost to a crash or a power cut.
//
// Edits live in the storage engine's working copy until the database file is rebuilt from it (on
// close). The window therefore writes the open database back (TQDB::WriteBack: the file rebuilt and
// renamed over the old one, atomically) when the user has changed something and then paused for a
// few seconds, at most once every 30 s, and whenever they choose "Save" (Ctrl+S). The timer fires
// from the event loop after the pause, so no keystroke waits for the disk; a run handing out
// agencies of the database, a check cascade or an upgrade under way postpone it.
#include <QAction>
#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "agencydb/AgencyDatabase.h"
#include "gui/app/HlavniForm_f.h"
#include "gui/app/SubmissionDriver_f.h"
#include "submit/SubmissionRun.h"

namespace hirelark::gui {

void THlavniForm::setWriteBackTiming(int idleMs, int gapMs) {
    writeBackIdleMs_ = idleMs;
    writeBackGapMs_ = gapMs;
}

void THlavniForm::NoteChange() {
    if (writeBackTimer_ == nullptr || !DatabaseOpen()) {
        return;
    }
    const qint64 sinceLast = QDateTime::currentMSecsSinceEpoch() - lastWriteBack_;
    const qint64 gapLeft = std::max<qint64>(0, writeBackGapMs_ - sinceLast);
    writeBackTimer_->start(static_cast<int>(std::max<qint64>(writeBackIdleMs_, gapLeft)));
}

void THlavniForm::SaveDatabase() {
    if (writeBackTimer_ != nullptr) {
        writeBackTimer_->stop();
    }
    if (!DatabaseOpen()) {
        return;
    }
    if (run_->run().walking() || checking_ || holdWriteBack_) {
        // The run reads the records it hands out, a check or an upgrade may be waiting in a dialog in
        // the middle of its work: the write-back waits for them.
        NoteChange();
        return;
    }
    Guard([this] {
        session_->SaveIfModified();
        db_->SaveDatabaseState(FProgramLanguage);
        db_->WriteBack();
    });
    lastWriteBack_ = QDateTime::currentMSecsSinceEpoch();
}

}  // namespace hirelark::gui
