/*
 * Keeps each value in a map by key and mirrors it as a (sequence, key view) pair in a set ordered
 * by last use. offer and lookup assign fresh sequence numbers, and evictOldest removes the set's
 * first pair along with its map entry. Set pairs must be erased before their map node, since their
 * views point into it.
 */
#include "storage/RecordCache.h"

#include <algorithm>

namespace hirelark::storage {

RecordCache::RecordCache(int budget) : budget_(std::max(budget, 0)) {}

void RecordCache::offer(std::string_view key, std::string_view bytes) {
    const auto size = static_cast<int64_t>(bytes.size());
    // Rejecting values not below the budget guarantees the eviction loop ends, because once the
    // cache is empty the new value alone fits.
    if (size >= budget_ || entries_.find(key) != entries_.end()) {
        return;
    }
    while (size + cachedBytes_ > budget_) {
        evictOldest();
    }
    const uint64_t sequence = ++nextSequence_;
    const auto it = entries_.emplace(std::string(key), Entry{std::string(bytes), sequence}).first;
    useOrder_.emplace(sequence, std::string_view(it->first));
    cachedBytes_ += size;
    ++lookups_;
}

bool RecordCache::lookup(std::string_view key, std::string& out) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        return false;
    }
    Entry& entry = it->second;
    // The old pair must be erased before the sequence changes, since the set finds it by that
    // pair.
    useOrder_.erase({entry.sequence, std::string_view(it->first)});
    entry.sequence = ++nextSequence_;
    useOrder_.emplace(entry.sequence, std::string_view(it->first));
    out.assign(entry.value);
    ++hits_;
    ++lookups_;
    return true;
}

void RecordCache::drop(std::string_view key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        return;
    }
    useOrder_.erase({it->second.sequence, std::string_view(it->first)});
    cachedBytes_ -= static_cast<int64_t>(it->second.value.size());
    entries_.erase(it);
}

void RecordCache::clear() {
    useOrder_.clear();
    entries_.clear();
    cachedBytes_ = 0;
}

void RecordCache::setBudget(int bytes) {
    clear();
    budget_ = std::max(bytes, 0);
    resetStatistics();
}

int RecordCache::frequency() const {
    if (lookups_ == 0) {
        return 0;
    }
    const int64_t scaled = hits_ * 100;
    int64_t quotient = scaled / lookups_;
    const int64_t twiceRemainder = 2 * (scaled % lookups_);
    // Rounds halves to even: 1 hit in 8 lookups gives 12.5, kept at 12; 3 hits in 8 give 37.5,
    // raised to 38.
    if (twiceRemainder > lookups_ || (twiceRemainder == lookups_ && quotient % 2 == 1)) {
        ++quotient;
    }
    return static_cast<int>(quotient);
}

void RecordCache::resetStatistics() {
    hits_ = 0;
    lookups_ = 0;
    evictions_ = 0;
}

void RecordCache::evictOldest() {
    const auto oldest = useOrder_.begin();
    const auto it = entries_.find(oldest->second);
    useOrder_.erase(oldest);
    cachedBytes_ -= static_cast<int64_t>(it->second.value.size());
    entries_.erase(it);
    ++evictions_;
}

}  // namespace hirelark::storage
