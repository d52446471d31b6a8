#include "submit/SubmissionReport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "submit/SubmitConstants.h"
#include "submit/SubmitSettings.h"
#include "texts/StoredText.h"

namespace hirelark::submit {

SubmissionReport::SubmissionReport(const std::array<std::string, 8>& texts) {
    for (size_t i = 0; i < phrases_.size(); ++i) {
        phrases_[i] = texts[i].empty() ? std::string(constants::kReportPhrases[i]) : texts[i];
    }
}

void SubmissionReport::addHeading(const std::string& target, const std::string& date,
                                  const std::string& time) {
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
        if (!tokenName.empty() && f.reportCaption == tokenName) {
            lines_.push_back(f.reportCaption + " = " + token);
        } else if (f.reportCaption.find('$') != std::string::npos) {
            const std::string caption = translate ? translate(f.reportCaption) : f.reportCaption;
            lines_.push_back(caption + "=" + f.shownValue);
        } else {
            lines_.push_back(f.reportCaption + " = " + f.shownValue);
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
        out += line;
        out += "\r\n";
    }
    return out;
}

namespace {

// One folder name from one part of a stored name; "" when nothing usable is left.
QString SafeFolderName(const std::string& part) {
    QString name = texts::FromStored(part);
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || u == 127 || u == '<' || u == '>' || u == ':' || u == '"' || u == '|' || u == '?' ||
            u == '*' || u == '/' || u == '\\') {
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
    const bool onlyDots = e == b && !name.isEmpty();
    name = name.mid(b, e - b).left(120);
    if (name.isEmpty() && onlyDots) {
        return QStringLiteral("_");
    }
    return name;
}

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
    if (nameParts.isEmpty() || agencyParts.isEmpty()) {
        if (error != nullptr) {
            *error = QStringLiteral("The report name or the agency name gives no usable folder name");
        }
        return {};
    }
    const QString folder = QDir::cleanPath(root + QLatin1Char('/') + nameParts.join(QLatin1Char('/')) +
                                           QLatin1Char('/') + agencyParts.join(QLatin1Char('/')));
    if (!folder.startsWith(root + QLatin1Char('/'))) {
        if (error != nullptr) {
            *error = QStringLiteral("The report folder %1 lies outside the report root %2").arg(folder, root);
        }
        return {};
    }
    return folder;
}

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        }
        return false;
    }
    return true;
}

}  // namespace

bool SaveReport(const SubmitSettings& settings, const std::string& agencyName, const SubmissionReport& report,
                const QByteArray* answer, QString* error) {
    const QString folder = ReportFolder(settings, agencyName, error);
    if (folder.isEmpty()) {
        return false;
    }
    if (!QDir().mkpath(folder)) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot create the report folder %1").arg(folder);
        }
        return false;
    }
    // A folder reached through a link planted below the root must not lead out of it.
    const QString root = QDir::cleanPath(
        QDir(settings.reportRoot.empty() ? DefaultReportRoot() : texts::FromStored(settings.reportRoot))
            .absolutePath());
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (!QFileInfo(folder).canonicalFilePath().startsWith(canonicalRoot + QLatin1Char('/'))) {
        if (error != nullptr) {
            *error = QStringLiteral("The report folder %1 leads outside the report root").arg(folder);
        }
        return false;
    }
    const std::string text = report.text();
    if (!WriteFile(folder + QLatin1Char('/') + QLatin1String(constants::kReportFileName.data()),
                   QByteArray(text.data(), static_cast<qsizetype>(text.size())), error)) {
        return false;
    }
    if (answer != nullptr &&
        !WriteFile(folder + QLatin1Char('/') + QLatin1String(constants::kAnswerFileName.data()), *answer,
                   error)) {
        return false;
    }
    return true;
}

}  // namespace hirelark::submit
