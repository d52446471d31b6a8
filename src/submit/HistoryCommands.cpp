#include "submit/HistoryCommands.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "submit/HistoryStore.h"
#include "submit/SubmitTool.h"
#include "util/CodePage.h"

namespace hirelark::submit {

namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void Write(std::FILE* file, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file);
}

void Write(std::FILE* file, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file);
}

int Usage(std::FILE* err, const QString& message) {
    Write(err, QStringLiteral("hirelark-submit: %1 (see --help)\n").arg(message));
    return kExitUsage;
}

// One CSV field (RFC 4180): quoted when it holds a comma, a quote or a line break. A text a
// spreadsheet would run as a formula (starting with = + - @, a tab or a CR) gets a leading
// apostrophe, so that opening the file never runs what an agency's name or a server's reply says.
QString CsvField(const QString& text) {
    QString value = text;
    if (!value.isEmpty() && QStringLiteral("=+-@\t\r").contains(value.front())) {
        value.prepend(QLatin1Char('\''));
    }
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
        value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        value.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

QString FilesText(const Receipt& r) {
    QStringList parts;
    for (const ReceiptFile& f : r.files) {
        parts << QStringLiteral("%1 (%2 bytes, sha256 %3)").arg(Q(f.name)).arg(f.size).arg(Q(f.sha256));
    }
    return parts.join(QStringLiteral("; "));
}

// Control characters of outside texts (server replies, agency names) shown escaped, so that a
// reply cannot rewrite the user's terminal.
QString Printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString OutcomeText(const Receipt& r) {
    QString text = QString::fromLatin1(ReceiptOutcomeWord(r.outcome));
    if (r.outcome == ReceiptOutcome::Unknown) {
        text = QStringLiteral("outcome unknown");
    }
    if (r.answerLooksLikeForm) {
        text += QStringLiteral(" (the site may have refused the form: see the saved answer)");
    }
    return text;
}

// The value of an option that needs one; false with a usage message when it is missing.
bool TakeValue(const QStringList& arguments, qsizetype& i, QString& value) {
    if (i + 1 >= arguments.size()) {
        return false;
    }
    value = arguments[++i];
    return true;
}

// Opens the history read-only. False (nothing created) when the file does not exist yet.
bool OpenForReading(HistoryStore& store, const QString& file, std::FILE* err, int& status) {
    const QString path = file.isEmpty() ? HistoryStore::DefaultPath() : file;
    if (!QFileInfo::exists(path)) {
        status = kExitCompleted;
        return false;
    }
    try {
        store.OpenReadOnly(path);
    } catch (const HistoryError& e) {
        Write(err, QStringLiteral("hirelark-submit: %1\n").arg(QString::fromStdString(e.what())));
        status = kExitUsage;
        return false;
    }
    return true;
}

}  // namespace

