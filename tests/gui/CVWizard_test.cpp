// The CV wizard offscreen: pages and their captions, paging by buttons and keys, labels that follow
// the language (employers 2-6 after employer 1), open and save with the password prompt (one entry,
// two entries, wrong password, passwords that differ, Cancel), the unsaved-changes question, import,
// refused characters; and the password prompt itself.
#include "gui/cv/CVWizard_f.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <deque>
#include <filesystem>

#include "GuiTestSupport.h"
#include "agencydb/TempFolder.h"
#include "cv/CVTestData.h"
#include "gui/common/StoredTextInput.h"
#include "gui/cv/CVWizardPrompts.h"
#include "gui/dialogs/PD_f.h"
#include "storage/QDB.h"
#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace hirelark::gui {
namespace {

using cv::kCVFieldCount;
using cv::kCVFields;

// Scripted answers; every question is recorded.
class ScriptedPrompts final : public CVWizardPrompts {
public:
    // Answers are taken from the front of each queue. An empty queue gives a cancel: an empty file
    // name, no password, or `Unsaved::Cancel`.
    std::deque<QString> fileNames;
    std::deque<std::optional<PasswordEntries>> passwords;
    std::deque<Unsaved> unsavedAnswers;
    std::vector<bool> passwordQuestions;  // confirm flag of each
    QStringList errors, informations;
    int fileQuestions = 0, unsavedQuestions = 0;

    // Both file dialogs draw from the same queue and the same counter.
    QString OpenFileName(QWidget*, const QString&) override { return Next(); }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return Next(); }
    std::optional<PasswordEntries> AskPassword(QWidget*, bool confirm) override {
        // The flag is recorded before answering, so cancelled questions are counted too.
        passwordQuestions.push_back(confirm);
        if (passwords.empty())
            return std::nullopt;
        auto answer = passwords.front();
        passwords.pop_front();
        return answer;
    }
    void Error(QWidget*, const QString& caption, const QString& text) override {
        // Caption and text are joined with " | ", which is why tests match errors with `contains`
        // or `endsWith`.
        errors << caption + QStringLiteral(" | ") + text;
    }
    void Information(QWidget*, const QString&, const QString& text) override { informations << text; }
    Unsaved AskUnsaved(QWidget*, const QString&, const QString&) override {
        ++unsavedQuestions;
        if (unsavedAnswers.empty())
            return Unsaved::Cancel;
        const Unsaved a = unsavedAnswers.front();
        unsavedAnswers.pop_front();
        return a;
    }

private:
    QString Next() {
        // Every file question is counted, even one that is answered with an empty name.
        ++fileQuestions;
        if (fileNames.empty())
            return {};
        const QString name = fileNames.front();
        fileNames.pop_front();
        return name;
    }
};

// Two equal entries, which is how a save with a matching confirmation answers.
PasswordEntries Twice(const QString& pw) {
    return {pw, pw};
}

class CVWizardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }

    void SetUp() override {
        // A text database with some wizard texts in Czech.
        const std::string path = folder_.file("texts.db");
        {
            // `db` lives only in this block, so it is gone before `texts_` opens the same file.
            storage::TQDB db;
            db.SetFileName(path);
            auto put = [&](std::string_view id, const char* utf8) {
                // Keys are the text id followed by the language code. Values are stored in the
                // CV's code page.
                db.WriteAttributeString(std::string(id) + "cs", cv::testing::Ansi(utf8));
            };
            namespace ids = model::text_ids;
            put(ids::kCVWizardCaptionEmployerLabel1, "Zaměstnavatel");
            put(ids::kCVWizardCaptionJDL1, "Popis práce");
            // The trailing space is there because the wizard appends the page's number within its
            // group. On page 6 this gives "Zaměstnání 3".
            put(ids::kCVWizardCaptionEmploymentCaption, "Zaměstnání ");
            put(ids::kCVWizardCaptionPersonalCaption, "Osobní údaje ");
            put(ids::kCVWizardCaptionPasswordsDiffer, "Hesla se liší.");
            put(ids::kPasswordPromptLabel2Caption, "Heslo znovu :");
            // The database file name is cleared before the block ends.
            db.SetFileName("");
        }
        texts_.Open(path);
        NewWizard();
    }

    // A wizard as the program makes it at start.
    void NewWizard() {
        // The wizard reads the language through this lambda, so later changes to `language_` reach
        // it.
        wizard_ = std::make_unique<TCVWizard>(texts_, [this] { return language_; });
        auto prompts = std::make_unique<ScriptedPrompts>();
        // The raw pointer stays valid only while `wizard_` owns the prompts. `NewWizard` replaces
        // both together.
        prompts_ = prompts.get();
        wizard_->SetPrompts(std::move(prompts));
    }

    template <typename T>
    T* Control(const char* name) {
        // EXPECT rather than ASSERT, so a missing control is reported and the test goes on with a
        // null pointer.
        auto* w = wizard_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Types into a field as the user would (the edit signals fire).
    void Type(int field, const QString& text) {
        if (auto* line = qobject_cast<QLineEdit*>(wizard_->FieldControl(field))) {
            // `setText` does not emit `textEdited`, so it is emitted by hand to run the wizard's
            // handling of a user edit.
            line->setText(text);
            emit line->textEdited(text);
        } else {
            // Plain-text edits emit their change signal on `setPlainText` themselves.
            static_cast<QPlainTextEdit*>(wizard_->FieldControl(field))->setPlainText(text);
        }
    }
    QString Shown(int field) {
        if (auto* line = qobject_cast<QLineEdit*>(wizard_->FieldControl(field)))
            return line->text();
        return static_cast<QPlainTextEdit*>(wizard_->FieldControl(field))->toPlainText();
    }

    model::testing::TempFolder folder_;
    model::LanguageTexts texts_;
    std::string language_ = "en";
    std::unique_ptr<TCVWizard> wizard_;
    ScriptedPrompts* prompts_ = nullptr;
};

TEST_F(CVWizardTest, NinePagesHoldTheFieldsAndLabelsByTheirNames) {
    // Nine pages, and every CV field is checked below.
    ASSERT_EQ(wizard_->Notebook1->count(), 9);
    for (int i = 0; i < kCVFieldCount; ++i) {
        const auto& field = kCVFields[i];
        // Each field is found by its control name. It must be the wizard's `FieldControl` for that
        // index, and multi-line fields must be plain-text edits. It must sit on its page:
        // `field.page` is counted from 1, hence the `- 1`. Its label must point to it as its
        // buddy.
        const QString control = QString::fromLatin1(field.control.data(), field.control.size());
        QWidget* w = wizard_->findChild<QWidget*>(control);
        ASSERT_NE(w, nullptr) << field.control;
        EXPECT_EQ(w == wizard_->FieldControl(i), true);
        EXPECT_EQ(qobject_cast<QPlainTextEdit*>(w) != nullptr, field.kind == cv::FieldKind::MultiLine)
            << field.control;
        EXPECT_TRUE(wizard_->Notebook1->widget(field.page - 1)->isAncestorOf(w)) << field.control;
        QLabel* label =
            wizard_->findChild<QLabel*>(QString::fromLatin1(field.label.data(), field.label.size()));
        ASSERT_NE(label, nullptr) << field.label;
        EXPECT_EQ(label->buddy(), w);
    }
    // `Control` reports any of these buttons that is missing.
    for (const char* name : {"PriorButton", "NextButton", "OpenB", "SaveB", "FormB", "ImportB", "ExportB"})
        Control<QPushButton>(name);
}

