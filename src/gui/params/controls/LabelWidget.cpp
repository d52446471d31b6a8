#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QLabel>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A label: its caption, word wrap and, when it sizes itself, the size of its text.
QWidget* BuildLabel(TControlModel& control, QWidget* parent, ControlWidgetSite&) {
    auto& m = static_cast<TLabelModel&>(control);
    auto* w = new QLabel(Show(m.caption), parent);
    ApplyPlacement(w, m.placement, m.hint);
    ApplyLook(w, m.colour, m.font, QPalette::Window);
    w->setWordWrap(m.wordWrap);
    w->setEnabled(m.enabled);
    if (m.autoSize) {
        w->adjustSize();
    }
    w->setHidden(!m.visible);
    return w;
}

}  // namespace hirelark::gui::control_widgets
