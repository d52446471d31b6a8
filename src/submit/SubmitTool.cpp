/*
 * Command-line submission tool. ParseSubmitToolArguments reads the arguments. LoadToolSettings
 * layers the user's options, the keyring, the [Submit] group, the installation settings, pacing
 * and finally the command line into one ToolSettings. SubmitToolRun works over one open
 * AgencyDatabase and picks agencies either by their check marks or by the keys given to SetOnly,
 * which must be called before the other methods. PrintFindings and DryRun only read the database
 * and print. Run consults the history, drives a SubmissionRun inside a local event loop, collects
 * one JobOutcome per agency from the run's signals, and prints a summary and the receipt range.
 */
#include "submit/SubmitTool.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>
#include <map>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/ParameterPageLoading.h"
#include "options/Options.h"
#include "options/ParameterCheckSettings.h"
#include "options/PasswordKeyring.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"
#include "submit/AlreadySent.h"
#include "submit/DryRun.h"
#include "submit/FormSubmiter.h"
#include "submit/HistorySettings.h"
#include "submit/ProgressModel.h"
#include "submit/ReceiptRecorder.h"
#include "submit/SubmissionReport.h"
#include "submit/SubmissionRun.h"
#include "submit/SubmitConstants.h"
#include "submit/SubmitSettingsFromOptions.h"
#include "submit/SubmitText.h"
#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"
#include "util/MemoryStream.h"