TEST_F(CVWizardTest, HeaderShowsEachPagesCaptionAndNumber) {
    // Page 4, for example, shows "Employment 1" as its caption and "4 / 9" as its number.
    const char* captions[] = {"Personal data 1", "Personal data 2", "Personal data 3",
                              "Employment 1",    "Employment 2",    "Employment 3",
                              "Employment 4",    "Employment 5",    "Employment 6"};
    EXPECT_EQ(wizard_->CurrentPage(), 1);
    // Prior is disabled on the first page.
    EXPECT_FALSE(wizard_->PriorButton->isEnabled());
    for (int page = 1; page <= 9; ++page) {
        EXPECT_EQ(wizard_->CurrentPage(), page);
        EXPECT_EQ(wizard_->WHCaption->text(), QString::fromLatin1(captions[page - 1]));
        EXPECT_EQ(wizard_->WHNumber->text(), QStringLiteral("%1 / 9").arg(page));
        // The click on page 9 leaves the wizard where it is, which the check after the loop relies
        // on.
        wizard_->NextButton->click();
    }
    EXPECT_EQ(wizard_->CurrentPage(), 9) << "Next stops at the last page";
    EXPECT_FALSE(wizard_->NextButton->isEnabled());
    wizard_->PriorButton->click();
    EXPECT_EQ(wizard_->CurrentPage(), 8);
}

TEST_F(CVWizardTest, AltArrowsAndCtrlTabPageThrough) {
    // Emits `activated` for every shortcut bound to these keys. This runs the wizard's handlers
    // without delivering a real key press.
    auto press = [&](const QKeySequence& keys) {
        for (QShortcut* s : wizard_->findChildren<QShortcut*>()) {
            if (s->key() == keys)
                emit s->activated();
        }
    };
    press(QKeySequence(Qt::ALT | Qt::Key_Right));
    EXPECT_EQ(wizard_->CurrentPage(), 2);
    press(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    EXPECT_EQ(wizard_->CurrentPage(), 3);
    press(QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(wizard_->CurrentPage(), 2);
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab));
    EXPECT_EQ(wizard_->CurrentPage(), 1);
}

// Czech texts stored only for employer 1's labels must show on the labels of employers 2 to 6.
TEST_F(CVWizardTest, LanguageChangeMovesTheLabelsOfEveryEmployer) {
    language_ = "cs";
    wizard_->ApplyLanguage(language_);
    for (const char* label : {"EmployerLabel1", "EmployerLabel2", "EmployerLabel3", "EmployerLabel4",
                              "EmployerLabel5", "EmployerLabel6"}) {
        EXPECT_EQ(Control<QLabel>(label)->text(), QString::fromUtf8("Zaměstnavatel")) << label;
    }
    for (const char* label : {"JDL1", "JDL2", "JDL3", "JTL4", "JDL5", "JDL6"})
        EXPECT_EQ(Control<QLabel>(label)->text(), QString::fromUtf8("Popis práce")) << label;
    // There is no Czech text for Salary, so the built-in English label stays.
    EXPECT_EQ(Control<QLabel>("SalaryLabel5")->text(), QStringLiteral("Salary")) << "no Czech text: built-in";
    // Page 6 is the third Employment page.
    wizard_->GoToPage(6);
    EXPECT_EQ(wizard_->WHCaption->text(), QString::fromUtf8("Zaměstnání 3"));

    language_ = "en";
    wizard_->ApplyLanguage(language_);
    for (const char* label : {"EmployerLabel1", "EmployerLabel4", "EmployerLabel6"})
        EXPECT_EQ(Control<QLabel>(label)->text(), QStringLiteral("Employer")) << label;
    EXPECT_EQ(wizard_->WHCaption->text(), QStringLiteral("Employment 3"));
}

