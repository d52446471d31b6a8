// hirelark-cv: shows a CV file, exports it as JSON Resume, and makes one from a JSON Resume.
//
//   hirelark-cv show FILE.mcv [--json]
//   hirelark-cv export FILE.mcv --json OUT.json
//   hirelark-cv import RESUME.json OUT.mcv [--no-password]
//   hirelark-cv render FILE.mcv --to OUT.pdf|OUT.rtf|OUT.odt|OUT.txt
//
// A password never comes from the command line (where other users and the shell history see it):
// it is read from --password-file FILE ("-": standard input), else from the environment variable
// HIRELARK_CV_PASSWORD, else from the terminal without echo. Reading asks only when the file is protected.
//
// Exit codes: 0 done, 2 wrong usage, 3 the operation failed (the reason on stderr, one line).
// Formats: docs/formats/cv-file.md, docs/formats/json-resume.md.
#include <QCoreApplication>
#include <QFileDevice>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HirelarkVersion.h"
#include "PasswordInput.h"
#include "cv/CVDocument.h"
#include "cv/CVDocumentWriters.h"
#include "cv/CVFields.h"
#include "cv/CVFile.h"
#include "cv/JsonResume.h"
#include "util/CodePage.h"

namespace {

using hirelark::cv::CVData;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

constexpr const char* kPasswordVariable = "HIRELARK_CV_PASSWORD";
constexpr size_t kMaxPasswordLength = 255;

// A failure that ends the command with kExitFailed; the message is printed as it is.
struct Failure {
    std::string message;
};
struct UsageFailure {
    std::string message;
};

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

// ---- Arguments --------------------------------------------------------------------------------

// The positional arguments and options of one subcommand. Options with a value take the next
// argument.
struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> json;  // --json [VALUE]
    std::optional<std::string> passwordFile;
    std::optional<std::string> to;  // --to OUT (render)
    bool noPassword = false;
};

