// THPProperties: one hidden form value that a submission always sends. It is never shown and has no
// parent; on a page it is held by a hidden-value control model, in a submission by the worker.
#pragma once

#include <string>

namespace hirelark::model {

struct THPProperties {
    std::string FReportCaption;  // may hold `$`-words
    std::string FFieldName;
    std::string FReportValue;  // shown in the report
    std::string FValue;        // submitted

    friend bool operator==(const THPProperties&, const THPProperties&) = default;
};

}  // namespace hirelark::model
