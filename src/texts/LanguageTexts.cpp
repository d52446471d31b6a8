/*
 * Holds the built-in English text of every interface string, looked up by text id, and maps
 * language codes to numeric language ids through kLanguageIds. LanguageTexts optionally opens a
 * read-only text database. Text looks up a stored translation under the text id joined with a
 * language code; when there is none it uses the built-in default, and an empty string when the id
 * is not in the table either. Without an open database every lookup gets the built-in text.
 * FindTextDatabase finds the database file near the executable's folder, and its result can go
 * straight to Open, which ignores an empty or missing path.
 */
#include "texts/LanguageTexts.h"

#include <filesystem>

#include "storage/QDB.h"

namespace hirelark::model {

namespace {

// Each entry pairs a text id with its default text and a flag. The defaults are the texts a caller
// gets whenever the database has nothing stored for the id and language. Several defaults are
// halves of one sentence that is joined around a value, such as WrongUpgradeStart/End,
// TooShortStart/End and FailurePartBefore/Behind, so their leading and trailing blanks matter.
// Some hold placeholders, either %1 and %2 or %s, which Text returns unchanged. A stored
// translation replaces the whole text, its placeholders included. Three ids have an empty default.
constexpr LanguageTextEntry kTexts[] = {
    {text_ids::kMainWindowOpenFileBHint, "Open an agency database", true},
    {text_ids::kMainWindowOptionsBHint, "Options", true},
    {text_ids::kMainWindowUpdateButtonHint, "Update from a newer edition of the database", true},
    {text_ids::kMainWindowSubmitButtonHint, "Submit the CV to the checked agencies", true},
    {text_ids::kMainWindowTabSheet2Caption, "CV", true},
    {text_ids::kMainWindowDefaultMailSubject, "Curriculum vitae", true},
    {text_ids::kMainWindowDetailsNameHeader, "Name", true},
    {text_ids::kMainWindowDetailsValueHeader, "Value", true},
    {text_ids::kMainWindowTabSheet1Caption, "Agencies", true},
    {text_ids::kMainWindowTabSheet5Caption, "Agency details", true},
    {text_ids::kMainWindowTabSheet4Caption, "Progress of submission", true},
    {text_ids::kMainWindowCFLLoadingCaption, "Loading the agency's form ...", true},
    {text_ids::kMainWindowProgressColumn0, "Subject name", true},
    {text_ids::kMainWindowProgressColumn1, "", true},
    {text_ids::kMainWindowProgressColumn2, "Uploading/Downloading status", true},
    {text_ids::kMainWindowWrongUpgradeStart, "The update file does not belong to the database ", true},
    {text_ids::kMainWindowWrongUpgradeEnd, ". It belongs to ", true},
    {text_ids::kMainWindowErrorBoxCaption, "Error", true},
    {text_ids::kCheckParametersNoCvFile, "The CV file named in the options does not exist", true},
    {text_ids::kCheckParametersNoMessage, "There is no text for the e-mail message. Write one in the options",
     true},
    {text_ids::kCheckParametersNoSenderName, "Fill in your name in the options", true},
    {text_ids::kCheckParametersBadSenderAddress, "Fill in a valid e-mail address in the options", true},
    {text_ids::kCheckParametersNoSmtpHost, "Fill in the outgoing mail server in the options", true},
    {text_ids::kCheckParametersNoSmtpUser, "Fill in the user name for the mail server in the options", true},
    {text_ids::kCheckParametersNoSmtpPassword, "Fill in the password for the mail server in the options",
     true},
    {text_ids::kCheckParametersFileNotFound, "The chosen file does not exist", true},
    {text_ids::kCheckParametersTooShortStart, "The value must have at least ", true},
    {text_ids::kCheckParametersTooShortEnd, " characters", true},
    {text_ids::kMainWindowPopupMenuH11, "Help", true},
    {text_ids::kMainWindowPopupMenuH21, "Hirelark on the web", true},
    {text_ids::kMainWindowPopupMenuH41, "About Hirelark", true},
    {text_ids::kMainWindowAEDCaption, "Recipient :", true},
    {text_ids::kMainWindowAgencyTab, "Agencies (A-Z)", true},
    {text_ids::kMainWindowGlGroupBox2Caption, "Agency settings", true},
    {text_ids::kMainWindowLanguageLabelCaption, "CV languages :", true},
    {text_ids::kMainWindowRegistrationLabelCaption, "Registration :", true},
    {text_ids::kMainWindowSendPhotoCaption, "Send a photograph", true},
    {text_ids::kMainWindowRegistrationWayWebForm, "Web form", true},
    {text_ids::kMainWindowRegistrationWayEmail, "E-mail", true},
    {text_ids::kMainWindowAbortButtonHint, "Abort the checked submissions", true},
    {text_ids::kMainWindowToolButton4Hint, "Close the agency database", true},
    {text_ids::kMainWindowToolButton5Hint, "Exit", true},
    {text_ids::kMainWindowWizardBHintText, "CV Wizard", true},
    {text_ids::kMainWindowLanguageNameCa, "Catalan", true},
    {text_ids::kMainWindowLanguageNameCo, "Corsican", true},
    {text_ids::kMainWindowLanguageNameCs, "Czech", true},
    {text_ids::kMainWindowLanguageNameCy, "Welsh", true},
    {text_ids::kMainWindowLanguageNameDa, "Danish", true},
    {text_ids::kMainWindowLanguageNameDe, "German", true},
    {text_ids::kMainWindowLanguageNameEn, "English", true},
    {text_ids::kMainWindowLanguageNameEs, "Spanish", true},
    {text_ids::kMainWindowLanguageNameEt, "Estonian", true},
    {text_ids::kMainWindowLanguageNameEu, "Basque", true},
    {text_ids::kMainWindowLanguageNameFi, "Finnish", true},
    {text_ids::kMainWindowLanguageNameFj, "Fijian", true},
    {text_ids::kMainWindowLanguageNameFr, "French", true},
    {text_ids::kMainWindowLanguageNameGa, "Irish", true},
    {text_ids::kMainWindowLanguageNameGd, "Scottish Gaelic", true},
    {text_ids::kMainWindowLanguageNameHi, "Hindi", true},
    {text_ids::kMainWindowLanguageNameHr, "Croatian", true},
    {text_ids::kMainWindowLanguageNameHu, "Hungarian", true},
    {text_ids::kMainWindowLanguageNameHy, "Armenian", true},
    {text_ids::kMainWindowLanguageNameIn, "Indonesian", true},
    {text_ids::kMainWindowLanguageNameIs, "Icelandic", true},
    {text_ids::kMainWindowLanguageNameIt, "Italian", true},
    {text_ids::kMainWindowLanguageNameJi, "Yiddish", true},
    {text_ids::kMainWindowLanguageNameKa, "Georgian", true},
    {text_ids::kMainWindowLanguageNameKm, "Khmer", true},
    {text_ids::kMainWindowLanguageNameLt, "Lithuanian", true},
    {text_ids::kMainWindowLanguageNameLv, "Latvian", true},
    {text_ids::kMainWindowLanguageNameMk, "Macedonian", true},
    {text_ids::kMainWindowLanguageNameMl, "Malayalam", true},
    {text_ids::kMainWindowLanguageNameMn, "Mongolian", true},
    {text_ids::kMainWindowLanguageNameMs, "Malay", true},
    {text_ids::kMainWindowLanguageNameMt, "Maltese", true},
    {text_ids::kMainWindowLanguageNameNl, "Dutch", true},
    {text_ids::kMainWindowLanguageNameNo, "Norwegian", true},
    {text_ids::kMainWindowLanguageNamePl, "Polish", true},
    {text_ids::kMainWindowLanguageNamePt, "Portuguese", true},
    {text_ids::kMainWindowLanguageNameRo, "Romanian", true},
    {text_ids::kMainWindowLanguageNameSk, "Slovak", true},
    {text_ids::kMainWindowLanguageNameSl, "Slovenian", true},
    {text_ids::kMainWindowLanguageNameSm, "Samoan", true},
    {text_ids::kMainWindowLanguageNameSq, "Albanian", true},
    {text_ids::kMainWindowLanguageNameSv, "Swedish", true},
    {text_ids::kOptionsCommonParametersHeaderName, "Parameter names", true},
    {text_ids::kOptionsCommonParametersHeaderValue, "Parameter values", true},
    {text_ids::kOptionsFormWayTextLabel, "Submission over web forms", true},
    {text_ids::kOptionsMailWayTextLabel, "Submission e-mail", true},
    {text_ids::kOptionsTabSheet1Caption, "Common parameters", true},
    {text_ids::kOptionsTabSheet2Caption, "Submit parameters", true},
    {text_ids::kOptionsTabSheet3Caption, "Setting", true},
    {text_ids::kOptionsCheckBox1Caption, "Create report about submission", true},
    {text_ids::kOptionsDialogRCaption, "Report name : ", true},
    {text_ids::kOptionsCheckBox3Caption, "Include parameters of the submission", true},
    {text_ids::kOptionsCheckBox2Caption, "Include server answers to the report", true},
    {text_ids::kOptionsLabel5Caption, "Simultaneous submissions : ", true},
    {text_ids::kOptionsGroupBox1Caption, "Network", true},
    {text_ids::kOptionsLabel3Caption, "Proxy : ", true},
    {text_ids::kOptionsLabel4Caption, "Proxy port : ", true},
    {text_ids::kOptionsLabel1Caption, "Proxy username : ", true},
    {text_ids::kOptionsLabel2Caption, "Proxy password : ", true},
    {text_ids::kOptionsGroupBox2Caption, "Language", true},
    {text_ids::kOptionsLabel6Caption, "Program language : ", true},
    {text_ids::kOptionsLabel7Caption, "Report language : ", true},
    {text_ids::kOptionsButton1Caption, "Translate database", true},
    {text_ids::kOptionsLabel12Caption, "Your e-mail address : ", true},
    {text_ids::kOptionsLabel13Caption, "Outgoing mail server : ", true},
    {text_ids::kOptionsLabel14Caption, "User name : ", true},
    {text_ids::kOptionsLabel15Caption, "Password : ", true},
    {text_ids::kOptionsLabel16Caption, "Your name : ", true},
    {text_ids::kOptionsTranslateCBCaption, "Translate database on program language change", true},
    {text_ids::kOptionsSpeedButton1Caption, "Set values", true},
    {text_ids::kOptionsRadioGroup1Caption, "Preferred way of submission", true},
    {text_ids::kOptionsLabel8Caption, "CV file : ", true},
    {text_ids::kOptionsFileDialogFilter, "All files (*.*)|*.*", true},
    {text_ids::kOptionsFileDialogTitle, "Choose the CV file", true},
    {text_ids::kOptionsGroupBox3Caption, "Message", true},
    {text_ids::kOptionsGroupBox4Caption, "Other Attachements", true},
    {text_ids::kOptionsLabel9Caption, "Subject : ", true},
    {text_ids::kOptionsLabel10Caption, "Signature : ", true},
    {text_ids::kOptionsSpeedButton2Hint, "Add a file", true},
    {text_ids::kOptionsSpeedButton3Hint, "Remove the file", true},
    {text_ids::kOptionsDialogODTitle, "Add an attachment", true},
    {text_ids::kOptionsGroupBox5Caption, "Main window", true},
    {text_ids::kOptionsHideFormCaption, "Hide the form while it is being built", true},
    {text_ids::kOptionsLabel11Caption, "Common parameters of the agency database", true},
    {text_ids::kOptionsDialogFormCaption, "Options", true},
    {text_ids::kOptionsDialogHOSCaption, "Hide other settings when there is nothing to set", true},
    {text_ids::kOptionsMLTPCaption, "Show category tabs in several rows", true},
    {text_ids::kOptionsDRCVFCaption, "Send e-mails even without the CV file", true},
    {text_ids::kOptionsConfirmationLabelCaption, "", false},
    {text_ids::kOptionsCommonParametersHeaderMark, "Apply", true},
    {text_ids::kOptionsSetValuesResult, "Filled in %1 of %2 agency forms", true},
    {text_ids::kOptionsOkButton, "OK", true},
    {text_ids::kOptionsCancelButton, "Cancel", true},
    {text_ids::kOptionsGroupBox6Caption, "History and pacing", true},
    {text_ids::kOptionsHistoryFileCaption, "History file : ", true},
    {text_ids::kOptionsHistoryFileTitle, "Choose the history file", true},
    {text_ids::kOptionsPacingCaption, "Pace the requests to each server", true},
    {text_ids::kOptionsPerHostCaption, "Requests at once to one web server : ", true},
    {text_ids::kOptionsHostGapCaption, "Pause between requests to one web server : ", true},
    {text_ids::kOptionsMailsPerMinuteCaption, "E-mails a minute through one mail server : ", true},
    {text_ids::kMainWindowSaveBCaption, "Save", true},
    {text_ids::kMainWindowNotSubmittedText, "These checked agencies could not be submitted:", true},
    {text_ids::kMainWindowNotTranslatedText, "Not every agency could be translated:", true},
    {text_ids::kMainWindowNeedsDatabaseHint, "Open an agency database first", true},
    {text_ids::kMainWindowNotAvailableHint, "Not available in this version", true},
    {text_ids::kMainWindowEmailOnlyNotice,
     "This agency is reached by e-mail only: there is no form to fill in.", true},
    {text_ids::kMainWindowRunSummaryCaption, "Submission finished", true},
    {text_ids::kMainWindowRunSummaryCounts, "Sent: %1, failed: %2, aborted: %3", true},
    {text_ids::kMainWindowRunSummaryFailed, "Not sent:", true},
    {text_ids::kMainWindowRunSummaryOpenReports, "Open the report folder", true},
    {text_ids::kMainWindowRunSummaryStatus, "Last run: %1 sent, %2 failed, %3 aborted", true},
    {text_ids::kAlreadySentCaption, "Sent before", true},
    {text_ids::kAlreadySentText, "Your registration was sent to these agencies before, from this database:", true},
    {text_ids::kAlreadySentSkip, "Skip these", true},
    {text_ids::kAlreadySentSendAgain, "Send again", true},
    {text_ids::kAlreadySentCancel, "Cancel", true},
    {text_ids::kHistoryMarkSent, "Sent on %1", true},
    {text_ids::kHistoryMarkFailed, "The last sending failed (%1)", true},
    {text_ids::kHistoryMarkUnknown, "Outcome of the last sending unknown (%1)", true},
    {text_ids::kHistoryCaption, "History", true},
    {text_ids::kHistoryColumnAgency, "Agency", true},
    {text_ids::kHistoryColumnWay, "Way", true},
    {text_ids::kHistoryColumnTarget, "Target", true},
    {text_ids::kHistoryColumnOutcome, "Outcome", true},
    {text_ids::kHistoryColumnStarted, "Started", true},
    {text_ids::kHistoryColumnFinished, "Finished", true},
    {text_ids::kHistoryColumnStatus, "Status or reply", true},
    {text_ids::kHistoryFilterAgency, "Agency:", true},
    {text_ids::kHistoryFilterOutcome, "Outcome:", true},
    {text_ids::kHistoryFilterSince, "Since:", true},
    {text_ids::kHistoryOutcomeAll, "all", true},
    {text_ids::kHistoryOutcomeRunning, "running", true},
    {text_ids::kHistoryOutcomeSent, "sent", true},
    {text_ids::kHistoryOutcomeFailed, "failed", true},
    {text_ids::kHistoryOutcomeAborted, "aborted", true},
    {text_ids::kHistoryOutcomeUnknown, "outcome unknown", true},
    {text_ids::kHistoryAnswerLooksLikeForm, "the site may have refused the form: see the saved answer", true},
    {text_ids::kMainWindowQuitRunningText, "%1 submissions are still running.", true},
    {text_ids::kMainWindowQuitRunningWait, "Wait", true},
    {text_ids::kMainWindowQuitRunningAbort, "Abort them and quit", true},
    {text_ids::kMainWindowQuitRunningCancel, "Cancel", true},
    {text_ids::kReportPhraseHeadingSubmissionTo, "Submission to ", true},
    {text_ids::kReportPhraseDateOfReport, "Date", true},
    {text_ids::kReportPhraseTimeOfReport, "Time", true},
    {text_ids::kReportPhraseFieldsSectionTitle, "Parameters", true},
    {text_ids::kReportPhraseResultHead, "CV", true},
    {text_ids::kReportPhraseSuccessSentenceToTarget, "The CV was sent successfully to ", true},
    {text_ids::kReportPhraseFailurePartBefore, "The submission to ", true},
    {text_ids::kReportPhraseFailurePartBehind, " failed. Try again.", true},
    {text_ids::kProgressStateConnecting, "connecting", true},
    {text_ids::kProgressStateSending, "sending", true},
    {text_ids::kProgressStateWaiting, "waiting for the answer", true},
    {text_ids::kProgressStateReceiving, "receiving the answer", true},
    {text_ids::kProgressStateSendingMail, "sending mail", true},
    {text_ids::kProgressStateDone, "done", true},
    {text_ids::kProgressStateFailed, "failed: ", true},
    {text_ids::kProgressStateWaitingForTurn, "waiting", true},
    {text_ids::kCVWizardCaptionNameLabel, "Name : ", true},
    {text_ids::kCVWizardCaptionAddressLabel, "Address : ", true},
    {text_ids::kCVWizardCaptionDateOfBirthLabel, "Date of birth", true},
    {text_ids::kCVWizardCaptionNationalityLabel, "Nationality : ", true},
    {text_ids::kCVWizardCaptionANPLabel, "Availability / Notice Period ", true},
    {text_ids::kCVWizardCaptionEducationLabel, "Education", true},
    {text_ids::kCVWizardCaptionTSL, "Technicall Skills", true},
    {text_ids::kCVWizardCaptionExperienceLabel, "Experience Summary", true},
    {text_ids::kCVWizardCaptionLocationLabel, "Locations Considered", true},
    {text_ids::kCVWizardCaptionKeyWordsLabel, "Key Describing Words ", true},
    {text_ids::kCVWizardCaptionHobbyLabel, "Hobbies and Interests", true},
    {text_ids::kCVWizardCaptionEmployerLabel1, "Employer", true},
    {text_ids::kCVWizardCaptionEL1, "Employer Location", true},
    {text_ids::kCVWizardCaptionBL1, "Employer Business", true},
    {text_ids::kCVWizardCaptionSalaryLabel1, "Salary", true},
    {text_ids::kCVWizardCaptionPL1, "Position / Job Title", true},
    {text_ids::kCVWizardCaptionJDL1, "Job description", true},
    {text_ids::kCVWizardCaptionPriorButton, "< Back", true},
    {text_ids::kCVWizardCaptionNextButton, "Next >", true},
    {text_ids::kCVWizardCaptionOpenBHint, "Open a CV file", true},
    {text_ids::kCVWizardCaptionSaveBHint, "Save the CV file", true},
    {text_ids::kCVWizardCaptionFormBHint, "Show the CV document", true},
    {text_ids::kCVWizardCaptionPersonalCaption, "Personal data ", true},
    {text_ids::kCVWizardCaptionEmploymentCaption, "Employment ", true},
    {text_ids::kCVWizardCaptionPasswordsDiffer, "The two passwords differ.", true},
    {text_ids::kCVWizardCaptionPasswordsDifferCaption, "Password", true},
    {text_ids::kCVWizardCaptionFileFilter, "CV files (*.mcv)|*.mcv", true},
    {text_ids::kCVWizardCaptionDocumentTitle, "Curriculum vitae", true},
    {text_ids::kCVWizardCaptionFormCaption, "CV Wizard", true},
    {text_ids::kCVWizardCaptionOpenB, "Open...", true},
    {text_ids::kCVWizardCaptionSaveB, "Save...", true},
    {text_ids::kCVWizardCaptionFormB, "Document", true},
    {text_ids::kCVWizardCaptionImportB, "Import...", true},
    {text_ids::kCVWizardCaptionExportB, "Export...", true},
    {text_ids::kCVWizardCaptionCloseB, "Close", true},
    {text_ids::kCVWizardCaptionUnsavedQuestion, "The CV has changes that have not been saved. Save them?", true},
    {text_ids::kCVWizardCaptionImportedFrom, "The CV was taken from %s.", true},
    {text_ids::kCVWizardCaptionMerged, "Folded into CV fields:", true},
    {text_ids::kCVWizardCaptionKeptOut, "Left out (the CV has no field for them):", true},
    {text_ids::kCVWizardCaptionRefusedCharacter, "A CV cannot hold the character %s.", true},
    {text_ids::kCVWizardCaptionJsonFilter, "JSON Resume (*.json)|*.json", true},
    {text_ids::kRecipientChooserBitBtn1Caption, "Cancel", true},
    {text_ids::kRecipientChooserFormCaption, "Choose the recipient", true},
    {text_ids::kPasswordPromptLabel1Caption, "Password :", true},
    {text_ids::kPasswordPromptLabel2Caption, "Password again :", true},
    {text_ids::kPasswordPromptFormCaptionText, "CV file password", true},
    {text_ids::kPasswordPromptBitBtn1Caption, "Cancel", true},
};

}  // namespace

// Gives the whole table in its declared order without copying it; the span stays valid for the
// life of the program.
std::span<const LanguageTextEntry> BuiltInTexts() {
    return kTexts;
}

// A linear scan in table order. If an id appeared twice, the first entry would win. Returns null
// for an id the table lacks, which is the only way to tell an unknown id from one whose default is
// empty.
const LanguageTextEntry* FindBuiltInText(std::string_view id) {
    for (const auto& entry : kTexts) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

// -1 when no kLanguageIds entry has this exact code; the comparison is case-sensitive byte
// equality.
int LanguageIdOf(std::string_view code) {
    for (const auto& entry : kLanguageIds) {
        if (entry.code == code) {
            return entry.id;
        }
    }
    return -1;
}

// An empty view when no entry has this id. LanguageIdOf and LanguageCodeOf are inverses only for
// the pairs listed in kLanguageIds.
std::string_view LanguageCodeOf(int id) {
    for (const auto& entry : kLanguageIds) {
        if (entry.id == id) {
            return entry.code;
        }
    }
    return {};
}

// Builds an id by appending the code to a fixed prefix: "de" gives
// "HL.MainWindow.LanguageName.de". A built-in default exists for it only when that string equals
// one of the table's ids; otherwise Text yields a stored text or an empty string.
std::string LanguageNameTextId(std::string_view code) {
    return "HL.MainWindow.LanguageName." + std::string(code);
}

LanguageTexts::LanguageTexts() = default;
// Closing here releases the database before the object goes away.
LanguageTexts::~LanguageTexts() {
    Close();
}

// Closes first, so a failed Open never leaves an earlier database in use; after it every lookup
// falls back to the built-in texts.
void LanguageTexts::Open(const std::string& path) {
    Close();
    std::error_code ec;
    // The error_code form keeps a missing or unreadable path from throwing; it simply counts as no
    // file.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        return;
    }
    // The database is set up fully, with the file name given last, before it is stored in db_, so
    // db_ is never left pointing to a half-prepared object.
    auto db = std::make_unique<storage::TQDB>();
    db->Compression = false;
    db->SetCacheSize(65536);
    db->SetReadOnly(true);
    db->SetFileName(path);
    db_ = std::move(db);
}

// Safe to call any number of times, since nothing happens when no database is open.
void LanguageTexts::Close() {
    if (db_) {
        // Moving it out first leaves db_ null before the file name is cleared. The object itself
        // is destroyed when the local pointer goes out of scope at the end of this block.
        auto db = std::move(db_);
        db->SetFileName("");
    }
}

// Returns nullopt when no database is open, when the key is too long, or when the key is absent,
// so the caller can fall back to a default.
std::optional<std::string> LanguageTexts::Stored(std::string_view id, std::string_view language) const {
    if (!db_) {
        return std::nullopt;
    }
    // The key is the text id with the language code appended, with no separator: an id ending in
    // "Subject" with language "de" gives "...Subjectde".
    std::string key = std::string(id) + std::string(language);
    // Keys over 255 characters are treated as absent without asking the database. The existence
    // check comes before the read, so a missing key never reaches ReadAttributeString.
    if (key.size() > 255 || !db_->AttributeExists(key)) {
        return std::nullopt;
    }
    return db_->ReadAttributeString(key);
}

// The order of lookup is: the stored text for this language, then the built-in default, then an
// empty string. A stored empty string still wins over the default.
std::string LanguageTexts::Text(std::string_view id, std::string_view language) const {
    if (auto stored = Stored(id, language)) {
        return *stored;
    }
    const LanguageTextEntry* entry = FindBuiltInText(id);
    return entry != nullptr ? std::string(entry->defaultText) : std::string();
}

// Gives one pair per kLanguageIds entry, in that order: each language's name in `language` (or its
// built-in default) together with its numeric id. A name with no stored text and no matching
// built-in id comes back empty.
std::vector<std::pair<std::string, int>> LanguageTexts::LanguageNames(std::string_view language) const {
    std::vector<std::pair<std::string, int>> names;
    // One entry per language, so the vector never reallocates while it is filled.
    names.reserve(kLanguageIds.size());
    for (const auto& entry : kLanguageIds) {
        names.emplace_back(Text(LanguageNameTextId(entry.code), language), entry.id);
    }
    return names;
}

// Looks for share/hirelark/<kTextDatabaseName> in the folder and in up to three of its ancestors,
// nearest first, and then for the file directly in the folder. Returns an empty string when none
// exists.
std::string FindTextDatabase(const std::string& executableFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An empty folder means the current working directory. If that cannot be read, `ec` is set and
    // the path is empty, so the probes below look only at relative paths.
    fs::path folder = executableFolder.empty() ? fs::current_path(ec) : fs::path(executableFolder);
    fs::path probe = folder;
    // Levels 0 to 3 cover the folder and three of its ancestors: from /opt/hl/bin the probes are
    // /opt/hl/bin/share/hirelark, /opt/hl/share/hirelark, /opt/share/hirelark and /share/hirelark.
    for (int level = 0; level <= 3; ++level) {
        fs::path candidate = probe / "share" / "hirelark" / std::string(kTextDatabaseName);
        if (fs::is_regular_file(candidate, ec)) {
            return candidate.string();
        }
        // Stops early at the root, whose parent is itself, and at a relative path with no parent
        // left, such as "bin".
        if (!probe.has_parent_path() || probe.parent_path() == probe) {
            break;
        }
        probe = probe.parent_path();
    }
    // Checked only after every share/hirelark candidate, so an installed layout is preferred over
    // a copy lying beside the executable.
    fs::path beside = folder / std::string(kTextDatabaseName);
    if (fs::is_regular_file(beside, ec)) {
        return beside.string();
    }
    // Empty when nothing was found; Open treats that as no database, and the built-in texts are
    // used.
    return {};
}

}  // namespace hirelark::model
