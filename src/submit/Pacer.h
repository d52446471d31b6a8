// Pacer: polite pacing of one run's jobs towards the agencies' servers. For each web host at most
// `perHost` jobs at once and at least `hostGapMs` between two jobs starting there; for each mail
// server at most `mailsPerMinute` sessions started in any 60 seconds. Jobs wait in the order they
// asked (FIFO per host or server).
//
// A job asks before its first request (Acquire) and gives the slot back when it hands itself back
// (Release; also withdraws a job still waiting). The grant runs the job's callback: at once, inside
// Acquire, when nothing stands in the way, else later from the event loop (a QTimer). With pacing
// off every Acquire is granted at once.
//
// The gap is kept between jobs, not between the requests of one job: a job's preparatory requests
// (visit-first, token) and its form follow each other as the agency's site expects.
// Single-threaded (the user-interface thread). Callbacks must not delete the Pacer.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "submit/SubmitSettings.h"

namespace hirelark::submit {

class Pacer : public QObject {
    Q_OBJECT
public:
    enum class Kind { WebHost, MailServer };
    using Ticket = unsigned long long;

    explicit Pacer(QObject* parent = nullptr);
    void setLimits(const PacingSettings& limits) { limits_ = limits; }
    const PacingSettings& limits() const { return limits_; }

    // Asks for a slot at `key` (a host, or a mail server's host and port); `go` runs when it is
    // granted. Returns the ticket to release. REQUIRES: `go` stays valid until it ran or the
    // ticket was released.
    Ticket Acquire(Kind kind, const std::string& key, std::function<void()> go);
    // True while the ticket waits for its slot.
    bool waiting(Ticket ticket) const;
    // Gives the slot back, or withdraws a waiting ticket. Unknown tickets are ignored.
    void Release(Ticket ticket);

private:
    using Clock = std::chrono::steady_clock;
    struct Waiter {
        Ticket ticket;
        std::function<void()> go;
    };
    struct Lane {
        Kind kind = Kind::WebHost;
        int active = 0;
        Clock::time_point lastStart{};
        bool started = false;
        std::deque<Clock::time_point> recentStarts;  // mail: starts within the last minute
        std::deque<Waiter> waiting;
    };

    // Grants what may start now in every lane; arms the timer for the next possible grant.
    void pump();
    // How long until the lane's next job may start (zero: now; max: only after a release).
    Clock::duration wait(Lane& lane, Clock::time_point now) const;

    PacingSettings limits_;
    Ticket next_ = 1;
    std::map<std::string, Lane> lanes_;
    std::map<Ticket, std::string> granted_;  // ticket -> lane key of a running job
    QTimer timer_;
    bool pumping_ = false;
};

}  // namespace hirelark::submit