Arguments Parse(const std::vector<std::string>& args, bool jsonTakesValue) {
    Arguments a;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw UsageFailure{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "--json") {
            a.json = jsonTakesValue ? value() : std::string();
        } else if (arg == "--password-file") {
            a.passwordFile = value();
        } else if (arg == "--to") {
            a.to = value();
        } else if (arg == "--no-password") {
            a.noPassword = true;
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            throw UsageFailure{"a password is never given on the command line; use --password-file or " +
                               std::string(kPasswordVariable)};
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageFailure{"unknown option '" + arg + "'"};
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

void ExpectPositional(const Arguments& a, size_t count, const char* what) {
    if (a.positional.size() != count)
        throw UsageFailure{std::string("expected ") + what};
}

// ---- Passwords --------------------------------------------------------------------------------

// The password's bytes as the CV file uses them: Windows-1250, as the wizard passes them on.
std::string PasswordBytes(const std::string& utf8, const std::string& where) {
    std::string bytes;
    try {
        bytes = hirelark::util::Utf8ToAnsi(utf8);
    } catch (const hirelark::util::CodePageError&) {
        throw Failure{"the password from " + where + " holds a character Windows-1250 cannot hold"};
    }
    if (bytes.size() > kMaxPasswordLength)
        throw Failure{"the password from " + where + " is longer than 255 characters"};
    return bytes;
}

// The first line of the password file, as the other tools read it ("-": standard input).
std::string ReadPasswordFile(const std::string& path) {
    try {
        return PasswordBytes(hirelark::tools::ReadPasswordFile(path), path);
    } catch (const hirelark::tools::PasswordError& e) {
        throw Failure{e.what()};
    }
}

// Reads one line from the terminal with echo off. nullopt when there is no terminal.
std::optional<std::string> AskTerminal(const std::string& prompt) {
    try {
        return hirelark::tools::AskPassword(prompt);
    } catch (const hirelark::tools::PasswordError& e) {
        throw Failure{e.what()};
    }
}

// The password given without the terminal: the file, else the environment.
std::optional<std::string> GivenPassword(const Arguments& a) {
    if (a.passwordFile)
        return ReadPasswordFile(*a.passwordFile);
    if (const char* env = std::getenv(kPasswordVariable); env != nullptr)
        return PasswordBytes(env, kPasswordVariable);
    return std::nullopt;
}

// What ReadCVFile calls when the file is protected.
hirelark::cv::PasswordPrompt ReadingPrompt(const Arguments& a, const std::string& file) {
    return [a, file](std::string& password) {
        if (auto given = GivenPassword(a)) {
            password = *given;
            return true;
        }
        const auto typed = AskTerminal("Password for " + file + ": ");
        if (!typed)
            throw Failure{file + " is protected: give the password through --password-file, " +
                          std::string(kPasswordVariable) + " or a terminal"};
        password = PasswordBytes(*typed, "the terminal");
        return true;
    };
}

// The password to protect a new CV file with; "" writes it unprotected.
std::string WritingPassword(const Arguments& a, const std::string& file) {
    if (a.noPassword)
        return {};
    if (auto given = GivenPassword(a))
        return *given;
    const auto first = AskTerminal("Password for " + file + " (empty: no password): ");
    if (!first)
        throw Failure{"no password for " + file + ": give --password-file, " +
                      std::string(kPasswordVariable) + ", a terminal, or --no-password"};
    const auto second = AskTerminal("The same password again: ");
    if (!second || *first != *second)
        throw Failure{"the two passwords differ; nothing written"};
    return PasswordBytes(*first, "the terminal");
}

// ---- Files ------------------------------------------------------------------------------------

std::string ReadWholeFile(const std::string& path) {
    if (path == "-")
        return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure{path + ": cannot be read"};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `text` to `path` atomically, readable by its owner only (a CV is personal data); "-" is
// standard output.
void WriteWholeFile(const std::string& path, const std::string& text) {
    if (path == "-") {
        std::cout << text;
        if (!std::cout.flush())
            throw Failure{"standard output: write failed"};
        return;
    }
    QSaveFile out(QString::fromLocal8Bit(path.c_str()));
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !out.commit()) {
        throw Failure{path + ": " + out.errorString().toStdString()};
    }
}

CVData ReadCV(const Arguments& a, const std::string& file) {
    return hirelark::cv::ReadCVFile(file, ReadingPrompt(a, file));
}

// ---- Subcommands ------------------------------------------------------------------------------

int Show(const std::vector<std::string>& args) {
    const Arguments a = Parse(args, false);
    ExpectPositional(a, 1, "one CV file: show FILE.mcv [--json]");
    const CVData cv = ReadCV(a, a.positional[0]);
    if (a.json) {
        std::cout << hirelark::cv::CVFieldsJson(cv);
        return std::cout.flush() ? kExitOk : kExitFailed;
    }
    for (int i = 0; i < hirelark::cv::kCVFieldCount; ++i) {
        const auto& field = hirelark::cv::kCVFields[i];
        size_t replaced = 0;
        const std::string text = hirelark::util::AnsiToUtf8Lossy(cv.at(i), &replaced);
        if (replaced > 0) {
            std::cerr << "hirelark-cv: " << field.control << ": " << replaced
                      << " byte(s) Windows-1250 leaves undefined are shown as U+FFFD\n";
        }
        std::cout << field.control << ":";
        if (field.kind == hirelark::cv::FieldKind::SingleLine) {
            std::cout << (text.empty() ? "" : " ") << text << "\n";
            continue;
        }
        std::cout << "\n";
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::cout << "    " << line << "\n";
            start = end + 1;
        }
    }
    return std::cout.flush() ? kExitOk : kExitFailed;
}

int Export(const std::vector<std::string>& args) {
    const Arguments a = Parse(args, true);
    ExpectPositional(a, 1, "export FILE.mcv --json OUT.json");
    if (!a.json || a.json->empty())
        throw UsageFailure{"export needs --json OUT.json"};
    const CVData cv = ReadCV(a, a.positional[0]);
    WriteWholeFile(*a.json, hirelark::cv::ExportJsonResume(cv));
    return kExitOk;
}

int Import(const std::vector<std::string>& args) {
    const Arguments a = Parse(args, false);
    ExpectPositional(a, 2, "import RESUME.json OUT.mcv");
    const std::string source = a.positional[0];
    const std::string target = hirelark::cv::WithCVExtension(a.positional[1]);
    const hirelark::cv::ResumeImport imported = hirelark::cv::ImportJsonResume(ReadWholeFile(source), source);
    std::string password = WritingPassword(a, target);
    hirelark::cv::WriteCVFile(target, imported.cv, password);
    const bool protectedFile = !password.empty();
    password.assign(password.size(), '\0');

    std::cout << "Imported " << source << " into " << target
              << (protectedFile ? " (protected by the password)" : " (no password)") << ".\n";
    if (!imported.merged.empty()) {
        std::cout << "Folded into CV fields:\n";
        for (const std::string& m : imported.merged)
            std::cout << "    " << m << "\n";
    }
    if (!imported.keptOut.empty()) {
        std::cout << "Left out (the CV has no field for them):\n";
        for (const std::string& k : imported.keptOut)
            std::cout << "    " << k << "\n";
    }
    return std::cout.flush() ? kExitOk : kExitFailed;
}

// Writes the CV document in the format OUT's extension names. The texts are the built-in ones (as
// the wizard shows them without a text database). A text too long for its place on the page is
// shown cut in the PDF; each such field is named on stderr, and the file is written all the same.
int Render(const std::vector<std::string>& args) {
    const Arguments a = Parse(args, false);
    ExpectPositional(a, 1, "render FILE.mcv --to OUT.pdf|.rtf|.odt|.txt");
    if (!a.to || a.to->empty())
        throw UsageFailure{"render needs --to OUT.pdf, OUT.rtf, OUT.odt or OUT.txt"};
    const QString out = QString::fromLocal8Bit(a.to->c_str());
    const hirelark::cv::CVDocumentFormat format = hirelark::cv::CVDocumentFormatOf(out);
    if (format == hirelark::cv::CVDocumentFormat::Unknown)
        throw UsageFailure{"--to " + *a.to + ": the name must end in .pdf, .rtf, .odt or .txt"};

    hirelark::cv::CVDocumentSource source;
    source.values = ReadCV(a, a.positional[0]);
    source.texts = hirelark::cv::DefaultCVDocumentTexts();
    const hirelark::cv::CVDocument document = hirelark::cv::BuildCVDocument(source);
    QString error;
    if (!hirelark::cv::WriteCVDocument(document, out, &error))
        throw Failure{error.toStdString()};
    // Only the paged output cuts; the flowing ones hold every text whole.
    if (format == hirelark::cv::CVDocumentFormat::Pdf) {
        for (const QString& warning : hirelark::cv::CutWarnings(document))
            std::cerr << "hirelark-cv: warning: " << warning.toStdString() << "\n";
    }
    return kExitOk;
}

// One entry a subcommand: its name, its usage lines, and the function that runs it.
struct Command {
    const char* name;
    const char* usage;
    int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"show",
     "  hirelark-cv show FILE.mcv [--json]\n"
     "      Prints the 47 fields of a CV file, one per line (multi-line fields indented below their\n"
     "      name). With --json: one JSON object keyed by the field names (Name1 ... JobDescription6),\n"
     "      UTF-8 texts with \\n line breaks.\n",
     Show},
    {"export",
     "  hirelark-cv export FILE.mcv --json OUT.json\n"
     "      Writes the CV as a JSON Resume document (OUT.json '-' is standard output).\n",
     Export},
    {"import",
     "  hirelark-cv import RESUME.json OUT.mcv [--no-password]\n"
     "      Makes a CV file from a JSON Resume document ('-' reads standard input), protected by a\n"
     "      password unless --no-password is given or the password entered is empty. An existing\n"
     "      OUT.mcv is updated (it keeps what the CV does not know) and needs its own password.\n"
     "      Prints what was folded into CV fields and what the CV has no field for.\n",
     Import},
    {"render",
     "  hirelark-cv render FILE.mcv --to OUT.pdf|OUT.rtf|OUT.odt|OUT.txt\n"
     "      Writes the CV document: the four A4 pages as PDF, or the same rows as RTF, ODT or\n"
     "      plain text (UTF-8). A text too long for its place on a PDF page is shown cut there and\n"
     "      named in a warning on stderr; RTF, ODT and text always hold every text whole.\n",
     Render},
};