std::string HistorySinceText(const QString& text) {
    const QString given = text.trimmed();
    // A date alone is the whole text: Qt's date parser takes a date-time's date part and ignores
    // the rest, which would drop the time.
    if (given.size() == 10) {
        const QDate date = QDate::fromString(given, Qt::ISODate);
        return date.isValid() ? date.toString(Qt::ISODate).toStdString() : std::string();
    }
    QDateTime time = QDateTime::fromString(given, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return {};
    }
    if (time.timeSpec() == Qt::LocalTime) {
        // No zone given: the receipts' times are UTC, and so is this one.
        time = QDateTime(time.date(), time.time(), QTimeZone::utc());
    }
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

namespace {

using util::IsAscii;

// Output gathered in memory and written 64 KiB at a time: a listing of 100,000 receipts is tens of
// megabytes, neither built whole nor written line by line.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) {}
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    std::string& text() { return text_; }
    // Called after each piece: writes what has gathered once it is large enough.
    void piece() {
        if (text_.size() >= 64 * 1024) {
            flush();
        }
    }
    // Without a file everything stays in text().
    void flush() {
        if (file_ != nullptr) {
            std::fwrite(text_.data(), 1, text_.size(), file_);
            text_.clear();
        }
    }

private:
    std::FILE* file_;
    std::string text_;
};

// ---- The table ---------------------------------------------------------------------------------

// The table's rows, kept as the texts of their cells until the widths of the first four columns
// (the widest cell of each, at most 40 characters) are known.
class ReceiptTable {
public:
    ReceiptTable() {
        for (const char* title : {"Id", "Started (UTC)", "Agency", "Way", "Outcome", "Target"}) {
            cell(title);
        }
    }

    void add(const Receipt& r) {
        ++receipts_;
        cell(std::to_string(r.id));
        if (IsAscii(r.started)) {
            std::string started = r.started.substr(0, 19);
            std::replace(started.begin(), started.end(), 'T', ' ');
            cell(started);
        } else {
            cell(Q(r.started).left(19).replace(QLatin1Char('T'), QLatin1Char(' ')).toStdString());
        }
        printableCell(r.agency);
        cell(ReceiptWayWord(r.way));
        cell(OutcomeText(r).toStdString());
        printableCell(r.target);
    }

    void writeTo(Output& output) const {
        size_t begin = 0;
        for (size_t k = 0; k < ends_.size(); ++k) {
            const std::string_view text(text_.data() + begin, ends_[k] - begin);
            begin = ends_[k];
            std::string& out = output.text();
            const size_t column = k % 6;
            out.append(text);
            if (column < 4) {
                out.append(static_cast<size_t>(std::max<qsizetype>(width_[column] - lengths_[k / 6 * 4 + column], 0)),
                           ' ');
                out += "  ";
            } else if (column == 4) {
                out += "  ";
            } else {
                out += '\n';
                output.piece();
            }
        }
        output.text() += std::to_string(receipts_) + " receipts\n";
    }

private:
    // Widths count UTF-16 units, as the QString table did.
    void cell(std::string_view text) {
        const size_t column = ends_.size() % 6;
        text_.append(text);
        ends_.push_back(text_.size());
        if (column < 4) {
            const qsizetype length = IsAscii(text) ? static_cast<qsizetype>(text.size()) : Q(text).size();
            lengths_.push_back(length);
            width_[column] = std::max(width_[column], std::min<qsizetype>(length, 40));
        }
    }
    // Control characters of outside texts (server replies, agency names) escaped, see Printable.
    void printableCell(const std::string& text) {
        const bool control = std::any_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        });
        if (control) {
            cell(Printable(Q(text)).toStdString());
        } else {
            cell(text);
        }
    }

    std::string text_;
    std::vector<size_t> ends_;          // where each cell's text ends, six cells a row
    std::vector<qsizetype> lengths_;    // the first four cells' lengths, four a row
    qsizetype width_[4] = {};
    size_t receipts_ = 0;
};

// ---- CSV ------------------------------------------------------------------------------------------

const char* const kCsvHeader =
    "id,started,finished,agency_key,agency,database_file,way,target,outcome,http_status,final_url,"
    "smtp_reply,message_id,sent_sha256,sent_size,files,answer_looks_like_form,report_folder,error\r\n";

QString CsvLine(const Receipt& r) {
    const ReceiptOutcome shown = r.outcome == ReceiptOutcome::Started ? ReceiptOutcome::Unknown : r.outcome;
    QStringList fields;
    fields << QString::number(r.id) << CsvField(Q(r.started)) << CsvField(Q(r.finished))
           << CsvField(Q(r.agencyKey)) << CsvField(Q(r.agency)) << CsvField(Q(r.databaseFile))
           << QString::fromLatin1(ReceiptWayWord(r.way)) << CsvField(Q(r.target))
           << QString::fromLatin1(ReceiptOutcomeWord(shown))
           << (r.httpStatus ? QString::number(*r.httpStatus) : QString()) << CsvField(Q(r.finalUrl))
           << CsvField(Q(r.smtpReply)) << CsvField(Q(r.messageId)) << Q(r.sentSha256)
           << (r.sentSha256.empty() ? QString() : QString::number(r.sentSize)) << CsvField(FilesText(r))
           << (r.answerLooksLikeForm ? QStringLiteral("1") : QStringLiteral("0")) << CsvField(Q(r.reportFolder))
           << CsvField(Q(r.error));
    return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

}  // namespace

