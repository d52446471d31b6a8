/*
 * Turns a submission job into readable text describing what it would send, without sending
 * anything. DescribeSubmission asks the job which way it takes. It then passes one shared
 * QStringList and failure flag to either the web-form or the mail describer. The web-form side
 * copies the job into a FormRequestPlan and runs the FormEncoding builders on it; the mail side
 * asks the job for its mail preview. Every stored byte string goes through Shown, which escapes
 * control characters before conversion, and multi-line text goes through AddLines, which indents
 * each line. A builder that throws becomes a "would fail" line, sets the flag and ends that
 * description.
 */
#include "submit/DryRun.h"

#include <QFileInfo>
#include <QStringList>

#include "submit/FormEncoding.h"
#include "submit/FormSubmiter.h"
#include "submit/MailComposer.h"
#include "submit/SubmitConstants.h"
#include "submit/SubmitText.h"
#include "texts/StoredText.h"

namespace hirelark::submit {

namespace {

// Stored bytes for display: control characters other than line breaks shown as \xNN.
QString Shown(const std::string& bytes) {
    // Escapes into a byte string first and converts once at the end with texts::FromStored, so the
    // conversion only ever sees the final escaped bytes.
    std::string safe;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const auto u = static_cast<unsigned char>(c);
        // Line breaks (LF, CR LF) and tabs lay the text out; every other control character,
        // a lone CR included, could move the cursor or rewrite the terminal and is shown instead.
        const bool lineBreak = c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
        // Example: ESC (27) becomes \x1B, DEL (127) becomes \x7F, and a CR not followed by LF
        // becomes \x0D; the high and low nibble each index the digit table.
        if ((u < 32 && !lineBreak && c != '\t') || u == 127) {
            static const char* digits = "0123456789ABCDEF";
            safe += "\\x";
            safe += digits[u >> 4];
            safe += digits[u & 15];
        } else {
            safe.push_back(c);
        }
    }
    return texts::FromStored(safe);
}

// Adds `text` line by line (split at CR LF or LF) with `indent`.
void AddLines(QStringList& out, const QString& indent, const QString& text) {
    // Works on a copy so CR LF can be folded to LF; one trailing line break is dropped so the text
    // does not end in an empty indented line, while an empty text still yields one line holding
    // only the indent.
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (t.endsWith(QLatin1Char('\n'))) {
        t.chop(1);
    }
    // Example: "a\r\nb\n" becomes "a\nb", giving indent+"a" and indent+"b".
    for (const QString& line : t.split(QLatin1Char('\n'))) {
        out << indent + line;
    }
}

// Reports the file's size on disk at the time of the call, which can differ from what
// BuildPostBody read; a path that does not exist gives "missing" instead of a number.
QString FileSize(const std::string& path) {
    const QFileInfo info(texts::FromStored(path));
    if (!info.exists()) {
        return QStringLiteral("missing");
    }
    return QStringLiteral("%1 bytes").arg(info.size());
}

// The parts of a multipart body, file parts without their bytes.
void DescribeMultipart(QStringList& out, const QString& indent, const std::string& body,
                       const std::string& contentType) {
    // Without a boundary parameter the body cannot be split, so only its length is printed.
    const std::string marker = "boundary=";
    const size_t at = contentType.find(marker);
    if (at == std::string::npos) {
        out << indent + QStringLiteral("(%1 bytes)").arg(body.size());
        return;
    }
    std::string boundary = contentType.substr(at + marker.size());
    // A quoted boundary keeps the text up to the next quotation mark; an unquoted one runs to the
    // end of the content type.
    if (!boundary.empty() && boundary.front() == '"') {
        boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    }
    const std::string delimiter = "--" + boundary;
    // Walks from delimiter to delimiter: after each one, "--" marks the closing delimiter;
    // otherwise the line break is skipped (pos + 2), the headers run to the first blank line, and
    // the value runs to the next CR LF plus delimiter or to the end of the body.
    size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0) {
            break;
        }
        const size_t headersStart = pos + 2;
        const size_t headersEnd = body.find("\r\n\r\n", headersStart);
        if (headersEnd == std::string::npos) {
            break;
        }
        // Example with boundary B: "--B\r\nContent-Disposition: form-data;
        // name=\"x\"\r\n\r\n7\r\n--B--\r\n" yields one part with that header and value 7, then
        // stops at "--B--".
        const size_t next = body.find("\r\n" + delimiter, headersEnd);
        const size_t valueStart = headersEnd + 4;
        const size_t valueEnd = next == std::string::npos ? body.size() : next;
        const std::string headers = body.substr(headersStart, headersEnd - headersStart);
        const std::string value = body.substr(valueStart, valueEnd - valueStart);
        out << indent + QStringLiteral("part:");
        AddLines(out, indent + QStringLiteral("  "), Shown(headers));
        // A filename parameter marks an upload, whose bytes are summarised by count so binary
        // content never reaches the terminal.
        if (headers.find("filename=") != std::string::npos) {
            out << indent + QStringLiteral("  (file content, %1 bytes)").arg(value.size());
        } else {
            AddLines(out, indent + QStringLiteral("  value: "), Shown(value));
        }
        // Resumes at the delimiter that follows the CR LF found above; with no further delimiter
        // the loop ends.
        pos = next == std::string::npos ? next : body.find(delimiter, next);
    }
}

