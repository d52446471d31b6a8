// SubmitField: one value a submission sends, as the job reads it from its parameter objects: a
// visible control's TParameter or a form's fixed hidden value. Plain data; the engine never needs
// the control objects themselves.
#pragma once

#include <string>
#include <vector>

namespace hirelark::submit {

struct SubmitField {
    std::string name;           // form field name (FFieldName); blanks become "+" when sent
    std::string value;          // sent value (FSentValue / FValue); char 7 joins several values
    std::string shownValue;     // value listed in the report (FShownValue / FReportValue)
    std::string reportCaption;  // caption listed in the report (FReportCaption)
    std::string checkedValue;   // with onlyWhenChecked: the field is sent only when value equals it
    bool onlyWhenChecked = false;
    bool isFile = false;  // the upload field; `value` is the path of the file
    // A radio button. Only the chosen button of a group has a sent value (choosing one empties the
    // others'), and only that one is sent, listed in the report and written into a form e-mail,
    // as a browser sends only the checked button of a group.
    bool radio = false;
};

inline bool IsUnchosenRadio(const SubmitField& f) {
    return f.radio && f.value.empty();
}

using SubmitFieldList = std::vector<SubmitField>;

}  // namespace hirelark::submit