namespace {

// A text as a JSON string: an ASCII text (times, hashes, addresses: nearly every one) goes in as it
// is, without a conversion to UTF-16 and back.
QJsonValue JsonText(const std::string& text) {
    if (IsAscii(text)) {
        return QJsonValue(QLatin1String(text.data(), static_cast<qsizetype>(text.size())));
    }
    return QJsonValue(Q(text));
}

QJsonValue JsonTextOrNull(const std::string& text) {
    return text.empty() ? QJsonValue(QJsonValue::Null) : JsonText(text);
}

// Every member of a receipt of a web way (or of a mail way), each null. A receipt's object is a copy
// of its shape with the values set: setting a member that is there is much cheaper than inserting
// (and sorting in) twenty members anew for each of 100,000 receipts.
QJsonObject ReceiptShape(bool mail) {
    QJsonObject o;
    for (const char* name : {"id", "run_id", "database_file", "database_identity", "agency_key", "agency", "way",
                             "target", "outcome", "started", "finished", "sent_sha256", "sent_size", "files",
                             "report_folder", "error"}) {
        o.insert(QLatin1String(name), QJsonValue());
    }
    static const char* const kMail[] = {"smtp_reply", "message_id"};
    static const char* const kWeb[] = {"http_status", "final_url", "answer_looks_like_form"};
    for (const char* name : mail ? std::span<const char* const>(kMail) : std::span<const char* const>(kWeb)) {
        o.insert(QLatin1String(name), QJsonValue());
    }
    return o;
}

// Builds receipts' objects one after another. Receipts listed together mostly repeat some texts (the
// run, the database, the form's address, the CV attached to each): such a text equal to the one
// before in its member reuses that one's JSON value instead of converting it again.
class ReceiptJsonBuilder {
public:
    QJsonObject object(const Receipt& r) {
        static const QJsonObject kWebShape = ReceiptShape(false);
        static const QJsonObject kMailShape = ReceiptShape(true);
        static const QJsonObject kFileShape{{QLatin1String("name"), QJsonValue()},
                                            {QLatin1String("sha256"), QJsonValue()},
                                            {QLatin1String("size"), QJsonValue()}};
        const bool mail = IsMailWay(r.way);
        QJsonObject o = mail ? kMailShape : kWebShape;
        o[QLatin1String("id")] = static_cast<qint64>(r.id);
        o[QLatin1String("run_id")] = repeated(kRunId, r.runId);
        o[QLatin1String("database_file")] = repeated(kDatabaseFile, r.databaseFile);
        o[QLatin1String("database_identity")] = repeated(kDatabaseIdentity, r.databaseIdentity);
        o[QLatin1String("agency_key")] = JsonText(r.agencyKey);
        o[QLatin1String("agency")] = JsonText(r.agency);
        o[QLatin1String("way")] = QLatin1String(ReceiptWayWord(r.way));
        o[QLatin1String("target")] = repeated(kTarget, r.target);
        const ReceiptOutcome shown = r.outcome == ReceiptOutcome::Started ? ReceiptOutcome::Unknown : r.outcome;
        o[QLatin1String("outcome")] = QLatin1String(ReceiptOutcomeWord(shown));
        o[QLatin1String("started")] = JsonText(r.started);
        o[QLatin1String("finished")] = JsonTextOrNull(r.finished);
        if (mail) {
            o[QLatin1String("smtp_reply")] = JsonTextOrNull(r.smtpReply);
            o[QLatin1String("message_id")] = JsonTextOrNull(r.messageId);
        } else {
            if (r.httpStatus) {
                o[QLatin1String("http_status")] = *r.httpStatus;
            }
            if (!r.finalUrl.empty()) {
                o[QLatin1String("final_url")] = repeated(kFinalUrl, r.finalUrl);
            }
            o[QLatin1String("answer_looks_like_form")] = r.answerLooksLikeForm;
        }
        if (!r.sentSha256.empty()) {
            o[QLatin1String("sent_sha256")] = JsonText(r.sentSha256);
            o[QLatin1String("sent_size")] = r.sentSize;
        }
        QJsonArray files;
        for (const ReceiptFile& f : r.files) {
            QJsonObject file = kFileShape;
            file[QLatin1String("name")] = repeated(kFileName, f.name);
            file[QLatin1String("sha256")] = repeated(kFileSha256, f.sha256);
            file[QLatin1String("size")] = f.size;
            files.append(file);
        }
        o[QLatin1String("files")] = files;
        if (!r.reportFolder.empty()) {
            o[QLatin1String("report_folder")] = repeated(kReportFolder, r.reportFolder);
        }
        if (!r.error.empty()) {
            o[QLatin1String("error")] = repeated(kError, r.error);
        }
        return o;
    }

private:
    enum Member { kRunId, kDatabaseFile, kDatabaseIdentity, kTarget, kFinalUrl, kFileName, kFileSha256,
                  kReportFolder, kError, kMembers };
    struct Last {
        std::string text;
        QJsonValue value;
    };

