// The completeness check of the agency on view: before an agency may be submitted, either the
// e-mail settings are checked (when it will be reached by e-mail) or its required parameter values.
//
// CheckParameters only looks; it returns every finding in order, each naming its message (the text
// followed by "." as it is shown), and either the options page and control to point at (e-mail
// checks: the window shows the options dialog there) or the control to bring into view (parameter
// checks: the window activates the tab sheets named, nearest first, and focuses the control).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agencydb/HeaderLines.h"
#include "params/ParameterPageModel.h"

namespace hirelark::model {

// What the check reads of the options (names in brackets: the options dialog's controls).
struct CheckOptions {
    std::string cvFile;         // [FileDialog] the CV file
    std::string message;        // [Message] default e-mail message
    std::string senderName;     // [SubmitName]
    std::string senderAddress;  // [Edit1]
    std::string smtpHost;       // [Edit2]
    std::string smtpUser;       // [Username]
    std::string smtpPassword;   // [Password]
    int preferredWay = 0;       // [RadioGroup1] index; 1 means e-mail when an agency offers both
};

// Message texts of the check in the program language (set from the language tables).
struct CheckMessages {
    std::string FMsgNoCvFile;
    std::string FMsgNoMessage;
    std::string FMsgNoSenderName;
    std::string FMsgBadSenderAddress;
    std::string FMsgNoSmtpHost;
    std::string FMsgNoSmtpUser;
    std::string FMsgNoSmtpPassword;
    std::string FMsgFileNotFound;
    std::string FMsgTooShortStart;
    std::string FMsgTooShortEnd;
};

enum class CheckMessageId {
    NoCvFile,
    NoMessage,
    NoSenderName,
    BadSenderAddress,
    NoSmtpHost,
    NoSmtpUser,
    NoSmtpPassword,
    FileNotFound,      // a required file-name value names no existing file
    ParameterMessage,  // the control's own missing-value message (cached or translated)
    TooShort,          // the value is shorter than its minimum length
};

// Names of the options dialog's pages and controls the e-mail findings point at.
inline constexpr std::string_view kOptionsMailPage = "TabSheet2";
inline constexpr std::string_view kOptionsNetworkPage = "TabSheet3";
inline constexpr std::string_view kOptionsSmtpPage = "TabSheet5";

struct CheckFinding {
    CheckMessageId id;
    std::string text;  // as shown: the message followed by "."
    // E-mail findings: page (FRequestedPage), network page (FRequestedNetworkPage, may be empty) and
    // control (FFocusControl) of the options dialog.
    std::string optionsPage;
    std::string networkPage;
    std::string optionsControl;
    // Parameter findings: the entry of FParameters, its control, and the tab sheets to activate.
    int entryIndex = -1;
    const TControlModel* control = nullptr;
    std::vector<std::string> tabSheets;
};

struct CheckResult {
    bool ok = true;
    std::vector<CheckFinding> findings;
};

using FileExistsFunction = std::function<bool(const std::string& path)>;

// Checks the agency on view. `header` is its header (line values as HeaderLines gives them). With
// `show` false a failing parameter check gives no finding and the checking goes on; e-mail findings
// are given either way. `exists` defaults to the file system.
CheckResult CheckParameters(const TParameterPageModel& page, const HeaderLines& header,
                            const CheckOptions& options, const CheckMessages& messages, bool show,
                            const FileExistsFunction& exists = {});
// The same for a header text (split into lines at CR LF only).
CheckResult CheckParameters(const TParameterPageModel& page, std::string_view headerText,
                            const CheckOptions& options, const CheckMessages& messages, bool show,
                            const FileExistsFunction& exists = {});

// The too-short message for a minimum length n: start, a blank unless start ends with one, n, a
// blank unless end begins with one, end.
std::string TooShortMessage(const CheckMessages& messages, int minLength);

// Makes each tab sheet among the control's ancestors the active page of its page control.
void BringControlIntoView(TParameterPageModel& page, const TControlModel& control);

}  // namespace hirelark::model
