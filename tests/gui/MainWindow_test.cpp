// The main window driven as a user would: a small agency database is built through the agency-
// database API in a temporary folder, the real THlavniForm opens it (offscreen), and the tests
// select, edit, check and submit through the window's views and widgets. Message boxes and the
// options dialog are replaced by recorders, so no modal window blocks a test.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "GuiTestSupport.h"
#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/CategoryTreePage.h"
#include "agencydb/TreeModel.h"
#include "gui/app/CategoryTabRows_f.h"
#include "gui/app/HistoryMarks.h"
#include "gui/app/HlavniForm_f.h"
#include "gui/app/MessageBoxes_f.h"
#include "gui/app/SubmissionDriver_f.h"
#include "gui/cv/CVWizard_f.h"
#include "gui/options/Nastaveni_f.h"
#include "gui/params/ParameterWidgetsPage.h"
#include "options/Options.h"
#include "params/ControlModels.h"
#include "params/ParameterStream.h"
#include "storage/QDB.h"
#include "submit/AlreadySent.h"
#include "submit/FormSubmiter.h"
#include "submit/HistoryStore.h"
#include "submit/ProgressModel.h"
#include "submit/TestSupport.h"
#include "texts/LanguageTexts.h"
#include "util/CodePage.h"
#include "util/MemoryStream.h"

namespace hirelark::gui {
namespace {

using namespace hirelark::model;

// Records the boxes instead of showing them.
class RecordingBoxes : public MessageBoxes {
public:
    // `answer`: the button a question is answered with (nullptr: the last, Cancel).
    explicit RecordingBoxes(QStringList* log, const int* answer = nullptr) : log_(log), answer_(answer) {}
    // Error and Information keep only the message text and drop the caption. A test can therefore
    // compare the log with the exact text the window built, and the log's length is the number of
    // boxes the window tried to show.
    void Error(QWidget*, const QString&, const QString& text) override { log_->append(text); }
    void Information(QWidget*, const QString&, const QString& text) override { log_->append(text); }
    // Choose logs the question with its button captions joined by " / " in brackets, which the
    // quit tests match with endsWith. It returns `*answer_` when a pointer was given; otherwise it
    // returns the last index, so three buttons give 3 − 1 = 2.
    int Choose(QWidget*, const QString&, const QString& text, const QStringList& buttons) override {
        log_->append(text + QStringLiteral(" [") + buttons.join(QStringLiteral(" / ")) + QStringLiteral("]"));
        // The answer is read through the pointer at each question, not copied in the constructor.
        // A test can change the fixture's `answer` between two calls to close(), and the next
        // question sees the new value.
        return answer_ != nullptr ? *answer_ : static_cast<int>(buttons.size()) - 1;
    }

private:
    // This is a borrowed pointer to the fixture's list. The list must outlive this object, which
    // the window owns after setMessageBoxes. That is why TearDown resets the window before the
    // fixture's later members are destroyed.
    QStringList* log_;
    const int* answer_;
};

using submit::test::RunUntil;

// Each character goes out as a press/release pair with key code 0 and the character as the event
// text. A focused line edit inserts it at the cursor as if it were typed, and a refused character
// has the same path. Views that react to key codes need PressKeys below.
void TypeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        // sendEvent delivers the event synchronously, so the edit's text and the window's modified
        // flag are already updated when TypeText returns. No event loop has to run.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The Czech translation of the edit's hint "$Name" ("Celé jméno" in Windows-1250).
const char* const kCzechHint = "Cel\xE9 jm\xE9no";

// The hint as stored, read as a page in `language` does (no dictionary: a hint stored in another
// language comes back as its source "$Name").
std::string HintOf(const AgencyRecord& record, const std::string& language) {
    // The language is set before the stream is read, because the reader chooses which stored hint
    // to return according to FProgramLanguage.
    TParameterPageModel page;
    page.FProgramLanguage = language;
    util::MemoryStream stream(record.parameterStream);
    ReadParameterStream(page, stream, false);
    // The cast relies on the stream holding the edit that EditStream writes under the name
    // "NameEdit". Every agency built by MakeDatabase has exactly that one control.
    return static_cast<TEditModel&>(*page.FindControl("NameEdit")).hint;
}

// A parameter stream with one edit "NameEdit" (field "name").
std::string EditStream(const std::string& text, bool required, const std::string& missing) {
    // The page holds a single edit whose text, required flag and missing-field message vary. This
    // is what makes Agency One and Agency Three complete and Agency Two incomplete: Two is written
    // with an empty text while its field is required.
    TParameterPageModel page;
    auto edit = std::make_unique<TEditModel>();
    edit->name = "NameEdit";
    // The edit is placed on the main area. The demo test treats a control with an empty parent as
    // having no widget, so a parent is what makes the window create a widget for it.
    edit->parent = std::string(kMainAreaName);
    edit->parentField = edit->parent;
    edit->visible = true;
    edit->enabled = true;
    // The selection test expects the line edit's geometry to be QRect(12, 20, 220, 24). The first
    // four values are therefore x, y, width and height in widget coordinates.
    edit->placement = {12, 20, 220, 24, true};
    edit->text = text;
    edit->hint = "Your full name";
    // The hint's source is the dictionary key "$Name" written in MakeDatabase. After a change to
    // "cs", the page reads the hint again as the Czech entry, which is why the tooltip and HintOf
    // change together.
    edit->param.FHintSource = "$Name";
    edit->param.FFieldName = "name";
    edit->param.FShownValue = text;
    edit->param.FSentValue = text;
    // With required set and an empty text, checking the agency shows `missing` in a box. The test
    // expects "Please give your name." with a full stop, so the window adds the stop to the stored
    // message.
    edit->param.FRequired = required;
    edit->param.FMissingMessage = missing;
    edit->param.FReportCaption = "Name";
    edit->param.FShownLanguage = "en";
    edit->param.FReportTextLanguage = "en";
    edit->param.FProgramText = missing;
    // Each parameter is stored under the list key of its control kind. The reader uses that key to
    // know which model type to create when it reads the stream back.
    page.FParameters.push_back({std::string(ListKey(ControlKind::Edit)), std::move(edit)});
    util::MemoryStream out;
    WriteParameterStream(page, out);
    // take() hands over the bytes written so far. The returned string becomes the agency's
    // parameterStream, and the tests later parse it again with ReadParameterStream.
    return out.take();
}

// The default action points at a closed loopback port, so any run that uses it fails at once. The
// submission tests count on that. Every agency starts with its mark cleared, so a test checks only
// what it marks itself.
AgencyRecord Agency(const std::string& name, const std::string& category, const std::string& stream,
                    const std::string& action = "http://127.0.0.1:9/form") {
    AgencyRecord r;
    r.categoryText = category;
    // The header is given as "Key: value" lines separated by CRLF. The subject line carries the
    // agency's name.
    r.header.Parse("Address: " + action + "\r\nMethod: POST\r\nSubject: " + name + "\r\n");
    r.header.SetChecked(false);
    r.parameterStream = stream;
    return r;
}

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }

