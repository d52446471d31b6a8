/*
 * Each request gets a fresh Transfer whose libcurl handle is run by a lazily created CurlDriver
 * child. The static callbacks on that handle write status, headers, byte counts and answer bytes
 * straight into the client and append Events rather than emitting signals. CurlDriver's
 * afterAction hook calls dispatchEvents, which emits the queued events and restarts the stall
 * timer when bytes moved. When the driver reports completion, onDone flushes the remaining events,
 * then either restarts the request at a relocation target or maps the outcome to an error code and
 * reason. Finally it discards the transfer, sets Ready and emits requestDone.
 */
#include "submit/HttpClient.h"

#include <curl/curl.h>

#include <cstring>

#include "submit/CurlDriver.h"
#include "submit/SubmitConstants.h"

namespace hirelark::submit {

namespace {

// Returns true for control bytes, space, DEL, every byte above 127 and the listed punctuation; '%'
// is not listed, so escapes already present pass through setUrl unchanged.
bool NeedsEscape(unsigned char c) {
    if (c <= 32 || c >= 127) {
        return true;
    }
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return true;
        default:
            return false;
    }
}

// The size is passed explicitly, so the copy does not depend on a terminating zero in the view.
QByteArray FromView(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// These five codes are the only ones onDone follows; 300, 304 and other 3xx answers complete as
// ordinary answers with error 0.
bool IsRelocation(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// One request's libcurl handle and the callbacks that lead back into the client.
struct HttpClient::Transfer {
    // Owned by the Transfer and cleaned up in its destructor, after discardTransfer has taken it
    // out of the driver.
    CURL* easy = nullptr;
    // libcurl keeps this list's pointer for CURLOPT_HTTPHEADER, so the list lives exactly as long
    // as the handle.
    curl_slist* headers = nullptr;
    // libcurl writes its error message here; onDone prefers it to the generic curl_easy_strerror
    // text.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Set at the first outgoing header; onDone uses it to tell a connect time-out from a time-out
    // after sending.
    bool requestSent = false;

    ~Transfer() {
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(headers);
    }

    // libcurl passes one header line per call. A status line starts a fresh block, so an interim
    // "HTTP/1.1 100 Continue" followed by "HTTP/1.0 200 OK" leaves status 200 with only the second
    // block's headers. A blank line completes a block only for status 200 or more, or status 0, so
    // the blank line after a 100 answer is ignored. Returning n tells libcurl the whole line was
    // taken.
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* client) {
        auto* self = static_cast<HttpClient*>(client);
        const size_t n = size * count;
        QByteArray line(data, static_cast<qsizetype>(n));
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        self->activity_ = true;
        if (line.startsWith("HTTP/")) {
            // A new answer header (an interim 100 answer may come first).
            self->statusLine_ = line;
            const QList<QByteArray> parts = line.split(' ');
            // "HTTP/1.0 404 Not Found" splits so that parts[1] is "404", giving 404; a line
            // without a space gives 0.
            self->status_ = parts.size() > 1 ? parts[1].toInt() : 0;
            self->answerHeaders_.clear();
            self->headersComplete_ = false;
        } else if (line.isEmpty()) {
            if (self->status_ >= 200 || self->status_ == 0) {
                self->headersDone();
            }
        } else {
            const qsizetype colon = line.indexOf(':');
            // Lines with no colon, or with the colon first, are dropped; "Content-Length:  12" is
            // stored as ("Content-Length", "12").
            if (colon > 0) {
                self->answerHeaders_.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
        }
        return n;
    }

    // The cap is checked against every byte received, kept or not. Returning 0 instead of n makes
    // libcurl fail the transfer, and onDone reports answerTooLarge_ ahead of that write error.
    // With a 100-byte cap, 90 bytes already received and a 20-byte chunk, the request ends here.
    static size_t WriteCallback(char* data, size_t size, size_t count, void* client) {
        auto* self = static_cast<HttpClient*>(client);
        const size_t n = size * count;
        self->activity_ = true;
        if (self->bytesReceived_ + static_cast<qint64>(n) > self->limits_.maxAnswerBytes) {
            // A server that sends without end must not hold the run: the request ends here.
            self->answerTooLarge_ = true;
            return 0;
        }
        if (self->keepAnswer_) {
            // Clipping to the remaining room means answer_ never grows past maxAnswerBytes.
            const qint64 room = self->limits_.maxAnswerBytes - self->answer_.size();
            if (room > 0) {
                self->answer_.append(data,
                                     static_cast<qsizetype>(std::min<qint64>(room, static_cast<qint64>(n))));
            }
        }
        self->bytesReceived_ += static_cast<qint64>(n);
        // Consecutive body chunks update one Doc event, so a round emits a single docData with the
        // latest total rather than one per chunk.
        if (!self->events_.isEmpty() && self->events_.last().kind == Event::Doc) {
            self->events_.last().count = self->bytesReceived_;
        } else {
            self->events_.append({Event::Doc, State::Ready, self->bytesReceived_});
        }
        return n;
    }

    // Only the upload count is used. Each new value queues a Send event, and once the whole body
    // is out the request moves on to WaitingHeader. Returning 0 lets the transfer continue.
    static int ProgressCallback(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
        auto* self = static_cast<HttpClient*>(client);
        if (uploaded > 0 && uploaded != self->bytesSent_) {
            self->activity_ = true;
            self->bytesSent_ = uploaded;
            self->events_.append({Event::Send, State::Ready, uploaded});
            if (uploaded >= self->sendSize()) {
                self->queueState(State::WaitingHeader);
            }
        }
        return 0;
    }

    // The verbose debug stream serves only to see the first outgoing header. Connected also
    // implies DnsLookupDone through queueState. A GET, or a POST with an empty body, has nothing
    // for ProgressCallback to report, so WaitingHeader is queued here at once.
    static int DebugCallback(CURL*, curl_infotype type, char*, size_t, void* client) {
        auto* self = static_cast<HttpClient*>(client);
        if (type == CURLINFO_HEADER_OUT && !self->transfer_->requestSent) {
            self->transfer_->requestSent = true;
            self->queueState(State::Connected);
            if (self->current_ != Request::Post || self->sendBody_.isEmpty()) {
                self->queueState(State::WaitingHeader);
            }
        }
        return 0;
    }
};

HttpClient::HttpClient(QObject* parent) : QObject(parent) {
    // Single-shot: startRequest arms it, dispatchEvents re-arms it only after a round with
    // activity, and discardTransfer stops it.
    stallTimer_ = new QTimer(this);
    stallTimer_->setSingleShot(true);
    connect(stallTimer_, &QTimer::timeout, this, &HttpClient::stalled);
}

QByteArray HttpClient::statusText() const {
    // "HTTP/1.0 500 Internal Server Error": the phrase after the version and the code.
    const qsizetype first = statusLine_.indexOf(' ');
    // With fewer than two spaces, e.g. "HTTP/1.0 500", the phrase is empty.
    const qsizetype second = first < 0 ? -1 : statusLine_.indexOf(' ', first + 1);
    return second < 0 ? QByteArray() : statusLine_.mid(second + 1).trimmed();
}

// Ignored when nothing is running. The request kind is saved before current_ is cleared.
// NotConnected precedes Ready so observers see the failure, and the error is reported as a libcurl
// time-out code.
void HttpClient::stalled() {
    if (!transfer_ || !busy()) {
        return;
    }
    const Request done = current_;
    discardTransfer();
    current_ = Request::None;
    reason_ = QStringLiteral("no answer from the server for %1 s").arg(limits_.stallTimeoutSeconds);
    setState(State::NotConnected);
    setState(State::Ready);
    emit requestDone(done, CURLE_OPERATION_TIMEDOUT);
}

HttpClient::~HttpClient() {
    discardTransfer();
}

// Each byte that needs escaping becomes '%' and two uppercase hex digits: a space gives "%20" and
// byte 0xE9 gives "%E9". Other bytes, existing escapes included, are copied as they are.
void HttpClient::setUrl(const QByteArray& address) {
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray escaped;
    escaped.reserve(address.size());
    for (const char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        } else {
            escaped += ch;
        }
    }
    url_ = QUrl::fromEncoded(escaped, QUrl::TolerantMode);
}

bool HttpClient::busy() const {
    // Ready, NotConnected and Aborting count as idle.
    switch (state_) {
        case State::DnsLookup:
        case State::DnsLookupDone:
        case State::Connected:
        case State::WaitingHeader:
        case State::WaitingBody:
            return true;
        default:
            return false;
    }
}

void HttpClient::get() {
    // The relocation count is reset only here and in post(); onDone's restarts keep it, so the
    // limit covers the whole chain.
    relocations_ = 0;
    startRequest(Request::Get);
}

void HttpClient::post() {
    relocations_ = 0;
    startRequest(Request::Post);
}

void HttpClient::setState(State state) {
    // Repeated states are not announced twice.
    if (state_ == state) {
        return;
    }
    state_ = state;
    emit stateChanged(state);
}

void HttpClient::queueState(State state) {
    // The states of a request follow each other in this order; a later one implies the earlier.
    static constexpr State kOrder[] = {State::DnsLookup, State::DnsLookupDone, State::Connected,
                                       State::WaitingHeader, State::WaitingBody};
    int rank = 0;
    // rank is the state's index in kOrder, or 5 for a state outside it. queuedRank_ is the highest
    // rank queued so far.
    while (rank < 5 && kOrder[rank] != state) {
        ++rank;
    }
    // Every skipped state is queued in turn. From rank 0 (DnsLookup, which startRequest sets
    // directly), queueState(WaitingHeader) queues DnsLookupDone, Connected and WaitingHeader. A
    // rank at or below queuedRank_ queues nothing.
    for (int r = queuedRank_ + 1; r <= rank && r < 5; ++r) {
        events_.append({Event::State, kOrder[r], 0});
    }
    if (rank < 5 && rank > queuedRank_) {
        queuedRank_ = rank;
    }
}

void HttpClient::dispatchEvents() {
    // The stall timer restarts only if bytes moved since the last round, so a quiet connection
    // lets it run out.
    if (activity_ && transfer_) {
        activity_ = false;
        stallTimer_->start(limits_.stallTimeoutSeconds * 1000);
    }
    const Transfer* transfer = transfer_.get();
    // The list is taken out before emitting so that events queued by handlers wait for the next
    // round. The clear leaves events_ empty whatever the move left behind.
    const QList<Event> events = std::move(events_);
    events_.clear();
    for (const Event& e : events) {
        // Once a handler has discarded or replaced the transfer, the remaining events belong to a
        // request that is gone.
        if (transfer_.get() != transfer) {
            return;  // a handler ended this request or started another one
        }
        switch (e.kind) {
            case Event::State:
                setState(e.state);
                break;
            case Event::Send:
                emit sendData(e.count, sendSize());
                break;
            case Event::Doc:
                emit docData(e.count, contentLength_);
                break;
        }
    }
}

// The handle is taken out of the driver before the Transfer frees it. Events not yet dispatched
// are dropped.
void HttpClient::discardTransfer() {
    if (transfer_) {
        auto* driver = findChild<CurlDriver*>(QString(), Qt::FindDirectChildrenOnly);
        if (driver != nullptr) {
            driver->remove(transfer_->easy, false);
        }
    }
    transfer_.reset();
    events_.clear();
    stallTimer_->stop();
}

void HttpClient::startRequest(Request type) {
    // Any earlier transfer is dropped first. Every per-request field is then reset, so nothing
    // from the last answer leaks into this one.
    discardTransfer();
    current_ = type;
    aborting_ = false;
    status_ = 0;
    statusLine_.clear();
    headersComplete_ = false;
    answerHeaders_.clear();
    location_.clear();
    reason_.clear();
    bytesSent_ = 0;
    bytesReceived_ = 0;
    contentLength_ = -1;
    answer_.clear();
    queuedRank_ = 0;
    answerTooLarge_ = false;
    activity_ = false;

    auto* driver = findChild<CurlDriver*>(QString(), Qt::FindDirectChildrenOnly);
    // The driver is created once as a direct child and reused. Its hooks route each libcurl round
    // into dispatchEvents and each completion into onDone.
    if (driver == nullptr) {
        driver = new CurlDriver(this);
        driver->afterAction = [this] { dispatchEvents(); };
        driver->onDone = [this](CURL*, CURLcode result) { onDone(result); };
    }
    transfer_ = std::make_unique<Transfer>();
    Transfer& t = *transfer_;
    t.easy = curl_easy_init();
    CURL* e = t.easy;
    // libcurl copies string options, so this local buffer and the proxy strings below may go out
    // of scope after setup.
    const QByteArray url = url_.toEncoded();
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // HTTP/1.0, a fresh connection and no reuse keep each request on its own connection. Automatic
    // following is off because onDone handles relocations.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connectTimeoutSeconds));
    curl_easy_setopt(e, CURLOPT_USERAGENT, constants::kUserAgent.data());
    if (proxy_.host.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");  // direct, whatever the environment says
    } else {
        const QByteArray host = proxy_.host.toUtf8();
        const QByteArray user = proxy_.user.toUtf8();
        const QByteArray password = proxy_.password.toUtf8();
        curl_easy_setopt(e, CURLOPT_PROXY, host.constData());
        curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(proxy_.port));
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!user.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, password.constData());
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
        }
    }

    // Accept is always sent, and a POST adds Content-Type with a default when none was set.
    // beforeHeaderSend may append more lines before they are copied into the libcurl list.
    HeaderList headers;
    headers.append({QByteArray("Accept"), FromView(constants::kAcceptHeader)});
    if (type == Request::Post) {
        headers.append({QByteArray("Content-Type"),
                        contentType_.isEmpty() ? FromView(constants::kUrlEncodedContentType) : contentType_});
    }
    if (beforeHeaderSend) {
        beforeHeaderSend(headers);
    }
    for (const auto& [name, value] : headers) {
        t.headers = curl_slist_append(t.headers, (name + ": " + value).constData());
    }
    // A header with an empty value removes libcurl's own Expect line, so the body is not held back
    // waiting for a 100 answer.
    t.headers = curl_slist_append(t.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

    if (type == Request::Post) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // The size is set before the copy, so exactly sendBody_.size() bytes are copied, zero
        // included. A later setSendBody does not touch the running request.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sendBody_.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, sendBody_.constData());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::HeaderCallback);
    // Every callback receives the client itself and reaches the Transfer through transfer_.
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::ProgressCallback);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    // Verbose mode is what makes libcurl call DebugCallback.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Transfer::DebugCallback);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);

    // setState emits synchronously, and a handler may start another request that replaces and
    // discards this transfer.
    setState(State::DnsLookup);
    if (transfer_.get() != &t) {
        return;  // a handler replaced this request already
    }
    stallTimer_->start(limits_.stallTimeoutSeconds * 1000);
    // A refused handle is still reported asynchronously, so requestDone never arrives from inside
    // get() or post().
    if (!driver->add(e)) {
        reason_ = QStringLiteral("The request could not be started");
        QMetaObject::invokeMethod(
            this, [this] { onDone(CURLE_FAILED_INIT); }, Qt::QueuedConnection);
    }
}

