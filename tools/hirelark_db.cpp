// hirelark-db: builds an agency database (and its companion files) from a readable JSON source,
// dumps one back into that form, and checks one for damage.
//
//   hirelark-db build SOURCE.json OUTDIR [--define NAME=VALUE]...
//   hirelark-db dump DB.mfd [--output FILE]
//   hirelark-db check DB.mfd
//   hirelark-db upgrade OPEN.mfd NEWER.mfd [--dry-run] [--json] [--language CODE]
//
// Exit codes: 0 success (check: nothing found), 1 check found something, 2 wrong usage, 3 the
// operation failed (the reason is printed to stderr as one line), 4 upgrade refused: the newer file
// is an edition of another database. Source format: docs/formats/agency-source.md.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ByteSize.h"
#include "HirelarkVersion.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyDatabaseCheck.h"
#include "agencydb/AgencySession.h"
#include "agencydb/AgencyUpgrade.h"
#include "agencysource/AgencySource.h"
#include "storage/QDB.h"
#include "util/CodePage.h"

namespace {

using hirelark::model::AgencyDatabaseSettings;
using hirelark::model::AgencySource;

// Exit code 1 comes only from Check and 4 only from Upgrade. main maps any std::exception that
// escapes to 3.
constexpr int kExitOk = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;
constexpr int kExitRefused = 4;

// With no arguments, main prints this text on standard error and exits with 2. For --help it
// prints it on standard output.
const char* const kUsage =
    "Usage:\n"
    "  hirelark-db build SOURCE.json OUTDIR [--define NAME=VALUE]... [--max-input-size SIZE]\n"
    "      Builds the agency database described by SOURCE.json (its .mfd and the details, dictionary\n"
    "      and language-list files) into OUTDIR, replacing files of the same names. Every @NAME@ in\n"
    "      the source is replaced by VALUE first. Files that \"file\" members embed must lie inside\n"
    "      SOURCE.json's folder. The source and each embedded file may hold at most SIZE bytes\n"
    "      (default 1G; suffixes K, M, G).\n"
    "  hirelark-db dump DB.mfd [--output FILE]\n"
    "      Prints the source of an agency database (to FILE when given); building it gives back\n"
    "      byte-identical records.\n"
    "  hirelark-db check DB.mfd\n"
    "      Reports what is wrong with an agency database and its companion files, one finding a\n"
    "      line with file, record key and offset. Exit 0 when nothing is found, 1 otherwise.\n"
    "  hirelark-db upgrade OPEN.mfd NEWER.mfd [--dry-run] [--json] [--language CODE]\n"
    "      Brings the newer edition NEWER.mfd into OPEN.mfd: adds the agencies OPEN lacks, replaces\n"
    "      the agencies NEWER lists as changed (carrying the values entered in their forms over to\n"
    "      the controls of the same name), keeps every other agency and takes the category trees of\n"
    "      NEWER. Prints the plan first: agencies added, replaced and kept, values carried and values\n"
    "      that cannot be carried. OPEN is rewritten at once and atomically (its companion files and\n"
    "      NEWER are not written); with --dry-run nothing is written. --json prints the plan as JSON;\n"
    "      --language is the program language the replaced forms are written in (default en).\n"
    "  hirelark-db --help | --version\n"
    "      Shows this text, or the version.\n"
    "\n"
    "Exit codes: 0 done, 1 check found problems, 2 wrong usage, 3 failure (reason on stderr),\n"
    "4 upgrade refused (NEWER is an edition of another database; nothing changed).\n";

// Every wrong-usage path returns through here, so each one prints a single line ending in the help
// hint and exits with 2.
int UsageError(const std::string& message) {
    std::cerr << "hirelark-db: " << message << " (see hirelark-db --help)\n";
    return kExitUsage;
}

// Fits a multi-line message into the one-line error and finding format. Each CR and each LF
// becomes a blank, so a CRLF turns into two blanks.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// This is 1,073,741,824 bytes, the same as --max-input-size 1G.
constexpr int64_t kDefaultMaxInput = int64_t{1} << 30;

// Reads the whole source, refusing it as soon as it passes `limit` bytes (an endless /dev/zero
// included). False when it cannot be opened; a source over the limit sets `tooLarge`.
bool ReadWholeFile(const std::string& path, std::string& text, int64_t limit, bool& tooLarge) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // The source is read in 64 KiB chunks, so even an endless source is refused after one chunk
    // beyond the limit has been read.
    std::vector<char> buffer(1 << 16);
    tooLarge = false;
    text.clear();
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        // The check comes before the append, so `text` never exceeds `limit`. With a limit of
        // 100000, the first chunk brings the size to 65536 and the second would bring it to
        // 131072, so the second sets tooLarge and is not appended.
        if (static_cast<int64_t>(text.size() + got) > limit) {
            tooLarge = true;
            return true;
        }
        text.append(buffer.data(), got);
    }
    // The last short read sets failbit and ends the loop after its bytes are appended. Only badbit
    // counts as a read error.
    return !in.bad();
}

