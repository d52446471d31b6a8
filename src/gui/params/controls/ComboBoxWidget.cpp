#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalBlocker>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// An editable combo box that never adds what is typed to its items. Choosing an item and typing
// both go to the model's combo rule; the selected item is the one whose text is the combo's text.
QWidget* BuildComboBox(TControlModel& control, QWidget* parent, ControlWidgetSite& site) {
    auto& m = static_cast<TComboBoxModel&>(control);
    TParameterPageModel& page = site.pageModel();
    auto* w = new QComboBox(parent);
    w->setEditable(true);
    w->setInsertPolicy(QComboBox::NoInsert);
    for (const auto& item : m.items) {
        w->addItem(Show(item));
    }
    if (m.itemIndex >= 0 && m.itemIndex < w->count()) {
        w->setCurrentIndex(m.itemIndex);
    } else {
        w->setCurrentIndex(-1);
    }
    w->setEditText(Show(m.text));
    if (!m.autoComplete && w->completer() != nullptr) {
        w->setCompleter(nullptr);
    }
    if (m.maxLength > 0 && w->lineEdit() != nullptr) {
        w->lineEdit()->setMaxLength(m.maxLength);
    }
    ApplyPlacement(w, m.placement, m.hint);
    ApplyLook(w, m.colour, m.font, QPalette::Base);
    w->setEnabled(m.enabled);
    w->setHidden(!m.visible);
    auto update = [w, &m, &page] {
        const QString text = w->currentText();
        auto stored = Store(w, text);
        if (!stored) {
            QSignalBlocker block(w);
            w->setEditText(Show(m.text));
            return;
        }
        if (*stored == m.text && m.itemIndex == w->currentIndex()) {
            return;
        }
        m.text = *stored;
        // The selected item is the one whose text is the combo's text (typing another text leaves no
        // item selected).
        m.itemIndex = -1;
        for (size_t i = 0; i < m.items.size(); ++i) {
            if (m.items[i] == m.text) {
                m.itemIndex = static_cast<int>(i);
                break;
            }
        }
        page.ParameterComboChange(m);
    };
    QObject::connect(w, &QComboBox::currentIndexChanged, site.connectionContext(), update);
    QObject::connect(w, &QComboBox::editTextChanged, site.connectionContext(), update);
    return w;
}

}  // namespace hirelark::gui::control_widgets
