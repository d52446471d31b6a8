#include "util/SmallHelpers.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "util/CodePage.h"
#include "util/TextHelpers.h"

extern char** environ;

namespace hirelark::util {

namespace fs = std::filesystem;

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// --- file-type registration ----------------------------------------------------------------------

// A type name that is safe as a MIME subtype and as a file name: ASCII letters (lower-cased), digits,
// "-", "+" and "_" are kept, every other byte (".", "/", blanks, non-ASCII) becomes "_". No name made
// this way can be ".", ".." or hold a path separator.
std::string SanitizedTypeName(std::string_view typeName) {
    constexpr size_t kMaxLength = 100;
    std::string out;
    for (char c : typeName.substr(0, kMaxLength)) {
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (IsAsciiAlnum(c) || c == '-' || c == '+' || c == '_') {
            out += c;
        } else {
            out += '_';
        }
    }
    return out;
}

// Text for an XML element or attribute value. Control characters that XML 1.0 cannot carry become
// blanks.
std::string XmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? ' ' : c;
        }
    }
    return out;
}

// The extension as a literal part of a glob: the glob's own special characters are put in brackets.
std::string GlobLiteral(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// A value of type string or localestring in a desktop entry: backslash and the control characters
// that would end the line are escaped.
std::string DesktopStringEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
        }
    }
    return out;
}

// One argument of an Exec key, quoted as freedesktop.org desktop entries require: an argument holding a
// reserved character is put in double quotes, inside which '"', '`', '$' and '\' get a backslash; a
// literal '%' is doubled. The result is still to be string-escaped (DesktopStringEscaped), which
// doubles the backslashes once more, as the desktop entry format's example of four backslashes shows.
std::string ExecArgumentQuoted(std::string_view argument) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    bool needsQuotes = argument.empty();
    for (char c : argument) {
        if (kReserved.find(c) != std::string_view::npos) {
            needsQuotes = true;
        }
    }
    std::string out;
    if (needsQuotes) {
        out += '"';
    }
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        }
        out += c;
    }
    if (needsQuotes) {
        out += '"';
    }
    return out;
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// Writes `content` to `path` atomically: a temporary file in the same folder, flushed to disk, then
// renamed over the old file. Readers see the old file or the new one, never a part of either.
void WriteFileAtomically(const fs::path& path, std::string_view content) {
    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary file beside " + path.string() + ": " +
                                 ErrnoText(errno));
    }
    auto fail = [&](const std::string& what) {
        const int error = errno;
        close(fd);
        unlink(pattern.c_str());
        throw std::runtime_error(what + " " + path.string() + ": " + ErrnoText(error));
    };
    if (fchmod(fd, 0644) != 0) {
        fail("cannot set the permissions of");
    }
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write");
        }
        written += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) {
        fail("cannot flush");
    }
    if (close(fd) != 0) {
        const int error = errno;
        unlink(pattern.c_str());
        throw std::runtime_error("cannot close " + path.string() + ": " + ErrnoText(error));
    }
    if (rename(pattern.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(pattern.c_str());
        throw std::runtime_error("cannot rename the temporary file to " + path.string() + ": " +
                                 ErrnoText(error));
    }
}

// Writes `content` unless the file already holds exactly that; true when it wrote. The program
// registers its file type at every start, and an unchanged registration needs no cache refresh.
bool WriteFileIfChanged(const fs::path& path, std::string_view content) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == content.size() && !ec) {
        std::string existing(content.size(), '\0');
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            size_t got = 0;
            while (got < existing.size()) {
                const ssize_t n = read(fd, existing.data() + got, existing.size() - got);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    break;
                }
                got += static_cast<size_t>(n);
            }
            close(fd);
            if (got == existing.size() && existing == content) {
                return false;
            }
        }
    }
    WriteFileAtomically(path, content);
    return true;
}

void CreateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        throw std::runtime_error("cannot create the folder " + folder.string() + ": " + ec.message());
    }
}

