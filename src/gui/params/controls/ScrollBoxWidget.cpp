#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QFrame>
#include <QScrollArea>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A scroll box: its children go into the inner widget, which the page sizes to hold them all once
// the page is built.
QWidget* BuildScrollBox(TControlModel& control, QWidget* parent, ControlWidgetSite& site) {
    auto& m = static_cast<TScrollBoxModel&>(control);
    auto* w = new QScrollArea(parent);
    auto* inner = new QWidget;
    w->setWidget(inner);
    w->setWidgetResizable(true);
    w->setFrameShape(m.border ? QFrame::Box : QFrame::NoFrame);
    ApplyPlacement(w, m.placement, {});
    ApplyLook(inner, m.colour, m.font, QPalette::Window);
    w->setHidden(!m.visible);
    ApplyDocking(w, m.docking);
    site.hostChildren(control, inner);
    return w;
}

}  // namespace hirelark::gui::control_widgets
