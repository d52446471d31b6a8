#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QTabWidget>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A page control: a tab widget whose sheets are built from the tab-sheet controls after it. The
// active page the user picks is kept in the model; the page shows the model's once it is built.
QWidget* BuildPageControl(TControlModel& control, QWidget* parent, ControlWidgetSite& site) {
    auto& m = static_cast<TPageControlModel&>(control);
    auto* w = new QTabWidget(parent);
    w->setTabPosition(m.tabsAtBottom ? QTabWidget::South : QTabWidget::North);
    w->setUsesScrollButtons(!m.multiLine);
    ApplyPlacement(w, m.placement, {});
    ApplyLook(w, kButtonFaceColour, m.font, QPalette::Window);
    w->setHidden(!m.visible);
    ApplyDocking(w, m.docking);
    QObject::connect(w, &QTabWidget::currentChanged, site.connectionContext(), [&site, &m](int index) {
        if (!site.building()) {
            m.activePage = index;
        }
    });
    return w;
}

}  // namespace hirelark::gui::control_widgets
