#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A memo: lines are stored with CR LF between them. A text the code page cannot hold, or one past
// the model's maximum length, is refused and the memo shows the model's lines again.
QWidget* BuildMemo(TControlModel& control, QWidget* parent, ControlWidgetSite& site) {
    auto& m = static_cast<TMemoModel&>(control);
    TParameterPageModel& page = site.pageModel();
    auto* w = new QPlainTextEdit(parent);
    w->setPlainText(FromCrLf(m.lines));
    w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w->setLineWrapMode(m.wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    ApplyPlacement(w, m.placement, m.hint);
    ApplyLook(w, m.colour, m.font, QPalette::Base);
    w->setEnabled(m.enabled);
    w->setReadOnly(m.readOnly);
    w->setHidden(!m.visible);
    ApplyDocking(w, m.docking);
    QObject::connect(w, &QPlainTextEdit::textChanged, site.connectionContext(), [w, &m, &page] {
        auto stored = Store(w, w->toPlainText());
        if (!stored) {
            QSignalBlocker block(w);
            w->setPlainText(FromCrLf(m.lines));
            return;
        }
        std::string lines = ToCrLf(*stored);
        if (lines == m.lines) {
            return;
        }
        if (m.maxLength > 0 && lines.size() > static_cast<size_t>(m.maxLength)) {
            QSignalBlocker block(w);
            w->setPlainText(FromCrLf(m.lines));
            QApplication::beep();
            return;
        }
        m.lines = lines;
        page.ParameterMemoChange(m);
    });
    return w;
}

}  // namespace hirelark::gui::control_widgets