// Runs a program found on PATH with one argument, without a shell, its output discarded, and waits
// for it. Absence of the program and its failure are ignored: the files are in place either way and
// the desktop rebuilds its caches at the next session.
void RunQuietly(const char* program, const std::string& argument) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string programCopy = program;
    std::string argumentCopy = argument;
    std::array<char*, 3> argv{programCopy.data(), argumentCopy.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

fs::path DefaultDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and is to be ignored.
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* entry = getpwuid(getuid());
        if (entry == nullptr || entry->pw_dir == nullptr) {
            throw std::runtime_error("cannot find the home folder for the desktop's data folder");
        }
        home = entry->pw_dir;
    }
    return fs::path(home) / ".local" / "share";
}

void RequireUtf8(std::string_view text, const char* what) {
    if (!IsValidUtf8(text)) {
        throw std::invalid_argument(std::string("file-type registration: the ") + what +
                                    " is not UTF-8 text");
    }
}

}  // namespace

bool RegisterFileType(std::string_view extension, std::string_view typeName, std::string_view description,
                      std::string_view icon, std::string_view command, std::string dataHome) {
    const std::string bareExtension = RemoveChar(extension, '.');
    if (bareExtension.empty() || command.empty()) {
        return false;
    }
    RequireUtf8(bareExtension, "extension");
    RequireUtf8(description, "description");
    RequireUtf8(icon, "icon");
    RequireUtf8(command, "command");
    for (char c : std::string_view(command)) {
        if (static_cast<unsigned char>(c) < 0x20) {
            throw std::invalid_argument("file-type registration: the command holds a control character");
        }
    }

    const std::string name =
        SanitizedTypeName(typeName.empty() ? bareExtension + "_auto_file" : std::string(typeName));
    const std::string mimeType = "application/x-" + name;
    const fs::path data = dataHome.empty() ? DefaultDataHome() : fs::path(dataHome);

    std::string mimeXml;
    mimeXml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    mimeXml += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    mimeXml += "  <mime-type type=\"" + XmlEscaped(mimeType) + "\">\n";
    mimeXml += "    <comment>" + XmlEscaped(description.empty() ? name : description) + "</comment>\n";
    if (!icon.empty()) {
        mimeXml += "    <icon name=\"" + XmlEscaped(icon) + "\"/>\n";
    }
    mimeXml += "    <glob pattern=\"*." + XmlEscaped(GlobLiteral(bareExtension)) + "\"/>\n";
    mimeXml += "  </mime-type>\n";
    mimeXml += "</mime-info>\n";

    std::string desktop;
    desktop += "[Desktop Entry]\n";
    desktop += "Type=Application\n";
    desktop += "Name=" + DesktopStringEscaped(description.empty() ? name : description) + "\n";
    desktop += "Exec=" + DesktopStringEscaped(ExecArgumentQuoted(command)) + " %f\n";
    desktop += "MimeType=" + mimeType + ";\n";
    if (!icon.empty()) {
        desktop += "Icon=" + DesktopStringEscaped(icon) + "\n";
    }
    desktop += "Terminal=false\n";
    // The entry exists to open files of the type; the program's own launcher belongs in the menu.
    desktop += "NoDisplay=true\n";

    const fs::path mimeFolder = data / "mime";
    const fs::path packages = mimeFolder / "packages";
    const fs::path applications = data / "applications";
    CreateFolder(packages);
    CreateFolder(applications);
    if (WriteFileIfChanged(packages / (name + ".xml"), mimeXml)) {
        RunQuietly("update-mime-database", mimeFolder.string());
    }
    if (WriteFileIfChanged(applications / (name + ".desktop"), desktop)) {
        RunQuietly("update-desktop-database", applications.string());
    }
    return true;
}

int DigitValue(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    const bool allDigits =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!allDigits) {
        throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
    }
    int32_t value = 0;
    // from_chars takes a minus sign but no plus sign.
    const std::string_view number = text.front() == '+' ? text.substr(1) : text;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size()) {
        throw ConversionError("'" + std::string(text) + "' is out of the integer range");
    }
    return value >= 1 && value <= 5 ? value : 0;
}

std::string DigitText(int number) {
    if (number < 0 || number > 5) {
        return {};
    }
    return std::string(1, static_cast<char>('0' + number));
}

}  // namespace hirelark::util
