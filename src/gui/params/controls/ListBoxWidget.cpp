/*
 * Builds a QListWidget for a list-box model. Items are added in model order and the model's
 * per-item selection flags are applied by index. A selection-change handler rewrites the whole
 * flag vector from the widget and reports the change to the page.
 */
#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QListWidget>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A list box: single, multiple or extended selection; every change of the selection is written
// into the model whole.
QWidget* BuildListBox(TControlModel& control, QWidget* parent, ControlWidgetSite& site) {
    auto& m = static_cast<TListBoxModel&>(control);
    TParameterPageModel& page = site.pageModel();
    auto* w = new QListWidget(parent);
    for (const auto& item : m.items) {
        w->addItem(Show(item));
    }
    // multiSelect false gives single selection whatever extendedSelect holds. multiSelect and
    // extendedSelect both true give extended selection; multiSelect alone gives multi selection.
    w->setSelectionMode(!m.multiSelect     ? QAbstractItemView::SingleSelection
                        : m.extendedSelect ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::MultiSelection);
    // Bounded by both sizes, so a flag vector shorter or longer than the item list is tolerated.
    // Items with no flag stay unselected.
    for (size_t i = 0; i < m.selected.size() && i < m.items.size(); ++i) {
        w->item(static_cast<int>(i))->setSelected(m.selected[i]);
    }
    ApplyPlacement(w, m.placement, m.hint);
    ApplyLook(w, m.colour, m.font, QPalette::Base);
    w->setHidden(!m.visible);
    ApplyDocking(w, m.docking);
    // The handler holds references to the model and the page, so both have to stay alive while the
    // connection context does.
    QObject::connect(w, &QListWidget::itemSelectionChanged, site.connectionContext(), [w, &m, &page] {
        // Resetting to items.size() false flags drops stale extra entries. For example, three
        // items with five stored flags leave exactly three.
        m.selected.assign(m.items.size(), false);
        for (int i = 0; i < w->count() && i < static_cast<int>(m.items.size()); ++i) {
            m.selected[static_cast<size_t>(i)] = w->item(i)->isSelected();
        }
        page.ParameterListClick(m);
    });
    return w;
}

}  // namespace hirelark::gui::control_widgets
