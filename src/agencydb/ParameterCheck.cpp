/*
 * Decides from the header lines how an agency is checked, then either checks the e-mail options or
 * walks the page's parameter entries in order. E-mail findings come from OptionsFinding and carry
 * no entry or control. Parameter findings carry the entry index, the control and the names of its
 * ancestor tab sheets. File existence goes through the caller's function or, by default, the file
 * system. BringControlIntoView walks the same ancestors to make a finding's control visible.
 */
#include "agencydb/ParameterCheck.h"

#include <filesystem>

#include "agencydb/AgencyConstants.h"
#include "params/ParameterConstants.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace {

bool FileSystemExists(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports errors as false instead of throwing, and an empty path is
    // false.
    return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

CheckFinding OptionsFinding(CheckMessageId id, const std::string& message, std::string_view page,
                            std::string_view networkPage, std::string_view control) {
    CheckFinding f{
        id, message + ".", std::string(page), std::string(networkPage), std::string(control), -1, nullptr,
        {}};
    return f;
}

// The e-mail checks; returns false when one failed.
bool CheckMailSettings(const CheckOptions& o, const CheckMessages& m, bool formByMail,
                       const HeaderLines& header, const FileExistsFunction& exists,
                       std::vector<CheckFinding>& findings) {
    // A form sent by mail needs neither a CV file nor a message. Each of the first four checks
    // stops at its failure with one finding. The three SMTP checks below each add their own
    // finding, so up to three can come together.
    if (!formByMail && !exists(o.cvFile)) {
        findings.push_back(
            OptionsFinding(CheckMessageId::NoCvFile, m.FMsgNoCvFile, kOptionsMailPage, {}, "FileDialog"));
        return false;
    }
    // A message in either the header's message line or the options is enough.
    if (header.Value(kLineMessage).empty() && o.message.empty() && !formByMail) {
        findings.push_back(
            OptionsFinding(CheckMessageId::NoMessage, m.FMsgNoMessage, kOptionsMailPage, {}, "Message"));
        return false;
    }
    if (o.senderName.empty()) {
        findings.push_back(OptionsFinding(CheckMessageId::NoSenderName, m.FMsgNoSenderName, kOptionsMailPage,
                                          {}, "SubmitName"));
        return false;
    }
    // Only the presence of '@' is checked.
    if (o.senderAddress.find('@') == std::string::npos) {
        findings.push_back(OptionsFinding(CheckMessageId::BadSenderAddress, m.FMsgBadSenderAddress,
                                          kOptionsNetworkPage, kOptionsSmtpPage, "Edit1"));
        return false;
    }
    bool ok = true;
    if (o.smtpHost.empty()) {
        findings.push_back(OptionsFinding(CheckMessageId::NoSmtpHost, m.FMsgNoSmtpHost, kOptionsNetworkPage,
                                          kOptionsSmtpPage, "Edit2"));
        ok = false;
    }
    if (o.smtpUser.empty()) {
        findings.push_back(OptionsFinding(CheckMessageId::NoSmtpUser, m.FMsgNoSmtpUser, kOptionsNetworkPage,
                                          kOptionsSmtpPage, "Username"));
        ok = false;
    }
    if (o.smtpPassword.empty()) {
        findings.push_back(OptionsFinding(CheckMessageId::NoSmtpPassword, m.FMsgNoSmtpPassword,
                                          kOptionsNetworkPage, kOptionsSmtpPage, "Password"));
        ok = false;
    }
    return ok;
}

}  // namespace

std::string TooShortMessage(const CheckMessages& messages, int minLength) {
    std::string text = messages.FMsgTooShortStart;
    // With start "Minimum", end "characters" and n 5, the result is "Minimum 5 characters". A
    // start of "Minimum " gets no second blank, and an empty start gives a text beginning with a
    // blank.
    if (text.empty() || text.back() != ' ') {
        text += ' ';
    }
    text += std::to_string(minLength);
    if (messages.FMsgTooShortEnd.empty() || messages.FMsgTooShortEnd.front() != ' ') {
        text += ' ';
    }
    text += messages.FMsgTooShortEnd;
    return text;
}

CheckResult CheckParameters(const TParameterPageModel& page, std::string_view headerText,
                            const CheckOptions& options, const CheckMessages& messages, bool show,
                            const FileExistsFunction& exists) {
    return CheckParameters(page, HeaderLines(headerText), options, messages, show, exists);
}