void DescribeWebForm(QStringList& out, const QString& indent, TFormSubmitter& job, bool& wouldFail) {
    // Copies the job's form settings into the plan structure the FormEncoding builders take, so
    // the address and body shown come from those builders.
    FormRequestPlan plan;
    plan.action = job.FAction;
    plan.method = job.FMethod;
    plan.preRequest = job.FPreRequest;
    plan.tokenPlacement = job.FTokenPlacement;
    plan.tokenName = job.FTokenName;
    // The pre-request's answer is not fetched here, so the literal text <token> goes wherever the
    // token would be placed.
    plan.token = job.FPreRequest ? "<token>" : std::string();
    plan.multipart = job.FMultipart;
    plan.fields = job.FParameters;

    if (job.FVisitFirst) {
        out << indent + QStringLiteral("first: GET ") + Shown(job.FVisitUrl);
    }
    if (job.FPreRequest) {
        out << indent + QStringLiteral(
                            "token pre-request: %1 %2 (token \"%3\" after marker \"%4\"; shown as <token>)")
                            .arg(job.FPreRequestMethod == constants::kGetMethod ? QStringLiteral("GET")
                                                                                : QStringLiteral("POST"),
                                 Shown(job.FPreRequestUrl), Shown(job.FTokenName), Shown(job.FTokenMarker));
    }
    const bool get = IsGet(plan);
    out << indent + QStringLiteral("method: ") + (get ? QStringLiteral("GET") : QStringLiteral("POST"));
    out << indent + QStringLiteral("address: ") + Shown(FormRequestAddress(plan));
    if (!job.FRequestHeaderValue.empty()) {
        out << indent + texts::FromStored(constants::kExtraHeaderName) + QStringLiteral(": ") +
                   (HasControlBytes(job.FRequestHeaderValue)
                        ? QStringLiteral("(not sent: control characters)")
                        : Shown(job.FRequestHeaderValue));
    }
    // For a GET the fields travel in the query already printed with the address. They are listed
    // again one value per line, skipping unchecked checkbox-style fields and unchosen radio
    // buttons as BuildQuery does, and splitting multi-value fields with SplitValues.
    if (get) {
        out << indent + QStringLiteral("fields (in the query):");
        for (const SubmitField& f : plan.fields) {
            if ((f.onlyWhenChecked && f.value != f.checkedValue) || IsUnchosenRadio(f)) {
                continue;
            }
            for (const std::string& part : SplitValues(f.value)) {
                out << indent + QStringLiteral("  ") + Shown(f.name) + QStringLiteral(" = ") + Shown(part);
            }
        }
        return;
    }
    // A method that is neither GET nor the post keyword sends no body, so nothing more is
    // described.
    if (!IsPostWithBody(plan)) {
        out << indent + QStringLiteral("body: none (the method is neither Get nor Post)");
        return;
    }
    PostBody body;
    // BuildPostBody reads upload files and throws UploadFileError when one cannot be read; that
    // becomes a single failure line and sets wouldFail.
    try {
        body = BuildPostBody(plan);
    } catch (const std::exception& e) {
        out << indent + QStringLiteral("would fail: ") + Shown(e.what());
        wouldFail = true;
        return;
    }
    out << indent + QStringLiteral("content type: ") + Shown(body.contentType);
    out << indent + QStringLiteral("body: %1 bytes").arg(body.bytes.size());
    // Uploads are first listed with their current size on disk; the parsed parts that follow show
    // only the byte count actually placed in the body.
    if (plan.multipart) {
        for (const SubmitField& f : plan.fields) {
            if (f.isFile) {
                out << indent + QStringLiteral("upload: ") + Shown(f.value) + QStringLiteral(" (") +
                           FileSize(f.value) + QLatin1Char(')');
            }
        }
        DescribeMultipart(out, indent + QStringLiteral("  "), body.bytes, body.contentType);
    } else {
        // A URL-encoded body is printed whole on one line.
        out << indent + QStringLiteral("  ") + Shown(body.bytes);
    }
}

