// File-type registration with the desktop, run against a temporary data folder: the files written,
// what the desktop's own tools make of them, and the argument rules (dots, empty names, empty command).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/SmallHelpers.h"

namespace hirelark::util {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool HasProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Every file below the folder, relative to it, sorted.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class RegisterFileTypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "hirelark-xdg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        data = pattern;
    }
    void TearDown() override { fs::remove_all(data); }

    std::string mimePackage(const std::string& name) {
        return ReadFile(data / "mime/packages" / (name + ".xml"));
    }
    std::string desktopEntry(const std::string& name) {
        return ReadFile(data / "applications" / (name + ".desktop"));
    }

    fs::path data;
};

struct NameCase {
    const char* what;
    std::string extension;
    std::string typeName;
    std::string fileName;  // name of the files written
    std::string glob;
};

class RegisterFileTypeNamesTest : public RegisterFileTypeTest,
                                  public ::testing::WithParamInterface<NameCase> {};

TEST_P(RegisterFileTypeNamesTest, WritesThePackageAndTheEntryUnderTheSafeName) {
    const NameCase& c = GetParam();
    ASSERT_TRUE(
        RegisterFileType(c.extension, c.typeName, "Agency database", "", "/usr/bin/hirelark", data.string()));
    const std::string mime = mimePackage(c.fileName);
    EXPECT_NE(mime.find("<mime-type type=\"application/x-" + c.fileName + "\">"), std::string::npos) << mime;
    EXPECT_NE(mime.find("<glob pattern=\"" + c.glob + "\"/>"), std::string::npos) << mime;
    const std::string entry = desktopEntry(c.fileName);
    EXPECT_NE(entry.find("\nMimeType=application/x-" + c.fileName + ";\n"), std::string::npos) << entry;
    // Nothing was written outside the data folder's two subfolders.
    for (const std::string& file : FilesBelow(data)) {
        EXPECT_TRUE(file.rfind("mime/", 0) == 0 || file.rfind("applications/", 0) == 0) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, RegisterFileTypeNamesTest,
    ::testing::Values(
        NameCase{"dots removed from the extension", "..m.f.d", "hirelark_db", "hirelark_db", "*.mfd"},
        NameCase{"empty type name", "mfd", "", "mfd_auto_file", "*.mfd"},
        NameCase{"empty type name, dotted extension", ".mfd", "", "mfd_auto_file", "*.mfd"},
        NameCase{"type name with a path", "mfd", "../../evil/x", "______evil_x", "*.mfd"},
        NameCase{"type name of dots", "mfd", "..", "__", "*.mfd"},
        NameCase{"upper case and blanks", "mfd", "Hirelark Database", "hirelark_database", "*.mfd"},
        NameCase{"glob characters in the extension", "m*d", "t", "t", "*.m[*]d"}));

TEST_F(RegisterFileTypeTest, EmptyCommandOrExtensionWritesNothing) {
    const struct {
        std::string extension, command;
    } cases[] = {{"mfd", ""}, {"", "/usr/bin/hirelark"}, {"...", "/usr/bin/hirelark"}, {"", ""}};
    for (const auto& c : cases) {
        EXPECT_FALSE(RegisterFileType(c.extension, "t", "d", "", c.command, data.string()));
    }
    EXPECT_TRUE(fs::is_empty(data));
}

TEST_F(RegisterFileTypeTest, DescriptionAndIconAreWrittenEscaped) {
    ASSERT_TRUE(RegisterFileType("mfd", "hl", "Agencies & <CV> banks", "/opt/icons/hl.png",
                                 "/usr/bin/hirelark", data.string()));
    const std::string mime = mimePackage("hl");
    EXPECT_NE(mime.find("<comment>Agencies &amp; &lt;CV&gt; banks</comment>"), std::string::npos) << mime;
    EXPECT_NE(mime.find("<icon name=\"/opt/icons/hl.png\"/>"), std::string::npos) << mime;
    const std::string entry = desktopEntry("hl");
    EXPECT_NE(entry.find("\nName=Agencies & <CV> banks\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=/opt/icons/hl.png\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=/usr/bin/hirelark %f\n"), std::string::npos) << entry;
}

TEST_F(RegisterFileTypeTest, NoIconLineWithoutIcon) {
    ASSERT_TRUE(RegisterFileType("mfd", "hl", "d", "", "/usr/bin/hirelark", data.string()));
    EXPECT_EQ(desktopEntry("hl").find("Icon="), std::string::npos);
    EXPECT_EQ(mimePackage("hl").find("<icon"), std::string::npos);
}

// The Exec value, as freedesktop.org desktop entries spell quoted arguments: reserved characters put
// the argument in double quotes; inside them " ` $ \ take a backslash, and the string-value escaping
// then doubles every backslash; a literal % is doubled.
TEST_F(RegisterFileTypeTest, ExecQuotesTheCommand) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/hirelark", "/usr/bin/hirelark %f"},
        {"/opt/My Apps/hirelark", "\"/opt/My Apps/hirelark\" %f"},
        {"/opt/a$b/hl", "\"/opt/a\\\\$b/hl\" %f"},
        {"/opt/a\\b/hl", "\"/opt/a\\\\\\\\b/hl\" %f"},
        {"/opt/it's/hl", "\"/opt/it's/hl\" %f"},
        {"/opt/say \"hi\"/hl", "\"/opt/say \\\\\"hi\\\\\"/hl\" %f"},
        {"/opt/100%/hl", "/opt/100%%/hl %f"},
    };
    for (const auto& [command, exec] : cases) {
        ASSERT_TRUE(RegisterFileType("mfd", "hl", "d", "", command, data.string()));
        EXPECT_NE(desktopEntry("hl").find("\nExec=" + exec + "\n"), std::string::npos) << command << "\n"
                                                                                       << desktopEntry("hl");
    }
}

