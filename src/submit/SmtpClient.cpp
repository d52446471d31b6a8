/*
 * Runs one SMTP submission as a libcurl easy handle handed to a CurlDriver, which calls back when
 * the transfer ends. open settles the EHLO name (given, derived from an address literal, or after
 * an asynchronous host lookup), then startSession configures libcurl from settings_ and message_.
 * libcurl's debug callback feeds onDebug, which splits header traffic into lines for onLine.
 * onLine masks the authentication exchange, tracks the final reply and completes Open when MAIL
 * FROM goes out. transferEnded completes the pending request at most once, guarded by
 * transferOver_. quit either completes Quit afterwards or aborts a running transfer.
 */
#include "submit/SmtpClient.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "submit/CurlDriver.h"

namespace hirelark::submit {

namespace {

// ASCII case-insensitive; false when text is shorter than the prefix, e.g. "mail from:<a>" matches
// "MAIL FROM".
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Every byte but letters, digits, '.', '-' and '_' becomes upper-case %XX, e.g. "[IPv6:::1]" gives
// "%5BIPv6%3A%3A%3A1%5D". Brackets and colons of a literal therefore cannot disturb the URL built
// in startSession.
std::string UrlPathEscape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_') {
            out.push_back(ch);
        } else {
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out;
}

// The address literal (RFC 5321 4.1.3) of the local address the system uses to reach `server`:
// a UDP socket connected to it sends nothing but is given that address. "" when there is none.
std::string LocalAddressLiteral(const QHostAddress& server, int port) {
    sockaddr_storage remote{};
    socklen_t length = 0;
    bool v6 = false;
    // Only IPv4 and IPv6 addresses can be connected to; any other protocol gives "".
    if (server.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&remote);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(port));
        in->sin_addr.s_addr = htonl(server.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else if (server.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&remote);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        const Q_IPV6ADDR bytes = server.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, 16);
        length = sizeof(sockaddr_in6);
        v6 = true;
    } else {
        return {};
    }
    const int fd = ::socket(remote.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    // connect on a datagram socket only selects the route and local address, which getsockname
    // then reads back. The socket is closed whether or not both succeed.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&remote), length) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0;
    ::close(fd);
    if (!ok) {
        return {};
    }
    QHostAddress address(reinterpret_cast<sockaddr*>(&local));
    if (v6) {
        const QHostAddress mapped(address.toIPv4Address());
        if (address.isInSubnet(QHostAddress(QStringLiteral("::ffff:0:0")), 96)) {
            return "[" + mapped.toString().toStdString() + "]";
        }
        // The scope id (such as "%eth0") is dropped so the literal carries only the address, e.g.
        // "[IPv6:fe80::1]".
        address.setScopeId(QString());
        return "[IPv6:" + address.toString().toStdString() + "]";
    }
    return "[" + address.toString().toStdString() + "]";
}

}  // namespace

// The libcurl handles of one session and the C callbacks that lead back into the client.
struct SmtpClient::Curl {
    CurlDriver* driver = nullptr;
    CURL* easy = nullptr;
    curl_mime* mime = nullptr;
    curl_slist* recipients = nullptr;
    curl_slist* headers = nullptr;
    // How many bytes of message_.raw ReadCallback has handed over; each new Curl starts again at
    // 0.
    size_t readOffset = 0;
    // libcurl writes its error detail here; onDone prefers it to the generic text.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The handle leaves the driver before it is cleaned up, and the mime and lists it points to
    // are freed after it.
    ~Curl() {
        if (driver != nullptr) {
            driver->remove(easy, true);
        }
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        if (mime != nullptr) {
            curl_mime_free(mime);
        }
        curl_slist_free_all(recipients);
        curl_slist_free_all(headers);
    }

    // client is the SmtpClient given as CURLOPT_DEBUGDATA.
    static int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* client) {
        static_cast<SmtpClient*>(client)->onDebug(static_cast<int>(type), data, size);
        return 0;
    }
    // Copies at most size*count bytes from where the last call stopped, and returns 0 once all of
    // raw has gone, which ends the upload. For 10 bytes and a 4-byte buffer the calls return 4, 4,
    // 2, then 0.
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* client) {
        auto* self = static_cast<SmtpClient*>(client);
        const std::string& raw = self->message_.raw;
        const size_t n = std::min(size * count, raw.size() - self->curl_->readOffset);
        std::memcpy(buffer, raw.data() + self->curl_->readOffset, n);
        self->curl_->readOffset += n;
        return n;
    }
};

SmtpClient::SmtpClient(QObject* parent) : QObject(parent) {}

SmtpClient::~SmtpClient() {
    // Ends the session before any other member is destroyed, since the handles call back into this
    // client and read its message.
    curl_.reset();
}

