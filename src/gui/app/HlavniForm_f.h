// THlavniForm: the main window of Hirelark and the owner of every long-lived object of a session:
// the open agency database with its companions, the interface texts, the options, the agency on
// view with its parameter page, the submission progress model and the finished workers.
//
// Layout (top to bottom): the tool bar (open, close, options, exit, submit, abort, CV wizard,
// upgrade, and a drop-down with help, web page and About), the agency settings strip, the agencies
// page (category pages on the left, the agency's parameter page on the right), the bottom group with
// "Agency details" and "Progress of submission", and the status bar with the gauge.
//
// Browsing and checking follow the agency-database model: the trees are views over
// AgencyDatabase::Trees(); the agency on view, its page model, saving it and the check cascade are
// the model::AgencySession's; the window only shows them, passes clicks on and asks (message boxes,
// the options dialog). The widgets mirror the session's page. Edits are written back when another
// agency is selected, before a run and when the window closes.
//
// Settings: the QSettings handed in (organisation and application "Hirelark") must outlive the
// window; group "H" holds the window's own values (window_settings below), group "S" the options,
// group "Installation" the installation's passwords and addresses.
//
// Errors of the storage engine and of the readers are caught at each handler and shown in an error
// box with their message; nothing propagates into the event loop. Message boxes go through a
// replaceable MessageBoxes object (tests install a recorder). User-interface thread only.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agencydb/AgencyRecord.h"
#include "agencydb/AgencySession.h"
#include "agencydb/ParameterCheck.h"
#include "options/Options.h"
#include "params/ParameterPageModel.h"
#include "texts/LanguageTexts.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QScrollArea;
class QSettings;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeView;
class QUrl;

namespace hirelark::model {
class AgencyDatabase;
class CategoryTreePage;
struct TreeItem;
struct TreePage;
struct UpgradePlan;
}  // namespace hirelark::model

namespace hirelark::submit {
class ProgressModel;
class TFormSubmitter;
}  // namespace hirelark::submit

namespace hirelark::gui {

class CategoryTabRows;
class TNastaveni;
class TCVWizard;
class MessageBoxes;
class ParameterWidgetsPage;
class ProgressTree;
class SubmissionDriver;
struct RunTally;

// Keys of group "H" and their defaults.
namespace window_settings {
inline constexpr std::string_view kGroup = "H";
inline constexpr std::string_view kProgramLanguage = "ALC";  // default "en"
inline constexpr std::string_view kReportLanguage = "RLC";   // default "en"
inline constexpr std::string_view kState = "WState";         // 0 none, 1 normal, 2 minimised, 3 maximised
inline constexpr std::string_view kTop = "Top";
inline constexpr std::string_view kLeft = "Left";
inline constexpr std::string_view kWidth = "Width";
inline constexpr std::string_view kHeight = "Height";
inline constexpr std::string_view kDefaultLanguage = "en";
// Installation setting: the web address of the drop-down menu's web entry.
inline constexpr std::string_view kHomePageKey = "Installation/HomePage";
inline constexpr std::string_view kHomePage = "https://hirelark.example/";
}  // namespace window_settings

// What the program hands the window at start.
struct StartupOptions {
    // Folder of the program file: the text database is looked for from here.
    std::string executableFolder;
    // The program path registered as the .mfd handler; empty registers nothing.
    std::string programPath;
    // XDG data folder for the registration ("" = $XDG_DATA_HOME or ~/.local/share).
    std::string dataHome;
};

class THlavniForm : public QMainWindow {
    Q_OBJECT
public:
    THlavniForm(QSettings& settings, StartupOptions startup = {}, QWidget* parent = nullptr);
    ~THlavniForm() override;

    // Shows the window in the restored state (normal, minimised or maximised).
    void ShowInitial();
    // FormShow: opens `argument` when no database is open and it names an existing ".mfd" file.
    void OpenFromCommandLine(const QString& argument);