namespace hirelark::submit {

namespace {

// Record keys are stored texts, so they are turned into QString this way before printing.
QString Key(const std::string& stored) {
    return texts::FromStored(stored);
}

}  // namespace

// The text printed for --help and after a usage error. Its exit status lines match the kExit
// constants that Run and DryRun return.
QString SubmitToolUsage() {
    return QStringLiteral(
        "Usage: hirelark-submit DB.mfd [--settings FILE] [--only KEY,...] [--simultaneous N]\n"
        "                       [--report-dir DIR] [--dry-run] [--history FILE] [--resend]\n"
        "                       [--no-pacing] [--per-host N] [--host-gap MS] [--mails-per-minute M]\n"
        "       hirelark-submit history [--json|--csv] [--since DATE] [--database FILE] [--history FILE]\n"
        "       hirelark-submit receipt ID [--json] [--history FILE]\n"
        "Submits the CV to the checked agencies of the agency database DB.mfd, with the options of\n"
        "the Hirelark window, showing the running jobs and then a summary.\n"
        "\n"
        "  --settings FILE     read the options from the INI file FILE (same keys as the user's\n"
        "                      settings; group [Submit] adds SmtpPort, SmtpUser, SmtpPassword,\n"
        "                      AllowPlainSmtp, Simultaneous, CreateReport, IncludeParameters,\n"
        "                      IncludeAnswers, ReportName, ReportRoot, Language)\n"
        "  --only KEY,...      submit these agencies (by record key) instead of the checked ones;\n"
        "                      the stored check marks are not changed\n"
        "  --simultaneous N    run at most N jobs at once\n"
        "  --connect-timeout S give up connecting to a web server after S seconds (default 30)\n"
        "  --stall-timeout S   fail a web request when no byte is sent or received for S seconds\n"
        "                      (default 120)\n"
        "  --report-dir DIR    save a report (and the server's answer) per agency under DIR\n"
        "  --dry-run           print, per agency, the way and what would be sent; send nothing\n"
        "  --history FILE      keep the receipts in FILE instead of the user's history\n"
        "                      (settings: History/File)\n"
        "  --resend            also send agencies the history shows as sent before from this\n"
        "                      database (without it they are skipped, each with a line saying so)\n"
        "  --no-pacing         no per-host or per-mail-server limits (for local test servers)\n"
        "  --per-host N        at most N requests at once to one web host (default 2)\n"
        "  --host-gap MS       at least MS milliseconds between jobs starting at one host (1000)\n"
        "  --mails-per-minute M  at most M mails a minute through one SMTP server (default 30)\n"
        "                      (settings: group Pacing, keys Enabled, PerHost, HostGapMs,\n"
        "                      MailsPerMinute, MaxRetryAfterSeconds)\n"
        "  --help              show this text\n"
        "  --version           show the version\n"
        "\n"
        "Every job leaves a receipt in the history: what was sent (SHA-256 and size of the bytes and\n"
        "of every attached file), where, when, and the server's answer. \"history\" lists them,\n"
        "\"receipt ID\" shows one (see hirelark-submit history --help).\n"
        "\n"
        "Exit status: 0 every job completed at the transport level, 2 some failed,\n"
        "1 usage error, the database or the history could not be opened.\n");
}

bool ParseSubmitToolArguments(const QStringList& arguments, SubmitToolArguments& out, QString& error) {
    // Starting from a fresh value means no field survives from an earlier call. On failure `out`
    // holds whatever was parsed up to the bad argument.
    out = SubmitToolArguments();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The lambda advances the loop index past the value, so the value is never examined as an
        // argument of its own.
        auto value = [&](const QString& name, QString& target) {
            if (i + 1 >= arguments.size()) {
                error = name + QStringLiteral(" needs a value");
                return false;
            }
            target = arguments[++i];
            return true;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out.help = true;
        } else if (a == QLatin1String("--dry-run")) {
            out.dryRun = true;
        } else if (a == QLatin1String("--settings")) {
            if (!value(a, out.settingsFile)) {
                return false;
            }
        } else if (a == QLatin1String("--report-dir")) {
            if (!value(a, out.reportDir)) {
                return false;
            }
        } else if (a == QLatin1String("--only")) {
            QString list;
            if (!value(a, list)) {
                return false;
            }
            // Empty pieces are dropped: "a,,b" gives a and b, while "," leaves the list empty and
            // is rejected below.
            for (const QString& key : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                out.only << key;
            }
            if (out.only.isEmpty()) {
                error = QStringLiteral("--only needs at least one agency key");
                return false;
            }
        } else if (a == QLatin1String("--history")) {
            if (!value(a, out.history)) {
                return false;
            }
        } else if (a == QLatin1String("--resend")) {
            out.resend = true;
        } else if (a == QLatin1String("--no-pacing")) {
            out.noPacing = true;
        } else if (a == QLatin1String("--per-host") || a == QLatin1String("--host-gap") ||
                   a == QLatin1String("--mails-per-minute")) {
            QString n;
            if (!value(a, n)) {
                return false;
            }
            bool ok = false;
            const int number = n.toInt(&ok);
            // --host-gap accepts 0 (no gap) up to 600000 ms. --per-host and --mails-per-minute
            // accept 1 to 10000.
            const int maximum = a == QLatin1String("--host-gap") ? 600'000 : 10'000;
            const int minimum = a == QLatin1String("--host-gap") ? 0 : 1;
            if (!ok || number < minimum || number > maximum) {
                error = QStringLiteral("%1 needs a number from %2 to %3, not \"%4\"")
                            .arg(a)
                            .arg(minimum)
                            .arg(maximum)
                            .arg(n);
                return false;
            }
            (a == QLatin1String("--per-host")   ? out.perHost
             : a == QLatin1String("--host-gap") ? out.hostGapMs
                                                : out.mailsPerMinute) = number;
        } else if (a == QLatin1String("--simultaneous")) {
            QString n;
            if (!value(a, n)) {
                return false;
            }
            bool ok = false;
            out.simultaneous = n.toInt(&ok);
            if (!ok || out.simultaneous < 1 || out.simultaneous > 1000) {
                error = QStringLiteral("--simultaneous needs a number from 1 to 1000, not \"%1\"").arg(n);
                return false;
            }
        } else if (a == QLatin1String("--connect-timeout") || a == QLatin1String("--stall-timeout")) {
            QString n;
            if (!value(a, n)) {
                return false;
            }
            bool ok = false;
            const int seconds = n.toInt(&ok);
            if (!ok || seconds < 1 || seconds > 86400) {
                error = QStringLiteral("%1 needs a number of seconds from 1 to 86400, not \"%2\"").arg(a, n);
                return false;
            }
            (a == QLatin1String("--connect-timeout") ? out.connectTimeout : out.stallTimeout) = seconds;
        } else if (a.startsWith(QLatin1String("--"))) {
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        } else if (out.database.isEmpty()) {
            out.database = a;
        } else {
            error = QStringLiteral("more than one database given (%1)").arg(a);
            return false;
        }
    }
    // --help alone is accepted without a database.
    if (out.database.isEmpty() && !out.help) {
        error = QStringLiteral("no agency database given");
        return false;
    }
    return true;
}

