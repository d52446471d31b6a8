// SmtpClient: one SMTP session through libcurl's multi interface, driven by the thread's event loop
// (QSocketNotifier for the sockets libcurl watches, a single-shot QTimer for its time-outs). No
// thread, no blocking transfer call, no nested event loop.
//
// libcurl composes the dialogue itself (greeting, STARTTLS, authentication, envelope, data, quit);
// the client maps it onto three requests:
//   Open  - connect, greeting, TLS and authentication; done when the envelope's MAIL FROM goes out,
//           or with an error when the session ends before that.
//   Mail  - envelope and message data; done when the transfer ends.
//   Quit  - completes (asynchronously) after the transfer has ended; libcurl sends QUIT while it
//           closes the connection of a session that ended normally.
// quit() while the session runs aborts it: the connection is dropped without QUIT and the pending
// requests complete with an error.
//
// Greeting: the EHLO argument is Settings::greetingName, or, when that is empty, an address literal
// of our end of the connection: the local address the system picks for the server's address (a
// connected UDP socket tells it without sending anything; a host name is looked up first, through
// QHostInfo, without blocking the event loop).
//
// Security: TLS is required (STARTTLS) unless `allowPlain` is set, in which case it is used when the
// server offers it; port 465 uses implicit TLS. Certificates are verified. Every command and reply
// line is reported through `display`, except that the arguments of AUTH and every client line and
// server challenge of the authentication exchange are replaced by "***": no password or encoded
// credential leaves this class.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "submit/MailComposer.h"

namespace hirelark::submit {

class SmtpClient : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,      // not started
        Opening,   // connecting, greeting, TLS, authenticating
        Mailing,   // envelope and data under way
        Quitting,  // the transfer is over; the quit completion is pending
        Done,      // every request has completed
    };
    Q_ENUM(State)
    enum class Request { Open, Mail, Quit };
    Q_ENUM(Request)

    struct Settings {
        std::string host;
        int port = 25;
        std::string user;  // empty: no authentication
        std::string password;
        // The argument of EHLO; empty: an address literal of our end of the connection
        // ("[127.0.0.1]", "[IPv6:::1]", RFC 5321 4.1.3), found before the session starts.
        std::string greetingName;
        bool allowPlain = false;
        std::string caFile;
        int connectTimeoutSeconds = 30;
        int responseTimeoutSeconds = 60;
    };

    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    void setSettings(const Settings& settings) { settings_ = settings; }
    void setMessage(MailMessage message) { message_ = std::move(message); }

    // Starts the session (the Open request).
    void open();
    // Acknowledges the mail request after a successful open; the transfer goes on by itself.
    void mail();
    // After the transfer: completes the Quit request (asynchronously). While it runs: aborts it.
    void quit();

    State state() const { return state_; }
    // libcurl's text for the last error, or "Aborted".
    QString errorText() const { return errorText_; }
    // The message as the server received it: the bytes of the DATA phase with the dot-stuffing
    // undone and without the terminating ".". Empty when no message data went out.
    std::string sentMessage() const;
    // The server's last reply line before QUIT (the reply to the message data when it got that far).
    const std::string& finalReply() const { return finalReply_; }

signals:
    void display(const std::string& line);
    void requestDone(hirelark::submit::SmtpClient::Request request, int error);

private:
    struct Curl;
    friend struct Curl;

    void startSession();
    void onDebug(int type, const char* data, size_t size);
    void onLine(bool outgoing, std::string line);
    void transferEnded(int code, const std::string& text);

    Settings settings_;
    MailMessage message_;
    std::unique_ptr<Curl> curl_;
    State state_ = State::Idle;
    bool openDone_ = false;
    bool inAuth_ = false;
    bool quitRequested_ = false;
    bool transferOver_ = false;
    std::string partialIn_;
    std::string partialOut_;
    QString errorText_;
    std::string dataOut_;
    std::string finalReply_;
    bool quitSent_ = false;
};

}  // namespace hirelark::submit