void HttpClient::headersDone() {
    if (headersComplete_) {
        return;
    }
    headersComplete_ = true;
    contentLength_ = -1;
    location_.clear();
    for (const auto& [name, value] : answerHeaders_) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            contentLength_ = ok ? length : -1;
        } else if (name.compare("Location", Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
            location_ = url_.resolved(QUrl::fromEncoded(value, QUrl::TolerantMode)).toEncoded();
        }
    }
    queueState(State::WaitingBody);
}

// Only a busy request can be aborted. onDone runs synchronously and skips the pending events, so
// requestDone(Abort, CURLE_ABORTED_BY_CALLBACK) is emitted before abort() returns.
void HttpClient::abort() {
    if (!transfer_ || !busy()) {
        return;
    }
    aborting_ = true;
    setState(State::Aborting);
    onDone(CURLE_ABORTED_BY_CALLBACK);
}

void HttpClient::onDone(int result) {
    if (!transfer_) {
        return;
    }
    if (!aborting_) {
        // Progress is flushed before completion, but a handler may end the transfer during the
        // flush.
        dispatchEvents();
        if (!transfer_) {
            return;
        }
    }
    // A relocation with a Location restarts under the same relocation count. 307 and 308 repeat
    // the method with the unchanged sendBody_, while the others switch to GET, so a POST answered
    // by 302 becomes a body-less GET. Without a Location, the answer completes normally and
    // locationChange is emitted empty.
    if (!aborting_ && result == CURLE_OK && IsRelocation(status_)) {
        if (!location_.isEmpty() && relocations_ < constants::kMaxClientRelocations) {
            ++relocations_;
            emit locationChange(location_);
            url_ = QUrl::fromEncoded(location_);
            const bool keepMethod = status_ == 307 || status_ == 308;
            startRequest(keepMethod ? current_ : Request::Get);
            return;
        }
        if (location_.isEmpty()) {
            emit locationChange(QByteArray());
        } else {
            // A relocation past the limit is a loop (or close to one), not an answer.
            result = CURLE_TOO_MANY_REDIRECTS;
        }
    }
    // The reason is chosen in this order: abort, relocation limit, answer cap, time-out before any
    // header went out, then any other libcurl failure. Any completed HTTP answer leaves error 0.
    const Request done = aborting_ ? Request::Abort : current_;
    int error = 0;
    if (aborting_) {
        error = CURLE_ABORTED_BY_CALLBACK;
        reason_ = QStringLiteral("Aborted");
    } else if (result == CURLE_TOO_MANY_REDIRECTS) {
        error = result;
        reason_ = QStringLiteral("too many redirects");
    } else if (answerTooLarge_) {
        error = CURLE_FILESIZE_EXCEEDED;
        reason_ = QStringLiteral("the server's answer is larger than %1 bytes").arg(limits_.maxAnswerBytes);
    } else if (result == CURLE_OPERATION_TIMEDOUT && !transfer_->requestSent) {
        error = result;
        reason_ = QStringLiteral("no connection to the server within %1 s").arg(limits_.connectTimeoutSeconds);
    } else if (result != CURLE_OK) {
        error = result;
        reason_ = QString::fromUtf8(transfer_->errorBuffer);
        if (reason_.isEmpty()) {
            reason_ = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(result)));
        }
    }
    discardTransfer();
    aborting_ = false;
    current_ = Request::None;
    // An abort goes straight from Aborting to Ready without NotConnected.
    if (error != 0 && done != Request::Abort) {
        setState(State::NotConnected);
    }
    setState(State::Ready);  // a handler may start the next request here
    emit requestDone(done, error);
}

}  // namespace hirelark::submit