    // Each test gets its own temporary folder holding the database, its three companion files, the
    // settings file and the history file. Nothing one test writes is seen by another.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath("jobs.mfd").toStdString();
        settingsFile = folder.filePath("settings.ini");
        {
            // Receipts of the runs stay in the test's folder; the peers are one loopback host.
            QSettings ini(settingsFile, QSettings::IniFormat);
            // Receipts go to a history file inside the test folder. The history tests open that
            // same file directly to plant receipts before the window starts.
            ini.setValue(QStringLiteral("History/File"), folder.filePath("history.sqlite"));
            // Pacing is switched off in the settings file before any window reads it, so every
            // test's window starts with this value.
            ini.setValue(QStringLiteral("Pacing/Enabled"), false);
        }
        // The database is built after the settings are written. The submission test deletes these
        // files and calls MakeDatabase again with the PHP peer's address as the action.
        MakeDatabase();
    }

    // Members are destroyed in reverse order of declaration, so `boxes`, `optionsRequests` and
    // `answer` would go before `window`. Resetting the window here, while they still exist, keeps
    // the recorder and the options hook from writing into destroyed objects while the window
    // closes.
    void TearDown() override { window.reset(); }

    // Agencies: One (complete), Two (required name missing), Three (complete). Tree2 "IT" holds
    // One and Three, "Sales" holds Two.
    void MakeDatabase(const std::string& action = "http://127.0.0.1:9/form") {
        // The three companion file names are passed at creation.
        // AMissingLanguageListIsReportedOnce deletes the third one to open a database without its
        // language list.
        AgencyDatabase db;
        db.Create(path, {"jobs-details.qdb", "jobs-words.qdb", "jobs-languages.qdb"});
        db.WriteDictionaryRecord("$IT", {{"en", "IT"}, {"cs", "Informatika"}});
        // The "$Name" record provides the hint's English and Czech texts. HintOf and the tooltip
        // checks after a language change read the hint back from it.
        db.WriteDictionaryRecord("$Name", {{"en", "Your full name"}, {"cs", kCzechHint}});
        // The window shows this page's tab as "Agencies (A-Z)", as the first test expects, even
        // though the caption given here is "Agencies".
        TreePage& agencies = db.Trees().AddPage(std::string(kAgencyTreeName), "Agencies", "Agencies");
        TreeItem& a = agencies.AddTopLevel("A");
        // The names are added in alphabetical order, "Three" before "Two", which is the order the
        // demo test checks on every level of the agency tree.
        for (const char* n : {"Agency One", "Agency Three", "Agency Two"}) {
            a.AddChild(n, n);
        }
        TreePage& fields = db.Trees().AddPage("Tree2", "Fields", "Fields");
        // This top-level item's text carries the "$IT" key. After a switch to "cs" the tests
        // expect the item to read "Informatika", the Czech entry of that dictionary record, and
        // "IT" again in English.
        TreeItem& it = fields.AddTopLevel("IT",
                                          "$IT\x08"
                                          "en\x08"
                                          "IT");
        it.AddChild("Agency One", "Agency One");
        it.AddChild("Agency Three", "Agency Three");
        TreeItem& sales = fields.AddTopLevel("Sales", "Sales");
        sales.AddChild("Agency Two", "Agency Two");
        // The category text lists one CRLF-separated entry for each tree the agency sits in, with
        // the tree name and the path levels joined by \x07. Agency One and Agency Three sit under
        // the IT category of Tree2, and Agency Two under Sales.
        db.WriteAgency("Agency One", Agency("Agency One",
                                            "Tree1\x07"
                                            "A\x07"
                                            "Agency One\r\nTree2\x07$IT\x07"
                                            "Agency One",
                                            EditStream("Jan Novak", true, "Give your name"), action));
        // Agency Two gets an empty text in a required field. That is the only incomplete agency,
        // so any attempt to check it, directly or through Sales, is turned back.
        db.WriteAgency("Agency Two", Agency("Agency Two",
                                            "Tree1\x07"
                                            "A\x07"
                                            "Agency Two\r\nTree2\x07Sales\x07"
                                            "Agency Two",
                                            EditStream("", true, "Please give your name"), action));
        db.WriteAgency("Agency Three", Agency("Agency Three",
                                              "Tree1\x07"
                                              "A\x07"
                                              "Agency Three\r\nTree2\x07$IT\x07"
                                              "Agency Three",
                                              EditStream("Eva", true, "Give your name"), action));
        // Only Agency One has details. Its single page "Contacts" holds one grid row, and it
        // becomes the one details tab the selection test expects.
        DetailsRecord details;
        DetailsPage page;
        page.name = "Contacts";
        page.caption = {"Contacts", "Contacts"};
        page.kind = 0;
        page.grid.rows.push_back({{"Phone", "Phone"}, {"123", "123"}});
        details.root.name = std::string(kDetailsPageControlName);
        details.root.pages.push_back(page);
        NormalizeCounts(details.root);
        db.WriteDetails("Agency One", details);
        // The database state is saved with "en" before Close writes the files, so a window that
        // opens them starts with English texts.
        db.SaveDatabaseState("en");
        db.Close();
    }

    // Each call makes a new QSettings on the same file. After CloseWindow, the next window reads
    // what the previous one wrote, which is how the restart test sees its geometry and marks
    // again.
    void OpenWindow() {
        settings = std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
        settings->setValue("S/HF", false);
        window = std::make_unique<THlavniForm>(*settings, StartupOptions{});
        // The recorder and the options hook are installed before ShowInitial and OpenDatabase.
        // Anything those two calls would report lands in `boxes` or `optionsRequests` instead of a
        // modal window that blocks the test.
        window->setMessageBoxes(std::make_unique<RecordingBoxes>(&boxes, &answer));
        window->setOptionsDialogHook(
            [this](const std::string& page, const std::string&, const std::string& control) {
                // The hook only records which options page and control the window asked for, in
                // the form "page/control". A test replaces it when it needs the options changed as
                // if the user had answered the dialog.
                optionsRequests << QString::fromStdString(page + "/" + control);
            });
        window->ShowInitial();
        ASSERT_TRUE(window->OpenDatabase(QString::fromStdString(path))) << boxes.join("\n").toStdString();
    }

    // Agency One gets the mail lines and the options prefer e-mail with a CV file that does not exist:
    // checking it gives a finding that points at the options dialog.
    void OpenWindowWhereAgencyOneFailsTheMailCheck() {
        {
            // The recipient lines are added with a separate database object before the window
            // opens the file. The window then reads Agency One as an agency with a way by e-mail.
            AgencyDatabase db;
            db.Open(path);
            AgencyRecord one = db.ReadAgency("Agency One");
            one.header.SetRaw(kLineRecipientAddress, "E-mail : hr@one.example");
            one.header.SetRaw(kLineRecipientValue13, "Department : HR");
            one.header.SetRaw(kLineRecipientValue16, "Section : Jobs");
            db.WriteAgency("Agency One", one);
            db.Close();
        }
        OpenWindow();
        // These options are changed in memory after opening, so nothing is saved in the settings
        // file. They take effect on the next completeness check, which then finds the CV file
        // missing.
        window->options().preferredWay = SubmitWay::Email;
        window->options().cvFile = folder.filePath("missing-cv.pdf").toStdString();
    }

    // Closing before the reset is the step that writes the window's placement and the database
    // back. The restart test reads both afterwards.
    void CloseWindow() {
        window->close();
        window.reset();
        settings.reset();
    }

    TreeItem* AgencyItem(const std::string& key) { return window->AgencyItem(key); }

    // The name edit of the agency on view with `text` typed at its end; nullptr when there is none.
    QLineEdit* TypeAtEndOfNameEdit(const QString& text) {
        // widgetByName gives nullptr when no agency is on view or its page has no such control.
        // The helper then types nothing and returns that nullptr for the caller's assertion.
        auto* edit = qobject_cast<QLineEdit*>(window->parameterWidgets().widgetByName("NameEdit"));
        if (edit != nullptr) {
            edit->setFocus();
            // end(false) moves the cursor to the end without selecting, so the typed text is
            // appended rather than replacing the selection.
            edit->end(false);
            TypeText(edit, text);
        }
        return edit;
    }

    void Select(const std::string& key) { ASSERT_TRUE(window->SelectAgencyByKey(key)); }

    // Sets a tree item's mark as a click on its check box does.
    void SetMark(int pageIndex, TreeItem* item, bool checked) {
        // setData with CheckStateRole runs the same path as a click on the box, including the
        // completeness check, the recorder and the options hook. The model may turn the mark back,
        // and tests then read item->checked or the stored header.
        CategoryTreePage* model = window->treeModel(pageIndex);
        model->setData(model->indexOf(item), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }

    // The record as the database holds it now (through the window's open database: the file itself
    // is written back only when the database closes).
    AgencyRecord Stored(const std::string& key) {
        if (window && window->DatabaseOpen()) {
            // As long as the window holds the database open, this reads the window's own copy.
            return window->database().ReadAgency(key);
        }
        // The fallback opens the file itself and is used when no window exists or its database has
        // been closed.
        AgencyDatabase db;
        db.Open(path);
        AgencyRecord r = db.ReadAgency(key);
        db.Close();
        return r;
    }

    // This returns the edit's text as it was written back, not as the widget shows it. Comparing
    // it before and after switching agencies shows when the window saves.
    std::string StoredEditText(const AgencyRecord& record) {
        TParameterPageModel page;
        util::MemoryStream stream(record.parameterStream);
        ReadParameterStream(page, stream, false);
        return static_cast<TEditModel&>(*page.FindControl("NameEdit")).text;
    }

    QTemporaryDir folder;
    std::string path;
    QString settingsFile;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<THlavniForm> window;
    QStringList boxes;
    QStringList optionsRequests;
    // RecordingBoxes reads this value through a pointer at each question, so a test can set it
    // just before the action that asks.
    int answer = 2;  // questions are answered with their third button
};

// After opening, the tests expect two category tabs, one group "A" with three agencies, and the
// database actions enabled. After CloseDatabase, the tabs are gone and the title and actions
// return to the state without a database.
TEST_F(MainWindowTest, OpensTheDatabaseAndShowsOneTreePerCategoryPage) {
    OpenWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Hirelark 1.0 - jobs"));
    ASSERT_EQ(window->categoryPages()->count(), 2);
    EXPECT_EQ(window->categoryPages()->tabText(0), QStringLiteral("Agencies (A-Z)"));
    EXPECT_EQ(window->categoryPages()->tabText(1), QStringLiteral("Fields"));
    QAbstractItemModel* agencies = window->treeView(0)->model();
    ASSERT_EQ(agencies->rowCount(), 1);
    EXPECT_EQ(agencies->rowCount(agencies->index(0, 0)), 3);
    EXPECT_TRUE(window->action("ToolButton4")->isEnabled());
    EXPECT_TRUE(window->action("WizardB")->isEnabled());
    window->action("WizardB")->trigger();
    // Triggering the action must show the wizard. The wizard is hidden again right after the menu
    // check, so the later checks on the main window run without it.
    EXPECT_TRUE(window->cvWizard()->isVisible()) << "the CV Wizard button shows the one wizard";
    const auto* menu = window->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().contains(window->action("WizardB")))
        << "the drop-down menu has the CV Wizard too";
    window->cvWizard()->hide();
    EXPECT_TRUE(window->action("UpdateButton")->isEnabled());  // while a database is open
    EXPECT_FALSE(window->action("OpenFileB")->toolTip().isEmpty());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

    // Closing the database, rather than the window, must remove every category tab. It must also
    // disable the actions that need an open database, such as ToolButton4 and UpdateButton.
    window->CloseDatabase();
    EXPECT_EQ(window->categoryPages()->count(), 0);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Hirelark"));
    EXPECT_FALSE(window->action("ToolButton4")->isEnabled());
    EXPECT_FALSE(window->action("UpdateButton")->isEnabled());
}