ToolSettings LoadToolSettings(QSettings& settings, const model::SystemSettings& system,
                              const model::LanguageTexts& texts, const SubmitToolArguments& arguments) {
    ToolSettings t;
    model::Options options;
    // The same loading the window uses. Its warnings, and any from the keyring, are handed back as
    // t.warnings instead of stopping the load.
    std::vector<std::string> loadWarnings = model::LoadSettings(options, settings, system);
    // The passwords the window keeps in the desktop keyring, when one answers.
    model::PasswordKeyring keyring(settings);
    model::LoadKeyringPasswords(options, keyring, loadWarnings);
    for (const std::string& w : loadWarnings) {
        t.warnings << texts::FromStored(w);
    }
    // The has, text and flag lambdas read relative to whichever group is open when they are
    // called.
    settings.beginGroup(QStringLiteral("Submit"));
    auto has = [&](const char* key) { return settings.contains(QLatin1String(key)); };
    auto text = [&](const char* key) {
        return texts::ApproximateStored(settings.value(QLatin1String(key)).toString());
    };
    auto flag = [&](const char* key) { return settings.value(QLatin1String(key)).toBool(); };
    if (has("Language")) {
        t.language = text("Language");
    }
    if (has("SmtpUser")) {
        options.userName = text("SmtpUser");
    }
    if (has("SmtpPassword")) {
        options.password = text("SmtpPassword");
    }
    if (has("Simultaneous")) {
        // A [Submit] value that is not a number gives 0 here.
        options.simultaneousSubmissions = settings.value(QStringLiteral("Simultaneous")).toInt();
    }
    if (has("CreateReport")) {
        options.createReport = flag("CreateReport");
    }
    if (has("IncludeParameters")) {
        options.includeParameters = flag("IncludeParameters");
    }
    if (has("IncludeAnswers")) {
        options.includeAnswers = flag("IncludeAnswers");
    }
    if (has("ReportName")) {
        options.reportName = text("ReportName");
    }
    settings.endGroup();

    // Only the option fields set above reach SubmitSettings through this call.
    t.submit = SubmitSettingsFromOptions(options);
    ApplyLanguageTexts(t.submit, texts, t.language);
    ApplyInstallationSettings(t.submit, settings);
    // These [Submit] keys go straight into SubmitSettings. Reading them after
    // ApplyInstallationSettings lets Submit/AllowPlainSmtp and Submit/ReportRoot win over their
    // Installation keys.
    settings.beginGroup(QStringLiteral("Submit"));
    // The port overrides the one taken from the mail-server text: server "relay:2525" with
    // SmtpPort 587 gives 587. An invalid value keeps the parsed port and adds a warning.
    if (has("SmtpPort")) {
        const int port = ParsePort(text("SmtpPort"));
        if (port > 0) {
            t.submit.smtpPort = port;
        } else {
            t.warnings << QStringLiteral("Submit/SmtpPort is not a port; %1 is used").arg(t.submit.smtpPort);
        }
    }
    if (has("AllowPlainSmtp")) {
        t.submit.allowPlainSmtp = flag("AllowPlainSmtp");
    }
    if (has("ReportRoot")) {
        t.submit.reportRoot = text("ReportRoot");
    }
    settings.endGroup();

    // Command-line values come last and so override every settings file.
    if (arguments.simultaneous > 0) {
        t.submit.simultaneous = arguments.simultaneous;
    }
    if (arguments.connectTimeout > 0) {
        t.submit.connectTimeoutSeconds = arguments.connectTimeout;
    }
    if (arguments.stallTimeout > 0) {
        t.submit.stallTimeoutSeconds = arguments.stallTimeout;
    }
    // A report folder on the command line turns on reports with parameters and answers, whatever
    // the settings say.
    if (!arguments.reportDir.isEmpty()) {
        t.submit.reportRoot = texts::ApproximateStored(arguments.reportDir);
        t.submit.createReport = true;
        t.submit.includeParameters = true;
        t.submit.includeAnswers = true;  // reports are saved together with the answers
        if (t.submit.reportName.empty()) {
            t.submit.reportName = "hirelark-submit";
        }
    }
    // Pacing comes from the settings first. --no-pacing then switches it off, and it stays off
    // even when limits are also given.
    t.submit.pacing = ReadPacingSettings(settings, &t.warnings);
    if (arguments.noPacing) {
        t.submit.pacing.enabled = false;
    }
    // Limits given on the command line are meant to apply: they switch pacing on.
    if (arguments.perHost > 0) {
        t.submit.pacing.perHost = arguments.perHost;
        t.submit.pacing.enabled = !arguments.noPacing;
    }
    // The test is >= 0 rather than > 0 because --host-gap accepts 0.
    if (arguments.hostGapMs >= 0) {
        t.submit.pacing.hostGapMs = arguments.hostGapMs;
        t.submit.pacing.enabled = !arguments.noPacing;
    }
    if (arguments.mailsPerMinute > 0) {
        t.submit.pacing.mailsPerMinute = arguments.mailsPerMinute;
        t.submit.pacing.enabled = !arguments.noPacing;
    }
    t.historyFile = arguments.history.isEmpty() ? ReadHistoryFile(settings) : arguments.history;
    t.resend = arguments.resend;
    // The check options and messages use the same merged options and the language chosen above.
    t.check = model::CheckOptionsFromOptions(options);
    t.messages = model::CheckMessagesFromTexts(texts, t.language);
    return t;
}

