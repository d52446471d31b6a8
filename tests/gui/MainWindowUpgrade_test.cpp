// The database upgrade from the main window, offscreen, on a copy of the demo database and its newer
// edition: the agency on view keeps its unsaved edits and is shown again in its new form, Cancel on
// the file dialog or on the summary changes nothing, and an edition of another database is refused
// with both names. The file dialog and the summary are replaced by hooks, as no test may open a modal
// event loop.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTabWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "GuiTestSupport.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyUpgrade.h"
#include "gui/app/HlavniForm_f.h"
#include "gui/app/MessageBoxes_f.h"
#include "gui/cv/CVWizard_f.h"
#include "gui/dialogs/UpgradeSummaryDialog.h"
#include "gui/params/ParameterWidgetsPage.h"
#include "storage/QDB.h"
#include "util/MemoryStream.h"

namespace hirelark::gui {
namespace {

using namespace hirelark::model;

class RecordingBoxes : public MessageBoxes {
public:
    explicit RecordingBoxes(QStringList* log) : log_(log) {}
    void Error(QWidget*, const QString&, const QString& text) override { log_->append(text); }
    void Information(QWidget*, const QString&, const QString& text) override { log_->append(text); }

private:
    QStringList* log_;
};

// Records and attributes of the open database, as they stand in its working copy.
std::map<std::string, std::string> Contents(storage::TQDB& db) {
    std::map<std::string, std::string> contents;
    for (int i = 0; i < db.RecordCount(); ++i) {
        db.GoToIndex(i);
        util::MemoryStream value;
        db.ReadRecord(value);
        contents["record " + db.CurrentKey()] = value.bytes();
    }
    std::vector<std::string> keys;
    db.ListAttributeKeys(keys, "");
    for (const auto& key : keys) {
        db.FindAttribute(key);
        contents["attribute " + key] = db.ReadAttributeBytes();
    }
    return contents;
}

class MainWindowUpgradeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }

    void SetUp() override {
        const QDir demo(QStringLiteral(HIRELARK_BINARY_DIR "/demo"));
        if (!demo.exists(QStringLiteral("demo.mfd")) || !demo.exists(QStringLiteral("demo-update.mfd"))) {
            GTEST_SKIP() << "the demo databases are not built";
        }
        ASSERT_TRUE(folder.isValid());
        for (const QString& name : demo.entryList({"*.mfd", "*.qdb"}, QDir::Files)) {
            ASSERT_TRUE(QFile::copy(demo.filePath(name), folder.filePath(name)));
        }
        newer = folder.filePath("demo-update.mfd");
    }
    void TearDown() override { window.reset(); }

    void OpenWindow(const QString& name = QStringLiteral("demo.mfd")) {
        settings = std::make_unique<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
        settings->setValue("S/HF", false);
        window = std::make_unique<THlavniForm>(*settings, StartupOptions{});
        window->setMessageBoxes(std::make_unique<RecordingBoxes>(&boxes));
        window->setOptionsDialogHook([](const std::string&, const std::string&, const std::string&) {});
        window->setUpgradeHooks(
            [this] {
                ++fileDialogs;
                return chosenFile;
            },
                                [this](const UpgradePlan& plan) {
                                    // The dialog the user would see, built from the same plan.
                                    UpgradeSummaryDialog dialog(plan, QStringLiteral("demo.mfd"));
                                    summary = dialog.headline() + "\n" + dialog.listing();
                                    ++summaries;
                                    return answer;
                                });
        window->ShowInitial();
        ASSERT_TRUE(window->OpenDatabase(folder.filePath(name))) << boxes.join("\n").toStdString();
    }

    QLineEdit* Edit(const char* name) {
        return qobject_cast<QLineEdit*>(window->parameterWidgets().widgetByName(name));
    }

    void Upgrade() { window->action(QStringLiteral("UpdateButton"))->trigger(); }

    QTemporaryDir folder;
    QString newer;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<THlavniForm> window;
    QStringList boxes;
    QString chosenFile;
    bool answer = true;
    QString summary;
    int summaries = 0;
    int fileDialogs = 0;
};

