#include "options/ParameterCheckSettings.h"

#include "options/Options.h"
#include "texts/LanguageTexts.h"

namespace hirelark::model {

CheckOptions CheckOptionsFromOptions(const Options& options) {
    CheckOptions o;
    o.cvFile = options.cvFile;
    o.message = options.message;
    o.senderName = options.submitName;
    o.senderAddress = options.email;
    o.smtpHost = options.smtpServer;
    o.smtpUser = options.userName;
    o.smtpPassword = options.password;
    o.preferredWay = options.preferredWay == SubmitWay::Email ? 1 : 0;
    return o;
}

CheckMessages CheckMessagesFromTexts(const LanguageTexts& texts, std::string_view programLanguage) {
    auto text = [&](std::string_view id) { return texts.Text(id, programLanguage); };
    CheckMessages m;
    m.FMsgNoCvFile = text(text_ids::kCheckParametersNoCvFile);
    m.FMsgNoMessage = text(text_ids::kCheckParametersNoMessage);
    m.FMsgNoSenderName = text(text_ids::kCheckParametersNoSenderName);
    m.FMsgBadSenderAddress = text(text_ids::kCheckParametersBadSenderAddress);
    m.FMsgNoSmtpHost = text(text_ids::kCheckParametersNoSmtpHost);
    m.FMsgNoSmtpUser = text(text_ids::kCheckParametersNoSmtpUser);
    m.FMsgNoSmtpPassword = text(text_ids::kCheckParametersNoSmtpPassword);
    m.FMsgFileNotFound = text(text_ids::kCheckParametersFileNotFound);
    m.FMsgTooShortStart = text(text_ids::kCheckParametersTooShortStart);
    m.FMsgTooShortEnd = text(text_ids::kCheckParametersTooShortEnd);
    return m;
}

}  // namespace hirelark::model