SubmitToolRun::SubmitToolRun(model::AgencyDatabase& database, ToolSettings settings, std::FILE* out,
                             TerminalProgress::Mode mode, QObject* parent)
    : QObject(parent), database_(database), settings_(std::move(settings)), out_(out), mode_(mode) {}

SubmitToolRun::~SubmitToolRun() = default;

void SubmitToolRun::print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out_);
    // Flushing after every write keeps this output in order with the terminal progress and stderr.
    std::fflush(out_);
}

QStringList SubmitToolRun::SetOnly(const QStringList& keys) {
    only_.clear();
    QStringList unknown;
    const std::vector<std::string> all = database_.AgencyKeys();
    const std::set<std::string> known(all.begin(), all.end());
    for (const QString& k : keys) {
        // Keys are compared in stored form. Unknown keys are reported back to the caller but still
        // kept, so they can never match a database key.
        const std::string stored = texts::ApproximateStored(k);
        if (known.count(stored) == 0) {
            unknown << k;
        }
        only_.insert(stored);
    }
    return unknown;
}

bool SubmitToolRun::selected(const std::string& key, bool checked) const {
    // Agencies the history shows as sent are excluded before either selection rule applies.
    if (sentBefore_.count(key) != 0) {
        return false;
    }
    return only_.empty() ? checked : only_.count(key) != 0;
}

std::vector<std::string> SubmitToolRun::SelectedKeys() {
    if (only_.empty()) {
        return CheckedAgencyKeys(database_);
    }
    std::vector<std::string> keys;
    // The database's key order is used, not the order given after --only.
    for (const std::string& key : database_.AgencyKeys()) {
        if (only_.count(key) != 0) {
            keys.push_back(key);
        }
    }
    return keys;
}

