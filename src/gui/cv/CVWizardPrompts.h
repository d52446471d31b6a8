// The questions the CV wizard asks the user (file names, passwords, messages, the unsaved-changes
// question) behind a small interface, so that widget tests replace the modal dialogs by scripted
// answers (no dialog may block a test) while the wizard's code stays the same.
//
// The default implementation shows the real dialogs: QFileDialog, TPasswordDialogF with the texts
// of the current program language, and QMessageBox.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace hirelark::model {
class LanguageTexts;
}

namespace hirelark::gui {

struct PasswordEntries {
    QString password;
    QString confirmation;  // equal to password when the dialog asked once
};

class CVWizardPrompts {
public:
    enum class Unsaved { Save, Discard, Cancel };

    virtual ~CVWizardPrompts() = default;
    // A file to open or to save to; "" when the user cancels. `suffix` is added to a name without one.
    virtual QString OpenFileName(QWidget* parent, const QString& filter);
    virtual QString SaveFileName(QWidget* parent, const QString& filter, const QString& suffix);
    // The password prompt: one entry (`confirm` false, to open) or two (to save). nullopt on Cancel.
    virtual std::optional<PasswordEntries> AskPassword(QWidget* parent, bool confirm) = 0;
    virtual void Error(QWidget* parent, const QString& caption, const QString& text);
    virtual void Information(QWidget* parent, const QString& caption, const QString& text);
    virtual Unsaved AskUnsaved(QWidget* parent, const QString& caption, const QString& text);
};

// The real dialogs; the password prompt takes its texts for the language `language()` names.
class DialogCVWizardPrompts : public CVWizardPrompts {
public:
    DialogCVWizardPrompts(const model::LanguageTexts& texts, std::function<std::string()> language)
        : texts_(texts), language_(std::move(language)) {}
    std::optional<PasswordEntries> AskPassword(QWidget* parent, bool confirm) override;

private:
    const model::LanguageTexts& texts_;
    std::function<std::string()> language_;
};

}  // namespace hirelark::gui
