// The options dialog: every setting through the controls into QSettings and back, the reload at every
// showing, the report switch and multi-line tab rules, clearing the sender while e-mail is preferred,
// the language lists, pointing at a missing setting, the attachments, and the common-parameter grid
// with its marks, multi-line values and "Set values" over a small agency database.
#include "gui/options/Nastaveni_f.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "GuiTestSupport.h"
#include "gui/common/StoredTextInput.h"
#include "gui/options/CommonParametersPage.h"
#include "gui/options/MemoForm.h"
#include "options/AgencyTestDatabase.h"
#include "submit/HistorySettings.h"
#include "submit/HistoryStore.h"
#include "texts/StoredText.h"

namespace hirelark::gui {
namespace {

using model::test::AgencyTestDatabase;
using model::test::ReadEdits;

// Looks a child up by object name anywhere below `parent`; when none is found it records a
// non-fatal failure carrying that name and returns null, so the test goes on and reports every
// missing control.
template <class T>
T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// What a user does: select everything, then type `text` (empty: delete), key by key.
void Type(QLineEdit* edit, const QString& text) {
    // Selecting everything first lets the single Backspace remove the whole old text, and an empty
    // `text` then leaves the field empty.
    edit->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(edit, &erase);
    for (const QChar c : text) {
        // Key code 0 with the character as the event text makes QLineEdit insert it as typed
        // input, so the edit emits textEdited as well as textChanged, which setText would not.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &key);
    }
}

// Reads the message a field carries after refusing input; QVariant::toString gives an empty string
// when the property was never set, so "no refusal" compares as empty.
QString Refusal(const QWidget* field) {
    return field->property(kRefusalProperty).toString();
}

// The texts of the edits of an agency record, by name.
std::map<std::string, std::string> EditTexts(AgencyTestDatabase& t, const std::string& key) {
    // Keyed by edit name, so a later edit with the same name would overwrite an earlier one in the
    // map.
    std::map<std::string, std::string> texts;
    for (const auto& [name, edit] : ReadEdits(t.Read(key).parameterStream)) {
        texts[name] = edit.text;
        // Besides collecting the texts, checks that the shown and sent copies of every edit agree
        // with its text, so a fill that updated only one copy fails here.
        EXPECT_EQ(edit.shown, edit.text) << name;
        EXPECT_EQ(edit.sent, edit.text) << name;
    }
    return texts;
}

// Each test gets its own temporary folder and INI file, so values stored by one test's OK never
// reach another test's dialog.
class NastaveniTest : public ::testing::Test {
protected:
    // One application object is needed for any widget and is made once for the whole suite.
    static void SetUpTestSuite() { test::EnsureApplication(); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings =
            std::make_unique<QSettings>(dir.filePath(QStringLiteral("Hirelark.conf")), QSettings::IniFormat);
    }

