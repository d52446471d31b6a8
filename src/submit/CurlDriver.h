// CurlDriver: runs libcurl transfers through its multi interface on the thread's event loop. The
// sockets libcurl wants watched get QSocketNotifiers (only for the directions it asks for, reused
// from one socket to the next), its time-outs a single-shot QTimer; every call into libcurl
// (curl_multi_socket_action) happens from the event loop, never from inside a libcurl callback.
// No thread, no blocking transfer call, no nested event loop.
//
// One driver may run many transfers at once: the web requests of a thread share one (Shared), so a
// request does not pay for a multi handle, its wake-up socket pair and its caches of its own.
// Transfers never share a connection through it (the clients forbid reuse) and each keeps its own
// hooks: after each round of socket actions every transfer's `afterAction` runs (a client
// dispatches the events it queued inside libcurl's callbacks there), then finished transfers are
// removed from the multi handle and reported through their `onDone`. Both hooks may add or remove
// transfers, and may let go of the last reference to a shared driver: it stays alive until the
// round is over.
#pragma once

#include <curl/curl.h>

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace hirelark::submit {

class CurlDriver : public QObject, public std::enable_shared_from_this<CurlDriver> {
    Q_OBJECT
public:
    explicit CurlDriver(QObject* parent = nullptr);
    ~CurlDriver() override;

    // The driver that the calling thread's clients share, made when the first of them asks for it
    // and freed when the last one lets go.
    static std::shared_ptr<CurlDriver> Shared();

    struct Hooks {
        std::function<void()> afterAction;
        std::function<void(CURLcode result)> onDone;
    };
    // Starts a configured easy handle; false when libcurl refuses it. The caller keeps ownership.
    bool add(CURL* easy, Hooks hooks);
    // Stops a running transfer without reporting it. With `shutdownSockets`, the transfer's sockets
    // are shut down first, so that a protocol goodbye libcurl would wait for (SMTP's QUIT) ends at
    // once instead of blocking the event loop.
    void remove(CURL* easy, bool shutdownSockets);
    bool running(CURL* easy) const { return easy != nullptr && transfers_.count(easy) != 0; }

private:
    struct Watch {
        CURL* owner = nullptr;
        QSocketNotifier* reader = nullptr;
        QSocketNotifier* writer = nullptr;
    };

    static int SocketCallback(CURL* easy, curl_socket_t socket, int what, void* driver, void*);
    static int TimerCallback(CURLM*, long timeoutMs, void* driver);
    void watchSocket(CURL* easy, curl_socket_t socket, int what);
    QSocketNotifier* notifier(curl_socket_t socket, bool write);
    void socketAction(curl_socket_t socket, int events);
    void runAfterActions();
    void checkDone();

    CURLM* multi_ = nullptr;
    std::map<CURL*, Hooks> transfers_;
    QTimer timer_;
    std::map<curl_socket_t, Watch> watches_;
    std::vector<QSocketNotifier*> idle_;  // disabled notifiers of closed sockets, to serve again
};

// libcurl's global set-up, done once before the first handle.
void EnsureCurlInitialized();

}  // namespace hirelark::submit
