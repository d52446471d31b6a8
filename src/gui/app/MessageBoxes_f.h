// The message boxes of the main window behind a small interface, so that tests can replace the
// modal boxes by a recorder (no box may block a test) and the window's code stays the same.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace hirelark::gui {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // An error box with an OK button.
    virtual void Error(QWidget* parent, const QString& caption, const QString& text);
    // An information box with an OK button.
    virtual void Information(QWidget* parent, const QString& caption, const QString& text);
    // A question with the given buttons (the first is the default, the last the one Escape
    // presses); the index of the button pressed.
    virtual int Choose(QWidget* parent, const QString& caption, const QString& text,
                       const QStringList& buttons);
};

}  // namespace hirelark::gui
