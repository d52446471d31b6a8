/*
 * Shows the CV wizard's questions with Qt's stock dialogs. Each method opens one modal dialog,
 * waits for it, and turns the answer into a plain value: a path, an Unsaved value, or an optional
 * pair of password entries. Callers never handle dialog objects.
 */
#include "gui/cv/CVWizardPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "gui/dialogs/PD_f.h"

namespace hirelark::gui {

QString CVWizardPrompts::OpenFileName(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

QString CVWizardPrompts::SaveFileName(QWidget* parent, const QString& filter, const QString& suffix) {
    // A dialog object is used instead of the static helper so that the default suffix can be set:
    // with suffix "mcv", a typed name "CV" comes back as "CV.mcv".
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void CVWizardPrompts::Error(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::critical(parent, caption, text);
}

void CVWizardPrompts::Information(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text);
}

CVWizardPrompts::Unsaved CVWizardPrompts::AskUnsaved(QWidget* parent, const QString& caption,
                                                     const QString& text) {
    // Save is the default button. Any answer other than Save or Discard, such as closing the box,
    // counts as Cancel.
    const auto answer = QMessageBox::question(parent, caption, text,
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                              QMessageBox::Save);
    if (answer == QMessageBox::Save)
        return Unsaved::Save;
    if (answer == QMessageBox::Discard)
        return Unsaved::Discard;
    return Unsaved::Cancel;
}

std::optional<PasswordEntries> DialogCVWizardPrompts::AskPassword(QWidget* parent, bool confirm) {
    // Created for this one question and deleted with the entries cleared.
    TPasswordDialogF dialog(parent);
    dialog.SetConfirmation(confirm);
    dialog.FormActivate(texts_, language_());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // With a single entry the password is copied into the confirmation, so a caller's check that
    // the two are equal passes.
    PasswordEntries entries{dialog.Password(), confirm ? dialog.Confirmed() : dialog.Password()};
    dialog.Clear();
    return entries;
}

}  // namespace hirelark::gui