void SmtpClient::open() {
    EnsureCurlInitialized();
    state_ = State::Opening;
    if (!settings_.greetingName.empty()) {
        startSession();
        return;
    }
    // A host given as an IP address needs no lookup. When the system has no local address for it,
    // greetingName stays empty.
    const QHostAddress literal(QString::fromStdString(settings_.host));
    if (!literal.isNull()) {
        settings_.greetingName = LocalAddressLiteral(literal, settings_.port);
        startSession();
        return;
    }
    // A host name whose domain part is no domain name: look it up (asynchronously) for the
    // address our end will use.
    QHostInfo::lookupHost(QString::fromStdString(settings_.host), this, [this](const QHostInfo& info) {
        // A changed state or an ended transfer means quit() ran while the lookup was pending.
        if (state_ != State::Opening || transferOver_) {
            return;  // aborted meanwhile
        }
        if (!info.addresses().isEmpty()) {
            settings_.greetingName = LocalAddressLiteral(info.addresses().first(), settings_.port);
        }
        // The lookup gave no address, or no local address could be found for it.
        if (settings_.greetingName.empty()) {
            settings_.greetingName = settings_.host;  // libcurl then reports what fails
        }
        startSession();
    });
}

void SmtpClient::startSession() {
    // A fresh Curl replaces any earlier one, which frees that session's handles.
    curl_ = std::make_unique<Curl>();
    Curl& c = *curl_;
    c.easy = curl_easy_init();
    if (c.easy == nullptr) {
        // Reported on the next event-loop turn, so requestDone never fires inside open().
        QTimer::singleShot(0, this,
                           [this] { transferEnded(CURLE_OUT_OF_MEMORY, "libcurl could not start"); });
        return;
    }
    // Only port 465 starts with TLS. Any other port relies on STARTTLS, as CURLOPT_USE_SSL
    // demands.
    const bool implicitTls = settings_.port == 465;
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + settings_.host + ":" +
                            std::to_string(settings_.port) + "/" + UrlPathEscape(settings_.greetingName);
    CURL* e = c.easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, c.errorBuffer);
    // With CURLUSESSL_ALL the session fails when TLS cannot be set up; CURLUSESSL_TRY goes on in
    // plain text.
    curl_easy_setopt(e, CURLOPT_USE_SSL,
                     static_cast<long>(settings_.allowPlain ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, settings_.caFile.c_str());
    }
    if (!settings_.user.empty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, settings_.password.c_str());
        // "AUTH=*" lets libcurl pick any mechanism the server offers.
        curl_easy_setopt(e, CURLOPT_LOGIN_OPTIONS, "AUTH=*");
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connectTimeoutSeconds));
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(settings_.responseTimeoutSeconds));
    // A connection per session: closing it after the transfer is what sends QUIT.
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    // Verbose output is what makes the debug callback see the header and data traffic that
    // display, finalReply and sentMessage depend on.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Curl::DebugCallback);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);

    // libcurl copies string options, so `from` may go out of scope; the recipient list is not
    // copied and is therefore kept in Curl.
    const std::string from = "<" + message_.envelopeFrom + ">";
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, from.c_str());
    c.recipients = curl_slist_append(nullptr, ("<" + message_.envelopeTo + ">").c_str());
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, c.recipients);

    // A non-empty raw message is uploaded byte for byte through ReadCallback. Otherwise libcurl's
    // MIME API builds the message from headers and parts.
    if (!message_.raw.empty()) {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Curl::ReadCallback);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message_.raw.size()));
    } else {
        for (const std::string& header : message_.headers) {
            c.headers = curl_slist_append(c.headers, header.c_str());
        }
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, c.headers);
        c.mime = curl_mime_init(e);
        for (const MailPart& part : message_.parts) {
            curl_mimepart* p = curl_mime_addpart(c.mime);
            curl_mime_data(p, part.data.data(), part.data.size());
            curl_mime_type(p, part.contentType.c_str());
            curl_mime_encoder(p, part.encoder.c_str());
            if (!part.fileName.empty()) {
                curl_mime_filename(p, part.fileName.c_str());
            }
            if (part.inlineText) {
                // The trailing 1 hands the list to the part, which then frees it.
                curl_mime_headers(p, curl_slist_append(nullptr, "Content-Disposition: inline"), 1);
            }
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, c.mime);
    }
    c.driver = new CurlDriver(this);
    c.driver->onDone = [this](CURL*, CURLcode result) {
        // A failure without detail in the error buffer falls back to curl_easy_strerror. Success
        // passes empty text, which makes quit's error 0.
        std::string text = curl_->errorBuffer;
        if (result != CURLE_OK && text.empty()) {
            text = curl_easy_strerror(result);
        }
        transferEnded(result, result == CURLE_OK ? std::string() : text);
    };
    // A handle the driver refuses is reported on the next turn, just as an init failure is.
    if (!c.driver->add(e)) {
        QTimer::singleShot(0, this, [this] { transferEnded(CURLE_FAILED_INIT, "libcurl could not start"); });
    }
}

