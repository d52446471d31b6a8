// The user-interface language tables: every text of the main window, the dialogs and the reports,
// with a built-in English default, looked up in the text database by id + language code.
//
// The text database is a storage file whose attributes hold the texts: key = text id followed
// directly by the language code, value = the text in that language (Windows-1250). The lookup tests
// for the attribute and reads it only when it exists; a missing key is never an error and an empty
// stored value is used as it is. Without a text database every lookup gives the built-in default and
// nothing is reported.
//
// Text ids are 23 to 50 characters; the table below is the complete set (one entry per text), and
// the demo text database (demo/texts/*.json) is checked against it when it is built. Format of the
// text database: docs/formats/agency-database.md, "Text database".
//
// Not thread-safe; the window owns one instance.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hirelark::storage {
// TQDB is only declared here, so the header can hold db_ as a unique_ptr without including the
// storage header. The cost is that code destroying a LanguageTexts must see the complete type,
// which is why the class declares its destructor.
class TQDB;
}

namespace hirelark::model {

// File name of the text database in the installed data folder.
inline constexpr std::string_view kTextDatabaseName = "HirelarkTexts.db";  // 16

namespace text_ids {
// The constant's string, not its C++ name, is the key prefix in the database. For example, this id
// with language "de" is stored under "HL.MainWindow.OpenFileB.Hintde". Every code in kLanguageIds
// has two letters, so the last two characters of a key name the language and the rest names the
// id. Keys of different ids therefore never coincide. Renaming a constant is harmless. Editing its
// string cuts it off from every translation already stored under the old string.
inline constexpr std::string_view kMainWindowOpenFileBHint = "HL.MainWindow.OpenFileB.Hint";
inline constexpr std::string_view kMainWindowOptionsBHint = "HL.MainWindow.OptionsB.Hint";
inline constexpr std::string_view kMainWindowUpdateButtonHint = "HL.MainWindow.UpdateButton.Hint";
inline constexpr std::string_view kMainWindowSubmitButtonHint = "HL.MainWindow.SubmitButton.Hint";
inline constexpr std::string_view kMainWindowTabSheet2Caption = "HL.MainWindow.TabSheet2.Caption";
// The mail subject is a text id like any other. A database may translate it per language, and
// without one the subject is its built-in default.
inline constexpr std::string_view kMainWindowDefaultMailSubject = "HL.MainWindow.DefaultMailSubject";
inline constexpr std::string_view kMainWindowDetailsNameHeader = "HL.MainWindow.DetailsNameHeader";
inline constexpr std::string_view kMainWindowDetailsValueHeader = "HL.MainWindow.DetailsValueHeader";
inline constexpr std::string_view kMainWindowTabSheet1Caption = "HL.MainWindow.TabSheet1.Caption";
inline constexpr std::string_view kMainWindowTabSheet5Caption = "HL.MainWindow.TabSheet5.Caption";
inline constexpr std::string_view kMainWindowTabSheet4Caption = "HL.MainWindow.TabSheet4.Caption";
inline constexpr std::string_view kMainWindowCFLLoadingCaption = "HL.MainWindow.CFL.LoadingCaption";
// The three progress column ids differ only in their last digit, 0 to 2. Each is its own key, so a
// database holding only some of them gives those and the built-in defaults for the rest.
inline constexpr std::string_view kMainWindowProgressColumn0 = "HL.MainWindow.Progress.Column0";
inline constexpr std::string_view kMainWindowProgressColumn1 = "HL.MainWindow.Progress.Column1";
inline constexpr std::string_view kMainWindowProgressColumn2 = "HL.MainWindow.Progress.Column2";
inline constexpr std::string_view kMainWindowWrongUpgradeStart = "HL.MainWindow.WrongUpgradeStart";
inline constexpr std::string_view kMainWindowWrongUpgradeEnd = "HL.MainWindow.WrongUpgradeEnd";
inline constexpr std::string_view kMainWindowErrorBoxCaption = "HL.MainWindow.ErrorBoxCaption";
// The CheckParameters ids sit under their own prefix rather than "HL.MainWindow.", so a search of
// the database by the window's prefix will not find them.
inline constexpr std::string_view kCheckParametersNoCvFile = "HL.CheckParameters.NoCvFile";
inline constexpr std::string_view kCheckParametersNoMessage = "HL.CheckParameters.NoMessage";
inline constexpr std::string_view kCheckParametersNoSenderName = "HL.CheckParameters.NoSenderName";
inline constexpr std::string_view kCheckParametersBadSenderAddress = "HL.CheckParameters.BadSenderAddress";
// Each CheckParameters message is a separate key (CvFile, Message, SenderName, SmtpHost, SmtpUser,
// SmtpPassword and the rest). Each can be translated, or left to its built-in default, on its own.
inline constexpr std::string_view kCheckParametersNoSmtpHost = "HL.CheckParameters.NoSmtpHost";
inline constexpr std::string_view kCheckParametersNoSmtpUser = "HL.CheckParameters.NoSmtpUser";
inline constexpr std::string_view kCheckParametersNoSmtpPassword = "HL.CheckParameters.NoSmtpPassword";
inline constexpr std::string_view kCheckParametersFileNotFound = "HL.CheckParameters.FileNotFound";
inline constexpr std::string_view kCheckParametersTooShortStart = "HL.CheckParameters.TooShortStart";
inline constexpr std::string_view kCheckParametersTooShortEnd = "HL.CheckParameters.TooShortEnd";
inline constexpr std::string_view kMainWindowPopupMenuH11 = "HL.MainWindow.PopupMenu.H11";
inline constexpr std::string_view kMainWindowPopupMenuH21 = "HL.MainWindow.PopupMenu.H21";
inline constexpr std::string_view kMainWindowPopupMenuH41 = "HL.MainWindow.PopupMenu.H41";
inline constexpr std::string_view kMainWindowAEDCaption = "HL.MainWindow.AED.Caption";
inline constexpr std::string_view kMainWindowAgencyTab = "HL.MainWindow.AgencyTab";
inline constexpr std::string_view kMainWindowGlGroupBox2Caption = "HL.MainWindow.glGroupBox2.Caption";
inline constexpr std::string_view kMainWindowLanguageLabelCaption = "HL.MainWindow.LanguageLabel.Caption";
// The line is wrapped for width only. The value is the single literal
// "HL.MainWindow.RegistrationLabel.Caption".
inline constexpr std::string_view kMainWindowRegistrationLabelCaption =
    "HL.MainWindow.RegistrationLabel.Caption";
inline constexpr std::string_view kMainWindowSendPhotoCaption = "HL.MainWindow.SendPhoto.Caption";
// RegistrationWay has one key per way, WebForm and Email. The options dialog's FormWayText and
// MailWayText labels below are separate keys again and need their own translations.
inline constexpr std::string_view kMainWindowRegistrationWayWebForm = "HL.MainWindow.RegistrationWay.WebForm";
inline constexpr std::string_view kMainWindowRegistrationWayEmail = "HL.MainWindow.RegistrationWay.Email";
inline constexpr std::string_view kMainWindowAbortButtonHint = "HL.MainWindow.AbortButton.Hint";
inline constexpr std::string_view kMainWindowToolButton4Hint = "HL.MainWindow.ToolButton4.Hint";
inline constexpr std::string_view kMainWindowToolButton5Hint = "HL.MainWindow.ToolButton5.Hint";
// This is the only MainWindow hint whose key adds ".Text" after ".Hint". The constant name shows
// this as HintText.
inline constexpr std::string_view kMainWindowWizardBHintText = "HL.MainWindow.WizardB.Hint.Text";
// The 42 name ids are the prefix "HL.MainWindow.LanguageName." followed by each code of
// kLanguageIds, in the same alphabetical order, so the two lists must grow together. The name of
// one language shown in another takes both codes. For example, the French name in German is stored
// under "HL.MainWindow.LanguageName.frde".
inline constexpr std::string_view kMainWindowLanguageNameCa = "HL.MainWindow.LanguageName.ca";
inline constexpr std::string_view kMainWindowLanguageNameCo = "HL.MainWindow.LanguageName.co";
inline constexpr std::string_view kMainWindowLanguageNameCs = "HL.MainWindow.LanguageName.cs";
inline constexpr std::string_view kMainWindowLanguageNameCy = "HL.MainWindow.LanguageName.cy";
inline constexpr std::string_view kMainWindowLanguageNameDa = "HL.MainWindow.LanguageName.da";
inline constexpr std::string_view kMainWindowLanguageNameDe = "HL.MainWindow.LanguageName.de";
inline constexpr std::string_view kMainWindowLanguageNameEn = "HL.MainWindow.LanguageName.en";
inline constexpr std::string_view kMainWindowLanguageNameEs = "HL.MainWindow.LanguageName.es";
inline constexpr std::string_view kMainWindowLanguageNameEt = "HL.MainWindow.LanguageName.et";
inline constexpr std::string_view kMainWindowLanguageNameEu = "HL.MainWindow.LanguageName.eu";
inline constexpr std::string_view kMainWindowLanguageNameFi = "HL.MainWindow.LanguageName.fi";
inline constexpr std::string_view kMainWindowLanguageNameFj = "HL.MainWindow.LanguageName.fj";
inline constexpr std::string_view kMainWindowLanguageNameFr = "HL.MainWindow.LanguageName.fr";
inline constexpr std::string_view kMainWindowLanguageNameGa = "HL.MainWindow.LanguageName.ga";
inline constexpr std::string_view kMainWindowLanguageNameGd = "HL.MainWindow.LanguageName.gd";
inline constexpr std::string_view kMainWindowLanguageNameHi = "HL.MainWindow.LanguageName.hi";
inline constexpr std::string_view kMainWindowLanguageNameHr = "HL.MainWindow.LanguageName.hr";
inline constexpr std::string_view kMainWindowLanguageNameHu = "HL.MainWindow.LanguageName.hu";
inline constexpr std::string_view kMainWindowLanguageNameHy = "HL.MainWindow.LanguageName.hy";
inline constexpr std::string_view kMainWindowLanguageNameIn = "HL.MainWindow.LanguageName.in";
inline constexpr std::string_view kMainWindowLanguageNameIs = "HL.MainWindow.LanguageName.is";
inline constexpr std::string_view kMainWindowLanguageNameIt = "HL.MainWindow.LanguageName.it";
inline constexpr std::string_view kMainWindowLanguageNameJi = "HL.MainWindow.LanguageName.ji";
inline constexpr std::string_view kMainWindowLanguageNameKa = "HL.MainWindow.LanguageName.ka";
inline constexpr std::string_view kMainWindowLanguageNameKm = "HL.MainWindow.LanguageName.km";
inline constexpr std::string_view kMainWindowLanguageNameLt = "HL.MainWindow.LanguageName.lt";
inline constexpr std::string_view kMainWindowLanguageNameLv = "HL.MainWindow.LanguageName.lv";
inline constexpr std::string_view kMainWindowLanguageNameMk = "HL.MainWindow.LanguageName.mk";
inline constexpr std::string_view kMainWindowLanguageNameMl = "HL.MainWindow.LanguageName.ml";
inline constexpr std::string_view kMainWindowLanguageNameMn = "HL.MainWindow.LanguageName.mn";
inline constexpr std::string_view kMainWindowLanguageNameMs = "HL.MainWindow.LanguageName.ms";
inline constexpr std::string_view kMainWindowLanguageNameMt = "HL.MainWindow.LanguageName.mt";
inline constexpr std::string_view kMainWindowLanguageNameNl = "HL.MainWindow.LanguageName.nl";
inline constexpr std::string_view kMainWindowLanguageNameNo = "HL.MainWindow.LanguageName.no";
inline constexpr std::string_view kMainWindowLanguageNamePl = "HL.MainWindow.LanguageName.pl";
inline constexpr std::string_view kMainWindowLanguageNamePt = "HL.MainWindow.LanguageName.pt";
inline constexpr std::string_view kMainWindowLanguageNameRo = "HL.MainWindow.LanguageName.ro";
inline constexpr std::string_view kMainWindowLanguageNameSk = "HL.MainWindow.LanguageName.sk";
inline constexpr std::string_view kMainWindowLanguageNameSl = "HL.MainWindow.LanguageName.sl";
inline constexpr std::string_view kMainWindowLanguageNameSm = "HL.MainWindow.LanguageName.sm";
inline constexpr std::string_view kMainWindowLanguageNameSq = "HL.MainWindow.LanguageName.sq";
inline constexpr std::string_view kMainWindowLanguageNameSv = "HL.MainWindow.LanguageName.sv";
// The options dialog texts start here. Most keys carry "HL.Options.", but the R, OD, FormCaption
// and HOS ids below sit under "HL.OptionsDialog.". So the first word of a constant's name does not
// always match its key.
inline constexpr std::string_view kOptionsCommonParametersHeaderName =
    "HL.Options.CommonParameters.Header.Name";
inline constexpr std::string_view kOptionsCommonParametersHeaderValue =
    "HL.Options.CommonParameters.Header.Value";
inline constexpr std::string_view kOptionsFormWayTextLabel = "HL.Options.FormWayText.Label";
inline constexpr std::string_view kOptionsMailWayTextLabel = "HL.Options.MailWayText.Label";
inline constexpr std::string_view kOptionsTabSheet1Caption = "HL.Options.TabSheet1.Caption";
inline constexpr std::string_view kOptionsTabSheet2Caption = "HL.Options.TabSheet2.Caption";
inline constexpr std::string_view kOptionsTabSheet3Caption = "HL.Options.TabSheet3.Caption";
inline constexpr std::string_view kOptionsCheckBox1Caption = "HL.Options.CheckBox1.Caption";
// The key prefix here is "HL.OptionsDialog.", not "HL.Options." like its neighbours. A database
// entry written as "HL.Options.R.Caption" plus a code would never be found.
inline constexpr std::string_view kOptionsDialogRCaption = "HL.OptionsDialog.R.Caption";
inline constexpr std::string_view kOptionsCheckBox3Caption = "HL.Options.CheckBox3.Caption";
inline constexpr std::string_view kOptionsCheckBox2Caption = "HL.Options.CheckBox2.Caption";
inline constexpr std::string_view kOptionsLabel5Caption = "HL.Options.Label5.Caption";
inline constexpr std::string_view kOptionsGroupBox1Caption = "HL.Options.GroupBox1.Caption";
inline constexpr std::string_view kOptionsLabel3Caption = "HL.Options.Label3.Caption";
inline constexpr std::string_view kOptionsLabel4Caption = "HL.Options.Label4.Caption";
inline constexpr std::string_view kOptionsLabel1Caption = "HL.Options.Label1.Caption";
inline constexpr std::string_view kOptionsLabel2Caption = "HL.Options.Label2.Caption";
inline constexpr std::string_view kOptionsGroupBox2Caption = "HL.Options.GroupBox2.Caption";
inline constexpr std::string_view kOptionsLabel6Caption = "HL.Options.Label6.Caption";
inline constexpr std::string_view kOptionsLabel7Caption = "HL.Options.Label7.Caption";
inline constexpr std::string_view kOptionsButton1Caption = "HL.Options.Button1.Caption";
inline constexpr std::string_view kOptionsLabel12Caption = "HL.Options.Label12.Caption";
inline constexpr std::string_view kOptionsLabel13Caption = "HL.Options.Label13.Caption";
inline constexpr std::string_view kOptionsLabel14Caption = "HL.Options.Label14.Caption";
inline constexpr std::string_view kOptionsLabel15Caption = "HL.Options.Label15.Caption";
inline constexpr std::string_view kOptionsLabel16Caption = "HL.Options.Label16.Caption";
inline constexpr std::string_view kOptionsTranslateCBCaption = "HL.Options.TranslateCB.Caption";
inline constexpr std::string_view kOptionsSpeedButton1Caption = "HL.Options.SpeedButton1.Caption";
inline constexpr std::string_view kOptionsRadioGroup1Caption = "HL.Options.RadioGroup1.Caption";
inline constexpr std::string_view kOptionsLabel8Caption = "HL.Options.Label8.Caption";
inline constexpr std::string_view kOptionsFileDialogFilter = "HL.Options.FileDialog.Filter";
inline constexpr std::string_view kOptionsFileDialogTitle = "HL.Options.FileDialog.Title";
inline constexpr std::string_view kOptionsGroupBox3Caption = "HL.Options.GroupBox3.Caption";
inline constexpr std::string_view kOptionsGroupBox4Caption = "HL.Options.GroupBox4.Caption";
inline constexpr std::string_view kOptionsLabel9Caption = "HL.Options.Label9.Caption";
inline constexpr std::string_view kOptionsLabel10Caption = "HL.Options.Label10.Caption";
inline constexpr std::string_view kOptionsSpeedButton2Hint = "HL.Options.SpeedButton2.Hint";
inline constexpr std::string_view kOptionsSpeedButton3Hint = "HL.Options.SpeedButton3.Hint";
inline constexpr std::string_view kOptionsDialogODTitle = "HL.OptionsDialog.OD.Title";
inline constexpr std::string_view kOptionsGroupBox5Caption = "HL.Options.GroupBox5.Caption";
inline constexpr std::string_view kOptionsHideFormCaption = "HL.Options.HideForm.Caption";
inline constexpr std::string_view kOptionsLabel11Caption = "HL.Options.Label11.Caption";
// FormCaption sits directly under "HL.OptionsDialog." with no control name in between, unlike the
// R, OD and HOS captions of the same prefix.
inline constexpr std::string_view kOptionsDialogFormCaption = "HL.OptionsDialog.FormCaption";
inline constexpr std::string_view kOptionsDialogHOSCaption = "HL.OptionsDialog.HOS.Caption";
inline constexpr std::string_view kOptionsMLTPCaption = "HL.Options.MLTP.Caption";
inline constexpr std::string_view kOptionsDRCVFCaption = "HL.Options.DRCVF.Caption";
inline constexpr std::string_view kOptionsConfirmationLabelCaption = "HL.Options.ConfirmationLabel.Caption";
// This is the third Header key of CommonParameters, after Name and Value above. Each heading is
// looked up on its own, so a database may hold any subset of the three.
inline constexpr std::string_view kOptionsCommonParametersHeaderMark =
    "HL.Options.CommonParameters.Header.Mark";
inline constexpr std::string_view kOptionsSetValuesResult = "HL.Options.SetValues.Result";
// The constant says OkButton, but the key ends in ".Caption". The same holds for
// kOptionsCancelButton below. Anyone writing database entries must use the strings, not the
// constant names.
inline constexpr std::string_view kOptionsOkButton = "HL.Options.OkButton.Caption";
inline constexpr std::string_view kOptionsCancelButton = "HL.Options.CancelButton.Caption";
// The options dialog's history and pacing settings.
inline constexpr std::string_view kOptionsGroupBox6Caption = "HL.Options.GroupBox6.Caption";
inline constexpr std::string_view kOptionsHistoryFileCaption = "HL.Options.HistoryFile.Caption";
inline constexpr std::string_view kOptionsHistoryFileTitle = "HL.Options.HistoryFile.Title";
inline constexpr std::string_view kOptionsPacingCaption = "HL.Options.Pacing.Caption";
inline constexpr std::string_view kOptionsPerHostCaption = "HL.Options.PerHost.Caption";
inline constexpr std::string_view kOptionsHostGapCaption = "HL.Options.HostGap.Caption";
inline constexpr std::string_view kOptionsMailsPerMinuteCaption = "HL.Options.MailsPerMinute.Caption";
// MainWindow keys resume after the options block. The order of the declarations in this namespace
// has no effect on lookups, which go by the whole key.
inline constexpr std::string_view kMainWindowSaveBCaption = "HL.MainWindow.SaveB.Caption";
inline constexpr std::string_view kMainWindowNotSubmittedText = "HL.MainWindow.NotSubmitted.Text";
inline constexpr std::string_view kMainWindowNotTranslatedText = "HL.MainWindow.NotTranslated.Text";
inline constexpr std::string_view kMainWindowNeedsDatabaseHint = "HL.MainWindow.NeedsDatabase.Hint";
inline constexpr std::string_view kMainWindowNotAvailableHint = "HL.MainWindow.NotAvailable.Hint";
inline constexpr std::string_view kMainWindowEmailOnlyNotice = "HL.MainWindow.EmailOnly.Notice";
inline constexpr std::string_view kMainWindowRunSummaryCaption = "HL.MainWindow.RunSummary.Caption";
// The run summary texts are five keys: Caption, Counts, Failed, OpenReports and Status. Each falls
// back to its own default when the database lacks it.
inline constexpr std::string_view kMainWindowRunSummaryCounts = "HL.MainWindow.RunSummary.Counts";
inline constexpr std::string_view kMainWindowRunSummaryFailed = "HL.MainWindow.RunSummary.Failed";
inline constexpr std::string_view kMainWindowRunSummaryOpenReports = "HL.MainWindow.RunSummary.OpenReports";
inline constexpr std::string_view kMainWindowRunSummaryStatus = "HL.MainWindow.RunSummary.Status";
// The AlreadySent constants drop "MainWindow" from their names, but each of their keys still
// begins with "HL.MainWindow.AlreadySent.".
inline constexpr std::string_view kAlreadySentCaption = "HL.MainWindow.AlreadySent.Caption";
inline constexpr std::string_view kAlreadySentText = "HL.MainWindow.AlreadySent.Text";
inline constexpr std::string_view kAlreadySentSkip = "HL.MainWindow.AlreadySent.Skip";
// The answers Skip, SendAgain and Cancel here are keys apart from the QuitRunning Wait, Abort and
// Cancel below. So a word such as Cancel may need storing twice per language.
inline constexpr std::string_view kAlreadySentSendAgain = "HL.MainWindow.AlreadySent.SendAgain";
inline constexpr std::string_view kAlreadySentCancel = "HL.MainWindow.AlreadySent.Cancel";
// Tooltips of the category trees' marks from the history of what was sent (%1: date and time).
inline constexpr std::string_view kHistoryMarkSent = "HL.MainWindow.HistoryMark.Sent";
// As with the History constants below, the names drop "MainWindow" while the keys keep it. Failed
// and Unknown are separate keys from Sent, with separate fallbacks.
inline constexpr std::string_view kHistoryMarkFailed = "HL.MainWindow.HistoryMark.Failed";
inline constexpr std::string_view kHistoryMarkUnknown = "HL.MainWindow.HistoryMark.Unknown";
// The History page (receipts of what was sent).
inline constexpr std::string_view kHistoryCaption = "HL.MainWindow.History.Caption";
// There are seven column ids, Agency through Status, each looked up separately. A database that
// translates only some of them gives headings that mix stored and built-in texts.
inline constexpr std::string_view kHistoryColumnAgency = "HL.MainWindow.History.Column.Agency";
inline constexpr std::string_view kHistoryColumnWay = "HL.MainWindow.History.Column.Way";
inline constexpr std::string_view kHistoryColumnTarget = "HL.MainWindow.History.Column.Target";
inline constexpr std::string_view kHistoryColumnOutcome = "HL.MainWindow.History.Column.Outcome";
inline constexpr std::string_view kHistoryColumnStarted = "HL.MainWindow.History.Column.Started";
inline constexpr std::string_view kHistoryColumnFinished = "HL.MainWindow.History.Column.Finished";
inline constexpr std::string_view kHistoryColumnStatus = "HL.MainWindow.History.Column.Status";
inline constexpr std::string_view kHistoryFilterAgency = "HL.MainWindow.History.Filter.Agency";
inline constexpr std::string_view kHistoryFilterOutcome = "HL.MainWindow.History.Filter.Outcome";
inline constexpr std::string_view kHistoryFilterSince = "HL.MainWindow.History.Filter.Since";
// The outcome names are All, then Running, Sent, Failed, Aborted and Unknown. Sent, Failed and
// Unknown here are separate keys from the HistoryMark keys of the same words above, so each needs
// its own translation.
inline constexpr std::string_view kHistoryOutcomeAll = "HL.MainWindow.History.Outcome.All";
inline constexpr std::string_view kHistoryOutcomeRunning = "HL.MainWindow.History.Outcome.Running";
inline constexpr std::string_view kHistoryOutcomeSent = "HL.MainWindow.History.Outcome.Sent";
inline constexpr std::string_view kHistoryOutcomeFailed = "HL.MainWindow.History.Outcome.Failed";
inline constexpr std::string_view kHistoryOutcomeAborted = "HL.MainWindow.History.Outcome.Aborted";
inline constexpr std::string_view kHistoryOutcomeUnknown = "HL.MainWindow.History.Outcome.Unknown";
inline constexpr std::string_view kHistoryAnswerLooksLikeForm = "HL.MainWindow.History.AnswerLooksLikeForm";
inline constexpr std::string_view kMainWindowQuitRunningText = "HL.MainWindow.QuitRunning.Text";
inline constexpr std::string_view kMainWindowQuitRunningWait = "HL.MainWindow.QuitRunning.Wait";
inline constexpr std::string_view kMainWindowQuitRunningAbort = "HL.MainWindow.QuitRunning.Abort";
inline constexpr std::string_view kMainWindowQuitRunningCancel = "HL.MainWindow.QuitRunning.Cancel";
// The report phrases sit under "HL.Report.Phrase.". Their constants carry the same path run
// together. For example, the key "HL.Report.Phrase.SuccessSentence.ToTarget" belongs to
// kReportPhraseSuccessSentenceToTarget.
inline constexpr std::string_view kReportPhraseHeadingSubmissionTo = "HL.Report.Phrase.Heading.SubmissionTo";
inline constexpr std::string_view kReportPhraseDateOfReport = "HL.Report.Phrase.DateOfReport";
inline constexpr std::string_view kReportPhraseTimeOfReport = "HL.Report.Phrase.TimeOfReport";
inline constexpr std::string_view kReportPhraseFieldsSectionTitle = "HL.Report.Phrase.FieldsSectionTitle";
inline constexpr std::string_view kReportPhraseResultHead = "HL.Report.Phrase.ResultHead";
inline constexpr std::string_view kReportPhraseSuccessSentenceToTarget =
    "HL.Report.Phrase.SuccessSentence.ToTarget";
// Before and Behind are separate keys. A database that stores only one of them gets the other's
// built-in default, or "" where that entry has no default.
inline constexpr std::string_view kReportPhraseFailurePartBefore = "HL.Report.Phrase.FailurePartBefore";
inline constexpr std::string_view kReportPhraseFailurePartBehind = "HL.Report.Phrase.FailurePartBehind";
// The state column of the progress of submission (what a running job is doing, in words).
inline constexpr std::string_view kProgressStateConnecting = "HL.Progress.State.Connecting";
inline constexpr std::string_view kProgressStateSending = "HL.Progress.State.Sending";
// The constant says Waiting, but the key says WaitingForAnswer. Likewise Receiving maps to
// ReceivingAnswer, Done to Completed and Failed to FailedPrefix. Only the string on the right
// matters to the database.
inline constexpr std::string_view kProgressStateWaiting = "HL.Progress.State.WaitingForAnswer";
inline constexpr std::string_view kProgressStateReceiving = "HL.Progress.State.ReceivingAnswer";
inline constexpr std::string_view kProgressStateSendingMail = "HL.Progress.State.SendingMail";
inline constexpr std::string_view kProgressStateDone = "HL.Progress.State.Completed";
inline constexpr std::string_view kProgressStateFailed = "HL.Progress.State.FailedPrefix";
// A job waiting for its turn at its host or mail server (polite pacing).
inline constexpr std::string_view kProgressStateWaitingForTurn = "HL.Progress.State.WaitingForTurn";
// Every CV wizard id carries ".Caption." in its key, including hints and messages such as the
// OpenB hint and the PasswordsDiffer message.
inline constexpr std::string_view kCVWizardCaptionNameLabel = "HL.CVWizard.Caption.NameLabel";
inline constexpr std::string_view kCVWizardCaptionAddressLabel = "HL.CVWizard.Caption.AddressLabel";
inline constexpr std::string_view kCVWizardCaptionDateOfBirthLabel = "HL.CVWizard.Caption.DateOfBirthLabel";
inline constexpr std::string_view kCVWizardCaptionNationalityLabel = "HL.CVWizard.Caption.NationalityLabel";
inline constexpr std::string_view kCVWizardCaptionANPLabel = "HL.CVWizard.Caption.ANPLabel";
inline constexpr std::string_view kCVWizardCaptionEducationLabel = "HL.CVWizard.Caption.EducationLabel";
inline constexpr std::string_view kCVWizardCaptionTSL = "HL.CVWizard.Caption.TSL";
inline constexpr std::string_view kCVWizardCaptionExperienceLabel = "HL.CVWizard.Caption.ExperienceLabel";
inline constexpr std::string_view kCVWizardCaptionLocationLabel = "HL.CVWizard.Caption.LocationLabel";
inline constexpr std::string_view kCVWizardCaptionKeyWordsLabel = "HL.CVWizard.Caption.KeyWordsLabel";
inline constexpr std::string_view kCVWizardCaptionHobbyLabel = "HL.CVWizard.Caption.HobbyLabel";
inline constexpr std::string_view kCVWizardCaptionEmployerLabel1 = "HL.CVWizard.Caption.EmployerLabel1";
inline constexpr std::string_view kCVWizardCaptionEL1 = "HL.CVWizard.Caption.EL1";
inline constexpr std::string_view kCVWizardCaptionBL1 = "HL.CVWizard.Caption.BL1";
inline constexpr std::string_view kCVWizardCaptionSalaryLabel1 = "HL.CVWizard.Caption.SalaryLabel1";
inline constexpr std::string_view kCVWizardCaptionPL1 = "HL.CVWizard.Caption.PL1";
inline constexpr std::string_view kCVWizardCaptionJDL1 = "HL.CVWizard.Caption.JDL1";
inline constexpr std::string_view kCVWizardCaptionPriorButton = "HL.CVWizard.Caption.PriorButton";
inline constexpr std::string_view kCVWizardCaptionNextButton = "HL.CVWizard.Caption.NextButton";
inline constexpr std::string_view kCVWizardCaptionOpenBHint = "HL.CVWizard.Caption.OpenB.Hint";
inline constexpr std::string_view kCVWizardCaptionSaveBHint = "HL.CVWizard.Caption.SaveB.Hint";
inline constexpr std::string_view kCVWizardCaptionFormBHint = "HL.CVWizard.Caption.FormB.Hint";
inline constexpr std::string_view kCVWizardCaptionPersonalCaption = "HL.CVWizard.Caption.PersonalCaption";
inline constexpr std::string_view kCVWizardCaptionEmploymentCaption = "HL.CVWizard.Caption.EmploymentCaption";
inline constexpr std::string_view kCVWizardCaptionPasswordsDiffer = "HL.CVWizard.Caption.PasswordsDiffer";
// PasswordsDiffer and PasswordsDifferCaption are distinct keys even though one string begins with
// the other. A lookup matches the whole key with its two-letter code, so they never collide.
inline constexpr std::string_view kCVWizardCaptionPasswordsDifferCaption =
    "HL.CVWizard.Caption.PasswordsDifferCaption";
inline constexpr std::string_view kCVWizardCaptionFileFilter = "HL.CVWizard.Caption.FileFilter";
inline constexpr std::string_view kCVWizardCaptionDocumentTitle = "HL.CVWizard.Caption.DocumentTitle";
inline constexpr std::string_view kCVWizardCaptionFormCaption = "HL.CVWizard.Caption.FormCaption";
// OpenB, SaveB and FormB each have two keys: this plain caption and a ".Hint" key declared above.
// A language can translate one and leave the other to its default.
inline constexpr std::string_view kCVWizardCaptionOpenB = "HL.CVWizard.Caption.OpenB";
inline constexpr std::string_view kCVWizardCaptionSaveB = "HL.CVWizard.Caption.SaveB";
inline constexpr std::string_view kCVWizardCaptionFormB = "HL.CVWizard.Caption.FormB";
inline constexpr std::string_view kCVWizardCaptionImportB = "HL.CVWizard.Caption.ImportB";
inline constexpr std::string_view kCVWizardCaptionExportB = "HL.CVWizard.Caption.ExportB";
inline constexpr std::string_view kCVWizardCaptionCloseB = "HL.CVWizard.Caption.CloseB";
inline constexpr std::string_view kCVWizardCaptionUnsavedQuestion = "HL.CVWizard.Caption.UnsavedQuestion";
inline constexpr std::string_view kCVWizardCaptionImportedFrom = "HL.CVWizard.Caption.ImportedFrom";
inline constexpr std::string_view kCVWizardCaptionMerged = "HL.CVWizard.Caption.Merged";
inline constexpr std::string_view kCVWizardCaptionKeptOut = "HL.CVWizard.Caption.KeptOut";
inline constexpr std::string_view kCVWizardCaptionRefusedCharacter = "HL.CVWizard.Caption.RefusedCharacter";
inline constexpr std::string_view kCVWizardCaptionJsonFilter = "HL.CVWizard.Caption.JsonFilter";
// The RecipientChooser and PasswordPrompt texts close the list. A new id added to this namespace
// also needs its entry in the table BuiltInTexts returns, which the file's comment holds to be
// complete.
inline constexpr std::string_view kRecipientChooserBitBtn1Caption = "HL.RecipientChooser.BitBtn1.Caption";
inline constexpr std::string_view kRecipientChooserFormCaption = "HL.RecipientChooser.FormCaption";
inline constexpr std::string_view kPasswordPromptLabel1Caption = "HL.PasswordPrompt.Label1.Caption";
// PasswordPrompt's form caption key ends in ".Text" rather than ".Caption". The constant name
// follows it as FormCaptionText.
inline constexpr std::string_view kPasswordPromptLabel2Caption = "HL.PasswordPrompt.Label2.Caption";
inline constexpr std::string_view kPasswordPromptFormCaptionText = "HL.PasswordPrompt.FormCaption.Text";
inline constexpr std::string_view kPasswordPromptBitBtn1Caption = "HL.PasswordPrompt.BitBtn1.Caption";
}  // namespace text_ids

// This is one row of the built-in table: the key string, the built-in text and whether that text
// counts. Both fields are non-owning views, so they must point at storage that outlives the table,
// as the string literals of the constants above do.
struct LanguageTextEntry {
    std::string_view id;
    std::string_view defaultText;
    // With nothing stored, Text gives "" both for an empty default and for no default. Only this
    // flag tells those two cases apart for code that reads the table directly.
    bool hasDefault;  // false: the text comes from the text database only
};

// Every text id with its built-in default, in the order the window and dialogs set them.
std::span<const LanguageTextEntry> BuiltInTexts();
// This takes the id string itself, the same text that prefixes the database key. A caller that
// gets an entry with hasDefault false has no built-in text to show for that id.
const LanguageTextEntry* FindBuiltInText(std::string_view id);

// The 42 language codes with their numeric ids (the position of the code in the alphabetical
// two-letter list of ISO 639, 1988 edition, which has "in" for Indonesian and "ji" for Yiddish), in
// id order. Header line 35 of agency records lists these ids.
struct LanguageIdEntry {
    // Every row holds two lower-case letters. LanguageIdOf compares exactly, so "de" gives 21
    // while "DE" or "de " gives -1.
    std::string_view code;
    // The id is not an index into the array. The ids run from 16 to 111 with gaps, so
    // LanguageCodeOf(21) gives "de" while LanguageCodeOf(22) gives "".
    int id;
};
// The 42 in the type must equal the number of rows. More rows fail to compile. Fewer rows leave
// trailing rows value-initialised to an empty code and id 0. Rows stay in id order, and since each
// id is a position in an alphabetical list, that is also code order. A new row must also get its
// LanguageName id above.
inline constexpr std::array<LanguageIdEntry, 42> kLanguageIds{{
    {"ca", 16}, {"co", 17}, {"cs", 18},  {"cy", 19},  {"da", 20},  {"de", 21},  {"en", 24},
    {"es", 26}, {"et", 27}, {"eu", 28},  {"fi", 30},  {"fj", 31},  {"fr", 33},  {"ga", 35},
    {"gd", 36}, {"hi", 41}, {"hr", 42},  {"hu", 43},  {"hy", 44},  {"in", 48},  {"is", 49},
    {"it", 50}, {"ji", 53}, {"ka", 55},  {"km", 58},  {"lt", 67},  {"lv", 68},  {"mk", 71},
    {"ml", 72}, {"mn", 73}, {"ms", 76},  {"mt", 77},  {"nl", 81},  {"no", 82},  {"pl", 87},
    {"pt", 89}, {"ro", 93}, {"sk", 101}, {"sl", 102}, {"sm", 103}, {"sq", 106}, {"sv", 111},
}};
// The id of a code, -1 for a code outside the table (exact, lower-case codes).
int LanguageIdOf(std::string_view code);
// The code of an id, "" for an id outside the table.
std::string_view LanguageCodeOf(int id);
// The text id under which the language's name is kept.
std::string LanguageNameTextId(std::string_view code);

// The text database and the lookup.
class LanguageTexts {
public:
    LanguageTexts();
    // The destructor is declared rather than implicit because db_ holds a type that is only
    // forward-declared here. unique_ptr's deleter needs the complete type, so the destructor must
    // be defined where the storage header is included.
    ~LanguageTexts();
    // Copying is deleted and a destructor is declared, so no move members are generated either. A
    // LanguageTexts can be neither copied nor moved, and it stays where its owner creates it.
    LanguageTexts(const LanguageTexts&) = delete;
    LanguageTexts& operator=(const LanguageTexts&) = delete;

