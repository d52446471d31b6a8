// Setting keys of the options and their defaults, in one table.
//
// The stored options live in group "S" of the per-user settings (QSettings, organisation and
// application "Hirelark"); missing values read as the defaults below. Session values are never
// stored and start from their defaults at every program start. The key text of the cipher that
// protects the stored mail-server login is an installation setting (group "Installation"; an
// installation may set it system-wide), whose built-in value is the default here.
//
// The key names are written into every user's settings file: never change them once released.
#pragma once

#include <string_view>

namespace hirelark::model::options_settings {

struct StringSetting {
    std::string_view key;
    std::string_view fallback;
};
struct BoolSetting {
    std::string_view key;
    bool fallback;
};
struct IntSetting {
    std::string_view key;
    int fallback;
};

inline constexpr std::string_view kGroup = "S";

// ---- Stored values, in the order they are written ------------------------------------------------
//                                                             control       meaning
inline constexpr StringSetting kUserName{"SMTPU", ""};       // Username      SMTP user name, enciphered
inline constexpr StringSetting kPassword{"SMTPP", ""};       // Password      SMTP password, enciphered
inline constexpr IntSetting kPreferredWay{"II1", 0};         // RadioGroup1   0 web form, 1 e-mail
inline constexpr StringSetting kMessage{"MT", ""};           // Message       default CV letter text
inline constexpr BoolSetting kHideForm{"HF", true};          // HideForm      placeholder while a page builds
inline constexpr BoolSetting kMultiLineTabs{"MLTP", false};  // MLTP          category tabs in several rows
inline constexpr BoolSetting kHideOtherSettings{"HOS", true};  // HOS         hide empty other settings
inline constexpr StringSetting kEmail{"EM", ""};               // Edit1         sender's e-mail address
inline constexpr StringSetting kSmtpServer{"SMTPH", ""};       // Edit2         SMTP server host name
inline constexpr StringSetting kCvFile{"CVF", ""};             // FileDialog    CV file of CV e-mails
inline constexpr StringSetting kSubmitName{"SN", ""};          // SubmitName    sender's name (signature)
inline constexpr StringSetting kSubject{"SU", ""};             // Subject       default CV letter subject

// The user-name, password and server names are five characters long and the multi-line name four,
// as the settings of earlier installations have them.
static_assert(kUserName.key.size() == 5 && kPassword.key.size() == 5 && kSmtpServer.key.size() == 5);
static_assert(kMultiLineTabs.key.size() == 4);

// ---- Session values: defaults only ------------------------------------------------------------------
inline constexpr int kSimultaneousSubmissions = 4;          // SimSub
inline constexpr bool kCreateReport = false;                // CheckBox1
inline constexpr bool kIncludeParameters = false;           // CheckBox3 (disabled at start)
inline constexpr bool kIncludeAnswers = false;              // CheckBox2 (disabled at start)
inline constexpr bool kTranslateOnLanguageChange = true;    // TranslateCB
inline constexpr bool kAllowMissingCvFile = false;          // DRCVF
inline constexpr bool kDeleteNodesWithoutChildren = false;  // CheckBox4 (hidden, never changes)
inline constexpr int kNodeLevel = 2;                        // SpinEdit1 (hidden, never changes), 0 to 10

// ---- Installation settings ---------------------------------------------------------------------------
inline constexpr std::string_view kInstallationGroup = "Installation";
inline constexpr std::string_view kMailLoginKeyTextKey = "MailLoginKeyText";
// Built-in key text of the mail-login cipher (1 to 56 bytes). Logins stored under another key text
// cannot be read back.
inline constexpr std::string_view kDefaultMailLoginKeyText = "HlMailK8";

}  // namespace hirelark::model::options_settings
