/*
 * Test helpers that start peer servers as child processes, wait on the Qt event loop with a time
 * limit, and read back what the peers recorded in their temporary directories. A Peer starts its
 * program in a process group of its own and probes the port until it accepts a connection. PhpPeer
 * and SmtpPeer each pick a free port, hand it and their directory to the child, and later list the
 * JSON or .eml files written there, sorted by file name. RunUntil and RunJob drive the event loop,
 * so the job's signals are delivered while the test waits.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace hirelark::submit::test {

// Listening on port 0 lets the system choose a free port; the listener closes on return, so the
// port is free again for the child to bind.
quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString PeerDir() {
    return QStringLiteral(HIRELARK_SOURCE_DIR "/tests/submit/peers");
}

// The poll timer checks `done` every 5 ms and quits once it holds or the single-shot deadline has
// fired. `done` is also checked before exec, so a condition that already holds returns without
// entering the loop. The final check decides the result, so a time-out returns false.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || !deadline.isActive()) {
            loop.quit();
        }
    });
    poll.start(5);
    if (!done()) {
        loop.exec();
    }
    return done();
}

Peer::Peer(const QString& program, const QStringList& arguments, quint16 port, const QProcessEnvironment& env)
    : port_(port) {
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own: PHP's server forks its workers (PHP_CLI_SERVER_WORKERS) and does not
    // always take them down with it, so the whole group is stopped on teardown.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    // With PEER_LOG set, the merged output goes to that file, and output() then has nothing to
    // read.
    if (env.contains(QStringLiteral("PEER_LOG"))) {
        process_.setStandardOutputFile(env.value(QStringLiteral("PEER_LOG")));
    }
    process_.start(program, arguments);
    // If the program does not start within 5 s, ready_ stays false and callers see it through
    // ready().
    if (!process_.waitForStarted(5000)) {
        return;
    }
    // At most 100 probes; a refused connection sleeps 50 ms before the next try, so a server that
    // never listens is given up after about 5 s of sleeps plus the connect waits.
    for (int i = 0; i < 100 && !ready_; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(100)) {
            ready_ = true;
        } else {
            QThread::msleep(50);
        }
    }
}

Peer::~Peer() {
    // setpgid(0, 0) in the child made its pid the group id, so the negative pid below addresses
    // the server and every worker it forked; processId is 0 once the process is not running.
    const auto group = static_cast<pid_t>(process_.processId());
    if (group <= 0) {
        return;  // never started, or gone already
    }
    // The group is signalled while its leader is still our unreaped child, so its id cannot have
    // been taken by anyone else.
    ::kill(-group, SIGTERM);
    // SIGTERM first, with SIGKILL only if the group leader has not ended within 3 s.
    if (!process_.waitForFinished(3000)) {
        ::kill(-group, SIGKILL);
        process_.waitForFinished(3000);
    }
}

QString Peer::output() {
    return QString::fromUtf8(process_.readAll());
}

PhpPeer::PhpPeer(int workers, bool parseBodies) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The router script is given RECORD_DIR and writes its records there; records() reads them
    // back.
    env.insert(QStringLiteral("RECORD_DIR"), dir_.path());
    env.insert(QStringLiteral("PEER_LOG"), dir_.path() + QStringLiteral("/peer.log"));
    if (workers > 1) {
        env.insert(QStringLiteral("PHP_CLI_SERVER_WORKERS"), QString::number(workers));
    }
    const quint16 port = FreePort();
    QStringList arguments;
    // enable_post_data_reading=0 keeps PHP from parsing request bodies, so the raw body reaches
    // the recorded "body".
    if (!parseBodies) {
        arguments << QStringLiteral("-d") << QStringLiteral("enable_post_data_reading=0");
    }
    // -S binds the chosen port, -t makes the peers directory the document root, and the last
    // argument is the router that handles every request.
    arguments << QStringLiteral("-S") << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("-t")
              << PeerDir() << PeerDir() + QStringLiteral("/form_peer.php");
    peer_ = std::make_unique<Peer>(QStringLiteral("php"), arguments, port, env);
}

QByteArray PhpPeer::url(const char* path) const {
    return QByteArray("http://127.0.0.1:") + QByteArray::number(peer_->port()) + path;
}

QString PhpPeer::log() const {
    QFile file(dir_.path() + QStringLiteral("/peer.log"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Each *.json file becomes one object, taken in file-name order; a file that cannot be read or
// parsed adds an empty object.
QJsonArray PhpPeer::records() const {
    QJsonArray out;
    QDir dir(dir_.path());
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        out.append(QJsonDocument::fromJson(file.readAll()).object());
    }
    return out;
}

SmtpPeer::SmtpPeer() {
    const quint16 port = FreePort();
    peer_ = std::make_unique<Peer>(
        QStringLiteral("/usr/bin/python3"),
        QStringList{PeerDir() + QStringLiteral("/smtp_peer.py"), QStringLiteral("--port"),
                    QString::number(port), QStringLiteral("--dir"), dir_.path()},
        port, QProcessEnvironment::systemEnvironment());
}

QStringList SmtpPeer::messages() const {
    QDir dir(dir_.path());
    QStringList out;
    for (const QString& name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        out << dir.filePath(name);
    }
    return out;
}

// An index out of range gives an empty path, so the open fails and an empty object comes back.
QJsonObject SmtpPeer::envelope(int index) const {
    QFile file(messages().value(index).replace(QStringLiteral(".eml"), QStringLiteral(".json")));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject CheckMail(const QString& emlPath) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {PeerDir() + QStringLiteral("/check_mail.py"), emlPath});
    process.waitForFinished(10000);
    const QByteArray out = process.readAllStandardOutput();
    // ADD_FAILURE marks the test failed but lets it go on, and the stdout JSON is still parsed and
    // returned.
    if (process.exitCode() != 0) {
        ADD_FAILURE() << process.readAllStandardError().toStdString();
    }
    return QJsonDocument::fromJson(out).object();
}

QByteArray B64(const QJsonValue& value) {
    // Base64 text is ASCII, so Latin-1 keeps every character; a value that is not a string decodes
    // to an empty array.
    return QByteArray::fromBase64(value.toString().toLatin1());
}

bool RunJob(TFormSubmitter& job, int timeoutMs) {
    bool ended = false;
    // Connected before Start, so an end signalled from within Start is still seen.
    const auto connection =
        QObject::connect(&job, &TFormSubmitter::handedBack, &job, [&ended] { ended = true; });
    job.Start();
    const bool result = RunUntil([&] { return ended; }, timeoutMs);
    // Disconnected before returning, so a later handedBack cannot write to the local `ended` once
    // it is gone.
    QObject::disconnect(connection);
    return result;
}

}  // namespace hirelark::submit::test
