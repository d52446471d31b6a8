// SubmitTool: the terminal submission run behind hirelark-submit. It reads the options the window
// would use (a QSettings: the user's settings or an INI file with the same keys), runs the checked
// agencies of a database (or a chosen set, without touching their check marks) with live progress
// in the terminal, and ends with a summary table and an exit status: 0 when every job completed at
// the transport level, 2 when one failed or an agency could not be handed out.
//
// Settings read beyond the stored options (group "S"): the installation keys of
// SubmitSettingsFromOptions.h and a group "Submit" for what a terminal run needs that the window
// keeps only for its session: SmtpPort, SmtpUser, SmtpPassword (plain), AllowPlainSmtp,
// Simultaneous, CreateReport, IncludeParameters, IncludeAnswers, ReportName, ReportRoot, Language.
//
// Single-threaded: everything runs on the Qt event loop of the calling thread (a QCoreApplication
// must exist). Output goes to the FILE handed in; nothing is written to the database.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "agencydb/ParameterCheck.h"
#include "submit/HistoryStore.h"
#include "submit/SubmitSettings.h"
#include "submit/TerminalProgress.h"

class QSettings;

namespace hirelark::model {
class AgencyDatabase;
class LanguageTexts;
struct SystemSettings;
}  // namespace hirelark::model

namespace hirelark::submit {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitSomeFailed = 2;

struct SubmitToolArguments {
    QString database;
    QString settingsFile;   // empty: the user's settings
    QStringList only;       // agency keys; empty: the checked agencies
    int simultaneous = -1;  // -1: from the settings
    int connectTimeout = -1;  // seconds; -1: from the settings
    int stallTimeout = -1;    // seconds; -1: from the settings
    QString reportDir;      // empty: from the settings
    bool dryRun = false;
    bool help = false;
    QString history;      // empty: from the settings
    bool resend = false;  // send agencies the history shows as sent before
    bool noPacing = false;
    int perHost = -1;  // -1: from the settings
    int hostGapMs = -1;
    int mailsPerMinute = -1;
};

// Parses the arguments after the program name. False with `error` set on a usage error.
bool ParseSubmitToolArguments(const QStringList& arguments, SubmitToolArguments& out, QString& error);
QString SubmitToolUsage();

// The settings of a run: the options loaded as the window loads them (LoadSettings with `system`),
// mapped to SubmitSettings, then the "Submit" group and the arguments on top.
struct ToolSettings {
    SubmitSettings submit;
    model::CheckOptions check;
    model::CheckMessages messages;
    std::string language = "en";
    QString historyFile;  // the history the run writes its receipts into
    bool resend = false;
    QStringList warnings;  // stored values that could not be taken
};
ToolSettings LoadToolSettings(QSettings& settings, const model::SystemSettings& system,
                              const model::LanguageTexts& texts, const SubmitToolArguments& arguments);

struct JobOutcome {
    QString key;
    QString agency;
    QString way;
    bool failed = false;
    QString outcome;        // "completed", or "failed: reason"
    QString reportFile;     // empty when no report was saved
    long long receipt = 0;  // the job's receipt in the history (0: none)
};

class SubmitToolRun : public QObject {
    Q_OBJECT
public:
    SubmitToolRun(model::AgencyDatabase& database, ToolSettings settings, std::FILE* out,
                  TerminalProgress::Mode mode, QObject* parent = nullptr);
    ~SubmitToolRun() override;

    // Restricts the run to these keys (as typed; Windows-1250 when stored). Returns the keys that
    // name no agency.
    QStringList SetOnly(const QStringList& keys);

    // The keys of the agencies the run hands out, in key order.
    std::vector<std::string> SelectedKeys();
    // Prints the completeness findings of the selected agencies (agency, field, message); returns
    // their number.
    int PrintFindings();
    // Prints, per selected agency, the way and what would be sent. Returns what Run would:
    // kExitSomeFailed when an agency would be skipped or a job would fail, else kExitCompleted.
    int DryRun();
    // Runs the selected agencies to their end with live progress, then prints the summary. Agencies
    // the history shows as sent before from this database are skipped (said per agency) unless
    // the settings ask to resend. Returns kExitCompleted or kExitSomeFailed, or kExitUsage when
    // the history cannot be opened (nothing is sent then).
    int Run();

    const std::vector<JobOutcome>& outcomes() const { return outcomes_; }
    QString SummaryTable() const;

private:
    bool selected(const std::string& key, bool checked) const;
    void print(const QString& text);

    model::AgencyDatabase& database_;
    ToolSettings settings_;
    std::FILE* out_;
    TerminalProgress::Mode mode_;
    std::set<std::string> only_;
    // Agencies skipped because they were sent before (stored key -> when).
    std::map<std::string, std::string> sentBefore_;
    std::vector<JobOutcome> outcomes_;
};

}  // namespace hirelark::submit
