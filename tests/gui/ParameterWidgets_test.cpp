// The parameter page's widgets built from control models, and the progress tree's bar geometry.
// Changes go through the widgets as a user makes them; the models must follow through their rules.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <memory>

#include "GuiTestSupport.h"
#include "PageControls.h"
#include "gui/app/ProgressTree_f.h"
#include "gui/common/StoredTextInput.h"
#include "gui/params/ParameterWidgetsPage.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"
#include "texts/StoredText.h"

namespace hirelark::gui {
namespace {

using namespace hirelark::model;

using test::Add;

class ParameterWidgetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }
    void SetUp() override {
        // Each notification bumps the counter, so tests can check that the page both raised its
        // callback and set FAgencyModified.
        page.onAgencyModified = [this] { ++modifications; };
        area.resize(600, 400);
    }

    TParameterPageModel page;
    QScrollArea area;
    int modifications = 0;
};

TEST_F(ParameterWidgetsTest, RadioButtonsInAGroupBoxSendOnlyTheClickedValue) {
    Add<TGroupBoxModel>(page, "Way", "ScrollBox1", {8, 8, 200, 120, false}).caption = "Type of work";
    std::vector<TRadioButtonModel*> radios;
    for (int i = 0; i < 3; ++i) {
        auto& r =
            Add<TRadioButtonModel>(page, "R" + std::to_string(i), "Way", {8, 20 + 24 * i, 150, 20, true});
        r.caption = "Choice " + std::to_string(i);
        r.hint = "Pick one";
        r.param.FCheckedValue = "v" + std::to_string(i);
        // Only R0 starts checked, with its checked value already sent; the other two send nothing.
        r.param.FSentValue = i == 0 ? "v0" : "";
        r.param.FShownValue = "shown" + std::to_string(i);
        r.checked = i == 0;
        radios.push_back(&r);
    }
    ParameterWidgetsPage widgets(page, &area);
    widgets.Build();
    auto* box = qobject_cast<QGroupBox*>(widgets.widgetByName("Way"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("Type of work"));
    auto* third = qobject_cast<QRadioButton*>(widgets.widgetByName("R2"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->parentWidget(), box);
    EXPECT_EQ(third->geometry(), QRect(8, 68, 150, 20));
    EXPECT_EQ(third->toolTip(), QStringLiteral("Pick one"));

    // click() goes through the widget as a user would. The model must move checked and the sent
    // value to R2 and clear R0's, while every shown value is left as it was.
    third->click();
    EXPECT_TRUE(radios[2]->checked);
    EXPECT_FALSE(radios[0]->checked);
    EXPECT_EQ(radios[2]->param.FSentValue, "v2");
    EXPECT_EQ(radios[0]->param.FSentValue, "");
    EXPECT_EQ(radios[0]->param.FShownValue, "shown0");  // shown values stay
    EXPECT_TRUE(page.FAgencyModified);
    EXPECT_GT(modifications, 0);
    widgets.Clear();
}

TEST_F(ParameterWidgetsTest, ListComboAndCheckBoxWriteTheirSelectionIntoTheModels) {
    auto& list = Add<TListBoxModel>(page, "Skills", "ScrollBox1", {8, 8, 120, 80, false});
    list.multiSelect = true;
    list.items = {"C++", "SQL", "Qt"};
    // FValues run parallel to items: the sent value uses the values of the selected rows, and the
    // shown value uses their captions.
    list.param.FValues = {"cpp", "sql", "qt"};
    auto& combo = Add<TComboBoxModel>(page, "Position", "ScrollBox1", {8, 100, 160, 24, false});
    combo.items = {"Tester", "Developer"};
    combo.param.FValues = {"T", "D"};
    auto& check = Add<TCheckBoxModel>(page, "Relocate", "ScrollBox1", {8, 130, 160, 20, false});
    check.caption = "Will relocate";
    check.param.FCheckedValue = "yes";

    ParameterWidgetsPage widgets(page, &area);
    widgets.Build();
    auto* listWidget = qobject_cast<QListWidget*>(widgets.widgetByName("Skills"));
    ASSERT_NE(listWidget, nullptr);
    listWidget->item(0)->setSelected(true);
    listWidget->item(2)->setSelected(true);
    // Selecting rows 0 and 2 joins both selections with the \x07 separator, captions and values
    // alike.
    EXPECT_EQ(list.param.FShownValue, "C++\x07Qt");
    EXPECT_EQ(list.param.FSentValue, "cpp\x07qt");

    auto* comboWidget = qobject_cast<QComboBox*>(widgets.widgetByName("Position"));
    ASSERT_NE(comboWidget, nullptr);
    // A programmatic index change is also written back to itemIndex and to both values.
    comboWidget->setCurrentIndex(1);
    EXPECT_EQ(combo.itemIndex, 1);
    EXPECT_EQ(combo.param.FShownValue, "Developer");
    EXPECT_EQ(combo.param.FSentValue, "D");

    auto* checkWidget = qobject_cast<QCheckBox*>(widgets.widgetByName("Relocate"));
    ASSERT_NE(checkWidget, nullptr);
    // The first click checks the box and sends FCheckedValue; the second unchecks it and sends the
    // empty string.
    checkWidget->click();
    EXPECT_EQ(check.param.FSentValue, "yes");
    checkWidget->click();
    EXPECT_EQ(check.param.FSentValue, "");
    widgets.Clear();
}

// The parameter page refuses a character Windows-1250 cannot hold as every dialog does: the model
// keeps its text, the widget shows it again and carries the bridge's message.
TEST_F(ParameterWidgetsTest, CharacterOutsideTheCodePageIsRefusedInEditAndMemo) {
    auto& edit = Add<TEditModel>(page, "Name", "ScrollBox1", {8, 8, 160, 22, false});
    edit.text = "Jana";
    auto& memo = Add<TMemoModel>(page, "Note", "ScrollBox1", {8, 40, 160, 60, false});
    memo.lines = "Dobr\xFD den";
    ParameterWidgetsPage widgets(page, &area);
    widgets.Build();
    const QString emoji = QStringLiteral("😀");
    const QString message = texts::RefusalMessage(emoji);

    auto* line = qobject_cast<QLineEdit*>(widgets.widgetByName("Name"));
    ASSERT_NE(line, nullptr);
    // Position 4 is the end of "Jana", so the key would append the character.
    line->setCursorPosition(4);
    // Key code 0 with the character in the event text: the line edit inserts the text, which is
    // what the page must refuse.
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, emoji);
    QApplication::sendEvent(line, &key);
    EXPECT_EQ(edit.text, "Jana");
    EXPECT_EQ(line->text(), QStringLiteral("Jana"));
    EXPECT_EQ(line->property(kRefusalProperty).toString(), message);

    auto* note = qobject_cast<QPlainTextEdit*>(widgets.widgetByName("Note"));
    ASSERT_NE(note, nullptr);
    // Setting the whole text is refused too; the memo falls back to the model's text rather than
    // dropping only the emoji.
    note->setPlainText(QStringLiteral("Dobr\u00fd den ") + emoji);
    EXPECT_EQ(memo.lines, "Dobr\xFD den");
    EXPECT_EQ(note->toPlainText(), QStringLiteral("Dobr\u00fd den"));
    EXPECT_EQ(note->property(kRefusalProperty).toString(), message);
    widgets.Clear();
}

// Keys move a list box's selection as clicks do, and the values sent follow the selection as it is
// after the key (the window's documented choice), each key marking the agency modified.
TEST_F(ParameterWidgetsTest, ListBoxKeyPressSendsTheSelectionAfterTheKey) {
    auto& list = Add<TListBoxModel>(page, "Branch", "ScrollBox1", {8, 8, 120, 80, false});
    list.items = {"One", "Two", "Three"};
    list.param.FValues = {"1", "2", "3"};
    ParameterWidgetsPage widgets(page, &area);
    widgets.Build();
    auto* listWidget = qobject_cast<QListWidget*>(widgets.widgetByName("Branch"));
    ASSERT_NE(listWidget, nullptr);
    // In single selection, setting the current row also selects it, which already sends "1".
    listWidget->setCurrentRow(0);
    ASSERT_EQ(list.param.FSentValue, "1");
    const int before = modifications;

    struct Step {
        Qt::Key key;
        const char* shown;
        const char* sent;
    };
    // From row 0, Down moves to Two, End to the last row Three, and Home back to One.
    const Step steps[] = {
        {Qt::Key_Down, "Two", "2"}, {Qt::Key_End, "Three", "3"}, {Qt::Key_Home, "One", "1"}};
    int presses = 0;
    for (const Step& step : steps) {
        QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
        QApplication::sendEvent(listWidget, &press);
        QKeyEvent release(QEvent::KeyRelease, step.key, Qt::NoModifier);
        QApplication::sendEvent(listWidget, &release);
        ++presses;
        // The expected selection is derived from the sent digit, e.g. "2" gives {false, true,
        // false}.
        EXPECT_EQ(list.selected,
                  (std::vector<bool>{step.sent[0] == '1', step.sent[0] == '2', step.sent[0] == '3'}));
        EXPECT_EQ(list.param.FShownValue, step.shown) << step.sent;
        EXPECT_EQ(list.param.FSentValue, step.sent);
        // GE allows more than one notification per key but requires at least one for each key
        // pressed since `before`.
        EXPECT_GE(modifications, before + presses);
    }
    widgets.Clear();
}

TEST_F(ParameterWidgetsTest, TabSheetsOfAPageControlHoldTheirControlsAndFollowTheActivePage) {
    auto& pc = Add<TPageControlModel>(page, "Pages", "ScrollBox1", {0, 0, 300, 200, false});
    pc.activePage = 1;
    auto& first = Add<TTabSheetModel>(page, "Personal", "Pages");
    first.caption = "Personal data";
    first.tabVisible = true;
    auto& second = Add<TTabSheetModel>(page, "Experience", "Pages");
    second.caption = "Experience";
    second.tabVisible = true;
    Add<TEditModel>(page, "Years", "Experience", {10, 10, 80, 22, false}).text = "5";

    ParameterWidgetsPage widgets(page, &area);
    widgets.Build();
    auto* tabs = qobject_cast<QTabWidget*>(widgets.widgetByName("Pages"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Personal data"));
    EXPECT_EQ(tabs->currentIndex(), 1);
    // Years' direct parent is the sheet widget at index 1. The page widget of a QTabWidget is the
    // sheet itself.
    EXPECT_EQ(widgets.widgetByName("Years")->parentWidget(), tabs->widget(1));

    // Switching tabs in the widget writes the new index back to activePage.
    tabs->setCurrentIndex(0);
    EXPECT_EQ(pc.activePage, 0);
    // BringIntoView on a control on a hidden sheet makes that sheet current again.
    widgets.BringIntoView(*page.FindControl("Years"));
    EXPECT_EQ(tabs->currentIndex(), 1);
    widgets.Clear();
}

TEST(ProgressDelegateTest, BarsStartFifteenPixelsInAndEndAtMostAHundredPixelsIn) {
    // The bar starts at x 200+15 = 215, keeps y 40, and is 16 high, two less than the cell's 18.
    // Its width is done/total×100 pixels, capped at 100, less the 15-pixel start.
    const QRect cell(200, 40, 160, 18);
    struct Case {
        qint64 done, total;
        QRect bar;
    };
    // 500/1000 gives 50 pixels, so the width is 50-15 = 35. 1000/1000 and 5000/1000 both reach the
    // 100-pixel cap, giving 85. 100/1000 gives 10 pixels, which does not pass the start, so there
    // is no bar. A total of 0 also gives no bar.
    const Case cases[] = {
        {0, 1000, {}},    // nothing sent yet
        {100, 1000, {}},  // 10 pixels: below the start, no bar
        {500, 1000, QRect(215, 40, 35, 16)},
        {1000, 1000, QRect(215, 40, 85, 16)},
        {5000, 1000, QRect(215, 40, 85, 16)},  // never past 100 pixels
        {10, 0, {}},                           // no stream size
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressDelegate::Bar(cell, c.done, c.total), c.bar) << c.done << "/" << c.total;
    }
    // The arrows sit 6 pixels into the cell: the tip x is 200+6 = 206.
    const QPolygon up = ProgressDelegate::UpArrow(cell);
    ASSERT_EQ(up.size(), 7);
    EXPECT_EQ(up[3], QPoint(206, 40));  // the tip at the top
    const QPolygon down = ProgressDelegate::DownArrow(cell);
    // The down arrow's tip is at y 40+18 = 58, less 2, which is 56. The up arrow's first point
    // shares that baseline.
    EXPECT_EQ(down[3], QPoint(206, 56));  // bottom edge 58, less 2
    EXPECT_EQ(up[0], QPoint(204, 56));
}

}  // namespace
}  // namespace hirelark::gui
