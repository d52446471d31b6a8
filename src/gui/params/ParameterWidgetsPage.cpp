/*
 * Builds and owns the Qt widgets of a parameter page. Build() clears the old content, puts a fresh
 * content widget into the scroll area, and asks each shown control's builder for a widget under
 * the container its parent names, recording each widget by its control model. Builders call back
 * through the site methods: they register inner hosts for container controls and read building()
 * while the pass runs. After building, page controls get their active tab, and scroll boxes and
 * the content widget grow to fit their children. chooseFile and BringIntoView look widgets up in
 * the maps Build fills, so before Build or after Clear they find nothing.
 */
#include "gui/params/ParameterWidgetsPage.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>

#include "gui/params/controls/ControlWidgetLook.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"
#include "util/TextHelpers.h"

namespace hirelark::gui {

using namespace hirelark::model;

using control_widgets::Show;
using control_widgets::Store;

ParameterWidgetsPage::ParameterWidgetsPage(TParameterPageModel& page, QScrollArea* area, QObject* parent)
    : QObject(parent), page_(page), area_(area) {}

ParameterWidgetsPage::~ParameterWidgetsPage() = default;

// Pairs the '|'-separated parts as a description followed by its patterns, and turns the
// semicolons between patterns into spaces. For example, "Text|*.txt;*.log|All|*.*" gives "Text
// (*.txt *.log);;All (*.*)". Empty parts are skipped before pairing, and a trailing description
// without patterns is kept on its own.
QString ParameterWidgetsPage::QtFilter(const std::string& storedFilter) {
    util::StringList parts = util::SplitText(storedFilter, '|');
    QStringList filters;
    QString description;
    bool haveDescription = false;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!haveDescription) {
            description = Show(part);
            haveDescription = true;
            continue;
        }
        QString patterns = Show(part);
        patterns.replace(';', ' ');
        filters << QStringLiteral("%1 (%2)").arg(description, patterns);
        haveDescription = false;
    }
    if (haveDescription) {
        filters << description;
    }
    return filters.join(QStringLiteral(";;"));
}

QWidget* ParameterWidgetsPage::widgetOf(const TControlModel* control) const {
    auto it = widgets_.find(control);
    return it == widgets_.end() ? nullptr : it->second;
}

QWidget* ParameterWidgetsPage::widgetByName(const std::string& name) const {
    return widgetOf(page_.FindControl(name));
}

// Looks first for an inner host the owner control registered through hostChildren, then for the
// owner's own widget, then for a component of the owner form. An empty parent, an owner whose
// widget was not built, or an unknown name gives nullptr, and Build then skips the control.
QWidget* ParameterWidgetsPage::containerFor(const TControlModel& control) const {
    if (control.parent.empty()) {
        return nullptr;
    }
    if (const TControlModel* owner = page_.FindControl(control.parent)) {
        if (auto it = childHosts_.find(owner); it != childHosts_.end()) {
            return it->second;
        }
        return widgetOf(owner);
    }
    // A component of the owner form itself: the parameter area.
    return page_.FindFormComponent(control.parent) != nullptr ? content_ : nullptr;
}

// Clear runs first, so calling Build again starts from an empty area. The scroll area owns the new
// content widget, and building_ stays true for the whole pass.
void ParameterWidgetsPage::Build() {
    Clear();
    building_ = true;
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("ParameterContent"));
    area_->setWidget(content_);
    area_->setWidgetResizable(true);
    // List order matters: a control's parent must come earlier in FParameters, or containerFor
    // finds no widget for it and the control is skipped.
    for (auto& entry : page_.FParameters) {
        TControlModel& control = *entry.control;
        if (control.kind() == ControlKind::HiddenValue) {
            continue;
        }
        QWidget* parent = containerFor(control);
        if (parent == nullptr) {
            continue;
        }
        if (QWidget* w = makeWidget(control, parent)) {
            w->setObjectName(Show(control.name));
            widgets_[&control] = w;
        }
    }
    // Page controls show their active page (reading order of their sheets).
    for (auto& entry : page_.FParameters) {
        // This second pass runs after every widget exists, so the sheets built after their page
        // control are already counted.
        if (entry.control->kind() != ControlKind::PageControl) {
            continue;
        }
        auto& pc = static_cast<TPageControlModel&>(*entry.control);
        auto* tabs = qobject_cast<QTabWidget*>(widgetOf(&pc));
        if (tabs != nullptr && tabs->count() > 0) {
            QSignalBlocker block(tabs);
            // An activePage out of range, such as 3 with two tabs or -1, falls back to the first
            // tab.
            tabs->setCurrentIndex(pc.activePage >= 0 && pc.activePage < tabs->count() ? pc.activePage : 0);
        }
    }
    for (auto& [control, host] : childHosts_) {
        if (control->kind() == ControlKind::ScrollBox) {
            QRect bounds = host->childrenRect();
            // childrenRect is in the host's own coordinates, so right() + 1 is the extent from the
            // origin: a child ending at x 199 needs width 200. An empty rect has right and bottom
            // at -1, which gives 0.
            host->setMinimumSize(std::max(bounds.right() + 1, 0), std::max(bounds.bottom() + 1, 0));
        }
    }
    growContent();
    building_ = false;
}