std::string Usage() {
    std::string text = "Usage:\n";
    for (const Command& c : kCommands)
        text += c.usage;
    text +=
        "\n"
        "Passwords: --password-file FILE (its first line), else the environment variable\n"
        "HIRELARK_CV_PASSWORD, else a prompt on the terminal without echo. Never on the command line.\n"
        "  hirelark-cv --help       this text\n"
        "  hirelark-cv --version    the program's version\n"
        "\n"
        "Exit codes: 0 done, 2 wrong usage, 3 failure (reason on stderr).\n";
    return text;
}

int UsageError(const std::string& message) {
    std::cerr << "hirelark-cv: " << message << " (see hirelark-cv --help)\n";
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt's JSON and file handling; render also measures and draws text, which needs the Gui
    // application (on the offscreen platform: no window is shown, no display is needed). No event
    // loop runs.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::string(argv[1]) == "render") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << Usage();
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << Usage();
        return kExitOk;
    }
    if (args[0] == "--version") {
        std::cout << "hirelark-cv " << HIRELARK_VERSION << "\n";
        return kExitOk;
    }
    const std::string name = args[0];
    args.erase(args.begin());
    for (const Command& command : kCommands) {
        if (name != command.name)
            continue;
        try {
            return command.run(args);
        } catch (const UsageFailure& e) {
            return UsageError(e.message);
        } catch (const Failure& e) {
            std::cerr << "hirelark-cv: " << OneLine(e.message) << "\n";
        } catch (const std::exception& e) {
            std::cerr << "hirelark-cv: " << OneLine(e.what()) << "\n";
        }
        return kExitFailed;
    }
    return UsageError("unknown command '" + name + "'");
}
