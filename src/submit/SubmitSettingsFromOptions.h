// SubmitSettingsFromOptions: the settings a submission job starts with, taken from the options model,
// the language tables and the installation's settings.
//
// The options give the sender, the letter, the mail server and its login, the proxy, the attachment
// list and the report switches. The mail-server text (Edit2) is a host name, or "host:port" with a
// decimal port from 1 to 65535; anything else after a colon (an IPv6 address, a bad port) leaves the
// whole text as the host and the port at 25. The proxy port (Edit7) is a decimal port from 1 to
// 65535; anything else means 0 (no port given).
//
// The language tables give the default subject of mails whose subject is empty and the eight report
// phrases, both in the program language. The installation settings (QSettings handed in, keys below)
// give the report root, the plain-SMTP permission and extra trusted certificates; they are not
// options the user edits in the dialog.
//
// Pure functions over values; the result is a copy, so later changes of the options affect only jobs
// started afterwards.
#pragma once

#include <string_view>

#include "submit/SubmitSettings.h"

class QSettings;

namespace hirelark::model {
struct Options;
class LanguageTexts;
}  // namespace hirelark::model

namespace hirelark::submit {

// Installation settings read by ApplyInstallationSettings, with their defaults in SubmitSettings.
inline constexpr std::string_view kInstallationReportRoot = "Installation/ReportRoot";
inline constexpr std::string_view kInstallationAllowPlainSmtp = "Installation/AllowPlainSmtp";
inline constexpr std::string_view kInstallationSmtpCaFile = "Installation/SmtpCaFile";
// Limits of web requests: seconds to connect, seconds without traffic, largest answer in bytes.
inline constexpr std::string_view kInstallationConnectTimeout = "Installation/ConnectTimeout";
inline constexpr std::string_view kInstallationStallTimeout = "Installation/StallTimeout";
inline constexpr std::string_view kInstallationMaxAnswerBytes = "Installation/MaxAnswerBytes";

// Everything the options decide; the other fields keep SubmitSettings' defaults.
SubmitSettings SubmitSettingsFromOptions(const model::Options& options);

// Sets defaultHeaderSubject, reportTexts and stateTexts from the language tables for `programLanguage`.
void ApplyLanguageTexts(SubmitSettings& settings, const model::LanguageTexts& texts,
                        std::string_view programLanguage);

// Sets reportRoot, allowPlainSmtp, smtpCaFile and the web-request limits from the installation
// settings; absent keys, and limits that are not positive numbers, keep the values `settings` has.
void ApplyInstallationSettings(SubmitSettings& settings, QSettings& installation);

// The mail-server text split as described above.
struct SmtpAddress {
    std::string host;
    int port = 25;
};
SmtpAddress ParseSmtpAddress(std::string_view text);

// A port from 1 to 65535 written in decimal (blanks around it allowed), else 0.
int ParsePort(std::string_view text);

}  // namespace hirelark::submit
