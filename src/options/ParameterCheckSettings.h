// What the completeness check of an agency (CheckParameters) reads of the options and of the language
// tables, taken from the options model and the text database.
//
// CheckOptionsFromOptions copies the CV file, the default message, the sender, the mail server and
// its login, and the preferred way (index 1 of RadioGroup1 meaning e-mail). The mail-server text is
// passed on whole: the check only asks whether it is empty.
//
// CheckMessagesFromTexts looks up the ten messages of the check in `programLanguage`; a text missing
// from the text database takes its built-in default (LanguageTexts::Text).
#pragma once

#include <string_view>

#include "agencydb/ParameterCheck.h"

namespace hirelark::model {

struct Options;
class LanguageTexts;

CheckOptions CheckOptionsFromOptions(const Options& options);

CheckMessages CheckMessagesFromTexts(const LanguageTexts& texts, std::string_view programLanguage);

}  // namespace hirelark::model