int SubmitToolRun::PrintFindings() {
    int count = 0;
    // Each unreadable record, each unreadable parameter page and each check finding adds one to
    // the returned count.
    for (const std::string& key : SelectedKeys()) {
        model::AgencyRecord record;
        try {
            record = database_.ReadAgency(key);
        } catch (const std::exception& e) {
            print(QStringLiteral("%1: cannot be read: %2\n").arg(Key(key), QString::fromLocal8Bit(e.what())));
            ++count;
            continue;
        }
        const QString name = texts::FromStored(record.header.Value(model::kLineSubjectName));
        model::TParameterPageModel page;
        page.FProgramLanguage = settings_.language;
        page.FReportLanguage = settings_.language;
        page.translator = &database_.translator();
        try {
            util::MemoryStream stream(record.parameterStream);
            // The page is loaded only to be checked. The languages are set first so that the
            // findings' texts come out in the chosen language.
            model::LoadParameterPage(page, stream, record, false, nullptr, false);
        } catch (const std::exception& e) {
            print(QStringLiteral("%1 (%2): parameters cannot be read: %3\n")
                      .arg(name, Key(key), texts::FromStored(e.what())));
            ++count;
            continue;
        }
        const model::CheckResult result =
            model::CheckParameters(page, record.header, settings_.check, settings_.messages, true);
        for (const model::CheckFinding& f : result.findings) {
            QString field;
            if (f.control != nullptr) {
                field = texts::FromStored(f.control->name);
            } else if (!f.optionsControl.empty()) {
                field = QStringLiteral("option ") + texts::FromStored(f.optionsControl);
            }
            // Agency names, field names and finding texts are escaped, so control characters in
            // database texts are shown rather than acted on by the terminal.
            print(EscapeControls(QStringLiteral("%1 (%2): %3%4")
                                     .arg(name, Key(key), field.isEmpty() ? QString() : field + QStringLiteral(": "),
                                          texts::FromStored(f.text))) +
                  QLatin1Char('\n'));
            ++count;
        }
    }
    return count;
}

int SubmitToolRun::DryRun() {
    ProgressModel progress;
    // The run is used only to fill each job from its record and settings, and nothing is sent.
    SubmissionRun run(database_, progress);
    run.programLanguage = settings_.language;
    run.reportLanguage = settings_.language;
    // The exit status is the one the real run would give: an agency that would be skipped or a
    // job that would fail makes it 2.
    int status = kExitCompleted;
    for (const std::string& key : SelectedKeys()) {
        model::AgencyRecord record;
        TFormSubmitter job(&progress);
        try {
            record = database_.ReadAgency(key);
            run.FillJob(job, record, settings_.submit);
        } catch (const std::exception& e) {
            print(QStringLiteral("%1: would be skipped: %2\n").arg(Key(key), texts::FromStored(e.what())));
            status = kExitSomeFailed;
            continue;
        }
        print(QStringLiteral("%1 (%2)\n").arg(texts::FromStored(job.FAgencyName), Key(key)));
        bool wouldFail = false;
        // DescribeSubmission sets wouldFail when the job as filled could not be sent.
        print(DescribeSubmission(job, QStringLiteral("  "), &wouldFail));
        if (wouldFail) {
            status = kExitSomeFailed;
        }
    }
    return status;
}

