// TPasswordDialogF: the prompt through which the user types a CV file's password, once to open a
// protected file and twice to save one (the second entry, Label2/Edit2, confirms the first).
//
// The dialog has no logic beyond its texts: the caller creates it for one use, hides what it does
// not need (SetConfirmation(false) for opening), shows it modally, reads the entries after OK and
// deletes it. Entries show every character as "*". Cancel leaves the caller without a password.
//
// The entries are cleared when the dialog is destroyed or by Clear(), so a password stays no longer
// than the operation that needs it. Texts: FormActivate sets them from the language tables.
#pragma once

#include <QDialog>
#include <QString>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hirelark::model {
class LanguageTexts;
}

namespace hirelark::gui {

class TPasswordDialogF : public QDialog {
    Q_OBJECT

public:
    explicit TPasswordDialogF(QWidget* parent = nullptr);
    ~TPasswordDialogF() override;

    // Shows or hides the second entry and its label (hidden to open a file, shown to save one).
    void SetConfirmation(bool shown);
    bool Confirmation() const;

    // Sets the captions of Label1 and Label2, the title bar RX and the cancel button BitBtn1 for
    // `language` (built-in defaults where the text database has no text).
    void FormActivate(const hirelark::model::LanguageTexts& texts, std::string_view language);

    QString Password() const;
    QString Confirmed() const;
    // True when the confirmation is hidden or both entries are equal.
    bool EntriesMatch() const;
    void Clear();

    QLabel* RX = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // Cancel
    QPushButton* BitBtn2 = nullptr;  // OK
};

}  // namespace hirelark::gui
