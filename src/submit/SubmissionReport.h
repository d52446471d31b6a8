// SubmissionReport: the text report of one submission job and where it is saved.
//
// A report is a list of Windows-1250 lines built from eight language-dependent phrases: a heading
// (the agency, date, time), an optional field section, the logged SMTP lines of an e-mail job, and
// a result section. It is written for people (the program never reads it back): UTF-8 with LF line
// ends, every field as "Caption = value", the values of a multi-selection joined by ", ", and every
// control character that came from outside (server replies, agency texts) shown as \xNN, so a
// report opened in a terminal cannot retitle or clear it.
//
// It is saved, with a web job's answer document, into <report root>/<run's report name>/<agency
// name>. Each run takes a report name of its own (ReserveRunReportName): the configured name, or,
// when a folder of that name exists already, the name followed by the run's date and time, so no
// run overwrites an earlier one's reports.
//
// Report folders never leave the report root: every part of the report name and of the agency name
// (split at "\" and "/") is made a plain folder name — control characters and characters that
// folder names cannot hold become "_", "." and ".." become "_", leading and trailing blanks and
// dots are dropped. The folders below the root are created one level at a time, each opened
// without following a link, so a link planted under the root can neither lead a report out of it
// nor make us create anything outside it. Reports hold every sent value (passwords included):
// folders are created with mode 0700, files with mode 0600, written atomically (a temporary file
// in the same folder, flushed, renamed).
#pragma once

#include <QByteArray>
#include <QDateTime>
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

    // Entry 0, target (the agency's name), "."; empty; date line; time line; empty.
    void addHeading(const std::string& target, const std::string& date, const std::string& time);
    // Entry 3, empty, then "caption = value" for every field that is sent (a radio group once,
    // with its chosen button). With `tokenName` non-empty, a field whose caption equals it is
    // listed with `token`. Captions holding "$" are translated (when a translator is given).
    void addFieldSection(const SubmitFieldList& fields, const std::string& tokenName,
                         const std::string& token,
                         const std::function<std::string(const std::string&)>& translate);
    // Empty; entry 4; entry 5, target, "."; empty.
    void addSuccess(const std::string& target);
    // Empty; entry 6, target, entry 7; reason; empty.
    void addFailure(const std::string& target, const std::string& reason);
    void addLine(const std::string& line) { lines_.push_back(line); }

    const std::vector<std::string>& lines() const { return lines_; }
    // The report file's content: every line in UTF-8 followed by LF, control characters as \xNN.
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
// Returns false and sets `error` when the folder cannot be made (also when a part of its path is a
// link or not a folder) or a file cannot be written. `savedFile` receives the report file's path.
bool SaveReport(const SubmitSettings& settings, const std::string& agencyName, const SubmissionReport& report,
                const QByteArray* answer, QString* error = nullptr, QString* savedFile = nullptr);

// The report name of a run starting at `start`: `settings.reportName` when no folder of that name
// exists under the report root yet, else that name followed by " " and the date and time
// ("2026-12-15 22-10-05", then " (2)", " (3)" ... when even that exists). The chosen folder is
// created at once (mode 0700), so a second run cannot choose it too. Returns "" with `error` set
// when no folder can be made.
std::string ReserveRunReportName(const SubmitSettings& settings, const QDateTime& start,
                                 QString* error = nullptr);


}  // namespace hirelark::submit
