// The widget of each control kind of a parameter page: one builder per kind, each in its own file
// (LabelWidget.cpp, EditWidget.cpp, ...), chosen through the table in ControlWidgetBuilders.cpp.
//
// A builder makes the kind's widget under `parent` from its control model, sets it up as the model
// stands (placement, look, texts, check or selection state) and connects the widget's edits to the
// model: the widget's state is written into the model first, then the page model's Parameter...
// rule for the kind runs. It returns nullptr when the control cannot be shown there (a tab sheet
// outside a page control). Hidden values have no builder and no widget.
//
// Adding a control kind: besides its model (params/ControlModels.h), its stream record and its
// Parameter... change rule on the page model, write <Kind>Widget.cpp here with a builder of the
// signature below, declare it in this header and give it its row in the table of
// ControlWidgetBuilders.cpp; ParameterWidgetKinds_test.cpp gets a line for it. A kind whose
// controls hold other controls registers where they go with ControlWidgetSite::hostChildren.
//
// User-interface thread only.
#pragma once

#include "params/ParameterConstants.h"

class QObject;
class QWidget;

namespace hirelark::model {
class TControlModel;
class TParameterPageModel;
}  // namespace hirelark::model

namespace hirelark::gui::control_widgets {

// What a builder may use of the page its widget is built for (ParameterWidgetsPage). The site
// outlives every widget and connection a builder makes.
class ControlWidgetSite {
public:
    virtual ~ControlWidgetSite() = default;
    // The object the builders' connections belong to: they end when it is destroyed.
    virtual QObject* connectionContext() = 0;
    virtual model::TParameterPageModel& pageModel() = 0;
    // The widget the children of `control` are built into (a scroll box's inner widget, a tab
    // sheet), when it is not the control's own widget.
    virtual void hostChildren(const model::TControlModel& control, QWidget* host) = 0;
    // True while the page is being built: widget signals then come from setting the widgets up, not
    // from the user.
    virtual bool building() const = 0;
    // Lets the user choose the file of a file-name control (the page's file dialog).
    virtual void chooseFile(model::TControlModel& control) = 0;
};

using Builder = QWidget* (*)(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);

// The builder of `kind`; nullptr for a kind that has no widget.
Builder BuilderFor(model::ControlKind kind);

QWidget* BuildLabel(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildEdit(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildFileName(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildCheckBox(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildRadioButton(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildListBox(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildComboBox(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildMemo(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildGroupBox(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildScrollBox(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildPageControl(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);
QWidget* BuildTabSheet(model::TControlModel& control, QWidget* parent, ControlWidgetSite& site);

}  // namespace hirelark::gui::control_widgets