// The edit's text, geometry and tooltip come from the stream EditStream wrote. The details tab
// comes from Agency One's details record.
TEST_F(MainWindowTest, SelectingAnAgencyShowsItsPageAndDetailsAndAnEditIsSavedOnSwitching) {
    OpenWindow();
    Select("Agency One");
    EXPECT_EQ(window->currentKey(), "Agency One");
    auto* edit = qobject_cast<QLineEdit*>(window->parameterWidgets().widgetByName("NameEdit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("Jan Novak"));
    EXPECT_EQ(edit->geometry(), QRect(12, 20, 220, 24));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Your full name"));
    ASSERT_EQ(window->detailsPages()->count(), 1);
    EXPECT_EQ(window->detailsPages()->tabText(0), QStringLiteral("Contacts"));
    // One way offered (the web form): it is stored as the agency's way when first shown.
    EXPECT_EQ(window->registrationCombo()->count(), 1);
    EXPECT_EQ(Stored("Agency One").header.Raw(kLineRegistrationWay), "0");

    edit->setFocus();
    edit->end(false);
    TypeText(edit, QStringLiteral(" Jr\u00e1"));  // á is in Windows-1250
    // Typing marks the agency as modified but writes nothing yet. The write happens when another
    // agency is selected.
    EXPECT_TRUE(window->agencyModified());
    EXPECT_EQ(StoredEditText(Stored("Agency One")), "Jan Novak");  // not yet written

    Select("Agency Two");
    // Selecting another agency writes the previous one back and clears the modified flag. The
    // stored text then holds the typed character in the Windows-1250 code page, while the widget
    // shows it in Unicode.
    EXPECT_FALSE(window->agencyModified());
    EXPECT_EQ(StoredEditText(Stored("Agency One")), "Jan Novak Jr\xE1");
    // A character outside Windows-1250 is refused: the edit keeps its text.
    Select("Agency One");
    edit = qobject_cast<QLineEdit*>(window->parameterWidgets().widgetByName("NameEdit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("Jan Novak Jr\u00e1"));
    edit->end(false);
    // This character has no Windows-1250 form, so the edit refuses it. Since the text does not
    // change, the modified flag stays false.
    TypeText(edit, QStringLiteral("\u4e2d"));
    EXPECT_EQ(edit->text(), QStringLiteral("Jan Novak Jr\u00e1"));
    EXPECT_FALSE(window->agencyModified());
}

// Checking Agency Two runs the completeness check. Its missing-field message appears with a full
// stop added, and the mark is undone in the item, in the stored header and in the model's
// check-state role.
TEST_F(MainWindowTest, CheckingAnAgencyWithAnEmptyRequiredFieldShowsTheMessageAndLeavesItUnchecked) {
    OpenWindow();
    TreeItem* two = AgencyItem("Agency Two");
    ASSERT_NE(two, nullptr);
    Select("Agency Two");
    SetMark(0, two, true);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Please give your name.")});
    EXPECT_FALSE(two->checked);
    EXPECT_FALSE(Stored("Agency Two").header.IsChecked());
    EXPECT_EQ(window->treeModel(0)->data(window->treeModel(0)->indexOf(two), Qt::CheckStateRole).toInt(),
              Qt::Unchecked);

    // A complete agency is checked, and its categories in the other tree with it.
    boxes.clear();
    TreeItem* one = AgencyItem("Agency One");
    // Checking a complete agency also sets the flag of its category IT and of its own entry in
    // Tree2, but not the entry of Agency Three under the same category. The category's flag
    // follows the agency, while ACategoryShowsTheMarksOfTheAgenciesBelowIt shows that the
    // displayed state is only partial.
    SetMark(0, one, true);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_TRUE(one->checked);
    EXPECT_TRUE(Stored("Agency One").header.IsChecked());
    const TreePage& fields = window->database().Trees().pages[1];
    EXPECT_TRUE(fields.FindByPath("IT")->checked);
    EXPECT_TRUE(fields
                    .FindByPath("IT\x07"
                                "Agency One")
                    ->checked);
    EXPECT_FALSE(fields
                     .FindByPath("IT\x07"
                                 "Agency Three")
                     ->checked);
}

// The failing mail check shows a box and calls the options hook with "TabSheet2/FileDialog", the
// place of the missing CV file setting. The agency remains unchecked.
TEST_F(MainWindowTest, AnEmailFindingPointsTheOptionsDialogAtTheMissingSetting) {
    OpenWindowWhereAgencyOneFailsTheMailCheck();
    TreeItem* one = AgencyItem("Agency One");
    Select("Agency One");
    SetMark(0, one, true);
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(optionsRequests.value(0), QStringLiteral("TabSheet2/FileDialog"));
    EXPECT_FALSE(one->checked);
}

// Checking a category checks each complete agency under it, in every tree and in the stored
// headers, while the agency on view stays on view. The incomplete Agency Two is untouched because
// it is not under IT.
TEST_F(MainWindowTest, CheckingACategoryChecksItsAgenciesAndUncheckingItUnchecksThemInEveryTree) {
    OpenWindow();
    Select("Agency Two");
    TreePage& fields = window->database().Trees().pages[1];
    TreeItem* it = fields.FindByPath("IT");
    SetMark(1, it, true);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_TRUE(it->checked);
    EXPECT_TRUE(fields
                    .FindByPath("IT\x07"
                                "Agency One")
                    ->checked);
    EXPECT_TRUE(fields
                    .FindByPath("IT\x07"
                                "Agency Three")
                    ->checked);
    EXPECT_TRUE(AgencyItem("Agency One")->checked);
    EXPECT_TRUE(AgencyItem("Agency Three")->checked);
    EXPECT_FALSE(AgencyItem("Agency Two")->checked);
    EXPECT_TRUE(Stored("Agency One").header.IsChecked());
    EXPECT_TRUE(Stored("Agency Three").header.IsChecked());
    EXPECT_EQ(window->currentKey(), "Agency Two");  // the agency on view stays on view

    // A category whose only agency is incomplete is not kept checked.
    TreeItem* sales = fields.FindByPath("Sales");
    // Sales holds only the incomplete Agency Two. Its check fails, so the category's own mark is
    // undone as well.
    SetMark(1, sales, true);
    EXPECT_FALSE(sales->checked);
    EXPECT_FALSE(Stored("Agency Two").header.IsChecked());

    // Unchecking IT clears both of its agencies everywhere. This includes the agency tree and the
    // stored headers, not only the Fields tree where the click happened.
    SetMark(1, it, false);
    EXPECT_FALSE(fields
                     .FindByPath("IT\x07"
                                 "Agency One")
                     ->checked);
    EXPECT_FALSE(AgencyItem("Agency One")->checked);
    EXPECT_FALSE(Stored("Agency One").header.IsChecked());
    EXPECT_FALSE(AgencyItem("Agency Three")->checked);
    EXPECT_FALSE(Stored("Agency Three").header.IsChecked());
    EXPECT_EQ(window->currentKey(), "Agency Two");
}

TEST_F(MainWindowTest, PlacementLanguagesAndMarksAreKeptAcrossARestart) {
    OpenWindow();
    // The placement set here is saved under the H group of the settings when the window closes.
    // The agency mark is saved through the database file.
    window->setGeometry(40, 60, 900, 640);
    SetMark(0, AgencyItem("Agency Three"), true);
    CloseWindow();

    QSettings stored(settingsFile, QSettings::IniFormat);
    EXPECT_EQ(stored.value("H/WState").toInt(), 1);
    EXPECT_EQ(stored.value("H/Width").toInt(), 900);
    EXPECT_EQ(stored.value("H/Height").toInt(), 640);
    // H/ALC holds the program language that was in use when the window closed, here "en".
    EXPECT_EQ(stored.value("H/ALC").toString(), QStringLiteral("en"));

    OpenWindow();
    EXPECT_EQ(window->geometry().size(), QSize(900, 640));
    EXPECT_EQ(window->geometry().topLeft(), QPoint(40, 60));
    // Only the mark set before the restart comes back. The category IT in the other tree shows it
    // as well, because its flag follows Agency Three.
    EXPECT_TRUE(AgencyItem("Agency Three")->checked);
    EXPECT_FALSE(AgencyItem("Agency One")->checked);
    EXPECT_TRUE(window->database().Trees().pages[1].FindByPath("IT")->checked);
}

// A change of the program language without "translate the database": the window's texts, the
// category pages and the agency on view (with what was typed on it) change; other records stay as
// stored until they are shown.
TEST_F(MainWindowTest, ChangingTheProgramLanguageShowsTheAgencyOnViewAndTheTreesInThatLanguage) {
    OpenWindow();
    // The stored stream of Agency Three is kept so the test can show afterwards that a language
    // change without translation leaves records off view byte for byte the same.
    const std::string threeBefore = Stored("Agency Three").parameterStream;
    Select("Agency One");
    QLineEdit* edit = TypeAtEndOfNameEdit(QStringLiteral(" Jr"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(window->agencyModified());
    ASSERT_EQ(window->database().Trees().pages[1].items[0]->text, "IT");

    // The second argument is false: only the window, the trees and the agency on view change.
    // Compare TranslatingTheDatabaseRewritesEveryRecord, which passes true.
    window->ChangeProgramLanguage("cs", false);

    EXPECT_EQ(window->programLanguage(), "cs");
    EXPECT_EQ(window->optionsDialog()->programLanguage(), "cs");
    // The texts are held in the ANSI code page. They are converted with AnsiToUtf8Lossy before
    // they are compared with the tab's QString. The assertion that the Czech and English texts
    // differ keeps the check from passing trivially.
    const std::string czechTab = window->texts().Text(text_ids::kMainWindowAgencyTab, "cs");
    ASSERT_NE(czechTab, window->texts().Text(text_ids::kMainWindowAgencyTab, "en"));
    ASSERT_EQ(window->categoryPages()->count(), 2);
    EXPECT_EQ(window->categoryPages()->tabText(0).toStdString(), util::AnsiToUtf8Lossy(czechTab));
    // The rebuilt Fields tree looks the "$IT" item up in the dictionary again and now reads
    // "Informatika", both in the database's tree and in the view's model.
    EXPECT_EQ(window->database().Trees().pages[1].items[0]->text, "Informatika");
    EXPECT_EQ(window->treeView(1)->model()->index(0, 0).data().toString(), QStringLiteral("Informatika"));

    EXPECT_EQ(window->currentKey(), "Agency One");
    edit = qobject_cast<QLineEdit*>(window->parameterWidgets().widgetByName("NameEdit"));
    ASSERT_NE(edit, nullptr);
    // The typed suffix survives the rebuild: the page of the agency on view was written back and
    // read again in Czech. The edit shows the same text and its hint in Czech, and the stored
    // record holds both.
    EXPECT_EQ(edit->text(), QStringLiteral("Jan Novak Jr"));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Cel\u00e9 jm\u00e9no"));
    EXPECT_EQ(HintOf(Stored("Agency One"), "cs"), kCzechHint);
    EXPECT_EQ(StoredEditText(Stored("Agency One")), "Jan Novak Jr");
    EXPECT_EQ(Stored("Agency Three").parameterStream, threeBefore);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

    // The marks of the rebuilt category pages are those of the agencies.
    SetMark(0, AgencyItem("Agency Three"), true);
    // After the rebuild, the category's path uses the translated text, so it is looked up as
    // "Informatika". Checking Agency Three still sets that category's flag.
    EXPECT_TRUE(window->database().Trees().pages[1].FindByPath("Informatika")->checked);
}

// "Translate database" writes every record back in the new language and shows the agency again.
TEST_F(MainWindowTest, TranslatingTheDatabaseRewritesEveryRecord) {
    OpenWindow();
    Select("Agency Two");
    // Passing true rewrites every record in Czech, as HintOf shows for all three. The agency on
    // view is shown again and the progress gauge is back at 0 afterwards.
    window->ChangeProgramLanguage("cs", true);
    for (const char* key : {"Agency One", "Agency Two", "Agency Three"}) {
        EXPECT_EQ(HintOf(Stored(key), "cs"), kCzechHint) << key;
    }
    EXPECT_EQ(window->currentKey(), "Agency Two");
    EXPECT_EQ(window->gauge()->value(), 0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

    // Back to English through the options dialog's button: the dialog asks, the window translates.
    emit window->optionsDialog()->translateDatabaseRequested(QStringLiteral("en"));
    EXPECT_EQ(window->programLanguage(), "en");
    EXPECT_EQ(HintOf(Stored("Agency Three"), "en"), "Your full name");
    EXPECT_EQ(window->database().Trees().pages[1].items[0]->text, "IT");
}

// A language chosen in the options dialog that a completeness check opened (from inside the click on
// a check box) is applied once the check has returned: the trees it would rebuild are still in use.
TEST_F(MainWindowTest, ALanguageChosenDuringACheckIsAppliedAfterIt) {
    OpenWindowWhereAgencyOneFailsTheMailCheck();
    // The hook emits the language choice from inside the check that SetMark started, while the
    // trees being clicked are still in use.
    window->setOptionsDialogHook([this](const std::string&, const std::string&, const std::string&) {
        emit window->optionsDialog()->programLanguageChosen(QStringLiteral("cs"));
    });
    Select("Agency One");
    SetMark(0, AgencyItem("Agency One"), true);
    // Right after SetMark returns, the language has not changed yet. RunUntil then runs the event
    // loop for up to 5000 ms until the deferred change has been applied.
    EXPECT_EQ(window->programLanguage(), "en") << "not in the middle of the check";
    ASSERT_TRUE(RunUntil([&] { return window->programLanguage() == "cs"; }, 5000));
    EXPECT_EQ(window->database().Trees().pages[1].items[0]->text, "Informatika");
    EXPECT_EQ(window->currentKey(), "Agency One");
    // The failing mail check still leaves Agency One unchecked after the trees are rebuilt in
    // Czech.
    EXPECT_FALSE(AgencyItem("Agency One")->checked);
}

// Clearing the sender name while e-mail is preferred unchecks every agency; what was typed on the
// agency on view is written back first and still shown afterwards.
TEST_F(MainWindowTest, UncheckingAllAgenciesKeepsWhatWasTypedOnTheAgencyOnView) {
    OpenWindow();
    SetMark(0, AgencyItem("Agency One"), true);
    Select("Agency One");
    QLineEdit* edit = TypeAtEndOfNameEdit(QStringLiteral(" Jr"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(window->agencyModified());

    // With e-mail preferred, the sender name is required. Clearing it makes every checked agency
    // incomplete.
    window->options().preferredWay = SubmitWay::Email;
    auto* sender = window->optionsDialog()->findChild<QLineEdit*>(QStringLiteral("SubmitName"));
    ASSERT_NE(sender, nullptr);
    sender->clear();
    // QLineEdit::clear() does not emit textEdited, which Qt emits only for user edits. The signal
    // is therefore sent by hand with the empty text, as the dialog would see it after the user
    // deletes the name.
    emit sender->textEdited(QString());

    EXPECT_FALSE(Stored("Agency One").header.IsChecked());
    // The typed suffix was written back before the marks were cleared, and the edit on view still
    // shows it.
    EXPECT_EQ(StoredEditText(Stored("Agency One")), "Jan Novak Jr");
    edit = qobject_cast<QLineEdit*>(window->parameterWidgets().widgetByName("NameEdit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("Jan Novak Jr"));
}

// A database whose language list is missing opens, and says once why the languages cannot change.
TEST_F(MainWindowTest, AMissingLanguageListIsReportedOnce) {
    // The language list file is deleted before the window opens the database. The window must
    // still open it and give exactly one box that names the file.
    ASSERT_TRUE(QFile::remove(folder.filePath("jobs-languages.qdb")));
    OpenWindow();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[0].contains("jobs-languages.qdb")) << boxes[0].toStdString();
    // Filling the language combos and setting the report language would each need the missing
    // list. The box count staying at 1 shows the message is not repeated.
    window->optionsDialog()->fillLanguageCombos();
    window->optionsDialog()->setReportLanguage("cs");
    EXPECT_EQ(boxes.size(), 1);
}

// "Show category tabs in several rows": the tab bar gives way to a strip whose buttons flow into rows
// and switch the pages; it follows renamed and rebuilt pages.
TEST_F(MainWindowTest, CategoryTabsInSeveralRowsSwitchThePagesAndFollowTheirTexts) {
    OpenWindow();
    CategoryTabRows* rows = window->categoryTabRows();
    // By default the row strip is hidden and the tab bar is shown. isVisibleTo(window) is used
    // because the window itself is not shown on screen in these tests.
    EXPECT_FALSE(rows->isVisibleTo(window.get()));
    EXPECT_TRUE(window->categoryPages()->tabBar()->isVisibleTo(window.get()));

    window->options().multiLineTabs = true;
    // The option is set in memory and the dialog's signal is emitted by hand. That is the pair of
    // steps the window reacts to.
    emit window->optionsDialog()->multiLineTabsChanged(true);
    EXPECT_TRUE(rows->isVisibleTo(window.get()));
    EXPECT_FALSE(window->categoryPages()->tabBar()->isVisibleTo(window.get()));
    ASSERT_EQ(rows->buttonCount(), 2);
    EXPECT_EQ(rows->button(0)->text(), window->categoryPages()->tabText(0));
    EXPECT_EQ(rows->button(1)->text(), QStringLiteral("Fields"));
    // The width at which both buttons just fit in one row is the sum of their size-hint widths.
    // One pixel less gives two rows, and the height for that width is exactly twice the one-row
    // height.
    const int oneRow = rows->button(0)->sizeHint().width() + rows->button(1)->sizeHint().width();
    EXPECT_EQ(rows->rowsAt(oneRow), 1);
    EXPECT_EQ(rows->rowsAt(oneRow - 1), 2);
    EXPECT_EQ(rows->heightForWidth(oneRow - 1), 2 * rows->heightForWidth(oneRow));
    rows->resize(oneRow - 1, rows->heightForWidth(oneRow - 1));
    // At the two-row width, the second button moves to the start of the next row, directly below
    // the first one.
    EXPECT_EQ(rows->button(1)->geometry().topLeft(), QPoint(0, rows->button(0)->height()))
        << "the second tab starts the second row";

    // The strip and the tab widget stay in step both ways. Clicking a button changes the page, and
    // changing the page checks its button and unchecks the other.
    rows->button(1)->click();
    EXPECT_EQ(window->categoryPages()->currentIndex(), 1);
    window->categoryPages()->setCurrentIndex(0);
    EXPECT_TRUE(rows->button(0)->isChecked());
    EXPECT_FALSE(rows->button(1)->isChecked());

    // The language change rebuilds the category pages. The strip must again have one button per
    // page, with the new translated texts.
    window->ChangeProgramLanguage("cs", false);
    ASSERT_EQ(rows->buttonCount(), 2);
    EXPECT_EQ(rows->button(0)->text(), window->categoryPages()->tabText(0));
    EXPECT_NE(rows->button(0)->text(), QStringLiteral("Agencies (A-Z)"));

    window->options().multiLineTabs = false;
    emit window->optionsDialog()->multiLineTabsChanged(false);
    EXPECT_FALSE(rows->isVisibleTo(window.get()));
    EXPECT_TRUE(window->categoryPages()->tabBar()->isVisibleTo(window.get()));
}

TEST_F(MainWindowTest, ADamagedDatabaseGivesAMessageAndNoCrash) {
    // The file is 300 bytes of one repeated value, with none of a database's structure. Opening it
    // must fail with one non-empty box, leave no database open and show no category tabs.
    const QString bad = folder.filePath("broken.mfd");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300, '\x5a'));
    }
    settings = std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
    window = std::make_unique<THlavniForm>(*settings, StartupOptions{});
    window->setMessageBoxes(std::make_unique<RecordingBoxes>(&boxes));
    EXPECT_FALSE(window->OpenDatabase(bad));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(boxes[0].isEmpty());
    EXPECT_FALSE(window->DatabaseOpen());
    EXPECT_EQ(window->categoryPages()->count(), 0);

    // A damaged agency record is reported when selected, and nothing is written over it.
    boxes.clear();
    // The window is reset first so that it no longer holds the database, which is then damaged
    // through a separate database object.
    window.reset();
    {
        AgencyDatabase db;
        db.Open(path);
        // FindAgency locates Agency Three between Edit and Post, so the record that ReplaceRecord
        // overwrites with the four damaged bytes is that agency's.
        db.Storage().Edit();
        ASSERT_TRUE(db.FindAgency("Agency Three"));
        util::MemoryStream damaged(std::string("\xff\xff\xff\x7f", 4));
        db.Storage().ReplaceRecord(damaged);
        db.Storage().Post();
        db.Close();
    }
    OpenWindow();
    Select("Agency Three");
    // Selecting the damaged agency gives one box and leaves no agency on view. Selecting a
    // readable agency afterwards still works.
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_FALSE(window->hasAgencyOnView());
    Select("Agency One");
    EXPECT_EQ(window->currentKey(), "Agency One");

    // A checked agency whose form cannot be read is not sent; the run names it in a box at its end.
    boxes.clear();
    AgencyRecord two = window->database().ReadAgency("Agency Two");
    // Agency Two is checked and its form replaced by unreadable bytes directly in the window's
    // database, bypassing the completeness check. The run must then name it in a box at the end
    // without starting a job for it, so workersEnded stays at 0.
    two.header.SetChecked(true);
    two.parameterStream = std::string("\xff\xff\xff\x7f", 4);
    window->database().WriteAgency("Agency Two", two);
    window->SubmitButtonClick();
    ASSERT_TRUE(RunUntil([&] { return !boxes.isEmpty(); }, 5000));
    EXPECT_TRUE(boxes.join("\n").contains("Agency Two")) << boxes.join("\n").toStdString();
    EXPECT_EQ(window->workersEnded(), 0);
}

TEST_F(MainWindowTest, CommandLineOpensOnlyAnExistingFileWithTheExactExtension) {
    settings = std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
    window = std::make_unique<THlavniForm>(*settings, StartupOptions{});
    window->setMessageBoxes(std::make_unique<RecordingBoxes>(&boxes));
    // The copy has the right name in upper case. Like the file that does not exist, it must not be
    // opened. Only the exact lower-case path opens, and none of the refusals gives a box.
    const QString upper = folder.filePath("JOBS.MFD");
    QFile::copy(QString::fromStdString(path), upper);
    window->OpenFromCommandLine(upper);
    EXPECT_FALSE(window->DatabaseOpen());
    window->OpenFromCommandLine(folder.filePath("none.mfd"));
    EXPECT_FALSE(window->DatabaseOpen());
    window->OpenFromCommandLine(QString::fromStdString(path));
    EXPECT_TRUE(window->DatabaseOpen());
    EXPECT_TRUE(boxes.isEmpty());
}

// The demo database (built by the demo target) shown agency by agency: every page builds without a
// message, every control that has a parent gets a widget, and a tab sheet's controls sit on its page.
TEST_F(MainWindowTest, EveryDemoAgencyIsShownWithAWidgetForEachPlacedControl) {
    QString demo;
    // The demo database may sit in the build folder or in one of two build trees under the source
    // folder. The first file found is used; without one, the test is skipped rather than failed.
    for (const QString& candidate : {QStringLiteral(HIRELARK_BINARY_DIR "/demo/demo.mfd"),
                                     QStringLiteral(HIRELARK_SOURCE_DIR "/build/demo/demo/demo.mfd"),
                                     QStringLiteral(HIRELARK_SOURCE_DIR "/build/demo-rel/demo/demo.mfd")}) {
        if (QFile::exists(candidate)) {
            demo = candidate;
            break;
        }
    }
    if (demo.isEmpty()) {
        GTEST_SKIP() << "the demo database is not built";
    }
    // A copy: closing the window writes the database back.
    QDir source = QFileInfo(demo).dir();
    // The database and its companion files are copied into the test folder, leaving out those
    // whose names start with "demo-update". Closing the window then writes back to the copy and
    // not to the built demo.
    for (const QString& name : source.entryList({"demo.mfd", "demo-*.qdb"}, QDir::Files)) {
        if (!name.startsWith("demo-update")) {
            ASSERT_TRUE(QFile::copy(source.filePath(name), folder.filePath(name)));
        }
    }
    path = folder.filePath("demo.mfd").toStdString();
    OpenWindow();
    ASSERT_GE(window->categoryPages()->count(), 2);
    // The agency tree's tab says "A-Z": every level of it is in alphabetical order.
    std::function<void(const std::vector<std::unique_ptr<TreeItem>>&)> inOrder = [&](const auto& items) {
        for (size_t i = 1; i < items.size(); ++i) {
            EXPECT_LE(QString::fromStdString(items[i - 1]->text)
                          .compare(QString::fromStdString(items[i]->text), Qt::CaseInsensitive),
                      0)
                << items[i - 1]->text << " before " << items[i]->text;
        }
        for (const auto& item : items) {
            inOrder(item->children);
        }
    };
    inOrder(window->database().Trees().pages[0].items);
    int shown = 0;
    std::set<ControlKind> kinds;
    for (const std::string& key : window->database().AgencyKeys()) {
        // Keys without an item in the agency tree cannot be selected by key, so they are skipped
        // and not counted.
        if (window->AgencyItem(key) == nullptr) {
            continue;
        }
        Select(key);
        ASSERT_EQ(window->currentKey(), key);
        ++shown;
        for (const auto& entry : window->parameterPage().FParameters) {
            const TControlModel& control = *entry.control;
            kinds.insert(control.kind());
            // Hidden values and controls without a parent never get a widget. Every other control
            // must have one after the page is shown.
            if (control.kind() == ControlKind::HiddenValue || control.parent.empty()) {
                continue;
            }
            EXPECT_NE(window->parameterWidgets().widgetOf(&control), nullptr) << key << " " << control.name;
        }
    }
    // At least ten agencies must be shown. Every listed control kind must occur on some page, so
    // each widget type is built at least once.
    EXPECT_GE(shown, 10);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    for (ControlKind kind :
         {ControlKind::Label, ControlKind::Edit, ControlKind::CheckBox, ControlKind::RadioButton,
          ControlKind::ListBox, ControlKind::ComboBox, ControlKind::Memo, ControlKind::GroupBox,
          ControlKind::TabSheet, ControlKind::PageControl}) {
        EXPECT_TRUE(kinds.count(kind)) << static_cast<int>(kind);
    }
}

// ---- Submission to the loopback peers (PHP's built-in server, aiosmtpd) ----------------------------

TEST_F(MainWindowTest, SubmittingTwoCheckedAgenciesShowsTheirRowsUntilTheyEndAndWritesTheirReports) {
    if (QStandardPaths::findExecutable("php").isEmpty()) {
        GTEST_SKIP() << "php is not installed";
    }
    submit::test::PhpPeer php;
    ASSERT_TRUE(php.ready()) << php.log().toStdString();

    // The database built in SetUp is deleted and built again with the PHP peer's form address as
    // every agency's action, so the run posts to that peer instead of the closed port.
    window.reset();
    QFile::remove(QString::fromStdString(path));
    for (const char* companion : {"jobs-details.qdb", "jobs-words.qdb", "jobs-languages.qdb"}) {
        QFile::remove(folder.filePath(companion));
    }
    MakeDatabase(php.url("/form").toStdString());
    OpenWindow();
    SetMark(0, AgencyItem("Agency One"), true);
    SetMark(0, AgencyItem("Agency Three"), true);
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    QTemporaryDir reports;
    // The report root and the report options are set after the window opens, on the settings and
    // options the window holds. They take effect for the run started below.
    settings->setValue("Installation/ReportRoot", reports.path());
    window->options().reportName = "run1";
    window->options().setCreateReport(true);
    window->options().includeAnswers = true;

    int mostRows = 0;
    // The largest row count seen while rows are inserted is kept. The expected 2 shows that both
    // jobs were on the progress page at the same time.
    QObject::connect(&window->progress(), &QAbstractItemModel::rowsInserted,
                     [&] { mostRows = std::max(mostRows, window->progress().count()); });
    window->SubmitButtonClick();
    // The run is over when no progress rows remain, both jobs have ended and nothing is waiting to
    // finish. RunUntil pumps events until then.
    ASSERT_TRUE(RunUntil([&] {
        return window->progress().count() == 0 && window->workersEnded() == 2 &&
               window->finishedWaiting() == 0;
    })) << "rows "
        << window->progress().count() << ", ended " << window->workersEnded();
    EXPECT_EQ(mostRows, 2);
    EXPECT_EQ(php.records().size(), 2);
    QStringList reportFiles;
    for (QDirIterator it(reports.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        reportFiles << it.next();
    }
    // Each checked agency gets a report under the report name, in a folder named after the agency.
    // The unchecked Agency Two gets none.
    EXPECT_TRUE(reportFiles.contains(reports.filePath("run1/Agency One/report.txt")))
        << reportFiles.join(",").toStdString();
    EXPECT_TRUE(reportFiles.contains(reports.filePath("run1/Agency Three/report.txt")));
    EXPECT_FALSE(reportFiles.join(",").contains("Agency Two"));
}

// The mail way from the window, with the login stored as the options dialog stores it
// (enciphered) and a plain SMTP session allowed by the installation, as the demo settings have it:
// the CV letter reaches the SMTP peer, authenticated, with the CV attached.
TEST_F(MainWindowTest, SubmittingAnEmailAgencySendsTheLetterWithTheStoredLogin) {
    submit::test::SmtpPeer smtp;
    if (!smtp.ready()) {
        GTEST_SKIP() << "the SMTP peer (python3 aiosmtpd) does not start here";
    }
    const QString cv = folder.filePath("cv.pdf");
    {
        QFile file(cv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 demo");
    }
    path = folder.filePath("mail.mfd").toStdString();
    {
        AgencyDatabase db;
        db.Create(path, {"mail-details.qdb", "mail-words.qdb", "mail-languages.qdb"});
        TreePage& agencies = db.Trees().AddPage(std::string(kAgencyTreeName), "Agencies", "Agencies");
        // This agency has a way by e-mail only. Its header lines are set by index with their
        // captions, and its mark is set so the run includes it.
        agencies.AddTopLevel("M").AddChild("Mail Agency", "Mail Agency", true);
        AgencyRecord r;
        r.categoryText = "Tree1\x07M\x07Mail Agency";
        r.header.SetValue(0, "", "Form: ");
        r.header.SetValue(2, "Mail Agency", "Name: ");
        r.header.SetValue(9, "hr@mail-agency.test", "Address: ");
        r.header.SetValue(13, "Dear Sir or Madam", "Salutation: ");
        r.header.SetValue(16, "Kind regards", "Closing: ");
        r.header.SetChecked(true);
        db.WriteAgency("Mail Agency", r);
        db.SaveDatabaseState("en");
        db.Close();
    }
    {
        QSettings stored(settingsFile, QSettings::IniFormat);
        Options o;
        o.submitName = "Jana Novakova";
        o.email = "jana@example.test";
        o.subject = "Job application";
        o.message = "Please find my CV attached.";
        o.cvFile = cv.toStdString();
        o.smtpServer = "127.0.0.1:" + std::to_string(smtp.port());
        o.userName = "jan";
        o.password = "s3cret";
        // The options are saved through SaveSettings, the same path the options dialog uses, so
        // the password is stored enciphered. The installation flag then allows a plain SMTP
        // session to the local peer.
        SaveSettings(o, stored);
        stored.setValue("Installation/AllowPlainSmtp", true);
    }
    ASSERT_EQ(QFile(settingsFile).readAll().indexOf("s3cret"), -1);
    OpenWindow();
    // The window reads the enciphered password back as its plain value.
    ASSERT_EQ(window->options().password, "s3cret");

    window->SubmitButtonClick();
    // The job first has to end with no progress row left. The peer then receives the message
    // within 5000 ms, and any box text is printed if it does not.
    ASSERT_TRUE(RunUntil([&] { return window->workersEnded() == 1 && window->progress().count() == 0; }));
    ASSERT_TRUE(RunUntil([&] { return smtp.messages().size() == 1; }, 5000))
        << boxes.join("\n").toStdString();
    // The envelope records the login used and the recipients. The parsed mail must have the
    // options' subject and must name the CV file as its attachment.
    const QJsonObject envelope = smtp.envelope(0);
    EXPECT_EQ(envelope["login"].toString(), QStringLiteral("jan"))
        << QJsonDocument(envelope).toJson().toStdString();
    const QJsonObject mail = submit::test::CheckMail(smtp.messages().front());
    EXPECT_EQ(envelope["rcpt_tos"].toArray().first().toString(), QStringLiteral("hr@mail-agency.test"));
    EXPECT_EQ(mail["subject"].toString(), QStringLiteral("Job application"));
    EXPECT_TRUE(QJsonDocument(mail).toJson().contains("cv.pdf"))
        << QJsonDocument(mail).toJson().toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

}  // namespace
}  // namespace hirelark::gui

namespace hirelark::gui {
namespace {

// Every caption, tool tip, tab text, title and column header that `root` and its children show.
// Other forms owned by `root` (the CV Wizard) are left out: a form sets its texts when it is shown.
QStringList ShownTexts(QWidget& root) {
    // Blank and whitespace-only texts are left out, so empty captions of unlabeled widgets do not
    // appear in the list.
    QStringList texts;
    auto add = [&](const QString& text) {
        if (!text.trimmed().isEmpty()) {
            texts << text;
        }
    };
    add(root.windowTitle());
    // The search walks from the object up through its parents to the first widget and keeps the
    // object only when that widget's window is `root`. An object with no widget above it counts as
    // part of `root`.
    auto own = [&](const QObject* object) {
        for (const QObject* o = object; o != nullptr; o = o->parent()) {
            if (const auto* widget = qobject_cast<const QWidget*>(o)) {
                return widget->window() == &root;
            }
        }
        return true;
    };
    for (auto* label : root.findChildren<QLabel*>()) {
        if (!own(label)) {
            continue;
        }
        add(label->text());
    }
    for (auto* button : root.findChildren<QAbstractButton*>()) {
        if (!own(button)) {
            continue;
        }
        add(button->text());
        add(button->toolTip());
    }
    for (auto* group : root.findChildren<QGroupBox*>()) {
        if (!own(group)) {
            continue;
        }
        add(group->title());
    }
    for (auto* tabs : root.findChildren<QTabWidget*>()) {
        if (!own(tabs)) {
            continue;
        }
        for (int i = 0; i < tabs->count(); ++i) {
            add(tabs->tabText(i));
        }
    }
    for (auto* action : root.findChildren<QAction*>()) {
        if (!own(action)) {
            continue;
        }
        add(action->text());
        add(action->toolTip());
    }
    for (auto* view : root.findChildren<QAbstractItemView*>()) {
        if (!own(view)) {
            continue;
        }
        // Only column headers are collected, one per column of each view's model, and only for
        // views that have a model.
        if (QAbstractItemModel* model = view->model()) {
            for (int c = 0; c < model->columnCount(); ++c) {
                add(model->headerData(c, Qt::Horizontal).toString());
            }
        }
    }
    // The list is sorted so that comparing two lists does not depend on the order in which
    // findChildren returns objects.
    texts.sort();
    return texts;
}

TEST_F(MainWindowTest, EveryCaptionFollowsTheProgramLanguageThereAndBack) {
    OpenWindow();
    const LanguageTexts& texts = window->texts();
    ASSERT_FALSE(texts.TextsMissing()) << "build the hirelark_text_database target";
    std::vector<std::string> languages;
    // The languages used are those with a stored text for the error box caption. At least two are
    // needed, or no foreign text could be found on view.
    for (const auto& entry : kLanguageIds) {
        if (texts.Stored(text_ids::kMainWindowErrorBoxCaption, entry.code)) {
            languages.emplace_back(entry.code);
        }
    }
    ASSERT_GE(languages.size(), 2u);
    // The options dialog is a separate window, so its texts are gathered separately and added to
    // those of the main window.
    auto shown = [&] { return ShownTexts(*window) + ShownTexts(*window->optionsDialog()); };
    const QStringList initial = shown();

    for (const std::string& language : languages) {
        window->ChangeProgramLanguage(language, false);
        const QStringList now = shown();
        // A text of another language that is no text of this one must not be on view.
        std::set<QString> own;
        for (const auto& entry : BuiltInTexts()) {
            own.insert(QString::fromStdString(util::AnsiToUtf8Lossy(texts.Text(entry.id, language))));
        }
        for (const std::string& other : languages) {
            if (other == language) {
                continue;
            }
            for (const auto& entry : BuiltInTexts()) {
                const QString foreign =
                    QString::fromStdString(util::AnsiToUtf8Lossy(texts.Text(entry.id, other)));
                if (foreign.trimmed().isEmpty() || own.count(foreign) > 0) {
                    continue;
                }
                EXPECT_FALSE(now.contains(foreign)) << language << ": \"" << foreign.toStdString() << "\" ("
                                                    << entry.id << ", " << other << ")";
            }
        }
    }
    // Back in English, the sorted list must equal the first one exactly. A text the round trip
    // left in another language, or lost, makes the lists differ.
    window->ChangeProgramLanguage("en", false);
    EXPECT_EQ(shown().join(QLatin1Char('\n')).toStdString(), initial.join(QLatin1Char('\n')).toStdString());
}

}  // namespace
}  // namespace hirelark::gui

namespace hirelark::gui {
namespace {

TEST_F(MainWindowTest, TheMailCheckRunsAgainOnWhatTheUserFixedInTheOptions) {
    OpenWindowWhereAgencyOneFailsTheMailCheck();
    QFile cv(folder.filePath("cv.pdf"));
    ASSERT_TRUE(cv.open(QIODevice::WriteOnly));
    cv.write("%PDF-1.4\n");
    cv.close();
    // The options are complete except for the login and password. The mail check therefore still
    // fails on the first attempt.
    Options& options = window->options();
    options.cvFile = cv.fileName().toStdString();
    options.message = "Dear Sirs";
    options.submitName = "Jan Novak";
    options.email = "jan@example.org";
    options.smtpServer = "127.0.0.1";
    options.userName.clear();
    options.password.clear();
    // The user fills in both the login and the password the first time the dialog asks.
    window->setOptionsDialogHook(
        [&](const std::string& page, const std::string&, const std::string& control) {
            optionsRequests << QString::fromStdString(page + "/" + control);
            options.userName = "jan";
            options.password = "secret";
        });
    TreeItem* one = AgencyItem("Agency One");
    Select("Agency One");
    SetMark(0, one, true);
    EXPECT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_EQ(optionsRequests.size(), 1) << optionsRequests.join(", ").toStdString();
    EXPECT_TRUE(one->checked);
    EXPECT_TRUE(Stored("Agency One").header.IsChecked());
}

}  // namespace
}  // namespace hirelark::gui

namespace hirelark::gui {
namespace {

// Types `text` into `widget` key by key, with the key codes a keyboard gives.
void PressKeys(QWidget* widget, const QString& text) {
    // Each character is sent with the key code a keyboard gives. A space becomes Key_Space, and a
    // letter becomes its upper-case code, which for ASCII matches Qt::Key: 'g' gives 'G', that is
    // Key_G. A tree view reacts to these codes for search and toggling.
    for (QChar c : text) {
        const int key = c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The state read here is the one the model shows for the item. For a category it can be
// PartiallyChecked while the item's own flag is a plain true or false.
Qt::CheckState ShownState(THlavniForm& window, int page, const TreeItem* item) {
    return static_cast<Qt::CheckState>(
        window.treeModel(page)->indexOf(item).data(Qt::CheckStateRole).toInt());
}

TEST_F(MainWindowTest, ClickingOnlyTheBoxOfAnotherAgencyMovesTheHighlightWithTheForm) {
    OpenWindow();
    QTreeView* view = window->treeView(0);
    Select("Agency Three");
    // Checking another agency's box makes that agency current. Its form comes on view and the
    // tree's current index moves to it.
    SetMark(0, AgencyItem("Agency One"), true);
    EXPECT_EQ(window->currentKey(), "Agency One");
    EXPECT_EQ(CategoryTreePage::itemOf(view->currentIndex()), AgencyItem("Agency One"));

    // Back on Agency Three, its own form is on view and what is typed is its own.
    Select("Agency Three");
    EXPECT_EQ(window->currentKey(), "Agency Three");
    ASSERT_NE(TypeAtEndOfNameEdit(QStringLiteral(" Novak")), nullptr);
    Select("Agency One");
    // What is typed on Agency Three is written back to Agency Three when the selection moves, and
    // Agency One's text is left as stored.
    EXPECT_EQ(StoredEditText(Stored("Agency Three")), "Eva Novak");
    EXPECT_EQ(StoredEditText(Stored("Agency One")), "Jan Novak");
}

TEST_F(MainWindowTest, ACategoryShowsTheMarksOfTheAgenciesBelowIt) {
    OpenWindow();
    TreeItem* it = window->database().Trees().pages[1].FindByPath("IT");
    TreeItem* group = AgencyItem("Agency One")->parent;
    EXPECT_EQ(ShownState(*window, 1, it), Qt::Unchecked);
    SetMark(0, AgencyItem("Agency One"), true);
    // With one of its two agencies checked, IT shows a partial mark, and so does group "A" of the
    // agency tree. With both checked, IT is full while "A" stays partial.
    EXPECT_EQ(ShownState(*window, 1, it), Qt::PartiallyChecked);
    EXPECT_EQ(ShownState(*window, 0, group), Qt::PartiallyChecked);
    SetMark(0, AgencyItem("Agency Three"), true);
    EXPECT_EQ(ShownState(*window, 1, it), Qt::Checked);
    EXPECT_EQ(ShownState(*window, 0, group), Qt::PartiallyChecked) << "Agency Two is still unchecked";

    // Unchecking the group of the agency tree unchecks its agencies in every tree.
    SetMark(0, group, false);
    EXPECT_EQ(ShownState(*window, 1, it), Qt::Unchecked);
    EXPECT_FALSE(Stored("Agency One").header.IsChecked());
    EXPECT_FALSE(Stored("Agency Three").header.IsChecked());
}

TEST_F(MainWindowTest, TypingInATreeJumpsWithoutTogglingAndTheSpaceBarTogglesTheCurrentAgencyOnly) {
    OpenWindow();
    QTreeView* view = window->treeView(0);
    // The tree is expanded so that keyboard search can reach the agencies inside group "A". The
    // view is focused first so that the key events go to it.
    view->expandAll();
    view->setFocus();
    Select("Agency Two");
    // "Agency T" is a search prefix that lands on Agency Three. The space inside it belongs to the
    // search and toggles nothing, so no agency is checked anywhere.
    PressKeys(view, QStringLiteral("Agency T"));
    EXPECT_EQ(CategoryTreePage::itemOf(view->currentIndex()), AgencyItem("Agency Three"));
    for (const char* key : {"Agency One", "Agency Two", "Agency Three"}) {
        EXPECT_FALSE(AgencyItem(key)->checked) << key;
        EXPECT_FALSE(Stored(key).header.IsChecked()) << key;
    }

    // An empty search string clears the view's search buffer, as the pause would. The next space
    // is therefore a key on its own and toggles only the current agency, and a second space clears
    // the mark again.
    view->keyboardSearch(QString());  // the pause after typing
    PressKeys(view, QStringLiteral(" "));
    EXPECT_TRUE(AgencyItem("Agency Three")->checked);
    EXPECT_TRUE(Stored("Agency Three").header.IsChecked());
    EXPECT_FALSE(AgencyItem("Agency One")->checked);
    EXPECT_FALSE(AgencyItem("Agency Two")->checked);
    PressKeys(view, QStringLiteral(" "));
    EXPECT_FALSE(Stored("Agency Three").header.IsChecked());
}

}  // namespace
}  // namespace hirelark::gui

namespace hirelark::gui {
namespace {

TEST_F(MainWindowTest, SubmittingShowsTheProgressPageWithColumnsThatCutNoName) {
    OpenWindow();
    window->bottomPages()->setCurrentIndex(0);
    // The bottom pages are set to their first page and their group is collapsed. The submit action
    // must then switch to the progress page.
    window->bottomPages()->parentWidget()->setProperty("checked", false);
    window->action("SubmitButton")->trigger();
    EXPECT_EQ(window->bottomPages()->currentWidget(), window->progressView());

    const QString name = QStringLiteral("Ceske Budejovice Engineering and Technical Recruitment Partners");
    // A row with a long name is added by hand. After events are processed, the first column must
    // be at least as wide as the name and the third at least as wide as its header. The row is
    // removed again at the end.
    window->progress().addRow(name, false, nullptr);
    QApplication::processEvents();
    QTreeView* view = window->progressView();
    EXPECT_GE(view->columnWidth(0), view->fontMetrics().horizontalAdvance(name));
    const QString barHeader = view->model()->headerData(2, Qt::Horizontal).toString();
    EXPECT_GE(view->columnWidth(2), view->header()->fontMetrics().horizontalAdvance(barHeader));
    window->progress().removeRowByName(name);
}

TEST_F(MainWindowTest, TheSettingsStripKeepsItsHeightAndACollapsedBottomGroupGivesItsSpaceBack) {
    {
        AgencyDatabase db;
        db.Open(path);
        AgencyRecord one = db.ReadAgency("Agency One");
        one.header.EnsureCount(kLineLanguages + 1);
        // Agency One gets a line of languages, so it has languages to list, while Agency Two has
        // none. The strip must keep the height it had with languages.
        one.header.SetRaw(kLineLanguages, "Languages: 18,24");
        db.WriteAgency("Agency One", one);
        db.Close();
    }
    OpenWindow();
    // (Collapsing the strip when there is nothing to set is the user's own choice in the options.)
    window->options().hideOtherSettings = false;
    window->resize(1000, 700);
    QApplication::processEvents();
    Select("Agency One");
    QApplication::processEvents();
    ASSERT_GT(window->languageList()->count(), 0);
    const int withLanguages = window->settingsStrip()->height();
    Select("Agency Two");
    QApplication::processEvents();
    ASSERT_EQ(window->languageList()->count(), 0);
    EXPECT_EQ(window->settingsStrip()->height(), withLanguages);

    auto* bottom = qobject_cast<QGroupBox*>(window->bottomPages()->parentWidget());
    ASSERT_NE(bottom, nullptr);
    const int treesBefore = window->categoryPages()->height();
    const int bottomBefore = bottom->height();
    // Collapsing the bottom group shrinks it to less than half its height. The category pages gain
    // more than that half. Expanding it again restores the exact height.
    bottom->setChecked(false);
    QApplication::processEvents();
    EXPECT_LT(bottom->height(), bottomBefore / 2);
    EXPECT_GT(window->categoryPages()->height(), treesBefore + bottomBefore / 2);
    bottom->setChecked(true);
    QApplication::processEvents();
    EXPECT_EQ(bottom->height(), bottomBefore);
}

TEST_F(MainWindowTest, DisabledEntriesSayWhyAndHelpOpensTheManual) {
    settings = std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
    window = std::make_unique<THlavniForm>(*settings, StartupOptions{});
    window->setMessageBoxes(std::make_unique<RecordingBoxes>(&boxes));
    QList<QUrl> opened;
    // The URL opener is replaced by a recorder, so triggering help records the manual's URL
    // instead of launching anything.
    window->setUrlOpener([&](const QUrl& url) { opened << url; });
    QAction* close = window->action("ToolButton4");
    QAction* submit = window->action("SubmitButton");
    EXPECT_FALSE(close->isEnabled());
    EXPECT_FALSE(submit->isEnabled());
    // Before a database is open, close and submit are disabled and their tooltips say a database
    // must be opened first. After opening, that text is gone.
    EXPECT_TRUE(close->toolTip().contains(QStringLiteral("Open an agency database first")))
        << close->toolTip().toStdString();
    ASSERT_TRUE(window->OpenDatabase(QString::fromStdString(path)));
    EXPECT_TRUE(close->isEnabled());
    EXPECT_FALSE(close->toolTip().contains(QStringLiteral("Open an agency database first")));
    // Every disabled action with a caption must have a tooltip that differs from the caption, so
    // the tooltip can say why it is disabled.
    for (QAction* entry : window->findChildren<QAction*>()) {
        if (!entry->isEnabled() && !entry->text().isEmpty()) {
            EXPECT_NE(entry->toolTip(), entry->text())
                << entry->objectName().toStdString() << " says why it is disabled";
        }
    }

    window->action("H11")->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("README.md")))
        << opened[0].toString().toStdString();
}

TEST_F(MainWindowTest, AnAgencyReachedByEmailOnlySaysSoInsteadOfAnEmptyForm) {
    {
        AgencyDatabase db;
        db.Open(path);
        AgencyRecord two = db.ReadAgency("Agency Two");
        // Agency Two has no form at all and only a recipient by e-mail, so the window shows the
        // notice instead of an empty parameter area.
        two.parameterStream.clear();
        two.header.SetRaw(kLineRecipientAddress, "E-mail : hr@two.example");
        two.header.SetRaw(kLineRecipientValue13, "Department : HR");
        two.header.SetRaw(kLineRecipientValue16, "Section : Jobs");
        db.WriteAgency("Agency Two", two);
        db.Close();
    }
    OpenWindow();
    auto* notice = window->findChild<QLabel*>(QStringLiteral("EmailOnlyNotice"));
    ASSERT_NE(notice, nullptr);
    Select("Agency Two");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("e-mail"))) << notice->text().toStdString();
    Select("Agency One");
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(window->parameterArea()->isVisible());
}

}  // namespace
}  // namespace hirelark::gui

namespace hirelark::gui {
namespace {

TEST_F(MainWindowTest, QuittingDuringARunAsksWhetherToWaitAbortOrStay) {
    OpenWindow();
    const QString name = QStringLiteral("Agency One");
    // A row added by hand stands for a job that is still running. Closing then has to ask the user
    // instead of quitting.
    window->progress().addRow(name, false, nullptr);  // a job still running

    // With Cancel, the window stays open, the question counts the running jobs and offers three
    // buttons, and the row is not marked.
    answer = 2;  // Cancel: nothing happens
    window->close();
    EXPECT_TRUE(window->isVisible());
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().startsWith(QStringLiteral("1 submissions are still running.")))
        << boxes.last().toStdString();
    EXPECT_TRUE(boxes.last().endsWith(QStringLiteral("[Wait / Abort them and quit / Cancel]")));
    EXPECT_FALSE(window->progress().isChecked(0));

    // Answering "Abort them and quit" marks the row and keeps the window open. Once the row is
    // gone, the window closes within 5000 ms.
    answer = 1;  // Abort them and quit: every row is marked for aborting; the window goes once they end
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->progress().isChecked(0));
    window->progress().removeRowByName(name);
    EXPECT_TRUE(RunUntil([&] { return !window->isVisible(); }, 5000));
}

TEST_F(MainWindowTest, QuittingAndWaitingClosesTheWindowWhenTheLastJobEnds) {
    OpenWindow();
    const QString name = QStringLiteral("Agency One");
    window->progress().addRow(name, false, nullptr);
    // Answering Wait marks nothing. The window closes on its own once the last row is removed.
    answer = 0;  // Wait
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->progress().isChecked(0)) << "waiting aborts nothing";
    window->progress().removeRowByName(name);
    EXPECT_TRUE(RunUntil([&] { return !window->isVisible(); }, 5000));
}

TEST_F(MainWindowTest, ARunEndsWithASummaryOfWhatWasSentFailedAndAborted) {
    OpenWindow();  // every agency posts to a closed port on loopback: each request fails
    SetMark(0, AgencyItem("Agency One"), true);
    SetMark(0, AgencyItem("Agency Three"), true);
    ASSERT_TRUE(Stored("Agency One").header.IsChecked());
    ASSERT_TRUE(Stored("Agency Three").header.IsChecked());
    window->SubmitButtonClick();
    ASSERT_TRUE(RunUntil([&] { return window->runSummary() != nullptr; }));
    auto* counts = window->runSummary()->findChild<QLabel*>(QStringLiteral("RunSummaryCounts"));
    ASSERT_NE(counts, nullptr);
    // Both checked agencies fail on the closed port. The summary counts them, and its list names
    // each with "name: " before the reason.
    EXPECT_EQ(counts->text(), QStringLiteral("Sent: 0, failed: 2, aborted: 0"));
    auto* notSent = window->runSummary()->findChild<QListWidget*>(QStringLiteral("RunSummaryNotSent"));
    ASSERT_NE(notSent, nullptr);
    ASSERT_EQ(notSent->count(), 2);
    QStringList lines{notSent->item(0)->text(), notSent->item(1)->text()};
    lines.sort();  // in the order the jobs ended
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Agency One: "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Agency Three: "))) << lines[1].toStdString();
    EXPECT_EQ(window->runStatus()->text(), QStringLiteral("Last run: 0 sent, 2 failed, 0 aborted"));
    // Closing the summary leads to its deletion. The posted deletion is processed here, after
    // which the window no longer returns it, while the status bar keeps the last counts.
    window->runSummary()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->runSummary(), nullptr);
    EXPECT_EQ(window->runStatus()->text(), QStringLiteral("Last run: 0 sent, 2 failed, 0 aborted"))
        << "the status bar keeps the counts";
}

// Agency One has a receipt "sent" in the history; One and Three are checked. Every request goes to
// a closed port on loopback, so each job ends at once with a receipt "failed" (which never counts
// as sent before): the receipts a run adds are the agencies it contained.
TEST_F(MainWindowTest, AgenciesSentBeforeAreSkippedSentAgainOrTheRunIsCancelledAsTheUserChooses) {
    OpenWindow();
    SetMark(0, AgencyItem("Agency One"), true);
    SetMark(0, AgencyItem("Agency Three"), true);
    {
        submit::HistoryStore store;
        store.Open(folder.filePath("history.sqlite"));
        submit::Receipt r;
        r.runId = "earlier-run";
        r.started = "2026-12-01T09:30:00.000Z";
        r.databaseFile = path;
        // The receipt is tied to this database through HistoryIdentity. That ties it to the
        // database the window has open, and the run finds Agency One as sent before.
        r.databaseIdentity = submit::HistoryIdentity(window->database());
        r.agencyKey = "Agency One";
        r.agency = "Agency One";
        r.target = "http://127.0.0.1:9/form";
        r.id = store.Begin(r);
        r.finished = "2026-12-01T09:30:01.000Z";
        r.outcome = submit::ReceiptOutcome::Sent;
        store.Complete(r);
    }
    struct Case {
        AlreadySentChoice choice;
        std::vector<std::string> runContains;
    };
    // Cancel starts no job, Skip sends only Agency Three, and SendAgain sends both. Each case is
    // checked by the agency keys of the receipts that the run added.
    const Case cases[] = {
        {AlreadySentChoice::Cancel, {}},
        {AlreadySentChoice::Skip, {"Agency Three"}},
        {AlreadySentChoice::SendAgain, {"Agency One", "Agency Three"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        std::vector<std::string> asked;
        window->submission().askAlreadySent = [&](const std::vector<submit::SentBefore>& list) {
            for (const submit::SentBefore& a : list) {
                asked.push_back(a.agency + " " + a.lastSent);
            }
            return c.choice;
        };
        // The counts are taken before each run, so only the jobs and receipts of this run are
        // compared. Runs in earlier cases add Failed receipts that never count as sent.
        const int endedBefore = window->workersEnded();
        const size_t receiptsBefore = window->submission().history().isOpen()
                                          ? window->submission().history().List().size()
                                          : 1;
        window->SubmitButtonClick();
        const int expected = static_cast<int>(c.runContains.size());
        ASSERT_TRUE(RunUntil([&] {
            return window->workersEnded() == endedBefore + expected && window->progress().count() == 0 &&
                   window->finishedWaiting() == 0 && !window->submission().run().walking();
        }));
        // Every case is asked about the same single agency with the same earlier time, because
        // only the planted receipt is a sent one.
        EXPECT_EQ(asked, std::vector<std::string>{"Agency One 2026-12-01T09:30:00.000Z"});
        const std::vector<submit::Receipt> receipts = window->submission().history().List();
        std::vector<std::string> added;
        for (size_t i = receiptsBefore; i < receipts.size(); ++i) {
            added.push_back(receipts[i].agencyKey);
            EXPECT_EQ(receipts[i].outcome, submit::ReceiptOutcome::Failed);
        }
        std::sort(added.begin(), added.end());
        EXPECT_EQ(added, c.runContains);
        // No choice, not even Skip or Cancel, removes the check marks of the two agencies.
        EXPECT_TRUE(Stored("Agency One").header.IsChecked()) << "skipping keeps the check mark";
        EXPECT_TRUE(Stored("Agency Three").header.IsChecked());
    }
}

// The trees mark what the history knows: Agency One sent, Agency Two cut off mid-send (outcome
// unknown), Agency Three failed; the marks are item roles in every tree, and a run's end renews them.
TEST_F(MainWindowTest, TheTreesMarkAgenciesSentBeforeAndThoseWhoseLastSendingFailedOrIsUnknown) {
    {
        AgencyDatabase db;
        db.Open(path);
        // The identity is taken from the database before the window opens it, so the receipts
        // belong to this database when the window reads the history.
        const std::string identity = submit::HistoryIdentity(db);
        db.Close();
        submit::HistoryStore store;
        store.Open(folder.filePath("history.sqlite"));
        auto receipt = [&](const char* key, submit::ReceiptOutcome outcome) {
            submit::Receipt r;
            r.runId = "earlier-run";
            r.started = "2026-12-01T09:30:00.000Z";
            r.databaseFile = path;
            r.databaseIdentity = identity;
            r.agencyKey = key;
            r.agency = key;
            r.target = "http://127.0.0.1:9/form";
            // Begin records the start of a receipt. Only known outcomes are completed, so the
            // Unknown receipt stays begun and unfinished, which the trees show as uncertain.
            r.id = store.Begin(r);
            if (outcome != submit::ReceiptOutcome::Unknown) {
                r.finished = "2026-12-01T09:30:01.000Z";
                r.outcome = outcome;
                store.Complete(r);
            }
        };
        receipt("Agency One", submit::ReceiptOutcome::Sent);
        receipt("Agency Two", submit::ReceiptOutcome::Unknown);  // never completed: the store closes
        receipt("Agency Three", submit::ReceiptOutcome::Failed);
    }
    OpenWindow();
    using Kind = HistoryMarks::Kind;
    // The tooltips show the time as the already-sent dialog formats it, in local time.
    const QString date = AlreadySentDialog::LocalTime("2026-12-01T09:30:00.000Z");
    struct Case {
        const char* key;
        Kind kind;
        QString tip;
    };
    const Case cases[] = {
        {"Agency One", Kind::Sent, QStringLiteral("Sent on %1").arg(date)},
        {"Agency Two", Kind::Uncertain, QStringLiteral("Outcome of the last sending unknown (%1)").arg(date)},
        {"Agency Three", Kind::Uncertain, QStringLiteral("The last sending failed (%1)").arg(date)},
    };
    CategoryTreePage* agencies = window->treeModel(0);
    CategoryTreePage* fields = window->treeModel(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QModelIndex item = agencies->indexOf(AgencyItem(c.key));
        EXPECT_EQ(item.data(HistoryMarks::KindRole).toInt(), static_cast<int>(c.kind));
        EXPECT_EQ(item.data(Qt::ToolTipRole).toString(), c.tip);
        EXPECT_TRUE(item.data(Qt::DecorationRole).isValid());
        // Agency Two sits under Sales in the Fields tree and the others under IT. The same kind
        // must show there too, not only in the agency tree.
        const model::TreeItem* inFields = fields->page().FindByPath(
            std::string(c.key == std::string("Agency Two") ? "Sales" : "IT") + "\x07" + c.key);
        ASSERT_NE(inFields, nullptr);
        EXPECT_EQ(fields->indexOf(inFields).data(HistoryMarks::KindRole).toInt(), static_cast<int>(c.kind));
    }
    // Sent and uncertain agencies get different icons, and a category carries no tooltip of its
    // own.
    EXPECT_NE(agencies->indexOf(AgencyItem("Agency One")).data(Qt::DecorationRole),
              agencies->indexOf(AgencyItem("Agency Three")).data(Qt::DecorationRole));
    EXPECT_FALSE(agencies->indexOf(AgencyItem("Agency One")->parent).data(Qt::ToolTipRole).isValid())
        << "a category carries no mark";

    // Agency One sent again: its request fails (closed port), and the run's end shows that.
    SetMark(0, AgencyItem("Agency One"), true);
    window->submission().askAlreadySent = [](const std::vector<submit::SentBefore>&) {
        return AlreadySentChoice::SendAgain;
    };
    window->SubmitButtonClick();
    // The new failure turns Agency One uncertain once the run has ended. Its tooltip still ends
    // with the earlier sent line, after the line about the failure.
    ASSERT_TRUE(RunUntil([&] {
        return agencies->indexOf(AgencyItem("Agency One")).data(HistoryMarks::KindRole).toInt() ==
               static_cast<int>(Kind::Uncertain);
    }));
    EXPECT_TRUE(agencies->indexOf(AgencyItem("Agency One"))
                    .data(Qt::ToolTipRole)
                    .toString()
                    .endsWith(QStringLiteral("\nSent on %1").arg(date)));
}

}  // namespace
}  // namespace hirelark::gui

namespace hirelark::gui {
namespace {

// What a crash leaves: the database's files on disk as they are while the window still holds them
// (copied aside, since the window never closes them), opened as the next start would.
std::string EditTextAfterCrash(const QString& folder, const QString& crashFolder, const std::string& key) {
    // The folder is emptied first because QFile::copy does not overwrite an existing file. Without
    // this, a later call would read the copies made by the earlier one.
    QDir(crashFolder).removeRecursively();
    QDir().mkpath(crashFolder);
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.mfd"), QStringLiteral("*.qdb")})) {
        QFile::copy(QDir(folder).filePath(name), QDir(crashFolder).filePath(name));
    }
    // The copy is opened as the next start would open it. The edit's text shows what had reached
    // the files on disk at the moment of copying.
    AgencyDatabase db;
    db.Open(QDir(crashFolder).filePath(QStringLiteral("jobs.mfd")).toStdString());
    const AgencyRecord record = db.ReadAgency(key);
    db.Close();
    TParameterPageModel page;
    util::MemoryStream stream(record.parameterStream);
    ReadParameterStream(page, stream, false);
    return static_cast<TEditModel&>(*page.FindControl("NameEdit")).text;
}

TEST_F(MainWindowTest, WhatIsTypedReachesTheFileAfterAPauseAndOnSaveWithoutClosing) {
    OpenWindow();
    const QString crash = folder.filePath(QStringLiteral("after-crash"));
    // With this short timing, a 600 ms wait is long enough for the pause to pass and the
    // write-back to happen.
    window->setWriteBackTiming(200, 0);
    Select("Agency Three");
    ASSERT_NE(TypeAtEndOfNameEdit(QStringLiteral(" Novak")), nullptr);
    // Right after typing, the file on disk still has the old text.
    EXPECT_EQ(EditTextAfterCrash(folder.path(), crash, "Agency Three"), "Eva")
        << "written back while the user was still typing";
    // The pause passes: the agency on view is saved and the file written back, the window stays open.
    QEventLoop pause;
    QTimer::singleShot(600, &pause, &QEventLoop::quit);
    pause.exec();
    EXPECT_EQ(EditTextAfterCrash(folder.path(), crash, "Agency Three"), "Eva Novak");
    EXPECT_TRUE(window->DatabaseOpen());
    EXPECT_EQ(window->currentKey(), "Agency Three");

    // "Save" (Ctrl+S, and the drop-down's entry) writes back at once, without waiting for a pause.
    window->setWriteBackTiming(60 * 60 * 1000, 60 * 60 * 1000);
    ASSERT_NE(TypeAtEndOfNameEdit(QStringLiteral(" Jr")), nullptr);
    QAction* save = window->action(QStringLiteral("SaveB"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_TRUE(window->findChild<QMenu*>(QStringLiteral("PopupMenu1"))->actions().contains(save));
    save->trigger();
    EXPECT_EQ(EditTextAfterCrash(folder.path(), crash, "Agency Three"), "Eva Novak Jr");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

    // Closing the database disables Save, which needs an open database.
    window->CloseDatabase();
    EXPECT_FALSE(save->isEnabled());
}

}  // namespace
}  // namespace hirelark::gui
