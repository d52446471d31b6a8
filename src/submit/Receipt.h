// Receipt: the proof a submission job leaves of what it sent, where, when and with which result.
// Plain data. A job fills it while it runs; the HistoryStore keeps it (docs/formats/history.md).
//
// What a receipt holds is chosen so that it proves what went out without repeating it: the SHA-256
// and size of the exact bytes sent and of every attached file, never the form values, and never a
// password. The target is the form's address without its query string, or the recipient's address.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hirelark::submit {

// How a job sent its agency's registration. The words are the ones stored in the history.
enum class ReceiptWay { WebGet, WebPostUrlEncoded, WebPostMultipart, CvMail, HtmlMail, FormMail };
const char* ReceiptWayWord(ReceiptWay way);
std::optional<ReceiptWay> ReceiptWayFromWord(const std::string& word);
bool IsMailWay(ReceiptWay way);

// `Started` is stored while a job runs; a receipt that is still `Started` once its program has gone
// was cut off mid-send and reads back as `Unknown`.
enum class ReceiptOutcome { Started, Sent, Failed, Aborted, Unknown };
const char* ReceiptOutcomeWord(ReceiptOutcome outcome);
std::optional<ReceiptOutcome> ReceiptOutcomeFromWord(const std::string& word);

struct ReceiptFile {
    std::string name;    // the attached file's name as the agency received it (UTF-8)
    std::string sha256;  // lower-case hex
    long long size = 0;
};

// Every text is UTF-8. Times are UTC, ISO 8601 with milliseconds ("2026-12-15T21:40:30.123Z").
struct Receipt {
    long long id = 0;  // assigned by the store
    std::string runId;
    std::string started;
    std::string finished;  // empty while the job runs or when its end was never recorded
    std::string databaseFile;
    std::string databaseIdentity;
    std::string agencyKey;
    std::string agency;
    ReceiptWay way = ReceiptWay::WebGet;
    std::string target;
    std::optional<int> httpStatus;
    std::string finalUrl;  // without its query string
    std::string smtpReply;
    std::string messageId;
    std::string sentSha256;  // empty when nothing was sent
    long long sentSize = 0;
    std::vector<ReceiptFile> files;
    std::string reportFolder;
    ReceiptOutcome outcome = ReceiptOutcome::Started;
    bool answerLooksLikeForm = false;
    std::string error;
};

// Hex SHA-256 of `bytes` (OpenSSL).
std::string Sha256Hex(std::string_view bytes);
// Hex SHA-256 of an attached file's bytes. A run attaches the same CV to every agency, so the last
// bytes hashed on this thread are kept (up to 32 MB) with their hash, which is reused only when the
// next bytes are the same in full: a receipt never names the hash of other bytes.
std::string AttachmentSha256Hex(std::string_view bytes);
// `url` without its query string and fragment (form values travel in a GET's query).
std::string WithoutQuery(const std::string& url);
// The current time in the receipts' format.
std::string ReceiptTimeNow();

}  // namespace hirelark::submit