    const QJsonValue& repeated(Member member, const std::string& text) {
        Last& last = last_[member];
        if (last.value.isUndefined() || last.text != text) {
            last.text = text;
            last.value = JsonText(text);
        }
        return last.value;
    }

    Last last_[kMembers] = {
        {{}, QJsonValue(QJsonValue::Undefined)}, {{}, QJsonValue(QJsonValue::Undefined)},
        {{}, QJsonValue(QJsonValue::Undefined)}, {{}, QJsonValue(QJsonValue::Undefined)},
        {{}, QJsonValue(QJsonValue::Undefined)}, {{}, QJsonValue(QJsonValue::Undefined)},
        {{}, QJsonValue(QJsonValue::Undefined)}, {{}, QJsonValue(QJsonValue::Undefined)},
        {{}, QJsonValue(QJsonValue::Undefined)}};
};

// One receipt as the compact document of its object: the listing streams them one by one into its
// array instead of building one document of every receipt.
void AppendReceiptJson(std::string& out, ReceiptJsonBuilder& builder, const Receipt& r) {
    const QByteArray json = QJsonDocument(builder.object(r)).toJson(QJsonDocument::Compact);
    out.append(json.constData(), static_cast<size_t>(json.size()));
}

// ReceiptJson's object of a receipt as SQL over its row (the table `receipts` as `r`): SQLite's JSON
// functions write each receipt's compact document in the query that reads it, far faster than a
// QJsonObject per receipt. Member for member as ReceiptJson: the same names in the same (name) order,
// the same nulls, numbers and texts, the same ways and outcomes a damaged word reads as. SQLite
// escapes a text's quotes, backslashes and control characters as Qt's writer does and copies the
// rest; only damaged UTF-8, which Qt's reading replaces, differs (the listing goes through
// ReceiptJson for such a receipt).
std::string ReceiptJsonSql() {
    // Texts of the columns as ColumnText reads them: a value of another type as its text, NULL as
    // "" (or as null where ReceiptJson writes an empty text as null).
    const auto text = [](const char* column) { return "IFNULL(CAST(" + std::string(column) + " AS TEXT), '')"; };
    const auto textOrNull = [](const char* column) {
        return "NULLIF(CAST(" + std::string(column) + " AS TEXT), '')";
    };
    const auto integer = [](const char* column) { return "IFNULL(CAST(" + std::string(column) + " AS INTEGER), 0)"; };
    // The words are constants without quotes.
    const auto words = [](const auto& list) {
        std::string out;
        for (const char* word : list) {
            out += (out.empty() ? "'" : ", '") + std::string(word) + "'";
        }
        return out;
    };
    std::vector<const char*> ways;
    std::vector<const char*> mailWays;
    for (const ReceiptWay way : {ReceiptWay::WebGet, ReceiptWay::WebPostUrlEncoded, ReceiptWay::WebPostMultipart,
                                 ReceiptWay::CvMail, ReceiptWay::HtmlMail, ReceiptWay::FormMail}) {
        ways.push_back(ReceiptWayWord(way));
        if (IsMailWay(way)) {
            mailWays.push_back(ReceiptWayWord(way));
        }
    }
    const char* const outcomes[] = {ReceiptOutcomeWord(ReceiptOutcome::Sent), ReceiptOutcomeWord(ReceiptOutcome::Failed),
                                    ReceiptOutcomeWord(ReceiptOutcome::Aborted)};
    const std::string way = text("r.way");
    const std::string outcome = text("r.outcome");
    using Members = std::vector<std::pair<std::string, std::string>>;
    const Members common = {
        {"id", "r.id"},
        {"run_id", text("r.run_id")},
        {"database_file", text("r.database_file")},
        {"database_identity", text("r.database_identity")},
        {"agency_key", text("r.agency_key")},
        {"agency", text("r.agency")},
        {"way", "CASE WHEN " + way + " IN (" + words(ways) + ") THEN " + way + " ELSE '" +
                    ReceiptWayWord(ReceiptWay::WebGet) + "' END"},
        {"target", text("r.target")},
        // A job whose end was never recorded ("started" once its program has gone) is "unknown".
        {"outcome", "CASE WHEN " + outcome + " IN (" + words(outcomes) + ") THEN " + outcome + " ELSE '" +
                        ReceiptOutcomeWord(ReceiptOutcome::Unknown) + "' END"},
        {"started", text("r.started")},
        {"finished", textOrNull("r.finished")},
        {"sent_sha256", textOrNull("r.sent_sha256")},
        {"sent_size", "CASE WHEN " + textOrNull("r.sent_sha256") + " IS NULL THEN NULL ELSE " + integer("r.sent_size") +
                          " END"},
        // The files in their order: the subquery's order is the order json_group_array sees them in.
        {"files", "(SELECT json_group_array(json_object('name', " + text("name") + ", 'sha256', " + text("sha256") +
                      ", 'size', " + integer("size") +
                      ")) FROM (SELECT name, sha256, size FROM receipt_files WHERE receipt_id = r.id"
                      " ORDER BY position))"},
        {"report_folder", textOrNull("r.report_folder")},
        {"error", textOrNull("r.error")},
    };
    Members web = common;
    web.push_back({"http_status", "CAST(r.http_status AS INTEGER)"});
    web.push_back({"final_url", textOrNull("r.final_url")});
    web.push_back({"answer_looks_like_form",
                   "CASE WHEN " + integer("r.answer_looks_like_form") + " <> 0 THEN json('true') ELSE json('false') END"});
    Members mail = common;
    mail.push_back({"smtp_reply", textOrNull("r.smtp_reply")});
    mail.push_back({"message_id", textOrNull("r.message_id")});
    // A QJsonObject keeps its members in the order of their names.
    const auto object = [](Members members) {
        std::sort(members.begin(), members.end());
        std::string out = "json_object(";
        for (size_t i = 0; i < members.size(); ++i) {
            out += (i == 0 ? "'" : ", '") + members[i].first + "', " + members[i].second;
        }
        return out + ")";
    };
    return "CASE WHEN " + way + " IN (" + words(mailWays) + ") THEN " + object(mail) + " ELSE " + object(web) + " END";
}

}  // namespace

