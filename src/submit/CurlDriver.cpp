#include "submit/CurlDriver.h"

#include <sys/socket.h>

#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <vector>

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
    for (const auto& [socket, watch] : watches_) {
        ::shutdown(socket, SHUT_RDWR);
    }
    std::vector<CURL*> easies;
    for (const auto& [easy, hooks] : transfers_) {
        easies.push_back(easy);
    }
    transfers_.clear();
    for (CURL* easy : easies) {
        curl_multi_remove_handle(multi_, easy);
    }
    curl_multi_cleanup(multi_);  // may still report sockets to watchSocket; the map is alive
    for (auto& [socket, watch] : watches_) {
        delete watch.reader;
        delete watch.writer;
    }
    for (QSocketNotifier* n : idle_) {
        delete n;
    }
}

std::shared_ptr<CurlDriver> CurlDriver::Shared() {
    thread_local std::weak_ptr<CurlDriver> current;
    std::shared_ptr<CurlDriver> driver = current.lock();
    if (!driver) {
        driver = std::shared_ptr<CurlDriver>(new CurlDriver());
        current = driver;
    }
    return driver;
}

bool CurlDriver::add(CURL* easy, Hooks hooks) {
    transfers_[easy] = std::move(hooks);
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        transfers_.erase(easy);
        return false;
    }
    return true;
}

void CurlDriver::remove(CURL* easy, bool shutdownSockets) {
    const auto found = transfers_.find(easy);
    if (easy == nullptr || found == transfers_.end()) {
        return;
    }
    if (shutdownSockets) {
        // The transfer's own sockets; a driver with this one transfer has no others to spare.
        const bool only = transfers_.size() == 1;
        for (const auto& [socket, watch] : watches_) {
            if (only || watch.owner == easy) {
                ::shutdown(socket, SHUT_RDWR);
            }
        }
    }
    transfers_.erase(found);
    curl_multi_remove_handle(multi_, easy);
}

int CurlDriver::SocketCallback(CURL* easy, curl_socket_t socket, int what, void* driver, void*) {
    static_cast<CurlDriver*>(driver)->watchSocket(easy, socket, what);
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

QSocketNotifier* CurlDriver::notifier(curl_socket_t socket, bool write) {
    const QSocketNotifier::Type type = write ? QSocketNotifier::Write : QSocketNotifier::Read;
    // One of an earlier socket's, when there is one: a connection per request makes and drops a
    // pair of notifiers for every request otherwise.
    const auto idle = std::find_if(idle_.begin(), idle_.end(), [type](QSocketNotifier* n) { return n->type() == type; });
    if (idle != idle_.end()) {
        QSocketNotifier* n = *idle;
        idle_.erase(idle);
        n->setSocket(static_cast<qintptr>(socket));
        n->setEnabled(true);
        return n;
    }
    auto* n = new QSocketNotifier(static_cast<qintptr>(socket), type, this);
    const int events = write ? CURL_CSELECT_OUT : CURL_CSELECT_IN;
    // The socket comes with the signal: the notifier serves one socket after another.
    connect(n, &QSocketNotifier::activated, this, [this, events](QSocketDescriptor active) {
        socketAction(static_cast<curl_socket_t>(static_cast<qintptr>(active)), events);
    });
    return n;
}

void CurlDriver::watchSocket(CURL* easy, curl_socket_t socket, int what) {
    auto it = watches_.find(socket);
    if (what == CURL_POLL_REMOVE) {
        if (it != watches_.end()) {
            for (QSocketNotifier* n : {it->second.reader, it->second.writer}) {
                if (n != nullptr) {
                    n->setEnabled(false);  // kept (we may be inside its own signal) for the next socket
                    idle_.push_back(n);
                }
            }
            watches_.erase(it);
        }
        return;
    }
    Watch& watch = it != watches_.end() ? it->second : watches_[socket];
    watch.owner = easy;
    // A notifier is made for a direction only once libcurl waits on it (most sockets are written
    // once and then only read); each one registered or dropped costs the event loop a wake-up.
    const bool read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (watch.reader != nullptr) {
        watch.reader->setEnabled(read);
    } else if (read) {
        watch.reader = notifier(socket, false);
    }
    if (watch.writer != nullptr) {
        watch.writer->setEnabled(write);
    } else if (write) {
        watch.writer = notifier(socket, true);
    }
}

void CurlDriver::socketAction(curl_socket_t socket, int events) {
    // A hook may let go of the last reference to a shared driver: it lives to the end of the round.
    const std::shared_ptr<CurlDriver> keep = weak_from_this().lock();
    const QPointer<CurlDriver> alive(this);
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    runAfterActions();
    if (alive) {
        checkDone();
    }
}

void CurlDriver::runAfterActions() {
    const QPointer<CurlDriver> alive(this);
    std::vector<CURL*> easies;
    easies.reserve(transfers_.size());
    for (const auto& [easy, hooks] : transfers_) {
        if (hooks.afterAction) {
            easies.push_back(easy);
        }
    }
    for (CURL* easy : easies) {
        // A hook run before may have removed this transfer.
        const auto found = transfers_.find(easy);
        if (found == transfers_.end()) {
            continue;
        }
        const std::function<void()> hook = found->second.afterAction;
        hook();
        if (!alive) {
            return;
        }
    }
}

void CurlDriver::checkDone() {
    const QPointer<CurlDriver> alive(this);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) {
            continue;
        }
        CURL* easy = msg->easy_handle;
        const CURLcode result = msg->data.result;
        const auto found = transfers_.find(easy);
        if (found == transfers_.end()) {
            continue;
        }
        const std::function<void(CURLcode)> onDone = std::move(found->second.onDone);
        transfers_.erase(found);
        curl_multi_remove_handle(multi_, easy);  // msg is invalid from here
        if (onDone) {
            onDone(result);
        }
        if (!alive) {
            return;
        }
    }
}

}  // namespace hirelark::submit
