#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QTabWidget>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A tab sheet: a page of the page control it belongs to, which holds its children.
QWidget* BuildTabSheet(TControlModel& control, QWidget* parent, ControlWidgetSite& site) {
    auto& m = static_cast<TTabSheetModel&>(control);
    auto* tabs = qobject_cast<QTabWidget*>(parent);
    if (tabs == nullptr) {
        return nullptr;  // a tab sheet belongs on a page control only
    }
    auto* sheet = new QWidget;
    int index = tabs->addTab(sheet, Show(m.caption));
    tabs->setTabVisible(index, m.tabVisible);
    tabs->setTabEnabled(index, m.enabled);
    if (!m.hint.empty()) {
        tabs->setTabToolTip(index, Show(m.hint));
    }
    site.hostChildren(control, sheet);
    return sheet;
}

}  // namespace hirelark::gui::control_widgets