void DescribeMail(QStringList& out, const QString& indent, TFormSubmitter& job, bool& wouldFail) {
    // The session's own settings, so the line shows what the job connects to.
    const SmtpClient::Settings smtp = job.smtpSettings();
    // The login suffix appears only when a user name is set.
    out << indent + QStringLiteral("SMTP server: %1:%2%3")
                        .arg(Shown(smtp.host))
                        .arg(smtp.port)
                        .arg(smtp.user.empty() ? QString()
                                               : QStringLiteral(" (login ") + Shown(smtp.user) +
                                                     QStringLiteral(")"));
    // An unknown character set does not stop the preview; the warning names the charset
    // MailCharset reports instead.
    if (!IsKnownCharset(job.FCharset)) {
        out << indent + QStringLiteral("warning: the character set \"%1\" is unknown; the mail is written in %2")
                            .arg(Shown(job.FCharset), texts::FromStored(job.MailCharset()));
    }
    MailMessage m;
    try {
        // PreviewMail may throw; the exception text becomes the failure line and sets wouldFail.
        m = job.PreviewMail();
    } catch (const std::exception& e) {
        out << indent + QStringLiteral("would fail: ") + Shown(e.what());
        wouldFail = true;
        return;
    }
    out << indent + QStringLiteral("MAIL FROM: <") + Shown(m.envelopeFrom) + QLatin1Char('>');
    out << indent + QStringLiteral("RCPT TO: <") + Shown(m.envelopeTo) + QLatin1Char('>');
    // A mail composed as one raw text is printed whole, and separate headers and parts are not
    // listed.
    if (!m.raw.empty()) {
        out << indent + QStringLiteral("message:");
        AddLines(out, indent + QStringLiteral("  "), Shown(m.raw));
        return;
    }
    out << indent + QStringLiteral("headers:");
    for (const std::string& h : m.headers) {
        AddLines(out, indent + QStringLiteral("  "), Shown(h));
    }
    for (const MailPart& p : m.parts) {
        QString line = indent + QStringLiteral("part: ") + Shown(p.contentType) + QStringLiteral(", ") +
                       Shown(p.encoder);
        // Attachments are summarised by name and byte count; inline parts print their data in full
        // under their line.
        if (!p.fileName.empty()) {
            line += QStringLiteral(", attachment \"") + Shown(p.fileName) +
                    QStringLiteral("\", %1 bytes").arg(p.data.size());
            out << line;
        } else {
            out << line;
            AddLines(out, indent + QStringLiteral("  "), Shown(p.data));
        }
    }
}

}  // namespace

QString WayName(const TFormSubmitter& job) {
    // WebForm breaks out of the switch, so it shares the final return with any value the switch
    // does not list.
    switch (job.ChooseWay()) {
        case TFormSubmitter::Way::CvMail:
            return QStringLiteral("CV e-mail");
        case TFormSubmitter::Way::FormMail:
            return QStringLiteral("form e-mail");
        case TFormSubmitter::Way::WebForm:
            break;
    }
    return QStringLiteral("web form");
}

// ChooseWay is asked once for the label and again for the branch, so both rely on it answering the
// same for the same job.
QString DescribeSubmission(TFormSubmitter& job, const QString& indent, bool* wouldFail) {
    QStringList out;
    // Failure is collected locally and copied out only when the caller passed a flag, which may be
    // null.
    bool fails = false;
    out << indent + QStringLiteral("way: ") + WayName(job);
    if (job.ChooseWay() == TFormSubmitter::Way::WebForm) {
        DescribeWebForm(out, indent, job, fails);
    } else {
        DescribeMail(out, indent, job, fails);
    }
    if (wouldFail != nullptr) {
        *wouldFail = fails;
    }
    // Lines are joined with LF and a final LF is added, so the text always ends in a line break.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace hirelark::submit
