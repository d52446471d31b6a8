/*
 * Default MessageBoxes that shows modal QMessageBox dialogs; each call blocks until the user
 * closes the box.
 */
#include "gui/app/MessageBoxes_f.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace hirelark::gui {

void MessageBoxes::Error(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
}

int MessageBoxes::Choose(QWidget* parent, const QString& caption, const QString& text,
                         const QStringList& buttons) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        // Only the last button gets RejectRole and every earlier one AcceptRole, so with {"Send",
        // "Skip", "Cancel"} only "Cancel" rejects.
        made << box.addButton(buttons[i],
                              i + 1 == buttons.size() ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    }
    if (!made.isEmpty()) {
        // addButton with a text and a role creates a QPushButton, so this cast does not yield
        // null.
        box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
        box.setEscapeButton(made.last());
    }
    box.exec();
    // indexOf gives -1 when clickedButton() is not one of the made buttons, for example when it is
    // null.
    const int chosen = static_cast<int>(made.indexOf(box.clickedButton()));
    // Such a -1 counts as the last button; with an empty button list the result is -1.
    return chosen < 0 ? static_cast<int>(buttons.size()) - 1 : chosen;
}

void MessageBoxes::Information(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}

}  // namespace hirelark::gui