// The mark of every tree item of a database file (page name and item path), as the trees load.
std::map<std::string, bool> TreeMarks(const QString& path) {
    AgencyDatabase db;
    db.Open(path.toStdString());
    db.LoadTreePages(true, "en", nullptr);
    std::map<std::string, bool> marks;
    for (const TreePage& page : db.Trees().pages) {
        for (const TreeItem* item : page.ItemsInTreeOrder()) {
            marks[page.treeName + " / " + item->Path()] = item->checked;
        }
    }
    return marks;
}

TEST_F(MainWindowUpgradeTest, AgencyOnViewKeepsItsUnsavedEditsAndIsShownInItsNewForm) {
    OpenWindow();
    QAction* update = window->action(QStringLiteral("UpdateButton"));
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->isEnabled());
    EXPECT_EQ(update->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));

    ASSERT_TRUE(window->SelectAgencyByKey("Northwind Recruitment"));
    QLineEdit* name = Edit("Edit1");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    for (QChar c : QStringLiteral("Petr Svoboda")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(name, &press);
    }
    ASSERT_TRUE(window->agencyModified());

    chosenFile = newer;
    Upgrade();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    ASSERT_EQ(summaries, 1);
    EXPECT_TRUE(summary.contains(
        QStringLiteral("Agencies: 3 added, 2 replaced, 40 kept. Values: 19 carried, 1 cannot be carried.")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Zlin Shoes HR / Edit3")))
        << "the lost phone number is listed";
    EXPECT_TRUE(summary.contains(QStringLiteral("Northwind Recruitment / Edit1: \"Petr Svoboda\"")));

    EXPECT_EQ(window->currentKey(), "Northwind Recruitment");
    ASSERT_NE(Edit("Edit1"), nullptr);
    EXPECT_EQ(Edit("Edit1")->text(), QStringLiteral("Petr Svoboda"));
    EXPECT_NE(Edit("Edit5"), nullptr) << "the new form's added field";
    EXPECT_FALSE(window->agencyModified());
    EXPECT_EQ(window->gauge()->value(), 0);
    EXPECT_NE(window->AgencyItem("Vyskov Robotics"), nullptr) << "the new agencies are in the rebuilt tree";

    // Closing writes the database; reopened, the record holds what was typed.
    window->CloseDatabase();
    EXPECT_FALSE(update->isEnabled());
    AgencyDatabase db;
    db.Open(folder.filePath("demo.mfd").toStdString());
    EXPECT_TRUE(db.FindAgency("Vyskov Robotics"));
    const AgencyRecord record = db.ReadAgency("Northwind Recruitment");
    EXPECT_NE(record.parameterStream.find("Petr Svoboda"), std::string::npos);
}

TEST_F(MainWindowUpgradeTest, CancelOnTheFileDialogOrOnTheSummaryChangesNothing) {
    OpenWindow();
    ASSERT_TRUE(window->SelectAgencyByKey("Northwind Recruitment"));
    const auto before = Contents(window->database().Storage());
    const int pages = window->categoryPages()->count();

    chosenFile.clear();  // the file dialog cancelled
    Upgrade();
    EXPECT_EQ(summaries, 0);

    chosenFile = newer;
    answer = false;  // Cancel on the summary
    Upgrade();
    EXPECT_EQ(summaries, 1);

    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_EQ(Contents(window->database().Storage()), before);
    EXPECT_EQ(window->categoryPages()->count(), pages);
    EXPECT_EQ(window->AgencyItem("Vyskov Robotics"), nullptr);
    EXPECT_EQ(window->currentKey(), "Northwind Recruitment");
    EXPECT_EQ(window->gauge()->value(), 0);
}

TEST_F(MainWindowUpgradeTest, EditionOfAnotherDatabaseIsRefusedWithBothNames) {
    ASSERT_TRUE(QFile::copy(folder.filePath("demo.mfd"), folder.filePath("mine.mfd")));
    OpenWindow(QStringLiteral("mine.mfd"));
    const auto before = Contents(window->database().Storage());
    chosenFile = newer;
    Upgrade();
    EXPECT_EQ(summaries, 0);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(
        boxes[0],
        QStringLiteral("The update file does not belong to the database mine.mfd. It belongs to demo.mfd"));
    EXPECT_EQ(Contents(window->database().Storage()), before);
}

// A line edit's Ctrl+U and Ctrl+K under the X11 key bindings of Linux desktops: it claims the keys
// before any shortcut and deletes the line (or its end). The offscreen platform binds keys as
// Windows does, without them, so the test gives the field these bindings.
class X11LineKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto keys = static_cast<QKeyEvent*>(event)->keyCombination();
        if (keys != QKeyCombination(Qt::ControlModifier, Qt::Key_U) &&
            keys != QKeyCombination(Qt::ControlModifier, Qt::Key_K)) {
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            static_cast<QLineEdit*>(watched)->clear();
        }
        event->accept();
        return true;
    }
};

