#include "submit/CurlDriver.h"

#include <sys/socket.h>

#include <QSocketNotifier>
#include <algorithm>

namespace hirelark::submit {

void EnsureCurlInitialized() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

CurlDriver::CurlDriver(QObject* parent) : QObject(parent) {
    EnsureCurlInitialized();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlDriver::SocketCallback);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlDriver::TimerCallback);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { socketAction(CURL_SOCKET_TIMEOUT, 0); });
}

CurlDriver::~CurlDriver() {
    timer_.stop();
    if (easy_ != nullptr) {
        remove(easy_, true);
    }
    curl_multi_cleanup(multi_);  // may still report sockets to watchSocket; the map is alive
    for (auto& [socket, pair] : notifiers_) {
        delete pair.first;
        delete pair.second;
    }
}

bool CurlDriver::add(CURL* easy) {
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        return false;
    }
    easy_ = easy;
    return true;
}

void CurlDriver::remove(CURL* easy, bool shutdownSockets) {
    if (easy == nullptr || easy != easy_) {
        return;
    }
    if (shutdownSockets) {
        for (const auto& entry : notifiers_) {
            ::shutdown(entry.first, SHUT_RDWR);
        }
    }
    easy_ = nullptr;
    curl_multi_remove_handle(multi_, easy);
}

int CurlDriver::SocketCallback(CURL*, curl_socket_t socket, int what, void* driver, void*) {
    static_cast<CurlDriver*>(driver)->watchSocket(socket, what);
    return 0;
}

int CurlDriver::TimerCallback(CURLM*, long timeoutMs, void* driver) {
    auto* self = static_cast<CurlDriver*>(driver);
    if (timeoutMs < 0) {
        self->timer_.stop();
    } else {
        // Even a zero time-out goes through the event loop: never act from inside libcurl.
        self->timer_.start(static_cast<int>(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    }
    return 0;
}

void CurlDriver::watchSocket(curl_socket_t socket, int what) {
    auto it = notifiers_.find(socket);
    if (what == CURL_POLL_REMOVE) {
        if (it != notifiers_.end()) {
            for (QSocketNotifier* n : {it->second.first, it->second.second}) {
                n->setEnabled(false);
                n->deleteLater();  // we may be inside this notifier's own signal
            }
            notifiers_.erase(it);
        }
        return;
    }
    if (it == notifiers_.end()) {
        auto* reader = new QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Read, this);
        auto* writer = new QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Write, this);
        connect(reader, &QSocketNotifier::activated, this,
                [this, socket] { socketAction(socket, CURL_CSELECT_IN); });
        connect(writer, &QSocketNotifier::activated, this,
                [this, socket] { socketAction(socket, CURL_CSELECT_OUT); });
        it = notifiers_.emplace(socket, std::make_pair(reader, writer)).first;
    }
    it->second.first->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    it->second.second->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlDriver::socketAction(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    if (afterAction) {
        afterAction();
    }
    checkDone();
}

void CurlDriver::checkDone() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy_) {
            continue;
        }
        CURL* easy = msg->easy_handle;
        const CURLcode result = msg->data.result;
        easy_ = nullptr;
        curl_multi_remove_handle(multi_, easy);
        if (onDone) {
            onDone(easy, result);
        }
        return;  // msg is invalid after the handler may have touched the multi handle
    }
}

}  // namespace hirelark::submit
