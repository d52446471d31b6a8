/*
 * Converts what a user types into stored text and restores fields after a refusal. TakeTyped
 * either returns the stored bytes or beeps, shows a tool tip and records the refusal on the field.
 * The caller then uses PutBack to show the stored text again without triggering change signals.
 */
#include "gui/common/StoredTextInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QToolTip>

#include "texts/StoredText.h"

namespace hirelark::gui {

std::optional<std::string> TakeTyped(QWidget* field, const QString& text) {
    QString refusal;
    std::optional<std::string> stored = texts::TryToStored(text, &refusal);
    // Without a field, the result is returned as it is, with no beep, tool tip or property.
    if (field == nullptr) {
        return stored;
    }
    if (stored) {
        field->setProperty(kRefusalProperty, QVariant());
        return stored;
    }
    field->setProperty(kRefusalProperty, refusal);
    QApplication::beep();
    // The tool tip appears just below the field's bottom-left corner.
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), refusal, field);
    return std::nullopt;
}

void PutBack(QLineEdit* field, const QString& shown) {
    const int cursor = field->cursorPosition();
    const QSignalBlocker block(field);
    field->setText(shown);
    // The cursor is limited to the new length: a cursor at 12 with an 8-character text ends at 8.
    field->setCursorPosition(std::min(cursor, static_cast<int>(shown.size())));
}

void PutBack(QPlainTextEdit* field, const QString& shown) {
    const int cursor = field->textCursor().position();
    const QSignalBlocker block(field);
    field->setPlainText(shown);
    QTextCursor restored = field->textCursor();
    restored.setPosition(std::min(cursor, static_cast<int>(shown.size())));
    field->setTextCursor(restored);
}

}  // namespace hirelark::gui
