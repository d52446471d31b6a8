// The options model: every value of the options dialog with its default, how the stored ones are
// loaded from and saved to the per-user settings, and what is taken over from the desktop
// environment (proxy, mail account).
//
// Texts are Windows-1250 byte strings like every text of the core; they are converted to and from
// Unicode only where they meet QSettings. The dialog (Nastaveni_f) shows and edits an Options value;
// other parts read it for the current settings.
//
// Loading (LoadSettings) and saving (SaveSettings) work on a QSettings the caller hands in; the
// stored values sit in group "S" (keys and defaults: OptionsSettingsNames.h). Loading follows the
// dialog's order: proxy from the system first (every load, overriding what the user typed), then
// the enciphered login, then the stored values, then the mail account of the system into fields that
// are still empty. Session values are left as they are by both.
//
// The SMTP user name and password are stored enciphered (Blowfish in the text cipher's chaining mode,
// XX text; agencydb/TextCipher.h) under the installation's key text. This keeps them from plain
// sight in the settings file; it is no protection against anyone who can read the program, so the
// settings file is also made readable by its owner only when it is saved.
//
// Not thread-safe; one owner (the window) at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/OptionsSettingsNames.h"

class QSettings;
class QProcessEnvironment;

namespace hirelark::model {

// The way preferred when an agency offers both (RadioGroup1).
enum class SubmitWay : int { WebForm = 0, Email = 1 };

struct Options {
    // ---- "Submit parameters" -------------------------------------------------------------------
    SubmitWay preferredWay =
        options_settings::kPreferredWay.fallback == 1 ? SubmitWay::Email : SubmitWay::WebForm;  // stored
    int simultaneousSubmissions = options_settings::kSimultaneousSubmissions;                   // SimSub
    bool createReport = options_settings::kCreateReport;                                        // CheckBox1
    std::string reportName;                                         // ReportName: report folder
    bool includeParameters = options_settings::kIncludeParameters;  // CheckBox3
    bool includeParametersEnabled = false;
    bool includeAnswers = options_settings::kIncludeAnswers;  // CheckBox2
    bool includeAnswersEnabled = false;
    std::string cvFile{options_settings::kCvFile.fallback};          // FileDialog, stored
    std::string message{options_settings::kMessage.fallback};        // Message, stored
    std::string submitName{options_settings::kSubmitName.fallback};  // SubmitName, stored
    std::string subject{options_settings::kSubject.fallback};        // Subject, stored
    std::string replyTo;                                             // ReplyTo: confirmation address
    std::vector<std::string> attachments;                            // Tree: further files, in order

    // ---- "Setting": web form (proxy) -----------------------------------------------------------
    std::string proxyHost;      // Edit6, taken over from the system
    std::string proxyPort;      // Edit7, taken over from the system
    std::string proxyUser;      // Edit4
    std::string proxyPassword;  // Edit5

    // ---- "Setting": e-mail -----------------------------------------------------------------------
    std::string email{options_settings::kEmail.fallback};  // Edit1, stored; from the system when empty
    std::string smtpServer{
        options_settings::kSmtpServer.fallback};  // Edit2, stored; from the system when empty
    std::string userName;                         // Username, stored enciphered
    std::string password;                         // Password, stored enciphered

    // ---- "Setting": languages and display ---------------------------------------------------------
    bool translateOnLanguageChange = options_settings::kTranslateOnLanguageChange;  // TranslateCB
    bool hideForm = options_settings::kHideForm.fallback;                           // HideForm, stored
    bool hideOtherSettings = options_settings::kHideOtherSettings.fallback;         // HOS, stored
    bool multiLineTabs = options_settings::kMultiLineTabs.fallback;                 // MLTP, stored
    bool allowMissingCvFile = options_settings::kAllowMissingCvFile;                // DRCVF
    // Hidden controls that always keep their defaults.
    bool deleteNodesWithoutChildren = options_settings::kDeleteNodesWithoutChildren;  // CheckBox4
    int nodeLevel = options_settings::kNodeLevel;                                     // SpinEdit1

    // The report switch (CheckBox1Click): checking it with a report name enables the two
    // sub-options; checking it without one disables them and leaves the switch unchecked.
    // Unchecking changes nothing else.
    void setCreateReport(bool checked);

    // SubmitNameChange: true when clearing the sender's name or subject (the edit that changed is
    // now `changedText`) must uncheck every agency, i.e. the text is empty and e-mail is preferred.
    // The window adds its own condition (it has category pages) and walks the database.
    bool senderChangeUnchecksAgencies(std::string_view changedText) const;
};

// What the desktop environment offers to take over. Texts are Windows-1250; a value that was not
// found is empty (proxy) or absent (mail account).
struct SystemSettings {
    // The proxy from http_proxy (else HTTP_PROXY, https_proxy, HTTPS_PROXY): a URL such as
    // http://user:secret@proxy.example:3128/ or a bare host[:port].
    std::string proxyHost;                 // empty: no proxy set
    std::optional<std::string> proxyPort;  // only when the value names a port
    std::optional<std::string> proxyUser;
    std::optional<std::string> proxyPassword;
    // The mail account: address and name from EMAIL ("Name <address>" or "address"), else git's
    // user.email and user.name; the server from git's sendemail.smtpServer.
    std::optional<std::string> mailServer;
    std::optional<std::string> mailAddress;
    std::optional<std::string> mailDisplayName;
    // Values that were found but could not be taken (not a URL, a character Windows-1250 lacks).
    std::vector<std::string> warnings;
};

// Reads the proxy and mail account from `environment` and from git's global configuration (git run
// with that environment, no shell, bounded in time; a missing git gives no account).
SystemSettings ReadSystemSettings(const QProcessEnvironment& environment);

// The installation's key text of the mail-login cipher: setting Installation/MailLoginKeyText, else
// the built-in text. Throws model::TextCipherError naming the setting when the text set there is not
// 1 to 56 bytes long.
std::string MailLoginKeyText(QSettings& settings);

// Loads the stored options into `options` (LoadSettings): see the order above. Returns what could
// not be taken as stored (a login that does not decipher, a text with a character Windows-1250
// lacks, an unusable key text); those fields are left empty, the rest loads normally.
std::vector<std::string> LoadSettings(Options& options, QSettings& settings, const SystemSettings& system);

// Saves the stored options (as the dialog does on every closing), in the order of the settings
// table, and syncs the settings. Throws model::TextCipherError before writing anything when the key
// text is unusable, and util::CodePageError naming the setting when a text holds a byte that
// Windows-1250 does not define.
void SaveSettings(const Options& options, QSettings& settings);

}  // namespace hirelark::model