    std::unique_ptr<TNastaveni> MakeDialog(model::Options& options) {
        // The system-settings callback reads the fixture's `system` each time it is called, so
        // values set on `system` before a showing are what the dialog sees.
        auto dialog = std::make_unique<TNastaveni>(options, *settings, nullptr, [this] { return system; });
        // Problems the dialog reports are collected rather than shown, so tests can assert
        // afterwards that none arose.
        dialog->setProblemReporter([this](const QString& message) { problems << message; });
        return dialog;
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    // Stands in for the account and proxy values the machine provides; tests fill it before making
    // the dialog.
    model::SystemSettings system;
    QStringList problems;
};

// Sets every control, checks the model at once, stores with OK, then checks which values a second
// dialog over the same INI file brings back.
TEST_F(NastaveniTest, EverySettingRoundTripsThroughTheControlsAndQSettings) {
    model::Options options;
    auto dialog = MakeDialog(options);
    dialog->show();
    TNastaveni& d = *dialog;

    // Stored values.
    Child<QRadioButton>(d, "RadioGroup1Item1")->click();
    Child<QPlainTextEdit>(d, "Message")->setPlainText(QStringLiteral("Dobrý den,\nžádost o místo\n"));
    Child<QCheckBox>(d, "HideForm")->click();
    Child<QCheckBox>(d, "MLTP")->click();
    Child<QCheckBox>(d, "HOS")->click();
    Child<QLineEdit>(d, "Edit1")->setText(QStringLiteral("jana@example.cz"));
    Child<QLineEdit>(d, "Edit2")->setText(QStringLiteral("smtp.example.cz"));
    Child<QLineEdit>(d, "FileDialog")->setText(QStringLiteral("/home/jana/Životopis.pdf"));
    Child<QLineEdit>(d, "SubmitName")->setText(QStringLiteral("Jana Nováková"));
    Child<QLineEdit>(d, "Subject")->setText(QStringLiteral("Žádost"));
    Child<QLineEdit>(d, "Username")->setText(QStringLiteral("jana.n"));
    Child<QLineEdit>(d, "Password")->setText(QStringLiteral("tajné heslo"));
    // Session values.
    Child<QSpinBox>(d, "SimSub")->setValue(7);
    Child<QLineEdit>(d, "ReplyTo")->setText(QStringLiteral("confirm@example.cz"));
    Child<QLineEdit>(d, "Edit6")->setText(QStringLiteral("proxy.local"));
    Child<QLineEdit>(d, "Edit7")->setText(QStringLiteral("3128"));
    Child<QLineEdit>(d, "Edit4")->setText(QStringLiteral("pu"));
    Child<QLineEdit>(d, "Edit5")->setText(QStringLiteral("pp"));
    Child<QCheckBox>(d, "TranslateCB")->click();
    Child<QCheckBox>(d, "DRCVF")->click();
    // Attachments are added through the dialog's method rather than a file chooser.
    d.addAttachment(QStringLiteral("/tmp/certificate.pdf"));

    // The controls wrote into the model at once.
    EXPECT_EQ(options.preferredWay, model::SubmitWay::Email);
    EXPECT_EQ(options.message,
              "Dobr\xFD den,\r\n\x9E\xE1"
              "dost o m\xEDsto\r\n");
    EXPECT_FALSE(options.hideForm);
    EXPECT_TRUE(options.multiLineTabs);
    EXPECT_FALSE(options.hideOtherSettings);
    EXPECT_EQ(options.email, "jana@example.cz");
    EXPECT_EQ(options.smtpServer, "smtp.example.cz");
    EXPECT_EQ(options.cvFile, "/home/jana/\x8Eivotopis.pdf");
    EXPECT_EQ(options.submitName, "Jana Nov\xE1kov\xE1");
    EXPECT_EQ(options.subject,
              "\x8E\xE1"
              "dost");
    EXPECT_EQ(options.userName, "jana.n");
    EXPECT_EQ(options.password, "tajn\xE9 heslo");
    EXPECT_EQ(options.simultaneousSubmissions, 7);
    EXPECT_EQ(options.replyTo, "confirm@example.cz");
    EXPECT_EQ(options.proxyHost, "proxy.local");
    EXPECT_EQ(options.proxyPort, "3128");
    EXPECT_EQ(options.proxyUser, "pu");
    EXPECT_EQ(options.proxyPassword, "pp");
    EXPECT_FALSE(options.translateOnLanguageChange);
    EXPECT_TRUE(options.allowMissingCvFile);
    EXPECT_EQ(options.attachments, (std::vector<std::string>{"/tmp/certificate.pdf"}));

    // Only accept writes to QSettings; sync flushes the INI file so the reads below see it.
    dialog->accept();
    settings->sync();
    EXPECT_EQ(settings->value(QStringLiteral("S/EM")).toString(), QStringLiteral("jana@example.cz"));
    EXPECT_EQ(settings->value(QStringLiteral("S/II1")).toInt(), 1);
    // Only inequality is checked, so any stored form of the password passes except the plain text.
    EXPECT_NE(settings->value(QStringLiteral("S/SMTPP")).toString(), QStringLiteral("tajné heslo"))
        << "the password is not stored in plain";
    // A session value must leave no key behind.
    EXPECT_FALSE(settings->contains(QStringLiteral("S/SimSub")));

    // A new program run: the stored values come back, the session values start from their defaults.
    model::Options next;
    auto again = MakeDialog(next);
    again->show();
    TNastaveni& a = *again;
    EXPECT_TRUE(Child<QRadioButton>(a, "RadioGroup1Item1")->isChecked());
    EXPECT_EQ(Child<QPlainTextEdit>(a, "Message")->toPlainText(),
              QStringLiteral("Dobrý den,\nžádost o místo\n"));
    EXPECT_FALSE(Child<QCheckBox>(a, "HideForm")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(a, "MLTP")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(a, "HOS")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(a, "Edit1")->text(), QStringLiteral("jana@example.cz"));
    EXPECT_EQ(Child<QLineEdit>(a, "Edit2")->text(), QStringLiteral("smtp.example.cz"));
    EXPECT_EQ(Child<QLineEdit>(a, "FileDialog")->text(), QStringLiteral("/home/jana/Životopis.pdf"));
    EXPECT_EQ(Child<QLineEdit>(a, "SubmitName")->text(), QStringLiteral("Jana Nováková"));
    EXPECT_EQ(Child<QLineEdit>(a, "Subject")->text(), QStringLiteral("Žádost"));
    EXPECT_EQ(Child<QLineEdit>(a, "Username")->text(), QStringLiteral("jana.n"));
    EXPECT_EQ(Child<QLineEdit>(a, "Password")->text(), QStringLiteral("tajné heslo"));
    // 4 is the default for simultaneous submissions, shown because the 7 above was never stored.
    EXPECT_EQ(Child<QSpinBox>(a, "SimSub")->value(), 4);
    EXPECT_EQ(Child<QLineEdit>(a, "ReplyTo")->text(), QString());
    EXPECT_EQ(Child<QLineEdit>(a, "Edit6")->text(), QString());
    EXPECT_EQ(Child<QLineEdit>(a, "Edit4")->text(), QString());
    EXPECT_TRUE(Child<QCheckBox>(a, "TranslateCB")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(a, "DRCVF")->isChecked());
    // Attachments are session data as well, so the new run's list starts empty.
    EXPECT_EQ(Child<QListWidget>(a, "Tree")->count(), 0);
    EXPECT_EQ(next.message, options.message);
}

// Checks that every showing reloads the controls from storage and from the system settings, and
// that Cancel and OK differ in what the next showing gets.
TEST_F(NastaveniTest, EveryClosingSavesAndEveryShowingReloadsTheStoredValues) {
    system.proxyHost = "proxy.example";
    system.proxyPort = "8080";
    system.mailAddress = "account@example.org";
    model::Options options;
    auto dialog = MakeDialog(options);
    TNastaveni& d = *dialog;
    d.show();
    QLineEdit* host = Child<QLineEdit>(d, "Edit6");
    QLineEdit* port = Child<QLineEdit>(d, "Edit7");
    QLineEdit* address = Child<QLineEdit>(d, "Edit1");
    EXPECT_EQ(host->text(), QStringLiteral("proxy.example"));
    EXPECT_EQ(port->text(), QStringLiteral("8080"));
    // With no stored address, the e-mail field is filled from the system's mail account.
    EXPECT_EQ(address->text(), QStringLiteral("account@example.org")) << "empty: the account fills it";

    // Typed values give way to the stored ones (and the system's proxy) at the next showing.
    Type(host, QStringLiteral("mine"));
    Type(port, QStringLiteral("1"));
    Type(address, QStringLiteral("typed@example.cz"));
    EXPECT_EQ(options.email, "typed@example.cz");
    d.hide();
    d.show();
    EXPECT_EQ(host->text(), QStringLiteral("proxy.example"));
    EXPECT_EQ(port->text(), QStringLiteral("8080"));
    EXPECT_EQ(address->text(), QStringLiteral("account@example.org"));

    // Cancel keeps nothing of this opening; OK stores, and then the account no longer changes the
    // stored address.
    Type(address, QStringLiteral("own@example.cz"));
    // Reject puts the model back to what this opening loaded.
    d.reject();
    EXPECT_EQ(options.email, "account@example.org");
    d.show();
    EXPECT_EQ(address->text(), QStringLiteral("account@example.org"));
    Type(address, QStringLiteral("own@example.cz"));
    // After OK the address is stored, and a stored address takes precedence over the system's
    // account at the next showing.
    d.accept();
    d.show();
    EXPECT_EQ(address->text(), QStringLiteral("own@example.cz"));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// The history file and the pacing limits: the defaults when nothing is stored, a changed value saved
// where the window reads it and shown again, Cancel putting back what this opening showed, and a
// stored value out of range giving way to the default with a warning.
TEST_F(NastaveniTest, HistoryFileAndPacingAreSavedWhereTheWindowReadsThem) {
    model::Options options;
    auto dialog = MakeDialog(options);
    TNastaveni& d = *dialog;
    d.show();
    QLineEdit* file = Child<QLineEdit>(d, "HistoryFile");
    QCheckBox* enabled = Child<QCheckBox>(d, "PacingEnabled");
    QSpinBox* perHost = Child<QSpinBox>(d, "PerHost");
    QSpinBox* gap = Child<QSpinBox>(d, "HostGapMs");
    QSpinBox* mails = Child<QSpinBox>(d, "MailsPerMinute");
    EXPECT_EQ(file->text(), QString());
    // An empty field means the default history file, whose path is shown as the placeholder.
    EXPECT_EQ(file->placeholderText(), submit::HistoryStore::DefaultPath());
    EXPECT_TRUE(enabled->isChecked());
    // The pacing defaults with nothing stored: enabled, 2 per host, 1000 ms between requests to a
    // host, 30 mails per minute.
    EXPECT_EQ(perHost->value(), 2);
    EXPECT_EQ(gap->value(), 1000);
    EXPECT_EQ(mails->value(), 30);

    const QString chosen = dir.filePath(QStringLiteral("receipts.sqlite"));
    Type(file, chosen);
    perHost->setValue(5);
    gap->setValue(2500);
    mails->setValue(12);
    enabled->click();
    // Unchecking pacing disables the limit spin boxes but keeps their values, which are still
    // saved below.
    EXPECT_FALSE(perHost->isEnabled()) << "limits that do not apply are greyed";
    d.accept();
    settings->sync();
    // The values are read back with the same reader the submitting side uses, not by raw keys, so
    // the check covers the key names too.
    const submit::PacingSettings saved = submit::ReadPacingSettings(*settings);
    EXPECT_FALSE(saved.enabled);
    EXPECT_EQ(saved.perHost, 5);
    EXPECT_EQ(saved.hostGapMs, 2500);
    EXPECT_EQ(saved.mailsPerMinute, 12);
    // 120 is the retry limit the reader gives when nothing is stored; saving the shown limits must
    // not overwrite it.
    EXPECT_EQ(saved.maxRetryAfterSeconds, 120) << "a limit the dialog does not show is kept";
    EXPECT_EQ(submit::ReadHistoryFile(*settings), chosen);

    // Shown again by a new program run; Cancel gives back what this opening showed.
    model::Options next;
    auto again = MakeDialog(next);
    TNastaveni& a = *again;
    a.show();
    EXPECT_EQ(Child<QLineEdit>(a, "HistoryFile")->text(), chosen);
    EXPECT_FALSE(Child<QCheckBox>(a, "PacingEnabled")->isChecked());
    EXPECT_EQ(Child<QSpinBox>(a, "PerHost")->value(), 5);
    EXPECT_EQ(Child<QSpinBox>(a, "HostGapMs")->value(), 2500);
    EXPECT_EQ(Child<QSpinBox>(a, "MailsPerMinute")->value(), 12);
    // Changes made in this opening are undone by reject, so the next show reloads the stored file
    // and the 5 per host.
    Type(Child<QLineEdit>(a, "HistoryFile"), QString());
    Child<QSpinBox>(a, "PerHost")->setValue(9);
    a.reject();
    a.show();
    EXPECT_EQ(Child<QLineEdit>(a, "HistoryFile")->text(), chosen);
    EXPECT_EQ(Child<QSpinBox>(a, "PerHost")->value(), 5);
    // Emptied, the field means the default file again.
    Type(Child<QLineEdit>(a, "HistoryFile"), QString());
    a.accept();
    EXPECT_EQ(submit::ReadHistoryFile(*settings), submit::HistoryStore::DefaultPath());

    // 0 per host is outside the range the dialog accepts; the next load must fall back to 2 and
    // list a warning naming the key.
    settings->setValue(QStringLiteral("Pacing/PerHost"), 0);
    a.show();
    EXPECT_EQ(Child<QSpinBox>(a, "PerHost")->value(), 2);
    const auto& warnings = a.loadWarnings();
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [](const std::string& w) { return w.find("Pacing/PerHost") != std::string::npos; }));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// Cancel must undo model changes, stored values and the tab layout of this opening while leaving
// what an earlier OK stored.
TEST_F(NastaveniTest, CancelPutsBackEverySettingOfThisOpening) {
    model::Options options;
    auto dialog = MakeDialog(options);
    TNastaveni& d = *dialog;
    d.show();
    Type(Child<QLineEdit>(d, "SubmitName"), QStringLiteral("Jana"));
    // This first OK stores the name, so Cancel later has a stored value to return to.
    d.accept();
    int multiLineSignals = 0;
    QObject::connect(&d, &TNastaveni::multiLineTabsChanged, [&](bool) { ++multiLineSignals; });
    d.show();
    // The showing itself emits the loaded multi-line state; resetting the counter afterwards
    // counts only the click and the Cancel.
    multiLineSignals = 0;
    Type(Child<QLineEdit>(d, "SubmitName"), QStringLiteral("Eva"));
    Child<QSpinBox>(d, "SimSub")->setValue(9);
    Child<QCheckBox>(d, "MLTP")->click();
    Child<QRadioButton>(d, "RadioGroup1Item1")->click();
    EXPECT_EQ(options.submitName, "Eva");
    Child<QPushButton>(d, "CancelButton")->click();

    EXPECT_EQ(options.submitName, "Jana");
    EXPECT_EQ(options.simultaneousSubmissions, 4);
    EXPECT_FALSE(options.multiLineTabs);
    EXPECT_EQ(options.preferredWay, model::SubmitWay::WebForm);
    // One signal for the click to true and one for Cancel putting false back.
    EXPECT_EQ(multiLineSignals, 2) << "the category tabs went to several rows and back";
    // The earlier stored name is still in the file after Cancel.
    EXPECT_EQ(settings->value("S/SN").toString(), QStringLiteral("Jana"));
    d.show();
    EXPECT_EQ(Child<QLineEdit>(d, "SubmitName")->text(), QStringLiteral("Jana"));
}

// The report switch only turns on when a report name is present, and turning it on enables the two
// detail boxes.
TEST_F(NastaveniTest, ReportSwitchNeedsAReportName) {
    model::Options options;
    auto dialog = MakeDialog(options);
    TNastaveni& d = *dialog;
    d.show();
    QCheckBox* report = Child<QCheckBox>(d, "CheckBox1");
    QCheckBox* parameters = Child<QCheckBox>(d, "CheckBox3");
    QCheckBox* answers = Child<QCheckBox>(d, "CheckBox2");
    EXPECT_FALSE(parameters->isEnabled());
    EXPECT_FALSE(answers->isEnabled());

    // Without a report name the switch does not stay checked.
    report->click();
    // Clicking with an empty name is undone, so neither the box nor the model shows a report as
    // wanted.
    EXPECT_FALSE(report->isChecked());
    EXPECT_FALSE(options.createReport);
    EXPECT_FALSE(parameters->isEnabled());
    EXPECT_FALSE(answers->isEnabled());

    Type(Child<QLineEdit>(d, "ReportName"), QStringLiteral("reports"));
    report->click();
    EXPECT_TRUE(report->isChecked());
    EXPECT_TRUE(options.createReport);
    EXPECT_TRUE(parameters->isEnabled());
    EXPECT_TRUE(answers->isEnabled());
    answers->click();
    EXPECT_TRUE(options.includeAnswers);

    // Unchecking changes nothing else.
    report->click();
    EXPECT_FALSE(options.createReport);
    // Once enabled, the detail boxes stay enabled and keep their values when the report switch is
    // turned off.
    EXPECT_TRUE(parameters->isEnabled());
    EXPECT_TRUE(answers->isEnabled());
    EXPECT_TRUE(options.includeAnswers);
}

TEST_F(NastaveniTest, MultiLineTabsFollowTheSwitchAndEveryLoad) {
    model::Options options;
    auto dialog = MakeDialog(options);
    TNastaveni& d = *dialog;
    std::vector<bool> told;
    QObject::connect(&d, &TNastaveni::multiLineTabsChanged,
                     [&](bool multiLine) { told.push_back(multiLine); });
    d.show();
    // Every load emits the loaded value, even when it is the default false.
    EXPECT_EQ(told, (std::vector<bool>{false})) << "the stored value is handed on after loading";
    Child<QCheckBox>(d, "MLTP")->click();
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    EXPECT_TRUE(options.multiLineTabs);
    d.accept();
    d.show();
    // After OK the stored true is emitted again by the next showing's load.
    EXPECT_EQ(told, (std::vector<bool>{false, true, true}));
}

TEST_F(NastaveniTest, ClearingTheSenderWhileEmailIsPreferredUnchecksEveryAgency) {
    // Each case names the field to clear, whether e-mail is the preferred way, and whether
    // clearing must uncheck all agencies.
    const struct {
        const char* edit;
        bool email;
        bool unchecks;
    } cases[] = {
        {"SubmitName", true, true},
        {"Subject", true, true},
        {"SubmitName", false, false},
        {"Subject", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + (c.email ? " e-mail" : " web form"));
        // A fresh database and dialog per case, so unchecking in one case cannot affect the next.
        AgencyTestDatabase t;
        model::Options options;
        auto dialog = MakeDialog(options);
        TNastaveni& d = *dialog;
        d.setDatabase(&t.db);
        d.show();
        int unchecked = 0;
        QObject::connect(&d, &TNastaveni::agenciesUnchecked, [&] { ++unchecked; });
        Child<QRadioButton>(d, c.email ? "RadioGroup1Item1" : "RadioGroup1Item0")->click();
        QLineEdit* edit = Child<QLineEdit>(d, c.edit);
        // Typing a name first makes the later clearing a change from a non-empty value.
        Type(edit, QStringLiteral("Jana"));
        EXPECT_EQ(unchecked, 0) << "typing a text unchecks nothing";
        Type(edit, QString());
        EXPECT_EQ(unchecked, c.unchecks ? 1 : 0);
        // Both the record headers and the tree node must be unchecked when the case says so, and
        // stay checked otherwise.
        EXPECT_EQ(t.Read("Alfa").header.IsChecked(), !c.unchecks);
        EXPECT_EQ(t.Read("Beta").header.IsChecked(), !c.unchecks);
        EXPECT_EQ(t.db.Trees().pages[0].items[0]->children[0]->checked, !c.unchecks);
        EXPECT_TRUE(problems.isEmpty());
    }
}

TEST_F(NastaveniTest, LoadingAnEmptySenderUnchecksNothing) {
    AgencyTestDatabase t;
    // Stores e-mail as the preferred way before the dialog exists; the sender fields load empty,
    // yet loading must not count as clearing them.
    settings->setValue(QStringLiteral("S/II1"), 1);
    model::Options options;
    auto dialog = MakeDialog(options);
    dialog->setDatabase(&t.db);
    dialog->show();
    EXPECT_TRUE(t.Read("Alfa").header.IsChecked());
}

TEST_F(NastaveniTest, RequestedPageAndControlAreShown) {
    model::Options options;
    auto dialog = MakeDialog(options);
    TNastaveni& d = *dialog;
    // Arguments are the outer page, the inner page and the control to focus, all by object name.
    d.setRequestedPage("TabSheet3", "TabSheet5", "Edit2");
    d.show();
    EXPECT_EQ(Child<QTabWidget>(d, "PageControl1")->currentWidget()->objectName(),
              QStringLiteral("TabSheet3"));
    EXPECT_EQ(Child<QTabWidget>(d, "PageControl2")->currentWidget()->objectName(),
              QStringLiteral("TabSheet5"));
    EXPECT_EQ(d.focusWidget(), Child<QLineEdit>(d, "Edit2"));
    d.accept();

    // An empty inner page name leaves the inner tab widget as it is while the outer page and focus
    // are still applied.
    d.setRequestedPage("TabSheet2", "", "Message");
    d.show();
    EXPECT_EQ(Child<QTabWidget>(d, "PageControl1")->currentWidget()->objectName(),
              QStringLiteral("TabSheet2"));
    EXPECT_EQ(d.focusWidget(), Child<QPlainTextEdit>(d, "Message"));
    d.accept();

    // With no request, the showing keeps whatever page is current.
    d.clearRequestedPage();
    Child<QTabWidget>(d, "PageControl1")->setCurrentIndex(0);
    d.show();
    EXPECT_EQ(Child<QTabWidget>(d, "PageControl1")->currentIndex(), 0);
}

TEST_F(NastaveniTest, AttachmentsAreAddedAndTheSelectedOneRemoved) {
    model::Options options;
    auto dialog = MakeDialog(options);
    TNastaveni& d = *dialog;
    d.show();
    d.addAttachment(QStringLiteral("/tmp/a.pdf"));
    d.addAttachment(QStringLiteral("/tmp/b.pdf"));
    d.addAttachment(QStringLiteral("/tmp/c.pdf"));
    QListWidget* tree = Child<QListWidget>(d, "Tree");
    QToolButton* remove = Child<QToolButton>(d, "SpeedButton3");
    // With no selection the remove button must leave the list alone.
    tree->clearSelection();
    remove->click();
    EXPECT_EQ(options.attachments.size(), 3u) << "nothing selected, nothing removed";
    // Removes the middle item, so both the model and the list widget must close the gap in the
    // same order.
    tree->setCurrentRow(1);
    remove->click();
    EXPECT_EQ(options.attachments, (std::vector<std::string>{"/tmp/a.pdf", "/tmp/c.pdf"}));
    ASSERT_EQ(tree->count(), 2);
    EXPECT_EQ(tree->item(1)->text(), QStringLiteral("/tmp/c.pdf"));
}

TEST_F(NastaveniTest, TextsAndLanguageListsFollowTheProgramLanguage) {
    AgencyTestDatabase t;
    model::Options options;
    auto dialog = MakeDialog(options);
    TNastaveni& d = *dialog;
    // Texts are set at construction, before any showing or database.
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(Child<QRadioButton>(d, "RadioGroup1Item0")->text(),
              QStringLiteral("Submission over web forms"));
    QTabWidget* network = Child<QTabWidget>(d, "PageControl2");
    // The network tabs reuse the texts of the submission radio buttons.
    EXPECT_EQ(network->tabText(0), Child<QRadioButton>(d, "RadioGroup1Item0")->text());
    EXPECT_EQ(network->tabText(1), Child<QRadioButton>(d, "RadioGroup1Item1")->text());

    QComboBox* programs = Child<QComboBox>(d, "PLC");
    QComboBox* reports = Child<QComboBox>(d, "RLC");
    // The language lists are filled from the database, so without one they stay empty.
    EXPECT_EQ(programs->count(), 0) << "no database, no languages";
    d.setDatabase(&t.db);
    d.setReportLanguage("en");
    d.setProgramLanguage("cs");
    // The language list's records in key order, named in the program language.
    ASSERT_EQ(programs->count(), 2);
    EXPECT_EQ(programs->itemText(0), QStringLiteral("Čeština"));
    EXPECT_EQ(programs->itemText(1), QStringLiteral("Angličtina"));
    EXPECT_EQ(programs->itemData(0).toInt(), 18);
    EXPECT_EQ(programs->itemData(1).toInt(), 24);
    EXPECT_EQ(programs->currentIndex(), 0);
    // The report language "en" selects the second entry, the program language "cs" the first.
    EXPECT_EQ(reports->currentIndex(), 1);

    QStringList chosen;
    QObject::connect(&d, &TNastaveni::programLanguageChosen, [&](const QString& c) { chosen << "P:" + c; });
    QObject::connect(&d, &TNastaveni::reportLanguageChosen, [&](const QString& c) { chosen << "R:" + c; });
    QObject::connect(&d, &TNastaveni::translateDatabaseRequested,
                     [&](const QString& c) { chosen << "T:" + c; });
    // Emitting activated directly does not move the current index, which is why the translate
    // request from Button1 still names cs, not the en just chosen.
    emit programs->activated(1);
    emit reports->activated(0);
    Child<QPushButton>(d, "Button1")->click();
    EXPECT_EQ(chosen, (QStringList{"P:en", "R:cs", "T:cs"}));
}

// Builds the dialog with the test database, the program language and the common definitions, in
// that order, before the first showing, and keeps the grid of the common-parameter page for the
// tests.
class CommonGridTest : public NastaveniTest {
protected:
    void SetUp() override {
        NastaveniTest::SetUp();
        dialog = MakeDialog(options);
        dialog->setDatabase(&t.db);
        dialog->setProgramLanguage("cs");
        dialog->setCommonDefinitions(t.db.CommonDefinitions());
        dialog->show();
        grid = dialog->commonParametersPage()->grid();
    }

