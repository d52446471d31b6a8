// TMemoForm: the multi-line cell editor of the common-parameter grid. A borderless text editor with
// a vertical scroll bar, placed by the grid over the value cell being edited; Enter starts a new
// line, leaving the editor (or Tab) ends the editing and writes the text into the cell.
//
// Created by the grid's value delegate for each edit and freed when the edit ends.
#pragma once

#include <QPlainTextEdit>

namespace hirelark::gui {

class TMemoForm : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemoForm(QWidget* parent = nullptr);

    // The text with its lines separated by "\n".
    QString text() const { return toPlainText(); }
    void setText(const QString& text);
};

}  // namespace hirelark::gui