TEST_F(CVWizardTest, SaveAsksTwiceOpenAsksOnceAndEveryFieldComesBack) {
    // Every field typed, with Czech letters and several lines in the multi-line ones.
    const cv::CVData typed = cv::testing::DistinctCV();
    for (int i = 0; i < kCVFieldCount; ++i)
        Type(i, QString::fromStdString(util::AnsiToUtf8(typed.at(i))).replace(QStringLiteral("\r\n"), "\n"));
    EXPECT_EQ(wizard_->Session().Data(), typed);
    EXPECT_TRUE(wizard_->Session().Modified());

    const QString path = QString::fromStdString(folder_.file("cv"));
    prompts_->passwords = {Twice(QString::fromUtf8("tajné"))};
    prompts_->fileNames = {path};
    // The name has no extension, and the file is saved as cv.mcv.
    EXPECT_TRUE(wizard_->SaveBClick());
    // Saving asks one question, with the confirm flag set.
    EXPECT_EQ(prompts_->passwordQuestions, std::vector<bool>{true}) << "saving shows two entries";
    EXPECT_FALSE(wizard_->Session().Modified());
    EXPECT_TRUE(std::filesystem::exists(folder_.file("cv.mcv")));

    // A fresh wizard (the program restarted) opens it, asking once.
    NewWizard();
    prompts_->fileNames = {path + ".mcv"};
    // The second entry is empty, as a one-entry prompt returns it.
    prompts_->passwords = {PasswordEntries{QString::fromUtf8("tajné"), {}}};
    wizard_->OpenBClick();
    EXPECT_EQ(prompts_->passwordQuestions, std::vector<bool>{false}) << "opening shows one entry";
    EXPECT_TRUE(prompts_->errors.isEmpty()) << prompts_->errors.join('\n').toStdString();
    EXPECT_EQ(wizard_->Session().Data(), typed);
    // The multi-line address comes back shown with `\n` line breaks.
    EXPECT_EQ(Shown(cv::FindCVField("Address")), QString::fromUtf8("Žluťoučký Address\ndruhý řádek Address"));
    EXPECT_FALSE(wizard_->Session().Modified());
}

TEST_F(CVWizardTest, WrongPasswordTellsAndAsksAgainCancelChangesNothing) {
    // A file protected with the password "right".
    cv::WriteCVFile(folder_.file("locked.mcv"), cv::testing::DistinctCV(), "right");
    // The typed text makes the session modified, so opening first asks about unsaved changes; the
    // answer is Discard.
    Type(0, QStringLiteral("mine"));
    prompts_->unsavedAnswers = {CVWizardPrompts::Unsaved::Discard};
    prompts_->fileNames = {QString::fromStdString(folder_.file("locked.mcv"))};
    // A wrong password, then Cancel. The error is shown once, the prompt comes again, and the
    // cancel leaves the typed text in place.
    prompts_->passwords = {PasswordEntries{"wrong", {}}, std::nullopt};
    wizard_->OpenBClick();
    EXPECT_EQ(prompts_->passwordQuestions.size(), 2u) << "asked again after the wrong one";
    ASSERT_EQ(prompts_->errors.size(), 1);
    EXPECT_TRUE(prompts_->errors[0].contains("The password you have provided is invalid"));
    EXPECT_TRUE(prompts_->errors[0].contains("locked.mcv"));
    EXPECT_EQ(Shown(0), QStringLiteral("mine"));
    EXPECT_EQ(wizard_->Session().Data().at(0), "mine");

    prompts_->unsavedAnswers = {CVWizardPrompts::Unsaved::Discard};
    prompts_->fileNames = {QString::fromStdString(folder_.file("locked.mcv"))};
    // A wrong password, then the right one, loads the file.
    prompts_->passwords = {PasswordEntries{"wrong", {}}, PasswordEntries{"right", {}}};
    wizard_->OpenBClick();
    EXPECT_EQ(wizard_->Session().Data(), cv::testing::DistinctCV());
}

