// The record cache of a storage engine: recently read or written record values kept in memory within
// a byte budget, so that repeated reads neither touch the data working copy nor expand compressed
// values again.
//
// Contract:
// - Keys compare case-sensitively (byte for byte), whatever the engine's record collation.
// - The sum of the cached value sizes never exceeds budget(); a value whose size is not below the
//   budget is never cached, so one large record cannot flush the cache. A budget of 0 caches nothing.
// - Every insertion and every hit gives the entry the next number of a sequence that only grows;
//   when room is needed the entry with the lowest number (the least recently used) is evicted, the
//   first in key order should two ever share a number.
// - Offering a value under a key that is already cached changes nothing (no eviction, no count); the
//   engine drops the key first when the record's value changes.
// - Statistics: an insertion counts one lookup, a hit counts one hit and one lookup; a miss counts
//   nothing (the value is then read and offered, which counts). frequency() is hits × 100 / lookups
//   rounded to the nearest integer, halves to the even neighbour, and 0 before any lookup.
// - Every operation costs O(log n) in the number of entries plus the copy of the value.
//
// Not thread-safe: one engine object uses it from one thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace hirelark::storage {

class RecordCache {
public:
    explicit RecordCache(int budget = 65536);

    // Keeps a copy of `bytes` under `key` if it fits the budget, evicting the least recently used
    // entries as needed.
    void offer(std::string_view key, std::string_view bytes);
    // On a hit, replaces `out` with the cached value, marks the entry as just used and returns true.
    bool lookup(std::string_view key, std::string& out);
    // Forgets the key's value, if cached. Statistics are kept.
    void drop(std::string_view key);
    // Forgets every value. Statistics are kept.
    void clear();

    // Empties the cache, sets the budget (a negative budget counts as 0) and resets the statistics.
    void setBudget(int bytes);
    int budget() const { return budget_; }

    // Hit rate in percent, as defined above.
    int frequency() const;
    void resetStatistics();

    // For callers' diagnostics and tests.
    size_t entryCount() const { return entries_.size(); }
    int64_t cachedBytes() const { return cachedBytes_; }
    int64_t hits() const { return hits_; }
    int64_t lookups() const { return lookups_; }
    int64_t evictions() const { return evictions_; }

private:
    struct Entry {
        std::string value;
        uint64_t sequence = 0;
    };
    // Keys in the order of use: the set's keys point into the map's nodes, which never move.
    using UseOrder = std::set<std::pair<uint64_t, std::string_view>>;

    void evictOldest();

    std::map<std::string, Entry, std::less<>> entries_;
    UseOrder useOrder_;
    int budget_;
    int64_t cachedBytes_ = 0;
    uint64_t nextSequence_ = 0;
    int64_t hits_ = 0;
    int64_t lookups_ = 0;
    int64_t evictions_ = 0;
};

}  // namespace hirelark::storage
