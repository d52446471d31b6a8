// TCVWizard: the nine-page dialog in which the job seeker types the CV once (personal data,
// education and skills, a summary, up to six employers), opens and saves it as a CV file, imports
// and exports it as JSON Resume, and asks for the CV document.
//
// A thin view over cv::CVSession: every control shows one of the 47 fields of cv::kCVFields (object
// name = the field's control name, its label's = the label name) and reports each edit to the
// session; opening, saving, importing and exporting are the session's. The main window creates the
// wizard once and shows it modally; the values stay for the whole run.
//
// Texts: each time the wizard becomes active it takes the texts of the current program language
// (cv::CVWizardTexts), the labels of employers 2 to 6 always showing employer 1's captions.
//
// The document button FormB only emits FormBClick(); whoever builds the CV document connects to it
// and reads Session() and Texts().
//
// Questions to the user go through CVWizardPrompts (replaceable in tests). No password is kept:
// each open or save asks for it and forgets it when done.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "cv/CVSession.h"
#include "cv/CVWizardTexts.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace hirelark::model {
class LanguageTexts;
}

namespace hirelark::gui {

class CVWizardPrompts;

class TCVWizard : public QDialog {
    Q_OBJECT

public:
    // `language` gives the current program language code each time the wizard becomes active.
    TCVWizard(const hirelark::model::LanguageTexts& texts, std::function<std::string()> language,
              QWidget* parent = nullptr);
    ~TCVWizard() override;

    // Replaces the dialogs through which the wizard asks the user (tests script the answers).
    void SetPrompts(std::unique_ptr<hirelark::gui::CVWizardPrompts> prompts);

    const hirelark::cv::CVSession& Session() const { return session_; }
    const hirelark::cv::CVWizardTexts& Texts() const { return texts_; }

    // Sets every text for `language` (FormActivate does this with the current program language).
    void ApplyLanguage(const std::string& language);

    // 1 to 9.
    int CurrentPage() const;
    void GoToPage(int page);

    // The control of field `index` (QLineEdit or QPlainTextEdit) and its label.
    QWidget* FieldControl(int index) const { return fields_.at(index); }
    QLabel* FieldLabel(int index) const { return labels_.at(index); }

    // Before the CV's values are replaced or the program ends: when there are edits that were never
    // saved, asks Save / Discard / Cancel. True when the caller may go on (saved, discarded, or
    // nothing to save); false when the user cancelled or the save failed.
    bool ConfirmDiscard();

    QStackedWidget* Notebook1 = nullptr;
    QWidget* WH = nullptr;  // header: page caption and page number
    QLabel* WHCaption = nullptr;
    QLabel* WHNumber = nullptr;
    QPushButton* PriorButton = nullptr;
    QPushButton* NextButton = nullptr;
    QPushButton* OpenB = nullptr;
    QPushButton* SaveB = nullptr;
    QPushButton* FormB = nullptr;
    QPushButton* ImportB = nullptr;
    QPushButton* ExportB = nullptr;
    QPushButton* CloseB = nullptr;
    QLabel* StatusLabel = nullptr;  // says why a typed character was refused

public slots:
    void OpenBClick();
    // Returns whether the CV was saved.
    bool SaveBClick();
    void ImportBClick();
    void ExportBClick();
    void PriorButtonClick();
    void NextButtonClick();

signals:
    // The Document button: build and show the CV document from Session() and Texts().
    void FormBClick();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildPages();
    void BuildButtons();
    void Notebook1PageChanged(int index);
    void FormActivate();
    // Session to controls, without counting as edits.
    void LoadControls();
    void FieldEdited(int index);
    QString ErrorCaption() const;

    const hirelark::model::LanguageTexts& languageTexts_;
    std::function<std::string()> language_;
    std::unique_ptr<hirelark::gui::CVWizardPrompts> prompts_;
    hirelark::cv::CVSession session_;
    hirelark::cv::CVWizardTexts texts_;
    std::array<QWidget*, hirelark::cv::kCVFieldCount> fields_{};
    std::array<QLabel*, hirelark::cv::kCVFieldCount> labels_{};
    bool loading_ = false;
};

}  // namespace hirelark::gui
