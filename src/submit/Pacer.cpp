/*
 * Grants slots to jobs lane by lane. Acquire queues a callback in a lane keyed by kind and host.
 * pump runs each front waiter whose wait is zero, and Release frees a web slot and schedules a
 * fresh pump through the single-shot timer. wait tells how long a lane's front waiter must still
 * stand, and pump arms the timer for the shortest such wait.
 */
#include "submit/Pacer.h"

#include <algorithm>
#include <vector>

namespace hirelark::submit {

Pacer::Pacer(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Pacer::pump);
}

Pacer::Ticket Pacer::Acquire(Kind kind, const std::string& key, std::function<void()> go) {
    // Tickets are numbered even with pacing off, so a caller can always Release. Such a ticket is
    // in no queue and not in granted_, so its Release only schedules a pump.
    const Ticket ticket = next_++;
    if (!limits_.enabled) {
        go();
        return ticket;
    }
    // Mail servers and web hosts never share a lane, even on one machine.
    const std::string laneKey = (kind == Kind::WebHost ? "web:" : "mail:") + key;
    Lane& lane = lanes_[laneKey];
    lane.kind = kind;
    lane.waiting.push_back({ticket, std::move(go)});
    // Pumping here lets a free lane run `go` before Acquire returns.
    pump();
    return ticket;
}

bool Pacer::waiting(Ticket ticket) const {
    for (const auto& [key, lane] : lanes_) {
        for (const Waiter& w : lane.waiting) {
            if (w.ticket == ticket) {
                return true;
            }
        }
    }
    return false;
}

void Pacer::Release(Ticket ticket) {
    const auto found = granted_.find(ticket);
    if (found != granted_.end()) {
        Lane& lane = lanes_[found->second];
        if (lane.kind == Kind::WebHost) {
            // Only web lanes count running jobs. A mail lane forgets a start only once it is a
            // minute old, so its release frees nothing.
            lane.active = std::max(0, lane.active - 1);
        }
        granted_.erase(found);
    } else {
        for (auto& [key, lane] : lanes_) {
            std::erase_if(lane.waiting, [ticket](const Waiter& w) { return w.ticket == ticket; });
        }
    }
    // Granting from the event loop: Release is called from a job's end, which must not start
    // another job inside its own handler.
    timer_.start(0);
}

Pacer::Clock::duration Pacer::wait(Lane& lane, Clock::time_point now) const {
    if (lane.kind == Kind::WebHost) {
        // A full host returns max, which pump leaves out of the timer, so only a Release wakes
        // that lane. A perHost or mailsPerMinute below 1 counts as 1.
        if (lane.active >= std::max(1, limits_.perHost)) {
            return Clock::duration::max();
        }
        if (!lane.started) {
            return Clock::duration::zero();
        }
        // Example: hostGapMs 500 and a last start 200 ms ago give a wait of 300 ms.
        const auto ready = lane.lastStart + std::chrono::milliseconds(std::max(0, limits_.hostGapMs));
        return ready > now ? ready - now : Clock::duration::zero();
    }
    // Example: with mailsPerMinute 3, starts at 0 s, 20 s and 40 s, and now at 50 s, none is
    // dropped and three are not fewer than three, so the wait is 0 + 60 - 50 = 10 s.
    while (!lane.recentStarts.empty() && now - lane.recentStarts.front() >= std::chrono::minutes(1)) {
        lane.recentStarts.pop_front();
    }
    if (static_cast<int>(lane.recentStarts.size()) < std::max(1, limits_.mailsPerMinute)) {
        return Clock::duration::zero();
    }
    return lane.recentStarts.front() + std::chrono::minutes(1) - now;
}

void Pacer::pump() {
    if (pumping_) {
        return;  // a granted job asked for another slot; the loop below sees it
    }
    pumping_ = true;
    Clock::duration next = Clock::duration::max();
    std::vector<std::function<void()>> grants;
    bool again = true;
    while (again) {
        again = false;
        const Clock::time_point now = Clock::now();
        for (auto& [key, lane] : lanes_) {
            while (!lane.waiting.empty()) {
                const Clock::duration w = wait(lane, now);
                if (w > Clock::duration::zero()) {
                    next = std::min(next, w);
                    break;
                }
                Waiter waiter = std::move(lane.waiting.front());
                lane.waiting.pop_front();
                // The start is recorded before `go` runs, so the lane already counts as taken when
                // pump looks again.
                lane.lastStart = now;
                lane.started = true;
                if (lane.kind == Kind::WebHost) {
                    ++lane.active;
                } else {
                    lane.recentStarts.push_back(now);  // mail lanes count starts, not sessions
                }
                granted_[waiter.ticket] = key;
                waiter.go();
                again = true;  // the callback may have queued or released; look again
                break;
            }
            if (again) {
                // One grant per pass: the scan restarts from the first lane with a fresh clock
                // reading.
                break;
            }
        }
    }
    pumping_ = false;
    if (next != Clock::duration::max()) {
        // duration_cast truncates, so one millisecond is added to keep the timer from firing
        // before the wait ends. The 60 s cap keeps the value within int.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next).count() + 1;
        timer_.start(static_cast<int>(std::min<long long>(ms, 60'000)));
    }
}

}  // namespace hirelark::submit
