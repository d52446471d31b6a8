// The parameter objects a submission worker sends, built from an agency record's stored parameter
// stream (not from the page on view): one object per hidden value and per value, check box and
// radio control, in stream order, with report captions put into the report language.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "params/THPProperties.h"
#include "params/TParameter.h"
#include "params/Translator.h"
#include "util/MemoryStream.h"

namespace hirelark::model {

using SubmissionObject = std::variant<THPProperties, TParameter>;

struct SubmissionParameters {
    std::vector<SubmissionObject> objects;  // the worker's parameter list, in stream order
    bool multipart = false;                 // set when a file-name control was met (upload)
};

// Reads the stream from its position to its end and appends to `out`. Labels, group boxes, scroll
// boxes, tab sheets and page controls give no object. `reportLanguage` is the report language;
// `translator` may be nullptr (texts stay as stored). A damaged stream throws ParameterStreamError;
// the objects built before the damaged record stay in `out`.
void BuildSubmissionParameters(util::MemoryStream& stream, SubmissionParameters& out,
                               const std::string& reportLanguage, Translator* translator);

}  // namespace hirelark::model