TEST_F(CVWizardTest, DifferentPasswordsAreRefusedBeforeAFileIsChosen) {
    language_ = "cs";
    wizard_->ApplyLanguage(language_);
    Type(0, QStringLiteral("x"));
    // Entries that differ are refused at the prompt, before any file dialog.
    prompts_->passwords = {PasswordEntries{"one", "two"}};
    prompts_->fileNames = {QString::fromStdString(folder_.file("never.mcv"))};
    EXPECT_FALSE(wizard_->SaveBClick());
    ASSERT_EQ(prompts_->errors.size(), 1);
    // The error ends with the Czech text stored in the database.
    EXPECT_TRUE(prompts_->errors[0].endsWith(QString::fromUtf8("Hesla se liší.")))
        << prompts_->errors[0].toStdString();
    EXPECT_EQ(prompts_->fileQuestions, 0);
    EXPECT_FALSE(std::filesystem::exists(folder_.file("never.mcv")));
    // A refused save leaves the session modified.
    EXPECT_TRUE(wizard_->Session().Modified());

    // Cancelling at the password prompt also asks for no file.
    prompts_->passwords = {std::nullopt};
    EXPECT_FALSE(wizard_->SaveBClick()) << "Cancel saves nothing";
    EXPECT_EQ(prompts_->fileQuestions, 0);
}

TEST_F(CVWizardTest, UnsavedChangesAreNotLostSilently) {
    EXPECT_TRUE(wizard_->ConfirmDiscard()) << "nothing typed, nothing to ask";
    EXPECT_EQ(prompts_->unsavedQuestions, 0);

    Type(cv::FindCVField("Hobby"), QStringLiteral("chess"));
    prompts_->unsavedAnswers = {CVWizardPrompts::Unsaved::Cancel};
    EXPECT_FALSE(wizard_->ConfirmDiscard());
    prompts_->unsavedAnswers = {CVWizardPrompts::Unsaved::Cancel};
    // The unsaved question comes before the file dialog, and Cancel ends the opening there.
    wizard_->OpenBClick();
    EXPECT_EQ(prompts_->fileQuestions, 0) << "Cancel stops the opening before the file dialog";
    EXPECT_EQ(Shown(cv::FindCVField("Hobby")), QStringLiteral("chess"));

    // Save from the question: password twice, a file; then there is nothing left to ask.
    prompts_->unsavedAnswers = {CVWizardPrompts::Unsaved::Save};
    // An empty password, given twice, saves a file that needs no password.
    prompts_->passwords = {Twice("")};
    prompts_->fileNames = {QString::fromStdString(folder_.file("saved.mcv"))};
    EXPECT_TRUE(wizard_->ConfirmDiscard());
    EXPECT_NO_THROW(cv::ReadCVFile(folder_.file("saved.mcv"), {})) << "an empty password saves an open file";
    // After the save nothing is modified, so no question is asked.
    EXPECT_TRUE(wizard_->ConfirmDiscard());
    // Three questions in all: those answered at 640, 642 and 650.
    EXPECT_EQ(prompts_->unsavedQuestions, 3);

    Type(0, QStringLiteral("again"));
    prompts_->unsavedAnswers = {CVWizardPrompts::Unsaved::Discard};
    EXPECT_TRUE(wizard_->ConfirmDiscard());
}

TEST_F(CVWizardTest, ACharacterTheCVCannotHoldIsRefusedWhereItIsTyped) {
    Type(0, QStringLiteral("Jan"));
    // The character cannot be held in the CV's code page. The control goes back to the last
    // accepted text and the session keeps "Jan".
    Type(0, QString::fromUtf8("Jan 王"));
    EXPECT_EQ(Shown(0), QStringLiteral("Jan"));
    EXPECT_EQ(wizard_->Session().Data().at(0), "Jan");
    // The status label names the refused character.
    EXPECT_TRUE(wizard_->StatusLabel->text().contains(QString::fromUtf8("王")))
        << wizard_->StatusLabel->text().toStdString();
    // Refused at the field as in every other dialog, with the same message.
    EXPECT_EQ(wizard_->FieldControl(0)->property(kRefusalProperty).toString(),
              texts::RefusalMessage(QString::fromUtf8("王")));
    Type(0, QStringLiteral("Jana"));
    // An accepted text removes the property, so the QVariant becomes invalid.
    EXPECT_FALSE(wizard_->FieldControl(0)->property(kRefusalProperty).isValid()) << "a taken text clears it";

    const int hobby = cv::FindCVField("Hobby");
    Type(hobby, QString::fromUtf8("šachy\nběh"));
    // Multi-line fields refuse such characters in the same way.
    Type(hobby, QString::fromUtf8("šachy\nběh 😀"));
    EXPECT_EQ(Shown(hobby), QString::fromUtf8("šachy\nběh"));
    // The session stores multi-line text with CR LF, in the code page.
    EXPECT_EQ(wizard_->Session().Data().at(hobby), cv::testing::Ansi("šachy\r\nběh"));
}

