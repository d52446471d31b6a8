/*
 * Builds the Qt widget for a group-box control from its model: caption, placement, colour and
 * font, enabled and visible state, and docking. It connects no signals, so nothing flows back to
 * the model.
 */
#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QGroupBox>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A group box: a captioned frame its children are built into.
QWidget* BuildGroupBox(TControlModel& control, QWidget* parent, ControlWidgetSite&) {
    // The control passed in has to be a group-box model; the cast is not checked.
    auto& m = static_cast<TGroupBoxModel&>(control);
    auto* w = new QGroupBox(Show(m.caption), parent);
    ApplyPlacement(w, m.placement, m.hint);
    ApplyLook(w, m.colour, m.font, QPalette::Window);
    w->setEnabled(m.enabled);
    w->setHidden(!m.visible);
    ApplyDocking(w, m.docking);
    return w;
}

}  // namespace hirelark::gui::control_widgets