    // OpenTextDatabase: uses the file when it exists (opened for reading only: the program never
    // writes it), otherwise marks the texts missing. Storage errors of an existing but damaged file
    // propagate.
    void Open(const std::string& path);
    // TextsMissing reads nothing but db_. It therefore reports whatever state Open and Close last
    // left in that pointer.
    void Close();
    // This is true exactly when db_ is null. Per the lookup contracts below, Stored then gives
    // nullopt and Text the built-in default, so a caller can test this once rather than per text.
    bool TextsMissing() const { return db_ == nullptr; }

    // The stored text under id + language, or nullopt when there is no text database or no such key.
    std::optional<std::string> Stored(std::string_view id, std::string_view language) const;
    // The lookup: the stored text when there is one, else the built-in default ("" for an id without
    // a built-in default or outside the table).
    std::string Text(std::string_view id, std::string_view language) const;

    // FLanguageNames: the 42 language names in the given language with their ids, in id order.
    std::vector<std::pair<std::string, int>> LanguageNames(std::string_view language) const;

private:
    // db_ is the sole owner of the open text database. Null stands for no database, and the
    // lookups' contracts treat it as the cue to fall back to the built-in texts.
    std::unique_ptr<storage::TQDB> db_;
};

// The text database of an installation: looked for in "share/hirelark" beside or above the folder of
// the executable (up to three levels: build tree and install tree alike) and then in that folder
// itself. Returns "" when none is found.
std::string FindTextDatabase(const std::string& executableFolder);

}  // namespace hirelark::model