// Ctrl+U and Ctrl+K are a line edit's own keys (they delete); with the focus in a form field they must still
// run the upgrade and leave the field as it was, while other keys keep reaching the field.
TEST_F(MainWindowUpgradeTest, WindowKeysInAFormFieldRunTheirActionsAndLeaveTheFieldAlone) {
    OpenWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(window->SelectAgencyByKey("Northwind Recruitment"));
    QLineEdit* name = Edit("Edit1");
    ASSERT_NE(name, nullptr);
    X11LineKeys bindings;
    name->installEventFilter(&bindings);
    name->setFocus();
    name->setText(QStringLiteral("Petr Svoboda"));

    chosenFile.clear();  // the file dialog (stubbed) is cancelled
    QTest::keyClick(name, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(fileDialogs, 1) << "Ctrl+U did not reach the Update action";
    EXPECT_EQ(name->text(), QStringLiteral("Petr Svoboda"));

    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);  // the field's own keys stay its own
    QTest::keyClicks(name, QStringLiteral("Jana"));
    EXPECT_EQ(name->text(), QStringLiteral("Jana"));
    EXPECT_EQ(fileDialogs, 1);

    // Ctrl+K, the CV Wizard's key, is claimed by the field the same way.
    name->setCursorPosition(0);
    QTest::keyClick(name, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(window->cvWizard()->isVisible()) << "Ctrl+K did not reach the CV Wizard action";
    EXPECT_EQ(name->text(), QStringLiteral("Jana"));
    window->cvWizard()->hide();
}

// The window and hirelark-db upgrade the same database to the same tree marks, and every agency's
// mark is its record's check.
TEST_F(MainWindowUpgradeTest, WindowAndCommandGiveTheSameTreeMarks) {
    const QString tool = QStringLiteral(HIRELARK_BINARY_DIR "/tools/hirelark-db");
    if (!QFileInfo::exists(tool)) {
        GTEST_SKIP() << "hirelark-db is not built";
    }
    QTemporaryDir second;
    ASSERT_TRUE(second.isValid());
    for (const QString& name : QDir(folder.path()).entryList({"*.mfd", "*.qdb"}, QDir::Files)) {
        ASSERT_TRUE(QFile::copy(folder.filePath(name), second.filePath(name)));
    }

    OpenWindow();
    chosenFile = newer;
    Upgrade();
    ASSERT_EQ(summaries, 1);
    window->CloseDatabase();
    ASSERT_EQ(QProcess::execute(tool, {QStringLiteral("upgrade"), second.filePath("demo.mfd"),
                                       second.filePath("demo-update.mfd")}),
              0);

    const auto byWindow = TreeMarks(folder.filePath("demo.mfd"));
    const auto byCommand = TreeMarks(second.filePath("demo.mfd"));
    EXPECT_EQ(byWindow, byCommand);

    AgencyDatabase db;
    db.Open(second.filePath("demo.mfd").toStdString());
    db.LoadTreePages(true, "en", nullptr);
    int checked = 0;
    for (const TreeItem* item : db.Trees().pages.at(0).ItemsInTreeOrder()) {
        if (item->IsLeaf() && item->Level() >= 1) {
            const bool recordChecked = db.ReadAgency(item->AgencyKey()).header.IsChecked();
            EXPECT_EQ(item->checked, recordChecked) << item->AgencyKey();
            checked += recordChecked ? 1 : 0;
        }
    }
    EXPECT_GT(checked, 0) << "a fixture without checked agencies shows nothing";
}

}  // namespace
}  // namespace hirelark::gui