void SmtpClient::mail() {
    // libcurl goes on with the envelope and the data by itself once authenticated.
}

void SmtpClient::quit() {
    // After the transfer, or before any open, quit only schedules the Quit completion; further
    // calls do nothing. Its error is 1 whenever errorText_ holds text, e.g. "Aborted".
    if (transferOver_ || state_ == State::Idle) {
        if (!quitRequested_) {
            quitRequested_ = true;
            state_ = State::Quitting;
            QTimer::singleShot(0, this, [this] {
                state_ = State::Done;
                emit requestDone(Request::Quit, errorText_.isEmpty() ? 0 : 1);
            });
        }
        return;
    }
    // Abort the running session: drop the connection without waiting for a goodbye.
    if (curl_ && curl_->driver != nullptr) {
        // The handle leaves the driver first, so the abort below is the only end that gets
        // reported.
        curl_->driver->remove(curl_->easy, true);
    }
    transferEnded(CURLE_ABORTED_BY_CALLBACK, "Aborted");
}

void SmtpClient::transferEnded(int code, const std::string& text) {
    if (transferOver_) {
        return;
    }
    transferOver_ = true;
    errorText_ = QString::fromStdString(text);
    state_ = State::Quitting;
    // An end before MAIL FROM fails Open, and a CURLE_OK there is reported as CURLE_SEND_ERROR.
    // Otherwise Mail completes with libcurl's code. Either way the state waits in Quitting for
    // quit().
    if (!openDone_) {
        openDone_ = true;
        emit requestDone(Request::Open, code == 0 ? CURLE_SEND_ERROR : code);
    } else {
        emit requestDone(Request::Mail, code);
    }
}

void SmtpClient::onDebug(int type, const char* data, size_t size) {
    if (type == CURLINFO_DATA_OUT) {
        dataOut_.append(data, size);  // the message data as it goes out (dot-stuffed)
        return;
    }
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) {
        return;
    }
    const bool outgoing = type == CURLINFO_HEADER_OUT;
    // Header data of each direction can arrive split across calls; the tail after the last '\n'
    // waits for the next call. E.g. "250-SIZE\r\n250 O" yields "250-SIZE" and keeps "250 O".
    std::string& partial = outgoing ? partialOut_ : partialIn_;
    partial.append(data, size);
    size_t nl;
    while ((nl = partial.find('\n')) != std::string::npos) {
        std::string line = partial.substr(0, nl);
        partial.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        onLine(outgoing, std::move(line));
    }
}

void SmtpClient::onLine(bool outgoing, std::string line) {
    if (outgoing) {
        // E.g. "AUTH PLAIN AGFiYw==" shows as "AUTH PLAIN ***", while a bare "AUTH LOGIN" stays.
        // Until the exchange ends, every client line shows as "***" and every 334 challenge as
        // "334 ***". The first other reply (such as 235 or 535) ends it and is shown as received.
        if (StartsWithNoCase(line, "AUTH ")) {
            inAuth_ = true;
            // Keep the mechanism, never an initial response.
            const size_t blank = line.find(' ', 5);
            if (blank != std::string::npos) {
                line = line.substr(0, blank) + " ***";
            }
        } else if (inAuth_) {
            line = "***";
        }
    } else if (inAuth_) {
        if (line.rfind("334", 0) == 0) {
            line = "334 ***";
        } else {
            inAuth_ = false;
        }
    }
    // Server lines of the authentication exchange and anything after QUIT never become
    // finalReply_, so after the data it holds the reply to the end of data.
    if (outgoing && StartsWithNoCase(line, "QUIT")) {
        quitSent_ = true;
    } else if (!outgoing && !quitSent_ && !inAuth_) {
        finalReply_ = line;
    }
    emit display(line);
    // The first MAIL FROM proves greeting, TLS and authentication succeeded, so Open completes
    // here and the state moves to Mailing.
    if (outgoing && !openDone_ && StartsWithNoCase(line, "MAIL FROM")) {
        openDone_ = true;
        state_ = State::Mailing;
        emit requestDone(Request::Open, 0);
    }
}

std::string SmtpClient::sentMessage() const {
    std::string data = dataOut_;
    // The end-of-data line, when libcurl reports it with the data.
    if (data.size() >= 5 && data.compare(data.size() - 5, 5, "\r\n.\r\n") == 0) {
        data.resize(data.size() - 3);
    }
    std::string message;
    message.reserve(data.size());
    // A line starts at the beginning and after each CRLF only; a bare LF does not start one.
    bool lineStart = true;
    for (size_t i = 0; i < data.size(); ++i) {
        if (lineStart && data[i] == '.' && i + 1 < data.size() && data[i + 1] == '.') {
            ++i;  // a line starting with "." went out as ".."
        }
        message.push_back(data[i]);
        lineStart = data[i] == '\n' && i > 0 && data[i - 1] == '\r';
    }
    return message;
}

}  // namespace hirelark::submit
