// TNastaveni: the options dialog ("Options"). It shows and edits one model::Options object (owned by
// the main window) and the common-parameter list of the open database.
//
// Contract with the main window:
//  - Created once at start, right after the main window, with the window's Options and its settings
//    object (group "S" of the per-user QSettings); both must outlive the dialog. Construction loads
//    the stored settings (LoadSettings) into the model and the controls.
//  - Context is handed in by setters: the interface texts (setLanguageTexts), the program and report
//    languages (setProgramLanguage / setReportLanguage, called again after every change), the open
//    agency database (setDatabase; nullptr or a closed database when none), and where the system's
//    proxy and mail account come from (constructor or setSystemSettingsSource; the environment by
//    default).
//  - Every showing reloads the stored values (and the system's proxy) into the model and the
//    controls, applies the dialog's language texts and, when a database is open, refills the language
//    lists; then honours the page and control requested by setRequestedPage. OK ends the grid
//    editing and saves the stored values; Cancel, Escape and the window's close button put back the
//    options and the grid's marks and values as this opening showed them (what already acted on the
//    database, such as a language change or "Set values", stays done).
//  - The controls write every change into the model at once, so the model is always what the
//    controls show. Session values (report switches, SimSub, ReplyTo, the attachments, the proxy
//    fields, TranslateCB, DRCVF) live only in the model. The history file and the pacing limits are
//    not options of the model: they are loaded, saved and put back beside it, in the settings'
//    groups "History" and "Pacing" (submit/HistorySettings.h), where the window reads them.
//  - The main window's parts of the rules are signals: multiLineTabsChanged (MLTPClick, also after
//    every load), aboutToUncheckAgencies / agenciesUnchecked (SubmitNameChange: save the agency on
//    view before; after it unchecked the agency tree model and the database, reload the tree widgets
//    and the agency on view), aboutToApplyCommonValues /
//    commonValuesApplied and progressChanged ("Set values": save the agency on view before, reload it
//    after, show the progress), programLanguageChosen / reportLanguageChosen /
//    translateDatabaseRequested (the language change itself is the window's; it calls
//    setProgramLanguage / setReportLanguage and fillCommonCaptions afterwards).
//  - The common-parameter list (commonParameters()) is filled through the dialog so that the grid
//    follows: setCommonDefinitions when a database is opened or closed, fillPendingCommonCaptions
//    from the idle handler and before the dialog is shown, stopCommonFill when the window closes.
//
// Widget of the user-interface thread. Problems (a failed save, damaged records met by "Set values")
// go to the problem reporter: a warning box by default (setProblemReporter replaces it, e.g. in
// tests).
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/CommonParameters.h"
#include "options/Options.h"
#include "options/PasswordKeyring.h"
#include "submit/SubmitSettings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace hirelark::model {
class AgencyDatabase;
class LanguageTexts;
class PasswordKeyring;
}  // namespace hirelark::model

namespace hirelark::gui {

class TCommonParametersPage;

class TNastaveni : public QDialog {
    Q_OBJECT
public:
    using SystemSettingsSource = std::function<model::SystemSettings()>;
    // `systemSource` says where the system's proxy and mail account come from; empty: the
    // environment and git's configuration (model::ReadSystemSettings).
    TNastaveni(model::Options& options, QSettings& settings, QWidget* parent = nullptr,
               SystemSettingsSource systemSource = {});
    ~TNastaveni() override;

    // ---- Context -------------------------------------------------------------------------------
    // nullptr: every text is its built-in default. Re-applies the dialog's texts.
    void setLanguageTexts(const model::LanguageTexts* texts);
    // FProgramLanguage / FReportLanguage of the main window. Setting the program language re-applies
    // the dialog's texts and refills the language lists.
    void setProgramLanguage(const std::string& code);
    void setReportLanguage(const std::string& code);
    const std::string& programLanguage() const { return programLanguage_; }
    const std::string& reportLanguage() const { return reportLanguage_; }
    // The open agency database (must outlive its use here), or nullptr.
    void setDatabase(model::AgencyDatabase* database);
    void setSystemSettingsSource(SystemSettingsSource source);
    using ProblemReporter = std::function<void(const QString& message)>;
    void setProblemReporter(ProblemReporter reporter);

    // ---- Pointing at a missing setting (FRequestedPage, FRequestedNetworkPage, FFocusControl) ---
    // Names as the completeness check gives them: pages "TabSheet1" to "TabSheet3", network pages
    // "TabSheet4" and "TabSheet5", controls by their names ("FileDialog", "Message", "SubmitName",
    // "Edit1", "Edit2", "Username", "Password", ...). Empty names request nothing. Honoured at every
    // showing until cleared.
    void setRequestedPage(std::string_view page, std::string_view networkPage, std::string_view control);
    void clearRequestedPage();

    // ---- Settings --------------------------------------------------------------------------------
    // LoadSettings: the system's proxy, the stored values and the system's mail account into the
    // model, then into the controls.
    void loadSettings();
    // The stored values of the model into the settings (what OK does).
    void saveSettings();
    // What the last load could not take as stored (see model::LoadSettings).
    const std::vector<std::string>& loadWarnings() const { return loadWarnings_; }
    // Where the SMTP and proxy passwords are kept (the dialog says so under the password).
    model::PasswordPlace passwordPlace() const { return passwordPlace_; }
    // ApplyDialogLanguage without the reload: every caption, hint, filter and title for the program
    // language.
    void applyDialogLanguage();
    // FillLanguageCombos: PLC and RLC from the open database's language list.
    void fillLanguageCombos();

    // ---- Attachments ---------------------------------------------------------------------------
    // SpeedButton2Click after the file dialog; SpeedButton3Click.
    void addAttachment(const QString& path);
    void removeSelectedAttachment();