    // Column 0 holds the caption, 1 the mark, 2 the value and 3 the hidden link.
    QModelIndex Cell(int row, int column) const { return grid->model()->index(row, column); }
    QString Shown(int row, int column) const { return Cell(row, column).data().toString(); }

    // Edits a mark the way the grid's delegate does: open the cell's editor, change its check box,
    // then finish editing to commit.
    void SetMark(int row, bool marked) {
        grid->edit(Cell(row, 1));
        auto* box = grid->viewport()->findChild<QCheckBox*>(QStringLiteral("CCE"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), Shown(row, 1) == QStringLiteral("X"))
            << "the editor starts from the cell";
        box->setChecked(marked);
        dialog->commonParametersPage()->FinishEditing();
        // Closed editors are deleted at once, so the next findChild cannot return an editor left
        // from an earlier edit.
        test::DeleteClosedEditors();
    }
    void SetValue(int row, const QString& value) {
        grid->edit(Cell(row, 2));
        // Value cells are edited in a multi-line editor; selectAll plus insert replaces the old
        // value, and an empty value empties the cell.
        auto* memo = grid->viewport()->findChild<TMemoForm*>();
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->text(), Shown(row, 2)) << "the editor starts from the cell";
        memo->selectAll();
        memo->insertPlainText(value);
        dialog->commonParametersPage()->FinishEditing();
        test::DeleteClosedEditors();
    }

