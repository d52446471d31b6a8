/*
 * Builds a file-name control as a box holding an edit and a "..." button in a horizontal layout
 * without margins or spacing. Typing writes the name into the model and runs the file-change rule.
 * The button hands the control to the site's chooseFile, which finds the edit by its object name
 * to show the chosen file. Placement, enabled state and visibility go to the box; colours and font
 * go to the edit.
 */
#include "gui/params/controls/ControlWidgetBuilders.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

// A file name: an edit ("FileNameEdit") and a "..." button ("FileNameButton") that opens the page's
// file dialog, side by side in one box.
QWidget* BuildFileName(TControlModel& control, QWidget* parent, ControlWidgetSite& site) {
    auto& m = static_cast<TFileNameModel&>(control);
    TParameterPageModel& page = site.pageModel();
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* edit = new QLineEdit(Show(m.fileName), box);
    // chooseFile finds the edit by this name; under another name the edit would not show a file
    // chosen in the dialog.
    edit->setObjectName(QStringLiteral("FileNameEdit"));
    auto* button = new QToolButton(box);
    button->setObjectName(QStringLiteral("FileNameButton"));
    button->setText(QStringLiteral("..."));
    button->setToolTip(Show(m.dialogTitle));
    // Stretch 1 gives the edit all the width the button does not take.
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    ApplyPlacement(box, m.placement, m.hint);
    ApplyLook(edit, m.colour, m.font, QPalette::Base);
    box->setEnabled(m.enabled);
    edit->setReadOnly(m.readOnly);
    // A read-only control keeps the edit's text selectable but disables the dialog button.
    button->setEnabled(!m.readOnly);
    box->setHidden(!m.visible);
    // Focus given to the box, as BringIntoView does, goes on to the edit.
    box->setFocusProxy(edit);
    QObject::connect(edit, &QLineEdit::textEdited, site.connectionContext(),
                     [edit, &m, &page](const QString& text) {
                         auto stored = Store(edit, text);
                         if (!stored) {
                             QSignalBlocker block(edit);
                             edit->setText(Show(m.fileName));
                             return;
                         }
                         m.fileName = *stored;
                         page.ParameterFileChange(m);
                     });
    QObject::connect(button, &QToolButton::clicked, site.connectionContext(),
                     [&site, &m] { site.chooseFile(m); });
    return box;
}

}  // namespace hirelark::gui::control_widgets
