/*
 * Sets up the multi-line cell editor: borderless, a vertical scroll bar always shown, lines
 * wrapped at the widget's width, Tab moving focus; setText leaves the cursor after the last
 * character.
 */
#include "gui/options/MemoForm.h"

namespace hirelark::gui {

TMemoForm::TMemoForm(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("MemoForm"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setAutoFillBackground(true);
}

void TMemoForm::setText(const QString& text) {
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

}  // namespace hirelark::gui
