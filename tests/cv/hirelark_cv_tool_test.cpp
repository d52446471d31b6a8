// hirelark-cv as a user runs it: import a JSON Resume, show the CV, export it again, with the
// password from a file or the environment; exit codes and messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "agencydb/TempFolder.h"
#include "cv/CVFile.h"
#include "cv/JsonResume.h"
#include "util/CodePage.h"

namespace hirelark::cv {
namespace {

// Reads the whole file as raw bytes, so CRLF and non-ASCII bytes stay as written. A file that
// cannot be opened gives an empty string, which is what `Out()` returns after a run that printed
// nothing.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HirelarkCvTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The tool is looked for in the build tree, and every test is skipped when it is not
        // there. This lets the suite pass in builds that leave the tool out.
        tool_ = std::string(HIRELARK_BINARY_DIR) + "/tools/hirelark-cv";
        if (!std::filesystem::exists(tool_))
            GTEST_SKIP() << "hirelark-cv is not built";
        sample_ = std::string(HIRELARK_TEST_DATA_DIR) + "/cv/resume-sample.json";
        // Both password files end with a line end that the tool must drop. Each temporary stream
        // closes at the end of its statement, so the file is complete before any `Run`.
        std::ofstream(folder_.file("pw.txt")) << "tajné heslo\n";
        std::ofstream(folder_.file("wrong.txt")) << "jiné heslo\n";
    }

