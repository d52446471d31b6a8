#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QRadioButton>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A radio button: the one switched on runs the model's radio rule (which clears its group); one
// switched off by its group only loses its mark.
QWidget* BuildRadioButton(TControlModel& control, QWidget* parent, ControlWidgetSite& site) {
    auto& m = static_cast<TRadioButtonModel&>(control);
    TParameterPageModel& page = site.pageModel();
    auto* radio = new QRadioButton(Show(m.caption), parent);
    radio->setChecked(m.checked);
    QObject::connect(radio, &QRadioButton::toggled, site.connectionContext(), [&m, &page](bool on) {
        if (on) {
            page.ParameterRadioClick(m);
        } else {
            m.checked = false;
        }
    });
    ApplyCheckControl(radio, m);
    return radio;
}

}  // namespace hirelark::gui::control_widgets