    AgencyTestDatabase t;
    model::Options options;
    std::unique_ptr<TNastaveni> dialog;
    QTableView* grid = nullptr;
};

TEST_F(CommonGridTest, DefinitionsAreFilledTranslatedAndKeepTheirLink) {
    ASSERT_EQ(grid->model()->rowCount(), 2);
    // Setting the definitions leaves the captions for a later fill, so the rows exist but column 0
    // is empty.
    EXPECT_TRUE(dialog->commonFillPending());
    EXPECT_EQ(Shown(0, 0), QString()) << "captions wait for the idle fill";
    std::vector<int> rows;
    // The callback is called once per filled row, here rows 0 and 1.
    dialog->fillPendingCommonCaptions([&](int row) { rows.push_back(row); });
    EXPECT_EQ(rows, (std::vector<int>{0, 1}));
    EXPECT_FALSE(dialog->commonFillPending());
    EXPECT_EQ(Shown(0, 0), QStringLiteral("Jméno"));
    EXPECT_EQ(Shown(1, 0), QStringLiteral("Město"));
    // The link in the hidden column is the name used to find matching edits in the agency forms.
    EXPECT_EQ(Shown(0, 3), QStringLiteral("$Name"));
    EXPECT_TRUE(grid->isColumnHidden(3));
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Parameter names"));
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Apply"))
        << "the mark column has its header";
    EXPECT_FALSE(grid->model()->flags(Cell(0, 0)) & Qt::ItemIsEditable) << "captions are not edited";

    // Switching the language and refilling changes the caption only; the link stays the same.
    dialog->setProgramLanguage("en");
    dialog->fillCommonCaptions();
    EXPECT_EQ(Shown(0, 0), QStringLiteral("Name"));
    EXPECT_EQ(Shown(0, 3), QStringLiteral("$Name"));

    // Closing the database leaves the header row only.
    t.db.Close();
    dialog->setCommonDefinitions({});
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_FALSE(dialog->commonFillPending());
}

TEST_F(CommonGridTest, MarksAndMultiLineValuesAreEditedInTheCells) {
    SetMark(0, true);
    EXPECT_EQ(Shown(0, 1), QStringLiteral("X"));
    // A marked row shows "X" and sets the mark in the common-parameters model.
    EXPECT_TRUE(dialog->commonParameters().Row(0).marked);
    SetMark(0, false);
    EXPECT_EQ(Shown(0, 1), QString());
    EXPECT_FALSE(dialog->commonParameters().Row(0).marked);

    SetValue(1, QStringLiteral("Brno\nCentrum\nSever"));
    // The model stores the value with CR LF line ends while the cell shows LF.
    EXPECT_EQ(dialog->commonParameters().Row(1).value, "Brno\r\nCentrum\r\nSever");
    EXPECT_EQ(Shown(1, 2), QStringLiteral("Brno\nCentrum\nSever"));
    // The test expects 48 pixels for the three-line value and 24 for one line; going back to one
    // line returns the height to 24.
    EXPECT_EQ(grid->rowHeight(1), 48) << "three lines";
    EXPECT_EQ(grid->rowHeight(0), 24);
    SetValue(1, QStringLiteral("Brno"));
    EXPECT_EQ(grid->rowHeight(1), 24);
}

// Only marked rows are applied: the name goes into every edit linked to it, while the unmarked
// city leaves the forms as they were.
TEST_F(CommonGridTest, SetValuesWritesMarkedValuesIntoEveryLinkedEdit) {
    dialog->fillPendingCommonCaptions();
    SetMark(0, true);
    SetValue(0, QStringLiteral("Jan"));
    SetValue(1, QStringLiteral("Plzeň"));  // not marked

    std::vector<int> progress;
    int before = 0;
    int after = 0;
    QObject::connect(dialog.get(), &TNastaveni::progressChanged, [&](int p) { progress.push_back(p); });
    QObject::connect(dialog.get(), &TNastaveni::aboutToApplyCommonValues, [&] { ++before; });
    QObject::connect(dialog.get(), &TNastaveni::commonValuesApplied, [&] { ++after; });
    Child<QPushButton>(*dialog, "SpeedButton1")->click();

    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    // Consistent with a percentage per record of three before each one, rounded: 0, 33, 67, then 0
    // when done.
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 67, 0}));
    EXPECT_EQ(EditTexts(t, "Alfa"),
              (std::map<std::string, std::string>{{"AlfaName", "Jan"}, {"AlfaCity", "Brno"}}));
    EXPECT_EQ(EditTexts(t, "Beta"),
              (std::map<std::string, std::string>{{"BetaName", "Jan"}, {"BetaFree", "free"}}));
    // The third agency has no edit linked to the name, so it is untouched and the result reads 2
    // of 3.
    EXPECT_EQ(EditTexts(t, "Gama"), (std::map<std::string, std::string>{{"GamaCity", "Ostrava"}}));
    // Rewriting the parameters must keep the record's recipient block.
    EXPECT_FALSE(t.Read("Beta").recipients.empty()) << "the recipient block is carried over";
    EXPECT_EQ(Child<QLabel>(*dialog, "SetValuesResult")->text(),
              QStringLiteral("Filled in 2 of 3 agency forms"));

    // A marked row with an empty value empties its edits.
    SetValue(0, QString());
    // A marked row with an empty value still applies, writing an empty text.
    Child<QPushButton>(*dialog, "SpeedButton1")->click();
    EXPECT_EQ(EditTexts(t, "Alfa").at("AlfaName"), "");
    EXPECT_EQ(EditTexts(t, "Beta").at("BetaName"), "");
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

