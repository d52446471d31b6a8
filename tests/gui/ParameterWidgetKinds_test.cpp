// Every control kind of a parameter page as its widget comes out of Build(): the widget's class, where
// it sits and what it shows before the user touches it. One fixture page holds every kind (and the
// cases that give no widget), so a builder that drifts from its model shows up as one line here.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <memory>
#include <set>

#include "GuiTestSupport.h"
#include "PageControls.h"
#include "gui/params/ParameterWidgetsPage.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui {
namespace {

using namespace hirelark::model;

using test::Add;

// The nearest ancestor that is a control's widget (or the page's content).
QString Owner(const QWidget* w, const std::set<QString>& names) {
    // The walk starts at the parent, not at w itself, and skips every unnamed widget in between: a
    // tab sheet really sits in the QTabWidget's internal stacked widget, and a control in the page
    // sits in the QScrollArea's viewport, yet both report the nearest named ancestor ("Pages",
    // "ParameterContent"). When no ancestor's name is in the set, the result is "-".
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (names.count(p->objectName()) != 0) {
            return p->objectName();
        }
    }
    return QStringLiteral("-");
}

// isHidden is used rather than isVisible because the scroll area is never shown, so isVisible
// would be false for every widget. isEnabled does follow disabled ancestors, which is why a
// control on a disabled sheet reads "disabled".
QString Flags(const QWidget* w) {
    return QStringLiteral("%1%2").arg(w->isHidden() ? "hidden" : "shown", w->isEnabled() ? "" : " disabled");
}

QString Rect(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The widget's class and the state a user sees.
QString Describe(QWidget* w, const std::set<QString>& names) {
    // Class name, owner, geometry and flags always come first; the per-class details follow in a
    // fixed order, so each expected string below compares field by field.
    QStringList parts{QString::fromLatin1(w->metaObject()->className()), "in " + Owner(w, names),
                      Rect(w->geometry()), Flags(w)};
    // A tool tip is listed only when it is not empty, so an empty hint adds no field at all.
    if (!w->toolTip().isEmpty()) {
        parts << "tip '" + w->toolTip() + "'";
    }
    if (w->font().bold()) {
        parts << "bold";
    }
    // Only the first matching branch applies. QCheckBox and QRadioButton both land in the
    // QAbstractButton branch, which reads layout direction as the box side.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        parts << "'" + label->text() + "'" << (label->wordWrap() ? "wrap" : "nowrap");
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        // The alignment is printed as the raw Qt::Alignment int: 129 is AlignLeft|AlignVCenter and
        // 130 is AlignRight|AlignVCenter.
        parts << "'" + line->text() + "'" << QStringLiteral("max %1").arg(line->maxLength())
              << (line->echoMode() == QLineEdit::Password ? "password" : "plain")
              << (line->isReadOnly() ? "readonly" : "editable")
              << QStringLiteral("align %1").arg(static_cast<int>(line->alignment()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        parts << "'" + button->text() + "'" << (button->isChecked() ? "checked" : "unchecked")
              << (button->layoutDirection() == Qt::RightToLeft ? "box right" : "box left");
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        // Selected rows are wrapped in brackets, so "C++|[SQL]|[Qt]" means rows 1 and 2 are
        // selected.
        QStringList items;
        for (int i = 0; i < list->count(); ++i) {
            items << (list->item(i)->isSelected() ? "[" + list->item(i)->text() + "]"
                                                  : list->item(i)->text());
        }
        // The mode prints QAbstractItemView::SelectionMode as an int; 3 is ExtendedSelection.
        parts << items.join('|') << QStringLiteral("mode %1").arg(static_cast<int>(list->selectionMode()));
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
        // currentIndex is -1 when the edit text matches no item. The max value is read from the
        // combo's own QLineEdit, so the combo box must be editable.
        parts << items.join('|') << QStringLiteral("index %1").arg(combo->currentIndex())
              << "'" + combo->currentText() + "'"
              << (combo->completer() != nullptr ? "completes" : "no completer")
              << QStringLiteral("max %1").arg(combo->lineEdit()->maxLength());
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
        // Newlines become "/" so a multi-line memo fits the one-line description.
        parts << "'" + memo->toPlainText().replace('\n', "/") + "'"
              << (memo->lineWrapMode() == QPlainTextEdit::NoWrap ? "nowrap" : "wrap")
              << (memo->isReadOnly() ? "readonly" : "editable");
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        parts << "'" + box->title() + "'";
    } else if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        parts << (scroll->frameShape() == QFrame::NoFrame ? "no frame" : "framed");
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        QStringList sheets;
        for (int i = 0; i < tabs->count(); ++i) {
            // Each tab shows its text, plus a marker for a hidden tab, a disabled tab, or a tab
            // tool tip.
            sheets << tabs->tabText(i) + (tabs->isTabVisible(i) ? "" : " (invisible)") +
                          (tabs->isTabEnabled(i) ? "" : " (disabled)") +
                          (tabs->tabToolTip(i).isEmpty() ? "" : " tip '" + tabs->tabToolTip(i) + "'");
        }
        parts << sheets.join('|') << QStringLiteral("current %1").arg(tabs->currentIndex())
              << (tabs->tabPosition() == QTabWidget::South ? "tabs below" : "tabs above");
    } else if (auto* edit = w->findChild<QLineEdit*>(QStringLiteral("FileNameEdit"))) {
        auto* choose = w->findChild<QToolButton*>(QStringLiteral("FileNameButton"));
        parts << "file '" + edit->text() + "'" << (edit->isReadOnly() ? "readonly" : "editable")
              << "button '" + choose->toolTip() + "'"
              << (choose->isEnabled() ? "choosable" : "not choosable");
    }
    return parts.join(QStringLiteral("; "));
}

class ParameterWidgetKindsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }
    // The page's widgets are built under this area. The area is only resized and never shown,
    // which is why Flags reads isHidden.
    void SetUp() override { area.resize(600, 400); }

    TParameterPageModel page;
    QScrollArea area;
};

