// TParameter: the submission attributes of one agency input control (the value sent, the value
// shown, the form field, the report caption, the completeness rules) together with the cached
// translations of its texts.
//
// A page's control model owns its parameter object by value; a submission worker owns the objects
// built for it. Plain value type: copyable, no shared state. All texts are Windows-1250 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/TextHelpers.h"

namespace hirelark::model {

class TParameter {
public:
    TParameter() = default;
    // `kind` is the parameter kind of the control (ParameterConstants.h).
    explicit TParameter(std::string_view kind) : FKind(kind) {}

    // True for the list-box and combo-box parameter kinds, the only ones that keep FValues.
    bool HasValues() const;

    std::string FKind;
    std::string FReportCaption;       // caption in the submission report; may hold `$`-words
    std::string FFieldName;           // web-form field (or e-mail line) that carries the value
    std::string FSentValue;           // the value submitted
    std::string FShownValue;          // the value as the user sees it; used in the report
    std::string FCheckedValue;        // check/radio: FSentValue when checked; file name: filter source
    std::string FCommonParameter;     // edit and memo: common parameter the value is bound to
    util::StringList FValues;         // list and combo box: submitted value of each item
    bool FOnlyWhenChecked = false;    // check box: an e-mail lists the value only when checked
    bool FRequired = false;           // a value must be given before a web-form submission
    std::string FEmptyValue;          // a value that counts as not given (the prompt text)
    std::string FMissingMessage;      // source of the missing-value message; may hold `$`-words
    int32_t FMinLength = 0;           // shortest acceptable value in bytes; 0 no minimum
    std::string FCarriedText;         // carried through unchanged
    std::string FSpecial;             // special-value marker of the submission ("1": file upload)
    std::string FShownLanguage;       // program language of FProgramText, caption and hint
    std::string FReportTextLanguage;  // report language of FReportText
    std::string FProgramText;         // caption kinds: caption source; value kinds: translated message
    std::string FHintSource;          // hint source; may hold `$`-words
    std::string FReportText;          // FReportCaption translated into FReportTextLanguage
    std::string FTitleSource;         // file name: dialog title source when it holds `$`-words

    friend bool operator==(const TParameter&, const TParameter&) = default;
};

}  // namespace hirelark::model