TEST_F(RegisterFileTypeTest, RefusesTextsThatCannotBeWritten) {
    EXPECT_THROW(RegisterFileType("mfd", "hl", "d", "", "/usr/bin/hl\nrm -rf /", data.string()),
                 std::invalid_argument);
    EXPECT_THROW(RegisterFileType("mfd", "hl", "Datab\xE1ze", "", "/usr/bin/hl", data.string()),
                 std::invalid_argument);  // Windows-1250, not UTF-8
    EXPECT_TRUE(fs::is_empty(data));
}

TEST_F(RegisterFileTypeTest, RewritesAtomicallyAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(RegisterFileType("mfd", "hl", "first", "", "/usr/bin/hirelark", data.string()));
    ASSERT_TRUE(RegisterFileType("mfd", "hl", "second", "", "/usr/bin/hirelark", data.string()));
    EXPECT_NE(desktopEntry("hl").find("Name=second"), std::string::npos);
    for (const std::string& file : FilesBelow(data / "applications")) {
        EXPECT_TRUE(file == "hl.desktop" || file == "mimeinfo.cache") << file;
    }
    for (const std::string& file : FilesBelow(data / "mime/packages")) {
        EXPECT_EQ(file, "hl.xml");
    }
    struct stat info {};
    ASSERT_EQ(stat((data / "applications/hl.desktop").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // The same registration again (as at every program start) leaves the files alone.
    ASSERT_TRUE(RegisterFileType("mfd", "hl", "second", "", "/usr/bin/hirelark", data.string()));
    struct stat again {};
    ASSERT_EQ(stat((data / "applications/hl.desktop").c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, info.st_ino);
}

TEST_F(RegisterFileTypeTest, UnwritableFolderThrowsNamingIt) {
    if (geteuid() == 0) {
        // root writes anywhere; use a data folder whose "mime" is a plain file instead.
        std::ofstream(data / "mime") << "not a folder";
    } else {
        fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    }
    try {
        RegisterFileType("mfd", "hl", "d", "", "/usr/bin/hirelark", data.string());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(data.string()), std::string::npos) << e.what();
    }
    fs::permissions(data, fs::perms::owner_all);
}

TEST_F(RegisterFileTypeTest, DesktopToolsAcceptWhatWasWritten) {
    ASSERT_TRUE(RegisterFileType("..m.f.d", "", "Hirelark agency database", "hirelark",
                                 "/opt/My Apps/hirelark", data.string()));
    if (HasProgram("update-mime-database")) {
        // The MIME database was rebuilt from the package: the glob now maps to the type.
        const std::string globs = ReadFile(data / "mime/globs2");
        EXPECT_NE(globs.find("application/x-mfd_auto_file:*.mfd"), std::string::npos) << globs;
    }
    if (HasProgram("update-desktop-database")) {
        const std::string cache = ReadFile(data / "applications/mimeinfo.cache");
        EXPECT_NE(cache.find("application/x-mfd_auto_file=mfd_auto_file.desktop;"), std::string::npos)
            << cache;
    }
    if (HasProgram("desktop-file-validate")) {
        const fs::path entry = data / "applications/mfd_auto_file.desktop";
        const fs::path log = data / "validate.log";
        const int rc = std::system(
            ("desktop-file-validate " + Quoted(entry.string()) + " >" + Quoted(log.string()) + " 2>&1")
                .c_str());
        EXPECT_EQ(rc, 0) << ReadFile(log);
    }
}

// The real proof of the Exec quoting: GLib's launcher runs the entry on a file, and the program at an
// awkward path receives the file name as its one argument.
TEST_F(RegisterFileTypeTest, LauncherRunsTheCommandOnTheFile) {
    if (!HasProgram("gio")) {
        GTEST_SKIP() << "gio is not installed";
    }
    // No "%" here: GLib looks for the program before it undoes the "%%" escape, so it cannot find a
    // program whose path holds a "%" (the written form is checked by ExecQuotesTheCommand).
    const fs::path programFolder = data / "my apps $HOME `x` \\ 'q' \"d\" (1); & | * ? #";
    fs::create_directories(programFolder);
    const fs::path program = programFolder / "open it.sh";
    const fs::path received = data / "received.txt";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << Quoted(received.string()) << "\n";
    fs::permissions(program, fs::perms::owner_all);
    const fs::path document = data / "cv file.mfd";
    std::ofstream(document) << "x";

    ASSERT_TRUE(RegisterFileType("mfd", "hl", "d", "", program.string(), data.string()));
    const fs::path log = data / "gio.log";
    const std::string launch = "gio launch " + Quoted((data / "applications/hl.desktop").string()) + " " +
                               Quoted(document.string()) + " >" + Quoted(log.string()) + " 2>&1";
    ASSERT_EQ(std::system(launch.c_str()), 0) << ReadFile(log);
    // gio launch returns once the program is started; wait for it to write.
    for (int i = 0; i < 100 && !fs::exists(received); ++i) {
        usleep(50 * 1000);
    }
    usleep(50 * 1000);
    EXPECT_EQ(ReadFile(received), "1|" + document.string() + "|");
}

}  // namespace
}  // namespace hirelark::util