    // ---- Common parameters -------------------------------------------------------------------------
    model::CommonParameterList& commonParameters() { return commonParameters_; }
    // A database was opened (its definitions) or closed (empty): rows anew, captions pending.
    void setCommonDefinitions(const std::vector<std::string>& definitions);
    bool commonFillPending() const { return commonParameters_.FillPending(); }
    // IdleFill: fills the captions still pending (nothing without an open database).
    void fillPendingCommonCaptions(const model::CommonFillProgress& progress = {});
    void stopCommonFill() { commonParameters_.StopFill(); }
    // FillCommonCaptions: every caption anew in the program language.
    void fillCommonCaptions(const model::CommonFillProgress& progress = {});
    // SpeedButton1Click ("Set values").
    void applyCommonValues();
    TCommonParametersPage* commonParametersPage() const { return commonPage_; }

signals:
    void multiLineTabsChanged(bool multiLine);
    void aboutToUncheckAgencies();
    void agenciesUnchecked();
    void aboutToApplyCommonValues();
    void commonValuesApplied();
    void progressChanged(int percent);
    void programLanguageChosen(const QString& code);
    void reportLanguageChosen(const QString& code);
    void translateDatabaseRequested(const QString& code);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void BuildControls();
    QWidget* BuildSubmitPage();
    QWidget* BuildSettingPage();
    void ConnectControls();
    void ShowOptions();  // model -> controls
    void HonourRequestedPage();
    QString Text(std::string_view id) const;
    bool DatabaseOpen() const;
    void ReportProblem(const QString& message);
    void ShowPasswordPlace();
    // Reports a translation failure of the last caption fill.
    void ReportCaptionProblem();

    void CheckBox1Click(bool checked);
    void MLTPClick(bool checked);
    void SubmitNameChange(const QString& text);
    void FileDialogBrowse();
    void HistoryFileBrowse();
    void ShowPacingEnabled();
    void SpeedButton2Click();
    void DiscardChanges();
    void PLCChange(int index);
    void RLCChange(int index);
    void Button1Click();

    model::Options& options_;
    QSettings& settings_;
    const model::LanguageTexts* texts_ = nullptr;
    model::AgencyDatabase* database_ = nullptr;
    std::string programLanguage_ = "en";
    std::string reportLanguage_ = "en";
    SystemSettingsSource systemSource_;
    ProblemReporter problemReporter_;
    std::vector<std::string> loadWarnings_;
    std::unique_ptr<model::PasswordKeyring> keyring_;
    model::PasswordPlace passwordPlace_ = model::PasswordPlace::EncipheredSettings;
    model::CommonParameterList commonParameters_;
    std::string requestedPage_;
    std::string requestedNetworkPage_;
    std::string focusControl_;
    bool populating_ = false;
    // The options and common-parameter rows as this opening showed them: what Cancel restores.
    std::optional<model::Options> shownOptions_;
    std::vector<model::CommonParameterRow> shownCommonRows_;
    // The language list of the open database failed to read and that was reported.
    bool languageListProblemShown_ = false;
    // The history file (empty: the default one) and the pacing limits, kept in the groups "History"
    // and "Pacing" of the settings beside group "S" (submit/HistorySettings.h), read by the window
    // at every run.
    QString historyFile_;
    submit::PacingSettings pacing_;
    QString shownHistoryFile_;
    submit::PacingSettings shownPacing_;
    QString formWayText_;  // FFormWayText
    QString mailWayText_;  // FMailWayText

    // Controls, named as in the design.
    QLabel* RxGradientCaption1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    TCommonParametersPage* commonPage_ = nullptr;  // TabSheet1
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* radioGroup1Buttons = nullptr;
    QRadioButton* radioFormWay = nullptr;
    QRadioButton* radioMailWay = nullptr;
    QLabel* Label5 = nullptr;
    QSpinBox* SimSub = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* R = nullptr;
    QLineEdit* ReportName = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* FileDialog = nullptr;
    QToolButton* FileDialogButton = nullptr;
    QString fileDialogFilter;
    QString fileDialogTitle;
    QGroupBox* GroupBox3 = nullptr;
    QPlainTextEdit* Message = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* Subject = nullptr;
    QLabel* Label10 = nullptr;
    QLineEdit* SubmitName = nullptr;
    QLabel* ConfirmationLabel = nullptr;
    QLineEdit* ReplyTo = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QListWidget* Tree = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QString odTitle;
    QGroupBox* GroupBox1 = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet5 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* Username = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* Password = nullptr;
    QLabel* PasswordPlaceLabel = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* PLC = nullptr;
    QLabel* Label7 = nullptr;
    QComboBox* RLC = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* TranslateCB = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QCheckBox* HideForm = nullptr;
    QCheckBox* HOS = nullptr;
    QCheckBox* MLTP = nullptr;
    QCheckBox* DRCVF = nullptr;
    // History and pacing (not in the design: the history of what was sent is this program's own).
    QGroupBox* GroupBox6 = nullptr;
    QLabel* HistoryFileLabel = nullptr;
    QLineEdit* HistoryFile = nullptr;
    QToolButton* HistoryFileButton = nullptr;
    QString historyFileTitle;
    QCheckBox* PacingEnabled = nullptr;
    QLabel* PerHostLabel = nullptr;
    QSpinBox* PerHost = nullptr;
    QLabel* HostGapLabel = nullptr;
    QSpinBox* HostGapMs = nullptr;
    QLabel* MailsPerMinuteLabel = nullptr;
    QSpinBox* MailsPerMinute = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

}  // namespace hirelark::gui