int SubmitToolRun::Run() {
    outcomes_.clear();
    sentBefore_.clear();
    HistoryStore history;
    try {
        // A history that cannot be opened ends the run with the usage status before anything is
        // sent.
        history.Open(settings_.historyFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hirelark-submit: %s; nothing was sent (--history FILE names another)\n",
                     e.what());
        return kExitUsage;
    }
    const std::string identity = HistoryIdentity(database_);
    const std::vector<std::string> selectedKeys = SelectedKeys();
    // Without --resend, the keys already sent from this database identity are looked up before any
    // job starts.
    if (!settings_.resend) {
        try {
            sentBefore_ = AlreadySent(history, identity, selectedKeys);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "hirelark-submit: %s; nothing was sent\n", e.what());
            return kExitUsage;
        }
    }
    // Sent-before agencies are listed first, with failed left false, so they do not affect the
    // exit status. The stamp keeps its first 16 characters with T replaced by a blank, so
    // YYYY-MM-DDTHH:MM:SS becomes YYYY-MM-DD HH:MM.
    for (const auto& [key, when] : sentBefore_) {
        JobOutcome o;
        o.key = Key(key);
        try {
            o.agency = texts::FromStored(database_.ReadAgency(key).header.Value(model::kLineSubjectName));
        } catch (const std::exception&) {
            o.agency = o.key;
        }
        o.outcome =
            QStringLiteral("skipped: already sent %1 (--resend sends it again)")
                .arg(QString::fromStdString(when).left(16).replace(QLatin1Char('T'), QLatin1Char(' ')));
        print(QStringLiteral("%1 (%2): %3\n").arg(o.agency, o.key, o.outcome));
        outcomes_.push_back(o);
    }
    // Each job's receipt is written to the history through the recorder, and its warnings go to
    // the terminal log.
    ReceiptRecorder recorder(history, database_.FilePath(), identity);
    ProgressModel progress;
    TerminalProgress terminal(progress, out_, mode_);
    recorder.warning = [&terminal](const QString& message) {
        terminal.Log(QStringLiteral("warning: ") + message);
    };
    SubmissionRun run(database_, progress);
    run.recorder = &recorder;
    run.programLanguage = settings_.language;
    run.reportLanguage = settings_.language;
    const SubmitSettings settings = settings_.submit;
    // The lambda returns a copy of the settings taken now, so every job of this run gets the same
    // values.
    run.settings = [settings] { return settings; };
    std::string lastKey;
    // jobStarted carries only the job, so the key of the most recent selectAgency call is kept
    // here for it.
    run.selectAgency = [this, &lastKey](const std::string& key, const model::AgencyRecord& record) {
        lastKey = key;
        return selected(key, record.header.IsChecked());
    };
    // The map stores positions rather than references because outcomes_ may reallocate as it
    // grows.
    std::map<TFormSubmitter*, size_t> index;
    connect(&run, &SubmissionRun::jobStarted, this, [&](TFormSubmitter* job) {
        JobOutcome o;
        o.key = Key(lastKey);
        o.agency = texts::FromStored(job->FAgencyName);
        o.way = WayName(*job);
        index[job] = outcomes_.size();
        outcomes_.push_back(o);
    });
    connect(&run, &SubmissionRun::jobEnded, this, [&](TFormSubmitter* job) {
        auto found = index.find(job);
        if (found == index.end()) {
            return;
        }
        JobOutcome& o = outcomes_[found->second];
        // The entry is erased so that a later job created at the same address maps to a fresh
        // slot.
        index.erase(found);
        o.failed = job->failed();
        o.outcome = o.failed ? QStringLiteral("failed: ") + texts::FromStored(job->failureText())
                             : QStringLiteral("completed");
        o.receipt = job->FReceipt.id;
        // A transport-level success whose answer still looks like a form gets this note but still
        // counts as completed.
        if (!o.failed && job->answerLooksLikeForm()) {
            o.outcome += QStringLiteral(" (the site may have refused the form: see the saved answer)");
        }
        o.reportFile = job->reportFile();
        if (!job->saveError().isEmpty()) {
            o.outcome += QStringLiteral(" (report not saved: ") + job->saveError() + QLatin1Char(')');
        }
        terminal.Log(o.agency + QStringLiteral(": ") + o.outcome);
    });
    // Skipped agencies count as failed, so the exit status becomes 2.
    connect(&run, &SubmissionRun::agencySkipped, this, [&](const QString& key, const QString& reason) {
        JobOutcome o;
        o.key = key;
        o.agency = key;
        o.failed = true;
        o.outcome = QStringLiteral("skipped: ") + reason;
        outcomes_.push_back(o);
        terminal.Log(key + QStringLiteral(": ") + o.outcome);
    });
    QEventLoop loop;
    // runFinished may be emitted while SubmitButtonClick is still running. The flag prevents
    // waiting in a loop that nothing would quit.
    bool finished = false;
    connect(&run, &SubmissionRun::runFinished, this, [&] {
        finished = true;
        loop.quit();
    });
    run.SubmitButtonClick();
    if (!finished) {
        loop.exec();
    }
    // Let the run free its ended jobs before it goes.
    QCoreApplication::processEvents();
    terminal.Finish();
    print(SummaryTable());
    // Receipt ids of 0 mean no receipt. The printed range is the smallest to the largest nonzero
    // id.
    long long first = 0;
    long long last = 0;
    for (const JobOutcome& o : outcomes_) {
        if (o.receipt != 0) {
            first = first == 0 ? o.receipt : std::min(first, o.receipt);
            last = std::max(last, o.receipt);
        }
    }
    if (first != 0) {
        print(
            QStringLiteral("Receipts %1 to %2 in %3 (hirelark-submit history, hirelark-submit receipt ID)\n")
                .arg(first)
                .arg(last)
                .arg(history.path()));
    }
    // Any failed or skipped-with-reason outcome makes the status 2. Sent-before skips do not.
    for (const JobOutcome& o : outcomes_) {
        if (o.failed) {
            return kExitSomeFailed;
        }
    }
    return kExitCompleted;
}