QJsonObject ReceiptJson(const Receipt& r) {
    return ReceiptJsonBuilder().object(r);
}

QByteArray ReceiptsJson(const std::vector<Receipt>& receipts) {
    std::string out = "[";
    ReceiptJsonBuilder builder;
    for (size_t i = 0; i < receipts.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        AppendReceiptJson(out, builder, receipts[i]);
    }
    out += "\n]\n";
    return QByteArray::fromStdString(out);
}

QByteArray ReceiptsCsv(const std::vector<Receipt>& receipts) {
    QString out = QString::fromLatin1(kCsvHeader);
    for (const Receipt& r : receipts) {
        out += CsvLine(r);
    }
    return out.toUtf8();
}

QString ReceiptsTable(const std::vector<Receipt>& receipts) {
    ReceiptTable table;
    for (const Receipt& r : receipts) {
        table.add(r);
    }
    Output output(nullptr);
    table.writeTo(output);
    return Q(output.text());
}

QString ReceiptText(const Receipt& r) {
    QString out;
    auto line = [&out](const char* name, const QString& value) {
        if (!value.isEmpty()) {
            out += QStringLiteral("%1 %2\n").arg(
                QString::fromLatin1(name).leftJustified(19, QLatin1Char(' ')), Printable(value));
        }
    };
    line("Receipt:", QString::number(r.id));
    line("Run:", Q(r.runId));
    line("Agency:", Q(r.agency) + QStringLiteral(" (") + Q(r.agencyKey) + QLatin1Char(')'));
    line("Database:",
         Q(r.databaseFile) + QStringLiteral(" (identity ") + Q(r.databaseIdentity) + QLatin1Char(')'));
    line("Way:", QString::fromLatin1(ReceiptWayWord(r.way)));
    line("Target:", Q(r.target));
    line("Started (UTC):", Q(r.started));
    line("Finished (UTC):", r.finished.empty() ? QStringLiteral("never recorded") : Q(r.finished));
    line("Outcome:", OutcomeText(r));
    line("Error:", Q(r.error));
    line("HTTP status:", r.httpStatus ? QString::number(*r.httpStatus) : QString());
    line("Final URL:", Q(r.finalUrl));
    line("SMTP reply:", Q(r.smtpReply));
    line("Message-ID:", Q(r.messageId));
    if (!r.sentSha256.empty()) {
        line("Sent:", QStringLiteral("%1 bytes, sha256 %2").arg(r.sentSize).arg(Q(r.sentSha256)));
    }
    for (const ReceiptFile& f : r.files) {
        line("File:", QStringLiteral("%1, %2 bytes, sha256 %3").arg(Q(f.name)).arg(f.size).arg(Q(f.sha256)));
    }
    line("Report folder:", Q(r.reportFolder));
    return out;
}

