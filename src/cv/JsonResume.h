// JSON Resume (https://jsonresume.org/schema/, version 1.0.0) in and out of a CV.
//
// The mapping between the 47 CV fields and the JSON Resume document is described, field by field,
// in docs/formats/json-resume.md; the table in JsonResume.cpp follows it. Where JSON Resume has no
// place for a CV field (date of birth, nationality, availability, locations considered, salary) the
// document carries an extra property; JSON Resume allows them, and readers ignore what they do not
// know.
//
// Import is all-or-nothing: a text the CV's Windows-1250 code page cannot hold (named with its
// JSON path, its CV field and the character), a line break in a single-line field, a value of the
// wrong type, malformed JSON or a document of the wrong shape throws ResumeError listing every
// problem found, and no CV is returned. What the document holds that the CV has no field for is
// left out and listed in ResumeImport::keptOut; what was folded into a field (address parts,
// highlights) is listed in ResumeImport::merged.
//
// Export converts every field to UTF-8; a byte the code page leaves undefined throws ResumeError
// naming the field. Multi-line fields use "\n" in JSON and CR LF in the CV.
//
// Pure functions over strings; thread-safe.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cv/CVFields.h"

namespace hirelark::cv {

class ResumeError : public std::runtime_error {
public:
    ResumeError(const std::string& source, std::vector<std::string> problems);
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::vector<std::string> problems_;
};

struct ResumeImport {
    CVData cv;
    std::vector<std::string> keptOut;  // JSON paths the CV has no place for, e.g. "basics.email"
    std::vector<std::string> merged;   // e.g. "basics.location.city -> Address"
};

// `json` is the document's bytes (UTF-8); `source` names it in errors (a file name, or "-").
ResumeImport ImportJsonResume(std::string_view json, const std::string& source);

// The CV as a JSON Resume document: UTF-8, indented, ending in a newline.
std::string ExportJsonResume(const CVData& cv);

// The CV as one JSON object keyed by the fields' control names ("Name1" ... "JobDescription6"), in
// table order, values as UTF-8 strings with "\n" line breaks. What `hirelark-cv show --json` prints.
std::string CVFieldsJson(const CVData& cv);

}  // namespace hirelark::cv
