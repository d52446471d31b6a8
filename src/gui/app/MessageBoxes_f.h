// The message boxes of the main window behind a small interface, so that tests can replace the
// modal boxes by a recorder (no box may block a test) and the window's code stays the same.
#pragma once

#include <QString>

class QWidget;

namespace hirelark::gui {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // An error box with an OK button.
    virtual void Error(QWidget* parent, const QString& caption, const QString& text);
    // An information box with an OK button.
    virtual void Information(QWidget* parent, const QString& caption, const QString& text);
};

}  // namespace hirelark::gui
