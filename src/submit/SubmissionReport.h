// SubmissionReport: the text report of one submission job and where it is saved.
//
// A report is a list of Windows-1250 lines built from eight language-dependent phrases: a heading
// (target, date, time), an optional field section, the logged SMTP lines of an e-mail job, and a
// result section. It is saved, with a web job's answer document, into a folder
// <report root>/<report name>/<agency name>; the next report of the same agency replaces it.
//
// Report folders never leave the report root: every part of the report name and of the agency name
// (split at "\" and "/") is made a plain folder name — control characters and characters that
// folder names cannot hold become "_", "." and ".." become "_", leading and trailing blanks and
// dots are dropped — and the result is checked to lie under the root before anything is created.
// Files are written atomically (QSaveFile).
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "submit/SubmitField.h"

namespace hirelark::submit {

struct SubmitSettings;

class SubmissionReport {
public:
    // `texts`: the eight phrases in the program language; empty entries take the built-in phrase.
    explicit SubmissionReport(const std::array<std::string, 8>& texts);

    const std::string& phrase(int entry) const { return phrases_[static_cast<size_t>(entry)]; }

    // Entry 0, target, "."; empty; date line; time line; empty.
    void addHeading(const std::string& target, const std::string& date, const std::string& time);
    // Entry 3, empty, then caption and value of every field. With `tokenName` non-empty, a field
    // whose caption equals it is listed with `token`. Captions holding "$" are translated (when a
    // translator is given) and joined to the value by "=" without blanks.
    void addFieldSection(const SubmitFieldList& fields, const std::string& tokenName,
                         const std::string& token,
                         const std::function<std::string(const std::string&)>& translate);
    // Empty; entry 4; entry 5, target, "."; empty.
    void addSuccess(const std::string& target);
    // Empty; entry 6, target, entry 7; reason; empty.
    void addFailure(const std::string& target, const std::string& reason);
    void addLine(const std::string& line) { lines_.push_back(line); }

    const std::vector<std::string>& lines() const { return lines_; }
    // Every line followed by CR LF.
    std::string text() const;

private:
    std::array<std::string, 8> phrases_;
    std::vector<std::string> lines_;
};

// The folder for an agency's report, or an empty string (with `error` set) when no safe folder can
// be made (for example an empty report name). The root is `settings.reportRoot`, or the per-user
// data folder when that is empty.
QString ReportFolder(const SubmitSettings& settings, const std::string& agencyName, QString* error = nullptr);
QString DefaultReportRoot();

// Saves the report (and the answer document when `answer` is given) into the agency's folder.
// Returns false and sets `error` when the folder cannot be made or a file cannot be written.
bool SaveReport(const SubmitSettings& settings, const std::string& agencyName, const SubmissionReport& report,
                const QByteArray* answer, QString* error = nullptr);

}  // namespace hirelark::submit
