// CurlDriver: runs libcurl transfers through its multi interface on the thread's event loop. The
// sockets libcurl wants watched get QSocketNotifiers, its time-outs a single-shot QTimer; every
// call into libcurl (curl_multi_socket_action) happens from the event loop, never from inside a
// libcurl callback. No thread, no blocking transfer call, no nested event loop.
//
// After each round of socket actions `afterAction` runs (a client dispatches the events it queued
// inside libcurl's callbacks there), then finished transfers are removed from the multi handle and
// reported through `onDone`. Both hooks may add or remove transfers.
#pragma once

#include <curl/curl.h>

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <utility>

class QSocketNotifier;

namespace hirelark::submit {

class CurlDriver : public QObject {
    Q_OBJECT
public:
    explicit CurlDriver(QObject* parent = nullptr);
    ~CurlDriver() override;

    // Starts a configured easy handle; false when libcurl refuses it. The caller keeps ownership.
    bool add(CURL* easy);
    // Stops a running transfer without reporting it. With `shutdownSockets`, the transfer's sockets
    // are shut down first, so that a protocol goodbye libcurl would wait for (SMTP's QUIT) ends at
    // once instead of blocking the event loop.
    void remove(CURL* easy, bool shutdownSockets);
    bool running(CURL* easy) const { return easy != nullptr && easy == easy_; }

    std::function<void()> afterAction;
    std::function<void(CURL* easy, CURLcode result)> onDone;

private:
    static int SocketCallback(CURL*, curl_socket_t socket, int what, void* driver, void*);
    static int TimerCallback(CURLM*, long timeoutMs, void* driver);
    void watchSocket(curl_socket_t socket, int what);
    void socketAction(curl_socket_t socket, int events);
    void checkDone();

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;  // the one transfer a client runs at a time
    QTimer timer_;
    std::map<curl_socket_t, std::pair<QSocketNotifier*, QSocketNotifier*>> notifiers_;
};

// libcurl's global set-up, done once before the first handle.
void EnsureCurlInitialized();

}  // namespace hirelark::submit
