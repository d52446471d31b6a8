#include "storage/IndexList.h"

#include <algorithm>
#include <iterator>

#include "storage/ContainerFormat.h"
#include "storage/KeyCollation.h"
#include "storage/StorageErrors.h"
#include "storage/StorageMessages.h"

namespace hirelark::storage {

bool TIndexList::setCaseSensitive(bool value) {
    if (value == caseSensitive_)
        return true;
    caseSensitive_ = value;
    return sortAndCheck();
}

int TIndexList::lowerBound(std::string_view key) const {
    size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (CompareKeys(entries_[mid].key, key, caseSensitive_) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return static_cast<int>(lo);
}

int TIndexList::find(std::string_view key) const {
    const int i = lowerBound(key);
    if (i < size() && CompareKeys(entries_[static_cast<size_t>(i)].key, key, caseSensitive_) == 0)
        return i;
    return -1;
}

int TIndexList::insert(IndexEntry entry) {
    const int i = lowerBound(entry.key);
    if (i < size() && CompareKeys(entries_[static_cast<size_t>(i)].key, entry.key, caseSensitive_) == 0) {
        return -1;
    }
    if (static_cast<int64_t>(entries_.size()) + 1 >= format::kMaxIndexEntries) {
        throw EQDBListError(std::string(msg::kOutOfBounds));
    }
    entries_.insert(entries_.begin() + i, std::move(entry));
    return i;
}

size_t TIndexList::search(size_t lo, size_t hi, std::string_view key, bool& equal) const {
    equal = false;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int order = CompareKeys(entries_[mid].key, key, caseSensitive_);
        if (order == 0) {
            equal = true;
            return mid;
        }
        if (order < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

size_t TIndexList::searchFrom(size_t from, std::string_view key, bool& equal) const {
    // Steps of 1, 2, 4, ... past `from` until an entry not below the key, then halving within the
    // last step: a key lying g entries on costs about 2 log g comparisons, one right there costs one.
    const size_t n = entries_.size();
    size_t lo = from;  // every entry before lo sorts below the key
    size_t hi = from;
    for (size_t step = 1; hi < n; step *= 2) {
        const int order = CompareKeys(entries_[hi].key, key, caseSensitive_);
        if (order == 0) {
            equal = true;
            return hi;
        }
        if (order > 0)
            break;
        lo = hi + 1;
        hi += step;
    }
    return search(lo, std::min(hi, n), key, equal);
}

std::vector<int> TIndexList::findAll(const std::vector<std::string_view>& keys) const {
    std::vector<int> found(keys.size(), -1);
    // A key after the one before is searched for onwards from that one's place, any other by
    // halving: keys in key order cost a few comparisons each however far apart they lie (two when
    // they are neighbours in the list), and keys in long runs of key order nearly as little
    // (numbered keys in number order make one run for each length of number: 1-9, 10-99, ...).
    size_t next = 0;  // the place after the last key's, where it is or would be
    for (size_t i = 0; i < keys.size(); ++i) {
        const int order = next > 0 ? CompareKeys(entries_[next - 1].key, keys[i], caseSensitive_) : 1;
        bool equal = true;
        size_t at = 0;
        if (order == 0)
            at = next - 1;  // the same key again
        else if (order < 0)
            at = searchFrom(next, keys[i], equal);
        else
            at = search(0, next > 0 ? next - 1 : entries_.size(), keys[i], equal);
        if (equal)
            found[i] = static_cast<int>(at);
        next = equal ? at + 1 : at;
    }
    return found;
}

bool TIndexList::canInsertMany(std::vector<IndexEntry>& added) const {
    if (static_cast<int64_t>(entries_.size() + added.size()) >= format::kMaxIndexEntries) {
        throw EQDBListError(std::string(msg::kOutOfBounds));
    }
    const bool cs = caseSensitive_;
    // Sorted only when they are not in order already (as the records of another file come, in its
    // order): a check costs one comparison each, a sort many and a move of each.
    const auto less = [cs](const IndexEntry& a, const IndexEntry& b) { return CompareKeys(a.key, b.key, cs) < 0; };
    if (!std::is_sorted(added.begin(), added.end(), less))
        std::sort(added.begin(), added.end(), less);
    // Sorted, each is searched for onwards from where the one before would be.
    size_t at = 0;
    for (size_t i = 0; i < added.size(); ++i) {
        if (i > 0 && CompareKeys(added[i - 1].key, added[i].key, cs) == 0)
            return false;
        bool present = false;
        at = i == 0 ? search(0, entries_.size(), added[i].key, present) : searchFrom(at, added[i].key, present);
        if (present)
            return false;
    }
    return true;
}

void TIndexList::insertMany(std::vector<IndexEntry> added) {
    if (added.empty())
        return;
    // Merged in place from the back, largest first: no second list of all the entries (the list
    // mostly has room to grow into already).
    const bool cs = caseSensitive_;
    size_t old = entries_.size();
    size_t fresh = added.size();
    entries_.resize(old + fresh);
    for (size_t to = entries_.size(); fresh > 0;) {
        if (old > 0 && CompareKeys(entries_[old - 1].key, added[fresh - 1].key, cs) > 0)
            entries_[--to] = std::move(entries_[--old]);
        else
            entries_[--to] = std::move(added[--fresh]);
    }
}

void TIndexList::erase(int i) {
    entries_.erase(entries_.begin() + i);
}

bool TIndexList::finishLoading() {
    std::reverse(entries_.begin(), entries_.end());
    for (size_t i = 1; i < entries_.size(); ++i) {
        if (CompareKeys(entries_[i - 1].key, entries_[i].key, caseSensitive_) >= 0)
            return sortAndCheck();
    }
    return true;
}

bool TIndexList::sortAndCheck() {
    const bool cs = caseSensitive_;
    std::stable_sort(entries_.begin(), entries_.end(), [cs](const IndexEntry& a, const IndexEntry& b) {
        return CompareKeys(a.key, b.key, cs) < 0;
    });
    for (size_t i = 1; i < entries_.size(); ++i) {
        if (CompareKeys(entries_[i - 1].key, entries_[i].key, cs) == 0)
            return false;
    }
    return true;
}

}  // namespace hirelark::storage