    // ---- Replaceable collaborators --------------------------------------------------------------
    void setMessageBoxes(std::unique_ptr<MessageBoxes> boxes);
    // Shows the options dialog at a page (and network page) with the focus on a control; every
    // argument may be empty. The default opens TNastaveni when it is built in.
    using OptionsDialogHook = std::function<void(const std::string& page, const std::string& networkPage,
                                                 const std::string& control)>;
    void setOptionsDialogHook(OptionsDialogHook hook) { optionsHook_ = std::move(hook); }
    // Opens the recipient chooser for the agency on view; the default opens TEmailEdit when built in.
    using RecipientChooserHook = std::function<void()>;
    void setRecipientChooserHook(RecipientChooserHook hook) { recipientHook_ = std::move(hook); }
    // Opens web pages and the manual; the default is the desktop's handler.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { urlOpener_ = std::move(opener); }
    // The manual (README) the help entry opens; "" when none is found.
    QString ManualPath() const;

    // ---- Database ------------------------------------------------------------------------------
    bool OpenDatabase(const QString& file);
    // ToolButton4Click: saves the agency on view and the database state, closes the database and
    // clears the trees, the parameter page and the details.
    void CloseDatabase();
    bool DatabaseOpen() const;
    // "Save" (Ctrl+S), and the write-back when the user pauses (HlavniFormWriteBack_f.cpp): the agency
    // on view is saved through the session, the trees' state written and the open database written
    // back to its file atomically, so a crash loses nothing typed before. Errors go to an error box.
    void SaveDatabase();
    // The write-back runs `idleMs` after the last change, and at most once every `gapMs`.
    void setWriteBackTiming(int idleMs, int gapMs);
    // UpdateButtonClick (HlavniFormUpgrade_f.cpp): brings a newer edition of the open database in,
    // after showing what it adds, replaces, carries and loses. The file dialog and the summary are
    // replaceable (tests): an empty file name or a false answer cancels.
    void UpdateButtonClick();
    using UpgradeFileHook = std::function<QString()>;
    using UpgradeSummaryHook = std::function<bool(const model::UpgradePlan&)>;
    void setUpgradeHooks(UpgradeFileHook file, UpgradeSummaryHook summary) {
        upgradeFileHook_ = std::move(file);
        upgradeSummaryHook_ = std::move(summary);
    }
    model::AgencyDatabase& database() { return *db_; }

    // ---- Texts ---------------------------------------------------------------------------------
    void ApplyLanguage(const std::string& language);
    // PLCChange / Button1Click of the options dialog: makes `code` the program language. The agency
    // on view is saved first; then (with `translateAll`) every agency record is retranslated
    // (TranslateDatabase); the window's and the dialog's texts, the category pages and the
    // common-parameter captions are set anew, and the agency that was on view is shown again in the
    // new language (nothing is shown when its record is gone). Other records are left as they are
    // without `translateAll`; each takes the new language when it is next shown.
    void ChangeProgramLanguage(const std::string& code, bool translateAll);
    // Builds every agency's controls invisibly in the program language and writes back the records
    // whose cached translations changed, with progress in the gauge and the first status panel.
    // Records that fail are listed in one error box at the end; the walk goes on past them.
    void TranslateDatabase();
    const std::string& programLanguage() const { return FProgramLanguage; }
    const std::string& reportLanguage() const { return FReportLanguage; }
    const model::LanguageTexts& texts() const { return texts_; }

    // ---- Browsing ------------------------------------------------------------------------------
    // Shows the agency of `item` (of category page `pageIndex`).
    void TreeItemChanging(int pageIndex, model::TreeItem* item);
    // Reacts to the user setting the check mark of `item` to `checked`.
    void TreeItemChecked(int pageIndex, model::TreeItem* item, bool checked);
    // Locates the agency a category leaf stands for, checks it (completeness check without messages)
    // and marks it; false when there is none or it is incomplete.
    bool CheckAgencyByPath(const std::string& leafText, const std::string& leafPath, bool allTrees);
    // Writes the agency on view (header, category text, recipients, parameter page) back.
    void SaveCurrentAgency();
    // The completeness check of the agency on view, showing its messages.
    bool CheckParameters(bool show);
    // Selects the tree item (makes it current in its view, which shows the agency).
    void SelectItem(int pageIndex, model::TreeItem* item);
    // Selects the agency-tree item of the agency with record key `key`; false when there is none.
    bool SelectAgencyByKey(const std::string& key);
    // The agency-tree item of the agency with record key `key`, or nullptr.
    model::TreeItem* AgencyItem(const std::string& key) const;

    bool hasAgencyOnView() const { return session_->hasAgency(); }
    const std::string& currentKey() const { return session_->key(); }
    const model::AgencyRecord& currentRecord() const { return session_->record(); }
    model::TParameterPageModel& parameterPage() { return session_->page(); }
    ParameterWidgetsPage& parameterWidgets() { return *widgets_; }
    bool agencyModified() const { return session_->modified(); }
    model::AgencySession& session() { return *session_; }

