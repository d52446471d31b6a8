/*
 * Turns the user's options, the language tables and the installation's QSettings into the
 * SubmitSettings a job starts with. SubmitSettingsFromOptions copies the option fields and splits
 * the mail-server text with ParseSmtpAddress and ParsePort. ApplyLanguageTexts and
 * ApplyInstallationSettings then overwrite fields of that result in place. The tool calls
 * SubmitSettingsFromOptions first, then ApplyLanguageTexts, then ApplyInstallationSettings. A
 * caller that applies further overrides afterwards has the last word.
 */
#include "submit/SubmitSettingsFromOptions.h"

#include <QFile>
#include <QSettings>
#include <charconv>

#include "options/Options.h"
#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace hirelark::submit {

namespace {

// The report phrases in the order of SubmissionReport's entries.
constexpr std::string_view kReportPhraseIds[8] = {
    model::text_ids::kReportPhraseHeadingSubmissionTo, model::text_ids::kReportPhraseDateOfReport,
    model::text_ids::kReportPhraseTimeOfReport,        model::text_ids::kReportPhraseFieldsSectionTitle,
    model::text_ids::kReportPhraseResultHead,          model::text_ids::kReportPhraseSuccessSentenceToTarget,
    model::text_ids::kReportPhraseFailurePartBefore,   model::text_ids::kReportPhraseFailurePartBehind};

// The progress state words in the order of ProgressModel::RowState.
constexpr std::string_view kStateTextIds[7] = {
    model::text_ids::kProgressStateConnecting, model::text_ids::kProgressStateSending,
    model::text_ids::kProgressStateWaiting,    model::text_ids::kProgressStateReceiving,
    model::text_ids::kProgressStateSendingMail, model::text_ids::kProgressStateDone,
    model::text_ids::kProgressStateFailed};

// The installation keys are plain ASCII constants, so a Latin-1 conversion gives the QSettings key
// unchanged.
QString Key(std::string_view key) {
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

int ParsePort(std::string_view text) {
    // Only spaces are trimmed. Text that is empty or all spaces gives 0 before from_chars sees it.
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        return 0;
    }
    // The length is last non-blank index + 1 - begin. For " 8080 ", begin is 1 and the last
    // non-blank index is 4, so the substring is "8080".
    text = text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole trimmed text must be digits inside the range. "80x" stops early and gives 0, and
    // "-5" parses but is below 1, so it gives 0.
    if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        return 0;
    }
    return port;
}

SmtpAddress ParseSmtpAddress(std::string_view text) {
    // The fallback is the whole text as host with port 25. This is what every rejected form below
    // returns.
    SmtpAddress address{std::string(text), 25};
    const size_t colon = text.find(':');
    // A second colon (as in "::1") or a leading colon (":587") keeps the whole text as the host.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos ||
        colon == 0) {
        return address;
    }
    const int port = ParsePort(text.substr(colon + 1));
    // "smtp.local:2525" gives host "smtp.local" and port 2525. "smtp.local:abc" keeps the whole
    // text as the host and port 25.
    if (port != 0) {
        address.host = std::string(text.substr(0, colon));
        address.port = port;
    }
    return address;
}

// Fields left unset here, such as the timeouts, pacing, report texts and reportRoot, keep the
// SubmitSettings defaults until the Apply functions or the caller change them.
SubmitSettings SubmitSettingsFromOptions(const model::Options& options) {
    SubmitSettings s;
    s.senderName = options.submitName;
    s.senderAddress = options.email;
    s.defaultMessage = options.message;
    s.defaultSubject = options.subject;
    s.cvFile = options.cvFile;
    s.attachments = options.attachments;
    s.confirmationAddress = options.replyTo;
    s.sendWithoutCvFile = options.allowMissingCvFile;
    s.preferEmail = options.preferredWay == model::SubmitWay::Email;
    s.simultaneous = options.simultaneousSubmissions;

    // The port comes only from the server text here. A caller may replace it afterwards.
    const SmtpAddress smtp = ParseSmtpAddress(options.smtpServer);
    s.smtpHost = smtp.host;
    s.smtpPort = smtp.port;
    s.smtpUser = options.userName;
    s.smtpPassword = options.password;

    s.proxyHost = options.proxyHost;
    // A proxy port that is not a valid decimal port becomes 0.
    s.proxyPort = ParsePort(options.proxyPort);
    s.proxyUser = options.proxyUser;
    s.proxyPassword = options.proxyPassword;

    s.createReport = options.createReport;
    s.includeParameters = options.includeParameters;
    s.includeAnswers = options.includeAnswers;
    s.reportName = options.reportName;
    return s;
}

void ApplyLanguageTexts(SubmitSettings& settings, const model::LanguageTexts& texts,
                        std::string_view programLanguage) {
    settings.defaultHeaderSubject =
        texts.Text(model::text_ids::kMainWindowDefaultMailSubject, programLanguage);
    // The loops are bounded by the settings arrays (8 and 7 entries), which match the lengths of
    // kReportPhraseIds and kStateTextIds.
    for (size_t i = 0; i < settings.reportTexts.size(); ++i) {
        settings.reportTexts[i] = texts.Text(kReportPhraseIds[i], programLanguage);
    }
    for (size_t i = 0; i < settings.stateTexts.size(); ++i) {
        settings.stateTexts[i] = texts.Text(kStateTextIds[i], programLanguage);
    }
    settings.waitingForTurnText = texts.Text(model::text_ids::kProgressStateWaitingForTurn, programLanguage);
}

void ApplyInstallationSettings(SubmitSettings& settings, QSettings& installation) {
    if (installation.contains(Key(kInstallationReportRoot))) {
        // The report folder is handed on as a stored (Windows-1250) text like every path of the core.
        settings.reportRoot =
            texts::ApproximateStored(installation.value(Key(kInstallationReportRoot)).toString());
    }
    if (installation.contains(Key(kInstallationAllowPlainSmtp))) {
        settings.allowPlainSmtp = installation.value(Key(kInstallationAllowPlainSmtp)).toBool();
    }
    if (installation.contains(Key(kInstallationSmtpCaFile))) {
        // Handed to libcurl as a file name in the system's encoding.
        settings.smtpCaFile =
            QFile::encodeName(installation.value(Key(kInstallationSmtpCaFile)).toString()).toStdString();
    }
    // The lambda is generic over the field type, so it serves both the int second limits and the
    // long long byte limit. Zero, negative and non-numeric values leave the field as it was.
    auto positive = [&](std::string_view key, auto& target) {
        if (installation.contains(Key(key))) {
            bool ok = false;
            const qlonglong n = installation.value(Key(key)).toLongLong(&ok);
            if (ok && n > 0) {
                // The value is converted to the target's own type, either int or long long.
                target = static_cast<std::remove_reference_t<decltype(target)>>(n);
            }
        }
    };
    positive(kInstallationConnectTimeout, settings.connectTimeoutSeconds);
    positive(kInstallationStallTimeout, settings.stallTimeoutSeconds);
    positive(kInstallationMaxAnswerBytes, settings.maxAnswerBytes);
}

}  // namespace hirelark::submit