TEST_F(ParameterWidgetKindsTest, EveryKindGetsItsWidgetAndShowsItsModel) {
    // Caption and Full are the only controls placed with true as the last placement value, and
    // they are the only ones whose hint becomes a tool tip. The hints of Surname and of the other
    // controls give no tip.
    auto& label = Add<TLabelModel>(page, "Caption", "ScrollBox1", {4, 4, 90, 16, true});
    label.caption = "P\xF8\xEDjmen\xED:";  // Windows-1250 "Příjmení:"
    label.hint = "Your surname";
    label.wordWrap = true;
    label.font.bold = true;

    // Model alignment 2 comes out as "align 130". Pin, Years and Invisible keep the default
    // alignment and show 129.
    auto& edit = Add<TEditModel>(page, "Surname", "ScrollBox1", {100, 4, 160, 22, false});
    edit.text = "Dvo\xF8\xE1kov\xE1";
    edit.hint = "not shown without ShowHint";
    edit.maxLength = 30;
    edit.alignment = 2;
    auto& secret = Add<TEditModel>(page, "Pin", "ScrollBox1", {270, 4, 60, 22, false});
    secret.text = "1234";
    // A password character turns the line edit into Password echo mode. No maxLength is set, so
    // Qt's default of 32767 is shown.
    secret.passwordChar = '*';
    secret.readOnly = true;

    auto& file = Add<TFileNameModel>(page, "Photo", "ScrollBox1", {4, 30, 200, 22, false});
    file.fileName = "photo.jpg";
    file.dialogTitle = "Choose a photo";
    file.readOnly = true;

    auto& check = Add<TCheckBoxModel>(page, "Relocate", "ScrollBox1", {4, 56, 150, 20, false});
    check.caption = "Will relocate";
    check.checked = true;
    // boxSide 1 gives the check box a right-to-left layout, which Describe reports as "box right".
    check.boxSide = 1;

    auto& group = Add<TGroupBoxModel>(page, "Way", "ScrollBox1", {4, 80, 200, 80, false});
    group.caption = "Type of work";
    auto& full = Add<TRadioButtonModel>(page, "Full", "Way", {8, 20, 150, 20, true});
    full.caption = "Full time";
    full.hint = "Pick one";
    auto& part = Add<TRadioButtonModel>(page, "Part", "Way", {8, 44, 150, 20, false});
    part.caption = "Part time";
    part.checked = true;
    part.enabled = false;

    auto& list = Add<TListBoxModel>(page, "Skills", "ScrollBox1", {210, 30, 120, 80, false});
    list.items = {"C++", "SQL", "Qt"};
    list.multiSelect = true;
    // multiSelect together with extendedSelect yields ExtendedSelection ("mode 3"). The selected
    // vector maps position by position onto the items.
    list.extendedSelect = true;
    list.selected = {false, true, true};

    auto& combo = Add<TComboBoxModel>(page, "Position", "ScrollBox1", {210, 120, 160, 24, false});
    combo.items = {"Tester", "Developer"};
    combo.itemIndex = 1;
    combo.text = "Developer";
    combo.autoComplete = true;
    combo.maxLength = 40;
    // Town sets no itemIndex and no autoComplete, and its text is not one of its items. The combo
    // therefore keeps "Ostrava" as its text with index -1, no completer and the default max
    // length.
    auto& other = Add<TComboBoxModel>(page, "Town", "ScrollBox1", {210, 150, 160, 24, false});
    other.items = {"Brno", "Praha"};
    other.text = "Ostrava";

    auto& memo = Add<TMemoModel>(page, "Note", "ScrollBox1", {4, 170, 200, 60, false});
    // The model's "\r\n" line break reaches the widget as a single newline, and wordWrap is left
    // false, so the memo reports nowrap.
    memo.lines = "line one\r\nline two";
    memo.readOnly = true;

    auto& scroll = Add<TScrollBoxModel>(page, "Box", "ScrollBox1", {340, 30, 100, 80, false});
    scroll.border = true;
    // Inner's parent is the nested scroll box, so its owner is "Box" and its geometry is relative
    // to that box.
    Add<TLabelModel>(page, "Inner", "Box", {2, 2, 40, 16, false}).caption = "inside";

    auto& tabs = Add<TPageControlModel>(page, "Pages", "ScrollBox1", {4, 240, 300, 120, false});
    // activePage 1 makes Experience current; the other sheets, not being current, come out hidden.
    tabs.activePage = 1;
    tabs.tabsAtBottom = true;
    auto& first = Add<TTabSheetModel>(page, "Personal", "Pages");
    first.caption = "Personal";
    // A visible but disabled tab shows as "(disabled)" in the tab list, and its sheet widget is
    // both hidden and disabled.
    first.tabVisible = true;
    first.enabled = false;
    auto& second = Add<TTabSheetModel>(page, "Experience", "Pages");
    second.caption = "Experience";
    second.tabVisible = true;
    second.hint = "Where you worked";
    // tabVisible is left unset, so this tab is listed as "(invisible)".
    auto& third = Add<TTabSheetModel>(page, "Hidden", "Pages");
    third.caption = "Not shown";
    Add<TEditModel>(page, "Years", "Experience", {60, 10, 80, 22, false}).text = "5";
    auto& log = Add<TMemoModel>(page, "Log", "Experience", {300, 300, 50, 20, false});
    log.docking = kDockLeft;  // the sheet's height, at its left edge
    log.wordWrap = true;

    // No widget: a hidden value, a control whose parent is on no form, a tab sheet outside a page
    // control. An invisible control gets a hidden widget.
    page.FParameters.push_back(
        {std::string(ListKey(ControlKind::HiddenValue)), std::make_unique<THiddenValueModel>()});
    // The parent names no widget on the page, so no widget is built.
    Add<TEditModel>(page, "Orphan", "NoSuchPanel", {0, 0, 10, 10, false});
    // A tab sheet placed under a group box rather than a page control gets no widget.
    Add<TTabSheetModel>(page, "Stray", "Way").caption = "stray";
    // visible=false still builds a widget, but it is hidden.
    Add<TLabelModel>(page, "Invisible", "ScrollBox1", {0, 0, 10, 10, false}).visible = false;

    ParameterWidgetsPage widgets(page, &area);
    widgets.Build();
    // Build is run before any comparison; widgetByName looks up only what Build created.
    EXPECT_FALSE(page.FAgencyModified) << "showing the models changes none of them";

    struct Case {
        const char* name;
        const char* widget;  // nullptr: no widget
    };
    const Case cases[] = {
        {"Caption",
         "QLabel; in ParameterContent; 4,4 90x16; shown; tip 'Your surname'; bold; "
         "'P\xC5\x99\xC3\xADjmen\xC3\xAD:'; wrap"},
        {"Surname",
         "QLineEdit; in ParameterContent; 100,4 160x22; shown; 'Dvo\xC5\x99\xC3\xA1kov\xC3\xA1'; max 30; "
         "plain; editable; align 130"},
        {"Pin",
         "QLineEdit; in ParameterContent; 270,4 60x22; shown; '1234'; max 32767; password; readonly; align "
         "129"},
        {"Photo",
         "QWidget; in ParameterContent; 4,30 200x22; shown; file 'photo.jpg'; readonly; button 'Choose a "
         "photo'; not choosable"},
        {"Relocate",
         "QCheckBox; in ParameterContent; 4,56 150x20; shown; 'Will relocate'; checked; box right"},
        {"Way", "QGroupBox; in ParameterContent; 4,80 200x80; shown; 'Type of work'"},
        {"Full",
         "QRadioButton; in Way; 8,20 150x20; shown; tip 'Pick one'; 'Full time'; unchecked; box left"},
        {"Part", "QRadioButton; in Way; 8,44 150x20; shown disabled; 'Part time'; checked; box left"},
        {"Skills", "QListWidget; in ParameterContent; 210,30 120x80; shown; C++|[SQL]|[Qt]; mode 3"},
        {"Position",
         "QComboBox; in ParameterContent; 210,120 160x24; shown; Tester|Developer; index 1; 'Developer'; "
         "completes; max 40"},
        {"Town",
         "QComboBox; in ParameterContent; 210,150 160x24; shown; Brno|Praha; index -1; 'Ostrava'; no "
         "completer; max 32767"},
        {"Note",
         "QPlainTextEdit; in ParameterContent; 4,170 200x60; shown; 'line one/line two'; nowrap; readonly"},
        {"Box", "QScrollArea; in ParameterContent; 340,30 100x80; shown; framed"},
        {"Inner", "QLabel; in Box; 2,2 40x16; shown; 'inside'; nowrap"},
        {"Pages",
         "QTabWidget; in ParameterContent; 4,240 300x120; shown; Personal (disabled)|Experience tip 'Where "
         "you worked'|Not shown (invisible); current 1; tabs below"},
        {"Personal", "QWidget; in Pages; 0,0 640x480; hidden disabled"},
        {"Experience", "QWidget; in Pages; 0,0 640x480; shown"},
        {"Hidden", "QWidget; in Pages; 0,0 640x480; hidden"},
        {"Years", "QLineEdit; in Experience; 60,10 80x22; shown; '5'; max 32767; plain; editable; align 129"},
        {"Log", "QPlainTextEdit; in Experience; 0,0 50x480; shown; ''; wrap; editable"},
        {"Orphan", nullptr},
        {"Stray", nullptr},
        {"Invisible", "QLabel; in ParameterContent; 0,0 10x10; hidden; ''; nowrap"},
    };
    // The set holds every case name plus the page content, so Owner stops at the nearest control
    // widget. Names that got no widget, such as Orphan, simply never match.
    std::set<QString> names{QStringLiteral("ParameterContent")};
    for (const Case& c : cases) {
        names.insert(QString::fromLatin1(c.name));
    }
    for (const Case& c : cases) {
        // widgetByName returns nullptr for a control that got no widget; the nullptr cases check
        // exactly that.
        QWidget* w = widgets.widgetByName(c.name);
        if (c.widget == nullptr) {
            EXPECT_EQ(w, nullptr) << c.name;
            continue;
        }
        // ASSERT rather than EXPECT, because w is dereferenced right after.
        ASSERT_NE(w, nullptr) << c.name;
        // Owner depends on this too: a widget's objectName is its model's name.
        EXPECT_EQ(w->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(Describe(w, names).toStdString(), c.widget) << c.name;
    }
    widgets.Clear();
}

}  // namespace
}  // namespace hirelark::gui
