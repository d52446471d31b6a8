/*
 * Builds the plain-text report of one submission as a list of lines, using given phrases or
 * defaults, and saves it, with an optional answer file, under a folder made of the report root,
 * the report name and the agency name. Stored names are split at slashes and each part is made
 * into a usable folder name. SaveReport first checks the whole path with ReportFolder, then walks
 * it with SafeFolder one descriptor at a time, so links below the root are never followed. Files
 * are written as a temporary file that is then renamed. ReserveRunReportName claims a new last
 * folder for a run, adding the start time and a counter when names are taken.
 */
#include "submit/SubmissionReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "submit/SubmitConstants.h"
#include "submit/SubmitSettings.h"
#include "submit/SubmitText.h"
#include "texts/StoredText.h"

namespace hirelark::submit {

SubmissionReport::SubmissionReport(const std::array<std::string, 8>& texts) {
    for (size_t i = 0; i < phrases_.size(); ++i) {
        // Each empty entry of texts takes the default phrase of the same index.
        phrases_[i] = texts[i].empty() ? std::string(constants::kReportPhrases[i]) : texts[i];
    }
}

namespace {

// The values of a multi-selection, as a person reads them.
std::string JoinedValues(const std::string& value) {
    std::string out;
    for (const char c : value) {
        // '\x07' separates the values of a multi-selection: "a\x07b" reads "a, b".
        if (c == '\x07') {
            out += ", ";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

void SubmissionReport::addHeading(const std::string& target, const std::string& date,
                                  const std::string& time) {
    // Lines: phrase 0 with the target and ".", a blank line, "phrase 1 : date", "phrase 2 : time",
    // a blank line.
    lines_.push_back(phrase(0) + target + ".");
    lines_.emplace_back();
    lines_.push_back(phrase(1) + " : " + date);
    lines_.push_back(phrase(2) + " : " + time);
    lines_.emplace_back();
}

void SubmissionReport::addFieldSection(const SubmitFieldList& fields, const std::string& tokenName,
                                       const std::string& token,
                                       const std::function<std::string(const std::string&)>& translate) {
    lines_.push_back(phrase(3));
    lines_.emplace_back();
    for (const SubmitField& f : fields) {
        if (IsUnchosenRadio(f)) {
            continue;  // a radio group is listed once, by the button that is sent
        }
        // The token field shows the given token in place of its shown value.
        if (!tokenName.empty() && f.reportCaption == tokenName) {
            lines_.push_back(f.reportCaption + " = " + token);
        } else if (f.reportCaption.find('$') != std::string::npos) {
            const std::string caption = translate ? translate(f.reportCaption) : f.reportCaption;
            lines_.push_back(caption + " = " + JoinedValues(f.shownValue));
        } else {
            lines_.push_back(f.reportCaption + " = " + JoinedValues(f.shownValue));
        }
    }
}

void SubmissionReport::addSuccess(const std::string& target) {
    lines_.emplace_back();
    lines_.push_back(phrase(4));
    lines_.push_back(phrase(5) + target + ".");
    lines_.emplace_back();
}

void SubmissionReport::addFailure(const std::string& target, const std::string& reason) {
    lines_.emplace_back();
    lines_.push_back(phrase(6) + target + phrase(7));
    lines_.push_back(reason);
    lines_.emplace_back();
}

std::string SubmissionReport::text() const {
    std::string out;
    for (const std::string& line : lines_) {
        // Each line ends with "\n", the last one too.
        out += EscapeControls(texts::FromStored(line)).toStdString();
        out += "\n";
    }
    return out;
}

namespace {

// One folder name from one part of a stored name; "" when nothing usable is left. A byte the code
// page leaves undefined (shown as U+FFFD) becomes "_" too, so every name can be stored back.
QString SafeFolderName(const std::string& part) {
    QString name = texts::FromStored(part);
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        // Control characters, DEL, the characters reserved in Windows names and both slashes
        // become "_".
        if (u < 32 || u == 127 || u == '<' || u == '>' || u == ':' || u == '"' || u == '|' || u == '?' ||
            u == '*' || u == '/' || u == '\\' || u == 0xFFFD) {
            c = QLatin1Char('_');
        }
    }
    // Leading and trailing blanks and dots make names that some systems cannot open or that mean
    // "this folder" and "the parent".
    qsizetype b = 0;
    qsizetype e = name.size();
    while (b < e && (name[b] == QLatin1Char(' ') || name[b] == QLatin1Char('.'))) {
        ++b;
    }
    while (e > b && (name[e - 1] == QLatin1Char(' ') || name[e - 1] == QLatin1Char('.'))) {
        --e;
    }
    // True when the name held only blanks and dots. E.g. ".." gives "_", so a part can never
    // climb, while an empty part gives "".
    const bool onlyDots = e == b && !name.isEmpty();
    // The name is trimmed first and then cut to 120 UTF-16 units.
    name = name.mid(b, e - b).left(120);
    if (name.isEmpty() && onlyDots) {
        return QStringLiteral("_");
    }
    return name;
}

// Splits at '/' and '\\' and drops parts that are empty or sanitize to "". E.g. "Jobs//A\\.."
// gives ["Jobs", "A", "_"].
QStringList SafeFolderParts(const std::string& path) {
    QStringList parts;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) {
            const QString name = SafeFolderName(current);
            if (!name.isEmpty()) {
                parts.append(name);
            }
        }
        current.clear();
    };
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            flush();
        } else {
            current.push_back(c);
        }
    }
    flush();
    return parts;
}

}  // namespace