void ParameterWidgetsPage::growContent() {
    QRect bounds = content_->childrenRect();
    // With the area set resizable, this minimum makes the area scroll rather than shrink the
    // content below its children.
    content_->setMinimumSize(std::max(bounds.right() + 1, 0), std::max(bounds.bottom() + 1, 0));
}

void ParameterWidgetsPage::Clear() {
    widgets_.clear();
    childHosts_.clear();
    // FreeParameterControls: the widgets go; their models (and parameter objects) belong to the page
    // model, which the caller clears next.
    if (QWidget* old = area_->takeWidget()) {
        // Deleting the content widget deletes every page widget with it, since they are all its
        // descendants.
        delete old;
    }
    content_ = nullptr;
}

QWidget* ParameterWidgetsPage::makeWidget(TControlModel& control, QWidget* parent) {
    control_widgets::Builder build = control_widgets::BuilderFor(control.kind());
    // A kind without a builder, such as a hidden value or a kind past the table, gets no widget.
    return build != nullptr ? build(control, parent, *this) : nullptr;
}

QObject* ParameterWidgetsPage::connectionContext() {
    return this;
}

TParameterPageModel& ParameterWidgetsPage::pageModel() {
    return page_;
}

void ParameterWidgetsPage::hostChildren(const TControlModel& control, QWidget* host) {
    // Registering again for the same control replaces the earlier host.
    childHosts_[&control] = host;
}

bool ParameterWidgetsPage::building() const {
    return building_;
}

// The control must be a file-name control, as the cast assumes, and must have a built widget. A
// cancelled dialog (empty text) or a name the code page cannot hold changes nothing. Otherwise the
// edit shows the name with its signals blocked, then the model takes the stored name before
// ParameterFileChange runs.
void ParameterWidgetsPage::chooseFile(TControlModel& control) {
    auto& m = static_cast<TFileNameModel&>(control);
    QWidget* box = widgetOf(&control);
    if (box == nullptr) {
        return;
    }
    page_.ParameterFileBeforeDialog(m);
    const QString caption = Show(m.dialogTitle);
    const QString start = Show(m.fileName);
    const QString filter = QtFilter(m.filter);
    QString chosen = chooser_ ? chooser_(box, caption, start, filter)
                              : QFileDialog::getOpenFileName(box, caption, start, filter);
    if (chosen.isEmpty()) {
        return;
    }
    auto stored = Store(box, chosen);
    if (!stored) {
        return;
    }
    if (auto* edit = box->findChild<QLineEdit*>(QStringLiteral("FileNameEdit"))) {
        QSignalBlocker block(edit);
        edit->setText(chosen);
    }
    m.fileName = *stored;
    page_.ParameterFileChange(m);
}

void ParameterWidgetsPage::BringIntoView(const TControlModel& control) {
    // Each ancestor tab sheet that has a widget is made current in the first QTabWidget above it,
    // so nested page controls all open along the path to the control.
    for (TTabSheetModel* sheet : page_.AncestorTabSheets(control)) {
        QWidget* host = widgetOf(sheet);
        if (host == nullptr) {
            continue;
        }
        // The sheet's QTabWidget is two levels up (stacked widget, then the tab widget).
        for (QWidget* p = host->parentWidget(); p != nullptr; p = p->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
                tabs->setCurrentWidget(host);
                break;
            }
        }
    }
    if (QWidget* w = widgetOf(&control)) {
        area_->ensureWidgetVisible(w);
        w->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace hirelark::gui
