// HttpClient: one HTTP request at a time, asynchronous, on the thread's event loop.
//
// Requests go through libcurl (CurlDriver) as HTTP/1.0 requests, each on a fresh handle and a fresh
// connection that is closed after it: no cookie, credential or connection crosses requests, and a
// request is never sent twice. (Qt's network access manager re-sends a request when the server
// closes the connection after answering it; an agency would receive the registration twice.)
// The client follows relocations by itself
// (301, 302 and 303 as a GET, 307 and 308 with the same method and body) up to a fixed depth; a
// job may instead abort a relocation answer and issue the GET itself (see TFormSubmitter).
//
// The client judges the transport only: an answer with any HTTP status completes with error 0 (the
// job judges the status); refused or reset connections, failed proxies, aborts, more relocations
// than the limit ("too many redirects"), a connect time-out, a stall (no byte sent or received for
// the stall limit: "no answer from the server for N s") and an answer larger than the answer cap
// complete with a non-zero libcurl error code (CURLcode) and a reason text. Every request has a
// connect time-out and a stall limit, so no server can hold a request for ever.
//
// Events are signals, emitted from the event loop after libcurl has returned (never from inside a
// libcurl callback), so handlers may abort or start requests. A handler of stateChanged may
// start a new request on the same client (the Ready state is announced before requestDone); the
// requestDone of the earlier request then still arrives, while busy() is already true.
// Never blocks: there is no nested event loop and no waiting call.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <utility>

namespace hirelark::submit {

class HttpClient : public QObject {
    Q_OBJECT
public:
    // The states, numbered as the row display's state-name table numbers them.
    enum class State : int {
        Ready = 0,          // no request running
        NotConnected = 1,   // the connection failed or was closed before an answer
        Connected = 2,      // connected, the request is being sent
        DnsLookup = 3,      // a request has been started; the host is being looked up
        DnsLookupDone = 4,  // the host is known; connecting
        WaitingHeader = 5,  // the request went out; waiting for the answer's header
        WaitingBody = 6,    // the header arrived (status and header lines are known); body follows
        Aborting = 10,      // abort() was called and the request is being torn down
    };
    Q_ENUM(State)
    enum class Request { None, Get, Post, Abort };
    Q_ENUM(Request)

    struct Proxy {
        QString host;  // empty: direct connection
        quint16 port = 0;
        QString user;
        QString password;
    };
    using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // The address as bytes: a percent-encoded URL; bytes above 127, blanks and control bytes are
    // escaped as they are (no conversion), existing escapes are kept.
    void setUrl(const QByteArray& address);
    QUrl url() const { return url_; }
    void setProxy(const Proxy& proxy) { proxy_ = proxy; }
    void setContentType(const QByteArray& type) { contentType_ = type; }
    // The body of the next POST; empty posts without a body.
    void setSendBody(const QByteArray& body) { sendBody_ = body; }
    bool hasSendStream() const { return !sendBody_.isEmpty(); }
    // Keep the answer document in memory (answer()).
    void setKeepAnswer(bool keep) { keepAnswer_ = keep; }
    // Limits of every request: seconds to connect, seconds without a byte sent or received, and the
    // largest answer body read; a request that passes one fails with a reason naming it.
    struct Limits {
        int connectTimeoutSeconds = 30;
        int stallTimeoutSeconds = 120;
        qint64 maxAnswerBytes = 16 * 1024 * 1024;
    };
    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }
    const QByteArray& answer() const { return answer_; }
    void clearAnswer() { answer_.clear(); }

    // Called with the outgoing header lines just before the request goes out; may add lines.
    std::function<void(HeaderList&)> beforeHeaderSend;

    void get();
    void post();
    // Tears the running request down; requestDone(Abort, non-zero) follows at once.
    void abort();

    State state() const { return state_; }
    // A request is under way (looked up, connecting, sent, or its answer arriving).
    bool busy() const;
    int statusCode() const { return status_; }
    // The status line's reason phrase ("Internal Server Error"), as the server sent it.
    QByteArray statusText() const;
    const HeaderList& answerHeaders() const { return answerHeaders_; }
    // Location of a relocation answer, resolved against the request's address ("" when none).
    QByteArray location() const { return location_; }
    QString reasonText() const { return reason_; }

    qint64 bytesSent() const { return bytesSent_; }
    qint64 sendSize() const { return sendBody_.size(); }
    qint64 bytesReceived() const { return bytesReceived_; }
    qint64 contentLength() const { return contentLength_; }  // -1 when not announced

signals:
    void stateChanged(hirelark::submit::HttpClient::State state);
    void sendData(qint64 sent, qint64 total);
    void docData(qint64 received, qint64 total);
    // A relocation the client follows by itself; `location` is empty when the answer had none.
    void locationChange(const QByteArray& location);
    void requestDone(hirelark::submit::HttpClient::Request request, int error);

private:
    struct Transfer;
    // What libcurl's callbacks saw, dispatched as signals after libcurl returns.
    struct Event {
        enum Kind { State, Send, Doc } kind;
        HttpClient::State state;
        qint64 count;
    };

    void startRequest(Request type);
    void setState(State state);
    void queueState(State state);
    void dispatchEvents();
    void headersDone();
    void onDone(int result);
    void discardTransfer();
    void stalled();

    QUrl url_;
    Proxy proxy_;
    QByteArray contentType_;
    QByteArray sendBody_;
    bool keepAnswer_ = false;
    Limits limits_;
    bool activity_ = false;      // a byte went out or came in since the last round of events
    bool answerTooLarge_ = false;
    QTimer* stallTimer_ = nullptr;
    QByteArray answer_;

    State state_ = State::Ready;
    Request current_ = Request::None;
    bool aborting_ = false;
    int relocations_ = 0;
    std::unique_ptr<Transfer> transfer_;
    QList<Event> events_;
    QByteArray statusLine_;
    bool headersComplete_ = false;
    int queuedRank_ = 0;
    int status_ = 0;
    HeaderList answerHeaders_;
    QByteArray location_;
    QString reason_;
    qint64 bytesSent_ = 0;
    qint64 bytesReceived_ = 0;
    qint64 contentLength_ = -1;
};

}  // namespace hirelark::submit
