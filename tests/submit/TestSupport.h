// Support for the submission tests: the Qt application object, free loopback ports, peer servers
// started as child processes (PHP's built-in server, the aiosmtpd server), waiting on the event
// loop with a time limit, and running one job to its end.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "submit/FormSubmiter.h"
#include "submit/ProgressModel.h"

namespace hirelark::submit::test {

quint16 FreePort();
QString PeerDir();  // tests/submit/peers

// Runs the event loop until `done` returns true or `timeoutMs` passes; returns `done()`.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// A server process on 127.0.0.1:port; stopped (and waited for) on destruction.
class Peer {
public:
    Peer(const QString& program, const QStringList& arguments, quint16 port, const QProcessEnvironment& env);
    ~Peer();
    bool ready() const { return ready_; }
    quint16 port() const { return port_; }
    QString output();

private:
    QProcess process_;
    quint16 port_;
    bool ready_ = false;
};

// PHP's built-in server with the form peer router; records go to recordDir(). `workers` requests
// are served at once; with `parseBodies` false PHP keeps every request body raw (also multipart),
// so a record's "body" holds exactly the bytes that arrived.
class PhpPeer {
public:
    explicit PhpPeer(int workers = 1, bool parseBodies = true);
    bool ready() const { return peer_ && peer_->ready(); }
    QByteArray url(const char* path) const;
    QString recordDir() const { return dir_.path(); }
    QString log() const;
    // The recorded requests, in order.
    QJsonArray records() const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<Peer> peer_;
};

// The aiosmtpd peer (AUTH LOGIN/PLAIN as user "jan", password "s3cret"); messages go to dir().
class SmtpPeer {
public:
    SmtpPeer();
    bool ready() const { return peer_ && peer_->ready(); }
    quint16 port() const { return peer_->port(); }
    QString dir() const { return dir_.path(); }
    // Saved messages (.eml paths) in order.
    QStringList messages() const;
    QJsonObject envelope(int index) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<Peer> peer_;
};

// A saved message as Python's email parser sees it (peers/check_mail.py).
QJsonObject CheckMail(const QString& emlPath);

// Decodes a base64 text of a record.
QByteArray B64(const QJsonValue& value);

// Runs a started job until it hands itself back; false on time-out.
bool RunJob(TFormSubmitter& job, int timeoutMs = 20000);

}  // namespace hirelark::submit::test