// Options may come anywhere among the two positional arguments, and each bad option returns exit 2
// before anything is read.
int Build(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::map<std::string, std::string> variables;
    int64_t maxInput = kDefaultMaxInput;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--max-input-size") {
            // The assignment happens inside the test, and ParseByteSize's 0 for a bad size is the
            // usage error. So "2G" sets 2147483648, while "0" or "2T" is refused.
            if (i + 1 >= args.size() || (maxInput = hirelark::tools::ParseByteSize(args[i + 1])) == 0) {
                return UsageError("--max-input-size needs a size such as 2G");
            }
            ++i;
        } else if (args[i] == "--define" || args[i] == "-D") {
            if (i + 1 >= args.size()) {
                return UsageError("--define needs NAME=VALUE");
            }
            const std::string& definition = args[++i];
            const size_t eq = definition.find('=');
            // An empty NAME is refused but an empty VALUE is allowed. A later --define of the same
            // NAME replaces the earlier one in the map.
            if (eq == std::string::npos || eq == 0) {
                return UsageError("--define needs NAME=VALUE, not '" + definition + "'");
            }
            variables[definition.substr(0, eq)] = definition.substr(eq + 1);
        } else if (args[i].starts_with("-")) {
            return UsageError("unknown option '" + args[i] + "' for build");
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        return UsageError("build needs SOURCE.json and OUTDIR");
    }
    std::string text;
    bool tooLarge = false;
    // A source that cannot be opened or hits a read error gives exit 3 here. A source over the
    // limit opens fine and is reported separately below.
    if (!ReadWholeFile(positional[0], text, maxInput, tooLarge)) {
        std::cerr << "hirelark-db: cannot read " << positional[0] << "\n";
        return kExitFailed;
    }
    if (tooLarge) {
        std::cerr << "hirelark-db: " << positional[0] << ": larger than the limit of " << maxInput
                  << " bytes (raise it with --max-input-size)\n";
        return kExitFailed;
    }
    hirelark::model::AgencySourceBuildOptions options;
    // This is the folder that embedded "file" members must lie in, as the usage text states. For a
    // bare file name the parent path is empty.
    options.sourceFolder = std::filesystem::path(positional[0]).parent_path().string();
    // Each embedded file gets the same byte limit as the source.
    options.maxFileSize = maxInput;
    // Any std::exception from Parse or Build reaches main, which prints it as one line and exits
    // with 3.
    const QJsonObject source = AgencySource::Parse(text, positional[0], variables);
    const std::string written = AgencySource::Build(source, positional[1], options);
    std::cout << "built " << written << "\n";
    return kExitOk;
}

