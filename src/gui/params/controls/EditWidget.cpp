/*
 * Builds a one-line edit from an edit control's model, with its alignment, length limit, password
 * echo, and enabled and read-only states. Only textEdited is connected, so the edit's own setText
 * calls never reach the model.
 */
#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A one-line edit. The character case applies as the user types; a text the code page cannot hold
// is refused and the edit shows the model's text again.
QWidget* BuildEdit(TControlModel& control, QWidget* parent, ControlWidgetSite& site) {
    auto& m = static_cast<TEditModel&>(control);
    TParameterPageModel& page = site.pageModel();
    auto* w = new QLineEdit(Show(m.text), parent);
    ApplyPlacement(w, m.placement, m.hint);
    ApplyLook(w, m.colour, m.font, QPalette::Base);
    w->setAlignment(AlignmentOf(m.alignment) | Qt::AlignVCenter);
    if (m.maxLength > 0) {
        w->setMaxLength(m.maxLength);
    }
    // Any non-zero password character only switches on Qt's own echo character.
    if (m.passwordChar != 0) {
        w->setEchoMode(QLineEdit::Password);
    }
    w->setEnabled(m.enabled);
    w->setReadOnly(m.readOnly);
    w->setHidden(!m.visible);
    QObject::connect(w, &QLineEdit::textEdited, site.connectionContext(), [w, &m, &page](QString text) {
        if (m.charCase == 1 || m.charCase == 2) {
            // setText moves the cursor to the end, so the position is saved and put back after the
            // case change.
            int cursor = w->cursorPosition();
            text = m.charCase == 1 ? text.toUpper() : text.toLower();
            QSignalBlocker block(w);
            w->setText(text);
            w->setCursorPosition(cursor);
        }
        auto stored = Store(w, text);
        // A refused text brings back the model's text, which also undoes the case change above.
        if (!stored) {
            QSignalBlocker block(w);
            w->setText(Show(m.text));
            return;
        }
        m.text = *stored;
        page.ParameterEditChange(m);
    });
    return w;
}

}  // namespace hirelark::gui::control_widgets
