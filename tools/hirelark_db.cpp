// hirelark-db: builds an agency database (and its companion files) from a readable JSON source,
// dumps one back into that form, and checks one for damage.
//
//   hirelark-db build SOURCE.json OUTDIR [--define NAME=VALUE]...
//   hirelark-db dump DB.mfd [--output FILE]
//   hirelark-db check DB.mfd
//
// Exit codes: 0 success (check: nothing found), 1 check found something, 2 wrong usage, 3 the
// operation failed (the reason is printed to stderr as one line). Source format:
// docs/formats/agency-source.md.
#include <QCoreApplication>
#include <QSaveFile>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "agencydb/AgencyDatabaseCheck.h"
#include "agencysource/AgencySource.h"

namespace {

using hirelark::model::AgencyDatabaseSettings;
using hirelark::model::AgencySource;

constexpr int kExitOk = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

const char* const kUsage =
    "Usage:\n"
    "  hirelark-db build SOURCE.json OUTDIR [--define NAME=VALUE]...\n"
    "      Builds the agency database described by SOURCE.json (its .mfd and the details, dictionary\n"
    "      and language-list files) into OUTDIR, replacing files of the same names. Every @NAME@ in\n"
    "      the source is replaced by VALUE first.\n"
    "  hirelark-db dump DB.mfd [--output FILE]\n"
    "      Prints the source of an agency database (to FILE when given); building it gives back\n"
    "      byte-identical records.\n"
    "  hirelark-db check DB.mfd\n"
    "      Reports what is wrong with an agency database and its companion files, one finding a\n"
    "      line with file, record key and offset. Exit 0 when nothing is found, 1 otherwise.\n"
    "\n"
    "Exit codes: 0 done, 1 check found problems, 2 wrong usage, 3 failure (reason on stderr).\n";

int UsageError(const std::string& message) {
    std::cerr << "hirelark-db: " << message << " (see hirelark-db --help)\n";
    return kExitUsage;
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

int Build(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::map<std::string, std::string> variables;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--define" || args[i] == "-D") {
            if (i + 1 >= args.size()) {
                return UsageError("--define needs NAME=VALUE");
            }
            const std::string& definition = args[++i];
            const size_t eq = definition.find('=');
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
    if (!ReadWholeFile(positional[0], text)) {
        std::cerr << "hirelark-db: cannot read " << positional[0] << "\n";
        return kExitFailed;
    }
    hirelark::model::AgencySourceBuildOptions options;
    options.sourceFolder = std::filesystem::path(positional[0]).parent_path().string();
    const QJsonObject source = AgencySource::Parse(text, positional[0], variables);
    const std::string written = AgencySource::Build(source, positional[1], options);
    std::cout << "built " << written << "\n";
    return kExitOk;
}

int Dump(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string output;
    for (size_t i = 0; i < args.size(); ++i) {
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
        return std::cout.good() ? kExitOk : kExitFailed;
    }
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
    if (args.size() != 1 || args[0].starts_with("-")) {
        return UsageError("check needs one DB.mfd");
    }
    const auto findings = hirelark::model::CheckAgencyDatabase(args[0], AgencyDatabaseSettings{});
    for (const auto& finding : findings) {
        std::cout << OneLine(finding.Text()) << "\n";
    }
    if (findings.empty()) {
        std::cout << args[0] << ": no problems found\n";
        return kExitOk;
    }
    std::cout << findings.size() << (findings.size() == 1 ? " problem" : " problems") << " found\n";
    return kExitFindings;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // for Qt's file and text handling; no event loop runs
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    const std::string command = args[0];
    args.erase(args.begin());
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
        return UsageError("unknown command '" + command + "'");
    } catch (const std::exception& e) {
        std::cerr << "hirelark-db: " << OneLine(e.what()) << "\n";
        return kExitFailed;
    }
}