    // Runs the tool in the scratch folder with `env` (shell assignments) in front, detached from
    // any terminal so that no prompt can wait for input; returns the exit code.
    int Run(const std::string& args, const std::string& env = "") {
        // The command does several things. `cd` makes relative names such as cv.mcv land in the
        // scratch folder. `env -u` drops any inherited HIRELARK_CV_PASSWORD, so only `env` can
        // supply one. `setsid -w` removes the controlling terminal and waits for the exit status.
        // stdout and stderr overwrite out.txt and err.txt, so `Out()` and `Err()` always show the
        // last run only. `args` is spliced into the shell as is, so callers quote paths
        // themselves.
        const std::string cmd = "cd '" + folder_.path() + "' && env -u HIRELARK_CV_PASSWORD " + env +
                                " setsid -w '" + tool_ + "' " + args + " </dev/null >out.txt 2>err.txt";
        // `std::system` returns a wait status, not the exit code.
        const int status = std::system(cmd.c_str());
        // A tool ended by a signal gives -1, which matches no expected exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Out() { return ReadText(folder_.file("out.txt")); }
    std::string Err() { return ReadText(folder_.file("err.txt")); }

    model::testing::TempFolder folder_;
    std::string tool_;
    std::string sample_;
};

TEST_F(HirelarkCvTool, ImportShowExportWithThePasswordFromAFile) {
    // Imports the sample into a protected cv.mcv, taking the password from the first line of
    // pw.txt.
    ASSERT_EQ(Run("import '" + sample_ + "' cv.mcv --password-file pw.txt"), 0) << Err();
    EXPECT_NE(Out().find("into cv.mcv (protected by the password)"), std::string::npos) << Out();
    // The left-out JSON paths are listed one per line, indented by four spaces.
    EXPECT_NE(Out().find("    basics.email"), std::string::npos) << "the summary names what was left out";
    EXPECT_NE(Out().find("    work[0].highlights -> JobDescription1"), std::string::npos) << Out();

    struct stat st {};
    ASSERT_EQ(::stat(folder_.file("cv.mcv").c_str(), &st), 0);
    // Only the owner may read or write the new file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An empty password callback cannot open a protected file.
    EXPECT_THROW(ReadCVFile(folder_.file("cv.mcv"), {}), CVFileError) << "the file is protected";
    // The expected data is what the library's own import makes of the sample. The tool must
    // therefore write exactly those fields.
    const CVData imported = ImportJsonResume(ReadText(sample_), "sample").cv;
    EXPECT_EQ(ReadCVFile(folder_.file("cv.mcv"),
                         [](std::string& pw) {
                             // The callback hands over the password in the CV's code page,
                             // converted from the UTF-8 text that pw.txt holds.
                             pw = util::Utf8ToAnsi("tajné heslo");
                             return true;
                         }),
              imported);

    ASSERT_EQ(Run("show cv.mcv --password-file pw.txt"), 0) << Err();
    EXPECT_NE(Out().find("Name1: Jana Dvořáková\n"), std::string::npos) << Out();
    // A multi-line field is printed as its caption, then each line indented by four spaces.
    EXPECT_NE(Out().find("Address:\n    Údolní 15\n    602 00 Brno\n"), std::string::npos) << Out();
    EXPECT_NE(Out().find("Employer3:\n"), std::string::npos) << "an empty field is shown empty";

    // The password comes from the environment, quoted for the shell. `--json` prints one object
    // with a member for every CV field.
    ASSERT_EQ(Run("show --json cv.mcv", "HIRELARK_CV_PASSWORD='tajné heslo'"), 0) << Err();
    const QJsonObject fields = QJsonDocument::fromJson(QByteArray::fromStdString(Out())).object();
    EXPECT_EQ(fields.size(), kCVFieldCount);
    // A line break inside a multi-line field comes out as `\n` in the JSON string.
    EXPECT_EQ(fields.value("JobDescription6").toString(), QString::fromUtf8("Letní práce\nv kavárně"));

    ASSERT_EQ(Run("export cv.mcv --json out.json --password-file pw.txt"), 0) << Err();
    // This is a round trip: the exported JSON, imported again, gives the same CV as the sample.
    EXPECT_EQ(ImportJsonResume(ReadText(folder_.file("out.json")), "out.json").cv, imported);
    ASSERT_EQ(::stat(folder_.file("out.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HirelarkCvTool, WrongOrMissingPasswordFailsNamingTheFile) {
    ASSERT_EQ(Run("import '" + sample_ + "' cv.mcv --password-file pw.txt"), 0) << Err();

    // Exit code 3 is used for a failure on a valid command line. Here the message starts with the
    // file's name.
    EXPECT_EQ(Run("show cv.mcv --password-file wrong.txt"), 3);
    EXPECT_NE(Err().find("cv.mcv: The password you have provided is invalid"), std::string::npos) << Err();
    EXPECT_EQ(Out(), "");

    // With stdin from /dev/null, no terminal and no password source, the tool fails instead of
    // prompting.
    EXPECT_EQ(Run("show cv.mcv"), 3) << "no terminal, no file, no environment";
    EXPECT_NE(Err().find("cv.mcv is protected"), std::string::npos) << Err();

    // Importing onto an existing protected file must first open it, so the wrong password stops
    // the write.
    EXPECT_EQ(Run("import '" + sample_ + "' cv.mcv --password-file wrong.txt"), 3)
        << "an existing protected file is written only with its own password";
    EXPECT_NE(Err().find("invalid"), std::string::npos) << Err();
}

// The password file is read as every tool reads one: its first line without the line end, a line
// longer than the tools accept refused naming the file.
TEST_F(HirelarkCvTool, PasswordFileFirstLineWithoutItsLineEnd) {
    // The protected file that every case below tries to open.
    ASSERT_EQ(Run("import '" + sample_ + "' cv.mcv --password-file pw.txt"), 0) << Err();
    struct Case {
        const char* name;
        std::string content;
        int exit;
        const char* message;
    };
    // crlf.txt checks that only the first line counts, with its CR LF removed. noend.txt checks a
    // password with no line end at all. long.txt is 2000 bytes, over the 1024-byte limit.
    // absent.txt is never written.
    const Case cases[] = {
        {"crlf.txt", "tajné heslo\r\nsecond line\n", 0, ""},
        {"noend.txt", "tajné heslo", 0, ""},
        {"long.txt", std::string(2000, 'x') + "\n", 3,
         "long.txt: the password's line is longer than 1024 bytes"},
        {"absent.txt", "", 3, "absent.txt: cannot read the password file"},
    };
    for (const Case& c : cases) {
        // Skipping the write is what makes absent.txt unreadable.
        if (std::string(c.name) != "absent.txt")
            std::ofstream(folder_.file(c.name), std::ios::binary) << c.content;
        EXPECT_EQ(Run(std::string("show cv.mcv --password-file ") + c.name), c.exit)
            << c.name << ": " << Err();
        // For the two successful cases the message is empty. `find("")` returns 0, so only the
        // exit code is really checked there.
        EXPECT_NE(Err().find(c.message), std::string::npos) << c.name << ": " << Err();
    }
}

TEST_F(HirelarkCvTool, UsageAndRefusals) {
    // `--help` exits 0 and prints a usage line for each command.
    EXPECT_EQ(Run("--help"), 0);
    for (const char* command :
         {"show FILE.mcv", "export FILE.mcv --json OUT.json", "import RESUME.json OUT.mcv"})
        EXPECT_NE(Out().find(command), std::string::npos) << command;
    EXPECT_EQ(Run("--version"), 0);
    // `rfind` from position 0 succeeds only when the output starts with "hirelark-cv ".
    EXPECT_EQ(Out().rfind("hirelark-cv ", 0), 0u);
    // Usage errors exit 2: no command, an unknown command, a missing file name, export without
    // `--json OUT`.
    EXPECT_EQ(Run(""), 2);
    EXPECT_EQ(Run("frobnicate"), 2);
    EXPECT_EQ(Run("show"), 2);
    EXPECT_EQ(Run("export cv.mcv"), 2) << "export needs --json OUT";
    // A password given as an argument is refused as a usage error, and the message says why.
    EXPECT_EQ(Run("show cv.mcv --password secret"), 2);
    EXPECT_NE(Err().find("never given on the command line"), std::string::npos) << Err();

    // `--no-password` only removes the password question, so a missing file still fails with 3 and
    // is named.
    EXPECT_EQ(Run("show missing.mcv --no-password"), 3);
    EXPECT_NE(Err().find("missing.mcv"), std::string::npos) << Err();
    EXPECT_FALSE(std::filesystem::exists(folder_.file("missing.mcv"))) << "show never creates a file";

    // The name holds a character that the CV's code page cannot hold.
    std::ofstream(folder_.file("bad.json")) << R"({"basics": {"name": "王"}})";
    EXPECT_EQ(Run("import bad.json new.mcv --no-password"), 3);
    // The message names the input file, the JSON path, the CV field and the code point.
    EXPECT_NE(Err().find("bad.json: basics.name (CV field Name1): the character U+738B"), std::string::npos)
        << Err();
    // A refused import leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(folder_.file("new.mcv")));

    EXPECT_EQ(Run("import '" + sample_ + "' plain --no-password"), 0) << Err();
    // An output name without an extension gets .mcv added.
    EXPECT_NE(Out().find("into plain.mcv (no password)"), std::string::npos) << Out();
    // With `--no-password` the file opens without any password callback.
    EXPECT_NO_THROW(ReadCVFile(folder_.file("plain.mcv"), {}));
    // Without a password source and without `--no-password`, import is refused too.
    EXPECT_EQ(Run("import '" + sample_ + "' other.mcv"), 3) << "no password source and no --no-password";
}

}  // namespace
}  // namespace hirelark::cv
