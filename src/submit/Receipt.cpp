/*
 * Maps the receipt enums to the words stored in the history and back through two fixed tables. It
 * also derives a receipt's hashes, target address and times. Hashes come from OpenSSL's one-shot
 * digest, and the attachment hash keeps a one-entry cache per thread that is reused only on a full
 * byte match.
 */
#include "submit/Receipt.h"

#include <QByteArray>
#include <QDateTime>
#include <QUrl>
#include <openssl/evp.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace hirelark::submit {

namespace {

constexpr std::array<std::pair<ReceiptWay, const char*>, 6> kWays = {{
    {ReceiptWay::WebGet, "web-get"},
    {ReceiptWay::WebPostUrlEncoded, "web-post-urlencoded"},
    {ReceiptWay::WebPostMultipart, "web-post-multipart"},
    {ReceiptWay::CvMail, "cv-mail"},
    {ReceiptWay::HtmlMail, "html-mail"},
    {ReceiptWay::FormMail, "form-mail"},
}};

constexpr std::array<std::pair<ReceiptOutcome, const char*>, 5> kOutcomes = {{
    {ReceiptOutcome::Started, "started"},
    {ReceiptOutcome::Sent, "sent"},
    {ReceiptOutcome::Failed, "failed"},
    {ReceiptOutcome::Aborted, "aborted"},
    {ReceiptOutcome::Unknown, "unknown"},
}};

// A value missing from the table gives the empty word.
template <typename Table, typename Value>
const char* WordOf(const Table& table, Value value) {
    for (const auto& [v, word] : table) {
        if (v == value) {
            return word;
        }
    }
    return "";
}

// Value comes first among the parameters so callers name it while Table is deduced. Words match
// exactly, letter case included, and an unknown word gives nullopt.
template <typename Value, typename Table>
std::optional<Value> ValueOf(const Table& table, const std::string& word) {
    for (const auto& [v, w] : table) {
        if (word == w) {
            return v;
        }
    }
    return std::nullopt;
}

}  // namespace

const char* ReceiptWayWord(ReceiptWay way) {
    return WordOf(kWays, way);
}

std::optional<ReceiptWay> ReceiptWayFromWord(const std::string& word) {
    return ValueOf<ReceiptWay>(kWays, word);
}

bool IsMailWay(ReceiptWay way) {
    return way == ReceiptWay::CvMail || way == ReceiptWay::HtmlMail || way == ReceiptWay::FormMail;
}

const char* ReceiptOutcomeWord(ReceiptOutcome outcome) {
    return WordOf(kOutcomes, outcome);
}

std::optional<ReceiptOutcome> ReceiptOutcomeFromWord(const std::string& word) {
    return ValueOf<ReceiptOutcome>(kOutcomes, word);
}

std::string Sha256Hex(std::string_view bytes) {
    // OpenSSL's digest uses the processor's SHA instructions: a run hashes every body and attached
    // file it sends on the event loop's thread, several times faster than Qt's portable one.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        // A failed digest throws, so no empty or partial hash reaches a receipt.
        throw std::runtime_error("SHA-256 is not available");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(2 * length, '\0');
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte gives two hex digits, high nibble first: 0x3c becomes "3c", and SHA-256's 32
        // bytes give 64 characters.
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    return hex;
}

std::string AttachmentSha256Hex(std::string_view bytes) {
    // Comparing the bytes is many times cheaper than hashing them again.
    constexpr size_t kRememberedBytes = 32u << 20;
    struct LastAttachment {
        bool known = false;
        std::string bytes;
        std::string sha256;
    };
    thread_local LastAttachment last;
    if (last.known && last.bytes == bytes) {
        return last.sha256;
    }
    std::string sha256 = Sha256Hex(bytes);
    // Bytes over 32 MiB (32 << 20) clear the cache instead of keeping the older entry. Empty bytes
    // are cached like any other.
    last.known = bytes.size() <= kRememberedBytes;
    last.bytes = last.known ? std::string(bytes) : std::string();
    last.sha256 = last.known ? sha256 : std::string();
    return sha256;
}

std::string WithoutQuery(const std::string& url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
    if (!parsed.isValid()) {
        // A URL that Qt cannot parse is cut at its first "?" or "#".
        const size_t cut = url.find_first_of("?#");
        return cut == std::string::npos ? url : url.substr(0, cut);
    }
    return parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

std::string ReceiptTimeNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace hirelark::submit