TEST_F(CommonGridTest, SetValuesTakesTheValueBeingTyped) {
    SetMark(0, true);
    // The editor is left open; the click must commit the text being typed before applying.
    grid->edit(Cell(0, 2));
    auto* memo = grid->viewport()->findChild<TMemoForm*>();
    ASSERT_NE(memo, nullptr);
    memo->insertPlainText(QStringLiteral("Eva"));
    Child<QPushButton>(*dialog, "SpeedButton1")->click();
    EXPECT_EQ(EditTexts(t, "Alfa").at("AlfaName"), "Eva");
}

// A character Windows-1250 cannot hold is refused in every field of the dialog the same way: the
// model keeps its value, the field shows it again, and the field carries the bridge's message.
TEST_F(NastaveniTest, CharacterOutsideTheCodePageIsRefusedInEveryField) {
    model::Options options;
    auto dialog = MakeDialog(options);
    dialog->show();
    TNastaveni& d = *dialog;
    const QString emoji = QStringLiteral("😀");
    // The expected message comes from the text layer, so the test follows whatever wording it
    // gives.
    const QString message = texts::RefusalMessage(emoji);
    ASSERT_FALSE(message.isEmpty());

    struct LineField {
        const char* name;
        // A pointer to the matching Options member lets one loop check every field against its own
        // model value.
        std::string model::Options::*member;
    };
    const std::vector<LineField> lines = {
        {"SubmitName", &model::Options::submitName}, {"Subject", &model::Options::subject},
        {"ReplyTo", &model::Options::replyTo},       {"ReportName", &model::Options::reportName},
        {"Edit1", &model::Options::email},           {"Edit2", &model::Options::smtpServer},
        {"Edit6", &model::Options::proxyHost},       {"Username", &model::Options::userName},
        {"Password", &model::Options::password},
    };
    for (const LineField& f : lines) {
        auto* edit = Child<QLineEdit>(d, f.name);
        ASSERT_NE(edit, nullptr);
        // A text the code page can hold is taken first, so the refused text that follows has a
        // stored value to fall back to.
        edit->setText(QStringLiteral("Novák"));
        ASSERT_EQ(options.*f.member, "Nov\xE1k") << f.name;
        edit->setText(QStringLiteral("Novák") + emoji);
        // The refused text changes neither the model nor the field, which shows the last taken
        // text again.
        EXPECT_EQ(options.*f.member, "Nov\xE1k") << f.name << ": nothing is stored as \"?\"";
        EXPECT_EQ(edit->text(), QStringLiteral("Novák")) << f.name;
        EXPECT_EQ(Refusal(edit), message) << f.name;
        edit->setText(QStringLiteral("Novák!"));
        EXPECT_EQ(options.*f.member, "Nov\xE1k!") << f.name;
        // The next accepted text clears the refusal message.
        EXPECT_TRUE(Refusal(edit).isEmpty()) << f.name << ": a text taken clears the refusal";
    }

    auto* memo = Child<QPlainTextEdit>(d, "Message");
    memo->setPlainText(QStringLiteral("Dobrý den"));
    ASSERT_EQ(options.message, "Dobr\xFD den");
    // The message editor follows the same rule: the model and the shown text keep the last
    // accepted value.
    memo->setPlainText(QStringLiteral("Dobrý den ") + emoji);
    EXPECT_EQ(options.message, "Dobr\xFD den");
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Dobrý den"));
    EXPECT_EQ(Refusal(memo), message);

    // A path with such a character is not added at all, and the refusal is set on the attachment
    // list.
    d.addAttachment(QStringLiteral("/tmp/cv-") + emoji + QStringLiteral(".pdf"));
    EXPECT_TRUE(options.attachments.empty());
    EXPECT_EQ(Child<QListWidget>(d, "Tree")->count(), 0);
    EXPECT_EQ(Refusal(Child<QListWidget>(d, "Tree")), message);
}