QString HistoryUsage() {
    return QStringLiteral(
        "Usage: hirelark-submit history [--json|--csv] [--since WHEN] [--database FILE] [--history FILE]\n"
        "Lists the receipts of the submissions sent so far, oldest first: when, to which agency, which\n"
        "way, the outcome (\"outcome unknown\" when the program ended before the job did).\n"
        "\n"
        "  --json            one JSON array of receipts (docs/formats/history.md)\n"
        "  --csv             CSV with a header line\n"
        "  --since WHEN      only receipts started at or after WHEN: a date (YYYY-MM-DD) or an ISO 8601\n"
        "                    date and time (2026-12-01T14:30, with Z or an offset; UTC when none)\n"
        "  --database FILE   only receipts of the agency database FILE\n"
        "  --history FILE    read this history file instead of the user's\n"
        "\n"
        "Exit status: 0 listed, 1 usage error or the history cannot be read.\n");
}

QString ReceiptUsage() {
    return QStringLiteral(
        "Usage: hirelark-submit receipt ID [--json] [--history FILE]\n"
        "Shows everything one receipt holds: the agency, the way and target, the times, the outcome, the\n"
        "HTTP status and final address or the mail server's reply and the Message-ID, the SHA-256 and\n"
        "size of what was sent and of every attached file, and the report folder.\n"
        "\n"
        "Exit status: 0 shown, 1 usage error, no such receipt, or the history cannot be read.\n");
}

