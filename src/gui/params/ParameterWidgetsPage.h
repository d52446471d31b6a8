// ParameterWidgetsPage: the widgets of an agency's parameter page, built from the control models of
// a TParameterPageModel into the window's parameter area, and the wiring that turns every user edit
// into the model's change rules.
//
// Widgets hold no state the models lack: a widget's change first writes the widget's state (text,
// check, selection, item index) into its control model and then calls the model's Parameter...
// rule, which updates the parameter object and marks the agency modified. Texts cross into the
// core as Windows-1250; a typed character the code page cannot hold is refused (the widget keeps its
// previous text and the program beeps), so nothing lossy is ever stored.
//
// Placement, size, colours, fonts, captions, hints (as tooltips when the control shows hints),
// enabled/read-only state, docking, tab sheets and page controls follow the models. Hidden values
// have no widget; a control without a parent on the owner form is not shown.
//
// The page model must outlive the widgets; Clear() (FreeParameterControls) must run before the page
// model is cleared. User-interface thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <string>

#include "gui/params/controls/ControlWidgetBuilders.h"

class QWidget;
class QScrollArea;

namespace hirelark::model {
class TParameterPageModel;
class TControlModel;
}  // namespace hirelark::model

namespace hirelark::gui {

class ParameterWidgetsPage : public QObject, private control_widgets::ControlWidgetSite {
    Q_OBJECT
public:
    // `area` is the window's parameter area (ScrollBox1); the page's widgets become children of its
    // content widget.
    ParameterWidgetsPage(model::TParameterPageModel& page, QScrollArea* area, QObject* parent = nullptr);
    ~ParameterWidgetsPage() override;

    // Builds a widget for every shown control of the page model, in list order.
    void Build();
    // FreeParameterControls on the parameter area: deletes every widget of the page.
    void Clear();

    // The widget built for a control (nullptr when it has none).
    QWidget* widgetOf(const model::TControlModel* control) const;
    QWidget* widgetByName(const std::string& name) const;
    // Makes the tab sheets among the control's ancestors active and focuses its widget.
    void BringIntoView(const model::TControlModel& control);

    // Replaces the file dialog of file-name controls (tests): given caption, folder/file and Qt
    // filter, returns the chosen file or an empty text.
    using FileChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& start,
                                              const QString& filter)>;
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

    // A file-dialog filter in the stored form ("Description|*.ext|...") as a Qt filter.
    static QString QtFilter(const std::string& storedFilter);

private:
    QWidget* containerFor(const model::TControlModel& control) const;
    // The widget of the control's kind, from its builder (gui/params/controls/).
    QWidget* makeWidget(model::TControlModel& control, QWidget* parent);
    void growContent();

    // What the builders use of the page (ControlWidgetSite).
    QObject* connectionContext() override;
    model::TParameterPageModel& pageModel() override;
    void hostChildren(const model::TControlModel& control, QWidget* host) override;
    bool building() const override;
    void chooseFile(model::TControlModel& control) override;

    model::TParameterPageModel& page_;
    QScrollArea* area_;
    QWidget* content_ = nullptr;
    std::map<const model::TControlModel*, QWidget*> widgets_;
    // Where the children of a container control go (a scroll box's inner widget, a tab sheet).
    std::map<const model::TControlModel*, QWidget*> childHosts_;
    FileChooser chooser_;
    bool building_ = false;
};

}  // namespace hirelark::gui
