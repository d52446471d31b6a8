#include "submit/HttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "submit/SubmitConstants.h"

namespace hirelark::submit {

namespace {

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

QByteArray FromView(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsRelocation(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

HttpClient::HttpClient(QObject* parent) : QObject(parent) {}

HttpClient::~HttpClient() {
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->abort();
    }
    // The manager (and its replies) are children of this object and go with it.
}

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
    relocations_ = 0;
    startRequest(Request::Get);
}

void HttpClient::post() {
    relocations_ = 0;
    startRequest(Request::Post);
}

void HttpClient::setState(State state) {
    if (state_ == state) {
        return;
    }
    state_ = state;
    emit stateChanged(state);
}

void HttpClient::discardReply() {
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->deleteLater();
    }
    reply_ = nullptr;
    if (manager_ != nullptr) {
        manager_->deleteLater();
        manager_ = nullptr;
    }
}

void HttpClient::startRequest(Request type) {
    discardReply();
    current_ = type;
    aborting_ = false;
    status_ = 0;
    answerHeaders_.clear();
    location_.clear();
    reason_.clear();
    bytesSent_ = 0;
    bytesReceived_ = 0;
    contentLength_ = -1;
    answer_.clear();

    // A manager per request: no cookie jar, cache or connection is shared with any other request.
    manager_ = new QNetworkAccessManager(this);
    if (proxy_.host.isEmpty()) {
        manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    } else {
        manager_->setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, proxy_.host, proxy_.port, proxy_.user, proxy_.password));
    }

    QNetworkRequest request(url_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    HeaderList headers;
    headers.append({"Accept", FromView(constants::kAcceptHeader)});
    headers.append({"User-Agent", FromView(constants::kUserAgent)});
    if (type == Request::Post) {
        headers.append({"Content-Type",
                        contentType_.isEmpty() ? FromView(constants::kUrlEncodedContentType) : contentType_});
    }
    if (beforeHeaderSend) {
        beforeHeaderSend(headers);
    }
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }

    QNetworkReply* reply =
        type == Request::Post ? manager_->post(request, sendBody_) : manager_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] { setState(State::DnsLookupDone); });
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        setState(State::Connected);
        setState(State::WaitingHeader);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent != bytesSent_ && sent > 0) {
            bytesSent_ = sent;
            emit sendData(sent, sendSize());
        }
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpClient::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        const QByteArray chunk = reply_->readAll();
        if (keepAnswer_) {
            const qint64 room = maxAnswer_ - answer_.size();
            if (room > 0) {
                answer_.append(chunk.left(room));
            }
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received != bytesReceived_ && received > 0) {
            bytesReceived_ = received;
            emit docData(received, contentLength_);
        }
    });
    connect(reply, &QNetworkReply::finished, this, &HttpClient::onFinished);
    setState(State::DnsLookup);
}

void HttpClient::onMetaData() {
    if (!reply_ || state_ == State::WaitingBody) {
        return;
    }
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return;
    }
    status_ = status.toInt();
    answerHeaders_ = reply_->rawHeaderPairs();
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    contentLength_ = length.isValid() ? length.toLongLong() : -1;
    const QByteArray location = reply_->rawHeader("Location");
    location_ = location.isEmpty() ? QByteArray() : url_.resolved(QUrl::fromEncoded(location)).toEncoded();
    if (state_ != State::WaitingHeader) {
        setState(State::Connected);
        setState(State::WaitingHeader);
    }
    setState(State::WaitingBody);
}

void HttpClient::abort() {
    if (!reply_ || !busy()) {
        return;
    }
    aborting_ = true;
    setState(State::Aborting);
    reply_->abort();  // finishes the reply; onFinished reports the abort
}

void HttpClient::onFinished() {
    QNetworkReply* reply = reply_;
    if (reply == nullptr) {
        return;
    }
    onMetaData();  // an answer whose header came with its end
    if (keepAnswer_ && !aborting_) {
        const QByteArray rest = reply->readAll();
        const qint64 room = maxAnswer_ - answer_.size();
        if (room > 0) {
            answer_.append(rest.left(room));
        }
    }
    const QNetworkReply::NetworkError replyError = reply->error();
    if (!aborting_ && IsRelocation(status_) && replyError != QNetworkReply::OperationCanceledError) {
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
        }
    }

    Request done = aborting_ ? Request::Abort : current_;
    int error = 0;
    if (aborting_) {
        error = QNetworkReply::OperationCanceledError;
        reason_ = QStringLiteral("Aborted");
    } else if (replyError != QNetworkReply::NoError) {
        // An HTTP answer of any status is a completed request; only transport failures count.
        const bool httpAnswer = status_ > 0 && replyError >= QNetworkReply::ContentAccessDenied;
        if (!httpAnswer) {
            error = replyError;
            reason_ = reply->errorString();
        }
    }
    discardReply();
    aborting_ = false;
    current_ = Request::None;
    if (error != 0 && done != Request::Abort) {
        setState(State::NotConnected);
    }
    setState(State::Ready);  // a handler may start the next request here
    emit requestDone(done, error);
}

}  // namespace hirelark::submit