TEST_F(CVWizardTest, ImportFillsTheWizardAndSaysWhatWasLeftOut) {
    // The file dialog's answer is the sample resume from the source tree.
    prompts_->fileNames = {QString::fromLatin1(HIRELARK_SOURCE_DIR "/tests/data/cv/resume-sample.json")};
    wizard_->ImportBClick();
    ASSERT_TRUE(prompts_->errors.isEmpty()) << prompts_->errors.join('\n').toStdString();
    EXPECT_EQ(Shown(0), QString::fromUtf8("Jana Dvořáková"));
    EXPECT_TRUE(wizard_->Session().Modified());
    // One information message lists both the left-out paths and the field each JSON path went to.
    ASSERT_EQ(prompts_->informations.size(), 1);
    EXPECT_TRUE(prompts_->informations[0].contains(QStringLiteral("basics.email")));
    EXPECT_TRUE(prompts_->informations[0].contains(QStringLiteral("work[0].highlights -> JobDescription1")));

    prompts_->fileNames = {QString::fromStdString(folder_.file("out.json"))};
    // Export writes the wizard's data as JSON to the chosen file without an error.
    wizard_->ExportBClick();
    EXPECT_TRUE(prompts_->errors.isEmpty());
    EXPECT_TRUE(std::filesystem::exists(folder_.file("out.json")));
}

TEST_F(CVWizardTest, DocumentButtonIsASignal) {
    int requested = 0;
    // The document button does nothing but emit the `FormBClick` signal.
    QObject::connect(wizard_.get(), &TCVWizard::FormBClick, [&] { ++requested; });
    wizard_->FormB->click();
    EXPECT_EQ(requested, 1);
}

TEST_F(CVWizardTest, PasswordPromptShowsOneEntryToOpenAndTwoToSave) {
    TPasswordDialogF dialog;
    // Label2 takes its Czech text from the database. Label1 has none, so it shows the built-in
    // English.
    dialog.FormActivate(texts_, "cs");
    EXPECT_EQ(dialog.Label2->text(), QString::fromUtf8("Heslo znovu :"));
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("Password :")) << "built-in where Czech is missing";
    EXPECT_EQ(dialog.Edit1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.Edit2->echoMode(), QLineEdit::Password);

    // Without confirmation the second entry and its label are hidden.
    dialog.SetConfirmation(false);
    EXPECT_FALSE(dialog.Confirmation());
    EXPECT_TRUE(dialog.Edit2->isHidden());
    EXPECT_TRUE(dialog.Label2->isHidden());
    dialog.Edit1->setText("a");
    // With one entry the entries always match.
    EXPECT_TRUE(dialog.EntriesMatch());

    dialog.SetConfirmation(true);
    EXPECT_FALSE(dialog.Edit2->isHidden());
    dialog.Edit2->setText("b");
    EXPECT_FALSE(dialog.EntriesMatch());
    // `Clear` empties the entries, so `Password()` returns an empty string.
    dialog.Clear();
    EXPECT_TRUE(dialog.Password().isEmpty());
    EXPECT_EQ(dialog.size(), QSize(322, 149));
}

}  // namespace
}  // namespace hirelark::gui