CheckResult CheckParameters(const TParameterPageModel& page, const HeaderLines& header,
                            const CheckOptions& options, const CheckMessages& messages, bool show,
                            const FileExistsFunction& exists) {
    const FileExistsFunction& fileExists = exists ? exists : FileExistsFunction(FileSystemExists);
    CheckResult result;

    const bool formByMail = header.Raw(kLineFormAddress).starts_with(kFormByMailMark);
    const bool chosenByMail = header.Raw(kLineRegistrationWay) == "1";
    const bool mailPossible = !header.Value(kLineRecipientAddress).empty() &&
                              !header.Value(kLineRecipientValue13).empty() &&
                              !header.Value(kLineRecipientValue16).empty();

    // Takes the e-mail route when mail is possible and wanted, or when the page has no parameters,
    // or when the form goes by mail. mailPossible looks at values, so a line holding only a label
    // counts as empty.
    if ((mailPossible && (options.preferredWay == 1 || chosenByMail)) || page.FParameters.empty() ||
        formByMail) {
        result.ok = CheckMailSettings(options, messages, formByMail, header, fileExists, result.findings);
        return result;
    }

    for (size_t i = 0; i < page.FParameters.size(); ++i) {
        const TControlModel& control = *page.FParameters[i].control;
        const ControlKind kind = control.kind();
        if (kind != ControlKind::Edit && kind != ControlKind::ComboBox && kind != ControlKind::Memo &&
            kind != ControlKind::FileName) {
            continue;
        }
        const TParameter& p = *control.parameter();
        const std::string& value = p.FShownValue;
        // A zero or negative minimum means there is no minimum.
        const size_t minLength = p.FMinLength > 0 ? static_cast<size_t>(p.FMinLength) : 0;
        const bool isFile = kind == ControlKind::FileName;
        const bool longEnough = value.size() >= minLength;

        // Only a required file control is checked for existence, and the quotes are removed from
        // its value first.
        const bool fileGood =
            !isFile || !p.FRequired || (!value.empty() && fileExists(util::RemoveChar(value, '"')));
        const bool passes = value != p.FEmptyValue && longEnough && fileGood;
        // A value equal to FEmptyValue counts as missing. A failing entry that is not required is
        // passed over.
        if (passes || !p.FRequired) {
            continue;
        }
        result.ok = false;
        // With show false, every entry is still checked, and only ok records the failures.
        if (!show) {
            continue;
        }

        CheckFinding finding{
            CheckMessageId::ParameterMessage, {}, {}, {}, {}, static_cast<int>(i), &control, {}};
        std::string message;
        // Later branches overwrite earlier ones. A required file control with an empty value first
        // gets FileNotFound, but its empty value then lets the program text or the translated
        // missing message replace it. A file value that is long enough but names no file keeps
        // FileNotFound.
        if (isFile && !fileGood) {
            message = messages.FMsgFileNotFound;
            finding.id = CheckMessageId::FileNotFound;
        }
        if (!p.FProgramText.empty() && p.FShownLanguage == page.FProgramLanguage &&
            (!isFile || value.empty()) && longEnough) {
            message = p.FProgramText;
            finding.id = CheckMessageId::ParameterMessage;
        } else if ((longEnough || value.empty()) && (!isFile || value.empty())) {
            message = page.Translate(p.FMissingMessage, page.FProgramLanguage);
            finding.id = CheckMessageId::ParameterMessage;
        }
        // Too short wins over every other message, e.g. "ab" with a minimum of 5.
        if (!value.empty() && !longEnough) {
            message = TooShortMessage(messages, p.FMinLength);
            finding.id = CheckMessageId::TooShort;
        }
        finding.text = message + ".";
        for (const TTabSheetModel* sheet : page.AncestorTabSheets(control)) {
            finding.tabSheets.push_back(sheet->name);
        }
        result.findings.push_back(std::move(finding));
        // With show true, only the first failing parameter gives a finding.
        break;
    }
    return result;
}

void BringControlIntoView(TParameterPageModel& page, const TControlModel& control) {
    for (TTabSheetModel* sheet : page.AncestorTabSheets(control)) {
        // Sheets whose parent is not a page control are skipped.
        auto* pc = page.FindControl(sheet->parent);
        if (pc == nullptr || pc->kind() != ControlKind::PageControl) {
            continue;
        }
        auto& pageControl = static_cast<TPageControlModel&>(*pc);
        const auto pages = page.PagesOf(pageControl);
        // activePage becomes the sheet's index among its page control's pages.
        for (size_t i = 0; i < pages.size(); ++i) {
            if (pages[i] == sheet) {
                pageControl.activePage = static_cast<int>(i);
            }
        }
    }
}

}  // namespace hirelark::model