QString SubmitToolRun::SummaryTable() const {
    const QStringList head = {QStringLiteral("Agency"), QStringLiteral("Way"), QStringLiteral("Outcome"),
                              QStringLiteral("Report")};
    std::vector<QStringList> rows;
    rows.push_back(head);
    int failed = 0;
    for (const JobOutcome& o : outcomes_) {
        rows.push_back({EscapeControls(o.agency), o.way.isEmpty() ? QStringLiteral("-") : o.way,
                        EscapeControls(o.outcome),
                        o.reportFile.isEmpty() ? QStringLiteral("-") : EscapeControls(o.reportFile)});
        failed += o.failed ? 1 : 0;
    }
    // Only the first three columns are padded, and each is padded to its longest entry capped at
    // 60. Longer cells are not cut and push the rest of their line right. The last column is left
    // unpadded.
    std::vector<qsizetype> width(4, 0);
    for (const QStringList& r : rows) {
        for (int c = 0; c < 3; ++c) {
            width[static_cast<size_t>(c)] =
                std::max(width[static_cast<size_t>(c)], std::min<qsizetype>(r[c].size(), 60));
        }
    }
    QString out = QStringLiteral("\nSummary\n");
    for (size_t i = 0; i < rows.size(); ++i) {
        const QStringList& r = rows[i];
        QString line;
        for (int c = 0; c < 3; ++c) {
            line +=
                r[c].leftJustified(width[static_cast<size_t>(c)], QLatin1Char(' ')) + QStringLiteral("  ");
        }
        line += r[3];
        out += line + QLatin1Char('\n');
        if (i == 0) {
            // The dashed rule under the header is as long as the padded header line.
            out += QString(line.size(), QLatin1Char('-')) + QLatin1Char('\n');
        }
    }
    // Completed is the total minus failed minus sent-before skips. For example, 5 outcomes with 1
    // failed and 2 sent before give 2 completed.
    const qsizetype skipped = static_cast<qsizetype>(sentBefore_.size());
    out += QStringLiteral("%1 agencies: %2 completed, %3 failed")
               .arg(outcomes_.size())
               .arg(static_cast<qsizetype>(outcomes_.size()) - failed - skipped)
               .arg(failed);
    if (skipped > 0) {
        out += QStringLiteral(", %1 skipped as sent before").arg(skipped);
    }
    out += QLatin1Char('\n');
    return out;
}

}  // namespace hirelark::submit