int RunHistoryCommand(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    enum class Format { Table, Json, Csv } format = Format::Table;
    QString historyFile;
    HistoryFilter filter;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        QString value;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Write(out, HistoryUsage());
            return kExitCompleted;
        } else if (a == QLatin1String("--json")) {
            format = Format::Json;
        } else if (a == QLatin1String("--csv")) {
            format = Format::Csv;
        } else if (a == QLatin1String("--since")) {
            if (!TakeValue(arguments, i, value)) {
                return Usage(err, QStringLiteral("--since needs a date"));
            }
            filter.since = HistorySinceText(value);
            if (filter.since.empty()) {
                return Usage(err, QStringLiteral("--since needs a date like 2026-12-01 or a time like"
                                                 " 2026-12-01T14:30 (UTC unless a zone is given), not \"%1\"")
                                      .arg(value));
            }
        } else if (a == QLatin1String("--database")) {
            if (!TakeValue(arguments, i, value)) {
                return Usage(err, QStringLiteral("--database needs a file"));
            }
            filter.databaseFile = QFileInfo(value).absoluteFilePath().toStdString();
        } else if (a == QLatin1String("--history")) {
            if (!TakeValue(arguments, i, historyFile)) {
                return Usage(err, QStringLiteral("--history needs a file"));
            }
        } else {
            return Usage(err, QStringLiteral("unknown argument %1 for history").arg(a));
        }
    }
    HistoryStore store;
    int status = kExitCompleted;
    const bool open = OpenForReading(store, historyFile, err, status);
    if (!open && status != kExitCompleted) {
        return status;
    }
    // Each receipt is written as it is read (the table keeps its rows' texts for the widths).
    Output output(out);
    ReceiptTable table;
    size_t count = 0;
    auto visit = [&](const Receipt& r) {
        if (format == Format::Csv) {
            output.text() += CsvLine(r).toStdString();
        } else {
            table.add(r);
        }
        ++count;
        output.piece();
    };
    ReceiptJsonBuilder builder;
    auto visitJson = [&](std::string_view json, long long id) {
        output.text() += count == 0 ? "\n" : ",\n";
        if (QByteArrayView(json.data(), static_cast<qsizetype>(json.size())).isValidUtf8()) {
            output.text().append(json);
        } else {
            // Damaged UTF-8 (only another program writes it): the receipt's document as ReceiptJson
            // makes it, each damaged byte read as U+FFFD.
            HistoryFilter one;
            one.id = id;
            store.ForEach(one, [&](const Receipt& r) { AppendReceiptJson(output.text(), builder, r); });
        }
        ++count;
        output.piece();
    };
    output.text() = format == Format::Json ? "[" : format == Format::Csv ? kCsvHeader : "";
    if (open) {
        try {
            if (format == Format::Json) {
                store.ForEachText(filter, ReceiptJsonSql(), visitJson);
            } else {
                store.ForEach(filter, visit);
            }
        } catch (const HistoryError& e) {
            output.flush();
            Write(err, QStringLiteral("hirelark-submit: %1\n").arg(QString::fromStdString(e.what())));
            return kExitUsage;
        }
    }
    if (format == Format::Json) {
        output.text() += "\n]\n";
    } else if (format == Format::Table) {
        table.writeTo(output);
    }
    return kExitCompleted;
}

int RunReceiptCommand(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    QString historyFile;
    QString idText;
    bool json = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Write(out, ReceiptUsage());
            return kExitCompleted;
        } else if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--history")) {
            if (!TakeValue(arguments, i, historyFile)) {
                return Usage(err, QStringLiteral("--history needs a file"));
            }
        } else if (idText.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            idText = a;
        } else {
            return Usage(err, QStringLiteral("unknown argument %1 for receipt").arg(a));
        }
    }
    bool ok = false;
    const long long id = idText.toLongLong(&ok);
    if (!ok || id <= 0) {
        return Usage(err, idText.isEmpty() ? QStringLiteral("receipt needs an ID")
                                           : QStringLiteral("\"%1\" is not a receipt ID").arg(idText));
    }
    HistoryStore store;
    int status = kExitCompleted;
    std::optional<Receipt> receipt;
    if (OpenForReading(store, historyFile, err, status)) {
        try {
            receipt = store.Find(id);
        } catch (const HistoryError& e) {
            Write(err, QStringLiteral("hirelark-submit: %1\n").arg(QString::fromStdString(e.what())));
            return kExitUsage;
        }
    } else if (status != kExitCompleted) {
        return status;
    }
    if (!receipt) {
        Write(err, QStringLiteral("hirelark-submit: no receipt %1 in the history\n").arg(id));
        return kExitUsage;
    }
    if (json) {
        Write(out, QJsonDocument(ReceiptJson(*receipt)).toJson(QJsonDocument::Indented));
    } else {
        Write(out, ReceiptText(*receipt));
    }
    return kExitCompleted;
}

}  // namespace hirelark::submit
