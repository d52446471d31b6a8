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
// Success is judged at the transport level: an answer with any HTTP status completes with error 0;
// refused or reset connections, failed proxies and aborts complete with the non-zero
// libcurl error code (CURLcode) and a reason text.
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
    // Keep the answer document (at most `maxBytes`; the rest is read and dropped).
    void setKeepAnswer(bool keep, qint64 maxBytes = 16 * 1024 * 1024) {
        keepAnswer_ = keep;
        maxAnswer_ = maxBytes;
    }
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

    QUrl url_;
    Proxy proxy_;
    QByteArray contentType_;
    QByteArray sendBody_;
    bool keepAnswer_ = false;
    qint64 maxAnswer_ = 0;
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
