/*
 * Builds the widget of a check-box control from its caption and checked state; each toggle writes
 * the new state into the model before the page model's check rule runs.
 */
#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QCheckBox>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A check box: every toggle goes to the model's check rule.
QWidget* BuildCheckBox(TControlModel& control, QWidget* parent, ControlWidgetSite& site) {
    auto& m = static_cast<TCheckBoxModel&>(control);
    TParameterPageModel& page = site.pageModel();
    auto* check = new QCheckBox(Show(m.caption), parent);
    // The state is set before the connection exists, so setting it up runs no check rule.
    check->setChecked(m.checked);
    QObject::connect(check, &QCheckBox::toggled, site.connectionContext(), [&m, &page](bool on) {
        m.checked = on;
        page.ParameterCheckClick(m);
    });
    ApplyCheckControl(check, m);
    return check;
}

}  // namespace hirelark::gui::control_widgets