TEST_F(CommonGridTest, ValueOutsideTheCodePageIsRefusedInTheCell) {
    SetValue(1, QStringLiteral("Brno"));
    ASSERT_EQ(dialog->commonParameters().Row(1).value, "Brno");
    // setData returns false for the refused value, keeps the stored value and sets the refusal on
    // the grid itself.
    EXPECT_FALSE(grid->model()->setData(Cell(1, 2), QStringLiteral("Brno 😀"), Qt::EditRole));
    EXPECT_EQ(dialog->commonParameters().Row(1).value, "Brno");
    EXPECT_EQ(Shown(1, 2), QStringLiteral("Brno"));
    EXPECT_EQ(Refusal(grid), texts::RefusalMessage(QStringLiteral("😀")));
}

TEST_F(NastaveniTest, SetValuesWithoutDatabaseDoesNothing) {
    model::Options options;
    auto dialog = MakeDialog(options);
    int applied = 0;
    QObject::connect(dialog.get(), &TNastaveni::commonValuesApplied, [&] { ++applied; });
    dialog->show();
    // Without a database the button emits nothing and reports no problem.
    Child<QPushButton>(*dialog, "SpeedButton1")->click();
    EXPECT_EQ(applied, 0);
    EXPECT_TRUE(problems.isEmpty());
}