QString DefaultReportRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/reports");
}

QString ReportFolder(const SubmitSettings& settings, const std::string& agencyName, QString* error) {
    const QString root = QDir::cleanPath(
        QDir(settings.reportRoot.empty() ? DefaultReportRoot() : texts::FromStored(settings.reportRoot))
            .absolutePath());
    const QStringList nameParts = SafeFolderParts(settings.reportName);
    const QStringList agencyParts = SafeFolderParts(agencyName);
    // An error comes only from an empty name or agency part list; a null error just leaves the
    // message out.
    if (nameParts.isEmpty() || agencyParts.isEmpty()) {
        if (error != nullptr) {
            *error = QStringLiteral("The report name or the agency name gives no usable folder name");
        }
        return {};
    }
    const QString folder = QDir::cleanPath(root + QLatin1Char('/') + nameParts.join(QLatin1Char('/')) +
                                           QLatin1Char('/') + agencyParts.join(QLatin1Char('/')));
    // The path is cleaned again after joining, and the result must still start with the root
    // followed by '/'.
    if (!folder.startsWith(root + QLatin1Char('/'))) {
        if (error != nullptr) {
            *error = QStringLiteral("The report folder %1 lies outside the report root %2").arg(folder, root);
        }
        return {};
    }
    return folder;
}

namespace {

QString ReportRoot(const SubmitSettings& settings) {
    // Computed exactly as in ReportFolder, so SaveReport opens the root it checked.
    return QDir::cleanPath(
        QDir(settings.reportRoot.empty() ? DefaultReportRoot() : texts::FromStored(settings.reportRoot)).absolutePath());
}

QString Reason() {
    // Reads errno, so it must be called right after the failing call, before anything else can
    // change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A folder opened by descriptor and walked into one level at a time: each level is created with
// mode 0700 when missing and opened with O_NOFOLLOW, so no link below the root is ever followed.
class SafeFolder {
public:
    SafeFolder() = default;
    SafeFolder(const SafeFolder&) = delete;
    SafeFolder& operator=(const SafeFolder&) = delete;
    ~SafeFolder() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    // The report root itself is the user's choice (it may be a link); it is created when missing.
    bool openRoot(const QString& root, QString* error) {
        path_ = root;
        // The root alone is created with mkpath and opened without O_NOFOLLOW, so it may be a
        // link.
        if (!QDir().mkpath(root)) {
            return fail(error, QStringLiteral("Cannot create the report root %1").arg(root));
        }
        fd_ = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            return fail(error, QStringLiteral("Cannot open the report root %1: %2").arg(root, Reason()));
        }
        return true;
    }

    // Creates `name` (mode 0700) when it does not exist. False when it existed already and
    // `mustBeNew`, or on an error (with `error` set).
    bool create(const QString& name, bool mustBeNew, QString* error, bool* existed = nullptr) {
        // Resolved relative to fd_, so the name is looked up inside the folder already opened, not
        // by path.
        if (::mkdirat(fd_, QFile::encodeName(name).constData(), 0700) == 0) {
            return true;
        }
        // Any existing entry counts, whether a file, a link or a folder; enter then tells them
        // apart through openat.
        if (errno == EEXIST) {
            if (existed != nullptr) {
                *existed = true;
            }
            return !mustBeNew;
        }
        return fail(error, QStringLiteral("Cannot create the report folder %1/%2: %3").arg(path_, name, Reason()));
    }

    bool enter(const QString& name, QString* error) {
        if (!create(name, false, error)) {
            return false;
        }
        // With O_NOFOLLOW a link fails with ELOOP, and a file fails with ENOTDIR.
        const int next =
            ::openat(fd_, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno == ELOOP || errno == ENOTDIR) {
                return fail(error, QStringLiteral("The report folder %1/%2 is a link or not a folder; reports "
                                                  "never follow a link out of the report root")
                                       .arg(path_, name));
            }
            return fail(error, QStringLiteral("Cannot open the report folder %1/%2: %3").arg(path_, name, Reason()));
        }
        ::close(fd_);
        fd_ = next;
        path_ += QLatin1Char('/') + name;
        return true;
    }

