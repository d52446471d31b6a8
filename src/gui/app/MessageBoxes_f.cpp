#include "gui/app/MessageBoxes_f.h"

#include <QMessageBox>

namespace hirelark::gui {

void MessageBoxes::Error(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
}

void MessageBoxes::Information(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}

}  // namespace hirelark::gui