// Saves a picture of the dialog's first page with a filled grid when HIRELARK_SCREENSHOT_DIR names a
// folder (the documentation's screenshot); otherwise only checks that the dialog renders.
TEST_F(CommonGridTest, DialogRenders) {
    // Fills the captions and a few cells first so the picture shows a filled grid.
    dialog->fillPendingCommonCaptions();
    SetMark(0, true);
    SetValue(0, QStringLiteral("Jana Nováková"));
    SetValue(1, QStringLiteral("Praha\nVinohrady"));
    // Clearing the current index keeps the focus frame out of the picture.
    grid->setCurrentIndex(QModelIndex());
    const QPixmap picture = dialog->grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), 500);
    const QString folder = qEnvironmentVariable("HIRELARK_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/options.png")));
        // With a folder set, the second and third outer pages are saved as pictures as well.
        Child<QTabWidget>(*dialog, "PageControl1")->setCurrentIndex(1);
        EXPECT_TRUE(dialog->grab().save(folder + QStringLiteral("/options-submit.png")));
        Child<QTabWidget>(*dialog, "PageControl1")->setCurrentIndex(2);
        EXPECT_TRUE(dialog->grab().save(folder + QStringLiteral("/options-setting.png")));
    }
}

}  // namespace
}  // namespace hirelark::gui