    // Writes `bytes` to `name` in this folder atomically, mode 0600.
    bool write(const QString& name, const QByteArray& bytes, QString* error) {
        static std::atomic<unsigned> counter{0};
        // The process id and a counter keep temporary names apart across calls and processes, e.g.
        // ".report.txt.4242-0.tmp"; O_EXCL refuses any name that already exists.
        const QByteArray temp = QFile::encodeName(QStringLiteral(".%1.%2-%3.tmp")
                                                      .arg(name)
                                                      .arg(::getpid())
                                                      .arg(counter.fetch_add(1)));
        const QByteArray final = QFile::encodeName(name);
        const int f = ::openat(fd_, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (f < 0) {
            return fail(error, QStringLiteral("Cannot write %1/%2: %3").arg(path_, name, Reason()));
        }
        qsizetype done = 0;
        bool ok = true;
        // Short writes continue from where they stopped and EINTR is retried; an error or a
        // zero-byte write stops the loop.
        while (ok && done < bytes.size()) {
            const ssize_t n = ::write(f, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            done += ok ? n : 0;
        }
        // fsync comes before the rename, so the final name never points at unwritten content.
        ok = ok && ::fsync(f) == 0;
        // The errno of a write or fsync failure is kept before close can change it.
        const QString reason = ok ? QString() : Reason();
        ok = ::close(f) == 0 && ok;
        // renameat replaces an existing file of that name in one step.
        if (ok && ::renameat(fd_, temp.constData(), fd_, final.constData()) == 0) {
            return true;
        }
        const QString why = reason.isEmpty() ? Reason() : reason;
        ::unlinkat(fd_, temp.constData(), 0);
        return fail(error, QStringLiteral("Cannot write %1/%2: %3").arg(path_, name, why));
    }

    const QString& path() const { return path_; }

private:
    static bool fail(QString* error, const QString& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    }

    int fd_ = -1;
    QString path_;
};

}  // namespace

bool SaveReport(const SubmitSettings& settings, const std::string& agencyName, const SubmissionReport& report,
                const QByteArray* answer, QString* error, QString* savedFile) {
    // Only the check matters here; the folder itself is walked below through SafeFolder.
    if (ReportFolder(settings, agencyName, error).isEmpty()) {
        return false;
    }
    SafeFolder folder;
    if (!folder.openRoot(ReportRoot(settings), error)) {
        return false;
    }
    // The same parts ReportFolder checked, entered in order and created when missing.
    for (const QString& part : SafeFolderParts(settings.reportName) + SafeFolderParts(agencyName)) {
        if (!folder.enter(part, error)) {
            return false;
        }
    }
    const std::string text = report.text();
    const QString reportName = QString::fromLatin1(constants::kReportFileName.data(),
                                                   static_cast<qsizetype>(constants::kReportFileName.size()));
    if (!folder.write(reportName, QByteArray(text.data(), static_cast<qsizetype>(text.size())), error)) {
        return false;
    }
    // Set once the report is written, even when the answer write then fails.
    if (savedFile != nullptr) {
        *savedFile = folder.path() + QLatin1Char('/') + reportName;
    }
    const QString answerName = QString::fromLatin1(constants::kAnswerFileName.data(),
                                                   static_cast<qsizetype>(constants::kAnswerFileName.size()));
    return answer == nullptr || folder.write(answerName, *answer, error);
}

std::string ReserveRunReportName(const SubmitSettings& settings, const QDateTime& start, QString* error) {
    QStringList parts = SafeFolderParts(settings.reportName);
    if (parts.isEmpty()) {
        if (error != nullptr) {
            *error = QStringLiteral("The report name gives no usable folder name");
        }
        return {};
    }
    SafeFolder folder;
    if (!folder.openRoot(ReportRoot(settings), error)) {
        return {};
    }
    // Only the last part is reserved; the folders above it are entered and created when missing.
    const QString last = parts.takeLast();
    for (const QString& part : parts) {
        if (!folder.enter(part, error)) {
            return {};
        }
    }
    const QString stamped = last + QLatin1Char(' ') + start.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Tries the plain name, then the name with the start time, then that with " (2)" up to "
        // (99)".
        const QString candidate = attempt == 0   ? last
                                  : attempt == 1 ? stamped
                                                 : stamped + QStringLiteral(" (%1)").arg(attempt);
        bool existed = false;
        // With mustBeNew an existing entry counts as taken; existed tells a taken name apart from
        // a real error, which ends the search.
        if (folder.create(candidate, true, error, &existed)) {
            parts.append(candidate);
            // Returns the relative name (parts joined by '/') converted to stored text.
            return texts::ToStored(parts.join(QLatin1Char('/')));
        }
        if (!existed) {
            return {};
        }
    }
    // Reached only when all 100 candidates were taken.
    if (error != nullptr) {
        *error = QStringLiteral("No free report folder for %1 under %2").arg(last, folder.path());
    }
    return {};
}

}  // namespace hirelark::submit