int Dump(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string output;
    for (size_t i = 0; i < args.size(); ++i) {
        // A repeated --output keeps the last name. An empty name, like no name at all, sends the
        // text to standard output.
        if (args[i] == "--output" || args[i] == "-o") {
            if (i + 1 >= args.size()) {
                return UsageError("--output needs a file name");
            }
            output = args[++i];
        } else if (args[i].starts_with("-")) {
            return UsageError("unknown option '" + args[i] + "' for dump");
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 1) {
        return UsageError("dump needs one DB.mfd");
    }
    const std::string text =
        AgencySource::ToText(AgencySource::Dump(positional[0], AgencyDatabaseSettings{}));
    if (output.empty()) {
        std::cout << text;
        // good() is false once any write to standard output has failed.
        return std::cout.good() ? kExitOk : kExitFailed;
    }
    // QSaveFile writes to a temporary file and replaces FILE only on commit, so a failed write
    // leaves an existing FILE as it was.
    QSaveFile file(QString::fromStdString(output));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        std::cerr << "hirelark-db: cannot write " << output << ": " << file.errorString().toStdString()
                  << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

int Check(const std::vector<std::string>& args) {
    // Exactly one argument is allowed, and it must not be an option, so "check --help" is a usage
    // error rather than a file name.
    if (args.size() != 1 || args[0].starts_with("-")) {
        return UsageError("check needs one DB.mfd");
    }
    const auto findings = hirelark::model::CheckAgencyDatabase(args[0], AgencyDatabaseSettings{});
    for (const auto& finding : findings) {
        // OneLine keeps each finding to one output line, so every line before the summary is one
        // finding.
        std::cout << OneLine(finding.Text()) << "\n";
    }
    if (findings.empty()) {
        std::cout << args[0] << ": no problems found\n";
        return kExitOk;
    }
    // Three findings print three lines, then "3 problems found", and exit with 1.
    std::cout << findings.size() << (findings.size() == 1 ? " problem" : " problems") << " found\n";
    return kExitFindings;
}

// Stored texts are Windows-1250; the terminal gets UTF-8 (for reading only, so a byte without a
// character shows as U+FFFD).
std::string Shown(const std::string& ansi) {
    return hirelark::util::AnsiToUtf8Lossy(ansi);
}

// QString::fromStdString reads UTF-8, so the Windows-1250 bytes are converted first. A byte
// without a character becomes U+FFFD inside the JSON text.
QString JsonText(const std::string& ansi) {
    return QString::fromStdString(Shown(ansi));
}

QJsonArray JsonKeys(const std::vector<std::string>& keys) {
    QJsonArray array;
    for (const auto& key : keys) {
        array.append(JsonText(key));
    }
    return array;
}

QJsonArray JsonValues(const std::vector<hirelark::model::UpgradeValue>& values) {
    QJsonArray array;
    for (const auto& v : values) {
        // Each value becomes one object, and its listKey is written under the name "kind".
        array.append(QJsonObject{{"agency", JsonText(v.agency)},
                                 {"control", JsonText(v.control)},
                                 {"kind", JsonText(v.listKey)},
                                 {"shownValue", JsonText(v.shownValue)},
                                 {"sentValue", JsonText(v.sentValue)}});
    }
    return array;
}

void PrintPlanJson(const hirelark::model::UpgradePlan& plan, const std::string& open, bool applied) {
    // The two paths are passed as typed, and only texts taken from the databases go through
    // JsonText. "applied" is false for --dry-run. "onlyInOpen" is the same number PrintPlan shows
    // for agencies only the open database has.
    const QJsonObject json{{"open", QString::fromStdString(open)},
                           {"newer", QString::fromStdString(plan.newerPath)},
                           {"editionOf", JsonText(plan.editionOf)},
                           {"changeList", JsonKeys(plan.changeList)},
                           {"added", JsonKeys(plan.added)},
                           {"replaced", JsonKeys(plan.replaced)},
                           {"kept", JsonKeys(plan.kept)},
                           {"onlyInOpen", plan.untouched},
                           {"carried", JsonValues(plan.carried)},
                           {"lost", JsonValues(plan.lost)},
                           {"applied", applied}};
    std::cout << QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString();
}

void PrintKeys(const char* title, const std::vector<std::string>& keys) {
    // An empty list prints no title, so a plan without additions has no "Added" section.
    if (keys.empty()) {
        return;
    }
    std::cout << title << ":\n";
    for (const auto& key : keys) {
        std::cout << "  " << Shown(key) << "\n";
    }
}

// A value as one line: line breaks as blanks, the char 7 between a list's values as ", ".
std::string ValueLine(const std::string& ansi) {
    std::string line;
    // Line breaks become blanks after the conversion, then each char 7 becomes ", ". For example,
    // "Java\x07C++\r\nGo" gives "Java, C++  Go". The bytes of a multi-byte UTF-8 character are all
    // 0x80 or above, so this byte scan never splits one.
    for (char c : OneLine(Shown(ansi))) {
        if (c == '\x07') {
            line += ", ";
        } else {
            line += c;
        }
    }
    return line;
}

void PrintValues(const char* title, const std::vector<hirelark::model::UpgradeValue>& values) {
    if (values.empty()) {
        return;
    }
    std::cout << title << ":\n";
    for (const auto& v : values) {
        // Each value prints as one line, `agency / control (kind): shown "...", sent "..."`. The
        // kind is printed as stored, without conversion.
        std::cout << "  " << Shown(v.agency) << " / " << Shown(v.control) << " (" << v.listKey
                  << "): shown \"" << ValueLine(v.shownValue) << "\", sent \"" << ValueLine(v.sentValue)
                  << "\"\n";
    }
}

void PrintPlan(const hirelark::model::UpgradePlan& plan, const std::string& open) {
    std::cout << "Upgrade of " << open << " from " << plan.newerPath << " (an edition of "
              << Shown(plan.editionOf) << ")\n"
              << "  agencies added:    " << plan.added.size() << "\n"
              << "  agencies replaced: " << plan.replaced.size() << "\n"
              << "  agencies kept:     " << plan.kept.size() << " (and " << plan.untouched
              << " that only the open database has)\n"
              << "  values carried:    " << plan.carried.size() << "\n"
              << "  values that cannot be carried: " << plan.lost.size() << "\n";
    // Kept agencies appear only as a count above, while added and replaced ones are listed by key.
    PrintKeys("Added", plan.added);
    PrintKeys("Replaced", plan.replaced);
    PrintValues("Carried", plan.carried);
    PrintValues("Cannot be carried (the newer edition renamed or dropped the control)", plan.lost);
}

int Upgrade(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    bool dryRun = false;
    bool json = false;
    hirelark::model::UpgradeOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dry-run" || args[i] == "-n") {
            dryRun = true;
        } else if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--language") {
            if (i + 1 >= args.size()) {
                return UsageError("--language needs a language code");
            }
            // One code sets both the program language and the report language.
            options.programLanguage = options.reportLanguage = args[++i];
        } else if (args[i].starts_with("-")) {
            return UsageError("unknown option '" + args[i] + "' for upgrade");
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        return UsageError("upgrade needs OPEN.mfd and NEWER.mfd");
    }
    const std::string& openPath = positional[0];

    hirelark::model::AgencyDatabase database(AgencyDatabaseSettings{});
    database.Open(openPath);
    // Nothing is written unless the plan is applied: the database is rewritten (atomically) when it is
    // closed after a successful upgrade, and its companions never.
    database.Storage().SetReadOnly(true);
    database.Details().SetReadOnly(true);
    try {
        // PlanUpgrade runs while the storage is still read-only, and its UpgradeRefusedError is
        // caught below and returns exit 4.
        hirelark::model::UpgradePlan plan = hirelark::model::PlanUpgrade(database, positional[1], options);
        if (!dryRun) {
            // Only the main storage is made writable, and only when the plan is to be applied.
            database.Storage().SetReadOnly(false);
            // As the window applies it: the trees are rebuilt from the newer edition, their check
            // marks set from the records (added agencies unchecked) and written as the window's save
            // writes them.
            hirelark::model::AgencySession session(database);
            session.setLanguages(options.programLanguage, options.reportLanguage);
            session.ApplyUpgrade(plan, nullptr);
            // Closing inside the try lets a failure while writing reach the catch-all below and
            // then main's exit 3.
            database.Close();
        }
        // The plan is printed only after applying and closing, so a failure in those steps prints
        // the error line alone.
        if (json) {
            PrintPlanJson(plan, openPath, !dryRun);
        } else {
            PrintPlan(plan, openPath);
            std::cout << (dryRun ? "Dry run: nothing was changed.\n" : "Upgrade applied.\n");
        }
        return kExitOk;
    } catch (const hirelark::model::UpgradeRefusedError& e) {
        // The storage goes back to read-only in case the refusal came from the apply step after it
        // was made writable.
        database.Storage().SetReadOnly(true);
        // The message is converted from Windows-1250 like the other texts taken from the
        // databases.
        std::cerr << "hirelark-db: " << OneLine(Shown(e.what())) << "\n";
        return kExitRefused;
    } catch (...) {
        // This is guarded by IsOpen because the failure may come after Close.
        if (database.IsOpen()) {
            database.Storage().SetReadOnly(true);
        }
        // The exception is rethrown so main reports it as one line with exit 3.
        throw;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // for Qt's file and text handling; no event loop runs
    std::vector<std::string> args(argv + 1, argv + argc);
    // No arguments prints the usage on standard error with exit 2. Asking for help prints it on
    // standard output with exit 0.
    if (args.empty()) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    if (args[0] == "--version") {
        // HIRELARK_VERSION is pasted into the string literal, so it must expand to a string
        // literal.
        std::cout << "hirelark-db " HIRELARK_VERSION "\n";
        return kExitOk;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    // Every subcommand runs inside this try, so any std::exception becomes one line on stderr and
    // exit 3.
    try {
        if (command == "build") {
            return Build(args);
        }
        if (command == "dump") {
            return Dump(args);
        }
        if (command == "check") {
            return Check(args);
        }
        if (command == "upgrade") {
            return Upgrade(args);
        }
        return UsageError("unknown command '" + command + "'");
    } catch (const std::exception& e) {
        std::cerr << "hirelark-db: " << OneLine(e.what()) << "\n";
        return kExitFailed;
    }
}