    // ---- Options -------------------------------------------------------------------------------
    model::Options& options() { return options_; }
    QSettings& installationSettings() { return settings_; }
    // Saves the options to group "S".
    void SaveOptions();

    // ---- Submission ----------------------------------------------------------------------------
    void SubmitButtonClick();
    void AbortButtonClick();
    submit::ProgressModel& progress() { return *progress_; }
    // Workers that have ended and wait to be freed (the run frees them from the event loop).
    int finishedWaiting() const;
    // Workers that have handed themselves back.
    int workersEnded() const;
    // The window's side of the runs (its history, the question about agencies sent before).
    SubmissionDriver& submission() { return *run_; }

    // ---- Widgets (for tests and screenshots) ---------------------------------------------------
    QTabWidget* categoryPages() const { return FPageControl2; }
    CategoryTabRows* categoryTabRows() const { return tabRows_; }
    QTreeView* treeView(int pageIndex) const;
    model::CategoryTreePage* treeModel(int pageIndex) const;
    QTabWidget* detailsPages() const { return PageControl4; }
    QTabWidget* bottomPages() const { return PageControl3; }
    QTreeView* progressView() const;
    QScrollArea* parameterArea() const { return ScrollBox1; }
    QComboBox* registrationCombo() const { return RComboBox1; }
    QListWidget* languageList() const { return LanguageList1; }
    QLineEdit* activeEmail() const { return ActiveEmail; }
    QCheckBox* sendPhoto() const { return SendPhoto; }
    QGroupBox* settingsStrip() const { return glGroupBox2; }
    QAction* action(const QString& objectName) const;
    QProgressBar* gauge() const { return Gauge; }
    // The summary of the last run while it is open, and the status bar's counts of the last run.
    QDialog* runSummary() const { return runSummary_; }
    QLabel* runStatus() const { return runStatus_; }
    // The options dialog (created with the window, lives as long as it).
    TNastaveni* optionsDialog() const { return nastaveni_; }
    // The CV Wizard (created with the window, lives as long as it).
    TCVWizard* cvWizard() const { return cvWizard_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    void BuildToolBar();
    void BuildSettingsStrip();
    void RestorePlacement();
    void SavePlacement();
    void Shutdown();
    void RegisterFileAssociation();
    void OpenTextDatabase();

    void BuildTreePages();
    void ClearTreePages();
    // After a language change: the category pages but the first are read again in the program
    // language and every page's view is rebuilt.
    void ReloadTreePages();
    // The category tabs in one scrolling row (the page control's tab bar) or, when the options ask
    // for several rows, in the strip above it.
    void ShowCategoryTabs();
    void RefreshTrees();
    int PageIndexOfTree(std::string_view treeName) const;

    // Nothing on view: the widgets, the page and the record of the agency are dropped (not saved).
    void ClearAgencyOnView();
    void ShowAgencyDetails(const std::string& key);
    void FillLanguageList();
    void UpdateSettingsStrip(const std::string& activeRecipient);
    void RComboBox1Change(int index);
    void ActiveEmailBtn1Click();
    void OptionsBClick();
    void OpenFileBClick();
    void ShowAbout();
    void OpenHomePage();
    void OpenManual();
    void OpenUrl(const QUrl& url);
    // Enables the entries that need an open database and says in each disabled entry's hint why.
    void UpdateActionStates();
    // A change the write-back must take (typing, a check mark, a registration way): restarts its timer.
    void NoteChange();
    void BottomGroupToggled(bool expanded);
    // The summary of a run that has ended (not modal), and its counts in the status bar.
    void ShowRunSummary(const RunTally& tally);
    void IdleFill();
    void CreateOptionsDialog();
    void ShowOptionsDialog(const std::string& page, const std::string& networkPage,
                           const std::string& control);
    void ReloadAgencyOnView();
    // A language chosen in the options dialog: changed at once, or after a running check.
    void RequestLanguageChange(const std::string& code, bool translateAll);
    void ApplyPendingLanguageChange();

    // Runs `work`, showing any error in an error box. Returns false when it failed.
    bool Guard(const std::function<void()>& work);
    void ShowError(const QString& text);
    model::CheckOptions checkOptions() const;
    std::string Translate(const std::string& text);

    QSettings& settings_;
    StartupOptions startup_;
    std::unique_ptr<MessageBoxes> boxes_;
    OptionsDialogHook optionsHook_;
    RecipientChooserHook recipientHook_;
    UpgradeFileHook upgradeFileHook_;
    UpgradeSummaryHook upgradeSummaryHook_;

    // Owned models.
    std::unique_ptr<model::AgencyDatabase> db_;
    model::LanguageTexts texts_;
    model::Options options_;
    // The agency on view (over *db_).
    std::unique_ptr<model::AgencySession> session_;
    bool checking_ = false;
    bool shutDown_ = false;
    struct PendingLanguageChange {
        std::string code;
        bool translateAll = false;
    };
    std::optional<PendingLanguageChange> pendingLanguage_;
    // While set, errors are collected here instead of shown one box at a time.
    QStringList* errorSink_ = nullptr;
    int restoredState_ = 0;
    std::unique_ptr<submit::ProgressModel> progress_;
    std::unique_ptr<SubmissionDriver> run_;

    // Main-window state named as the design names it.
    std::string FProgramLanguage;
    std::string FReportLanguage;
    std::string FVersion = "1.0";
    std::vector<std::pair<std::string, int>> FLanguageNames;
    bool FCommonFillPending = false;
    int FCommonFillRow = 0;
    std::string FDefaultSubject;
    std::string FErrorCaption;
    std::string FWayWebForm;
    std::string FWayEmail;
    QString FDetailsNameHeader;
    QString FDetailsValueHeader;
    model::CheckMessages messages_;

    // Widgets.
    QAction* OpenFileB = nullptr;
    QAction* ToolButton4 = nullptr;
    QAction* OptionsB = nullptr;
    QAction* ToolButton5 = nullptr;
    QAction* SubmitButton = nullptr;
    QAction* AbortButton = nullptr;
    QAction* WizardB = nullptr;
    QAction* UpdateButton = nullptr;
    QAction* SaveB = nullptr;
    QTimer* writeBackTimer_ = nullptr;
    int writeBackIdleMs_ = 3000;
    int writeBackGapMs_ = 30000;
    qint64 lastWriteBack_ = 0;  // QDateTime::currentMSecsSinceEpoch() of the last write-back
    // Set while an upgrade is between its plan and its end: the write-back waits (a dialog's event
    // loop would otherwise run it in the middle).
    bool holdWriteBack_ = false;
    QToolButton* LMDSpeedButton1 = nullptr;
    QAction* H11 = nullptr;
    QAction* H21 = nullptr;
    QAction* H41 = nullptr;
    QGroupBox* glGroupBox2 = nullptr;
    QWidget* stripContent_ = nullptr;
    QLabel* AED = nullptr;
    QLineEdit* ActiveEmail = nullptr;
    QToolButton* ActiveEmailBtn1 = nullptr;
    QLabel* LanguageLabel = nullptr;
    QListWidget* LanguageList1 = nullptr;
    QLabel* RegistrationLabel = nullptr;
    QComboBox* RComboBox1 = nullptr;
    QCheckBox* SendPhoto = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QSplitter* JvSplitter1 = nullptr;
    QSplitter* Splitter2 = nullptr;
    QTabWidget* FPageControl2 = nullptr;
    CategoryTabRows* tabRows_ = nullptr;
    QStackedWidget* PageControl5 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QLabel* CFL = nullptr;
    QLabel* EmailOnlyNotice = nullptr;
    QLabel* runStatus_ = nullptr;
    QPointer<QDialog> runSummary_;
    bool quitWhenRunEnds_ = false;
    int bottomHeight_ = 0;  // the bottom group's height before it was collapsed
    std::function<void(const QUrl&)> urlOpener_;
    QGroupBox* glGroupBox1 = nullptr;
    QTabWidget* PageControl3 = nullptr;
    QTabWidget* PageControl4 = nullptr;
    ProgressTree* Progress = nullptr;
    QLabel* statusPanels_[3] = {nullptr, nullptr, nullptr};
    QProgressBar* Gauge = nullptr;
    std::unique_ptr<ParameterWidgetsPage> widgets_;
    TNastaveni* nastaveni_ = nullptr;
    TCVWizard* cvWizard_ = nullptr;
    std::vector<model::CategoryTreePage*> treeModels_;
};

}  // namespace hirelark::gui
