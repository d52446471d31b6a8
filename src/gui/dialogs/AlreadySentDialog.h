// AlreadySentDialog: asked before a run when some of the checked agencies were sent the
// registration before from the same agency database. It lists them with the date of the latest
// sending and offers "Skip these" (the default: Enter skips), "Send again" and "Cancel".
//
// Skip leaves those agencies out of this run only (their check marks stay); Send again sends them
// like the others; Cancel (also Escape and closing the window) starts nothing.
#pragma once

#include <QDialog>
#include <vector>

#include "submit/AlreadySent.h"

class QPushButton;

namespace hirelark::model {
class LanguageTexts;
}

namespace hirelark::gui {

enum class AlreadySentChoice { Skip, SendAgain, Cancel };

class AlreadySentDialog : public QDialog {
    Q_OBJECT
public:
    AlreadySentDialog(const std::vector<submit::SentBefore>& agencies, const model::LanguageTexts& texts,
                      const std::string& language, QWidget* parent = nullptr);

    // What the user chose; Cancel until a button was pressed.
    AlreadySentChoice choice() const { return choice_; }
    QPushButton* skipButton() const { return skip_; }
    QPushButton* sendAgainButton() const { return sendAgain_; }
    QPushButton* cancelButton() const { return cancel_; }

    // "YYYY-MM-DD HH:MM" in local time, from a receipt's UTC time.
    static QString LocalTime(const std::string& receiptTime);

private:
    void choose(AlreadySentChoice choice);

    AlreadySentChoice choice_ = AlreadySentChoice::Cancel;
    QPushButton* skip_ = nullptr;
    QPushButton* sendAgain_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace hirelark::gui
