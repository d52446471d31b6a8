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

std::vector<int> TIndexList::findAll(const std::vector<std::string_view>& keys) const {
    std::vector<int> found(keys.size(), -1);
    bool ordered = true;
    for (size_t i = 1; i < keys.size() && ordered; ++i)
        ordered = CompareKeys(keys[i - 1], keys[i], caseSensitive_) < 0;
    if (!ordered) {
        // Each by halving, but the entry after the one found last is tried first: keys given in
        // runs of key order (as numbered keys in number order mostly are) take one comparison each.
        int last = -1;
        for (size_t i = 0; i < keys.size(); ++i) {
            const auto after = static_cast<size_t>(last + 1);
            if (last >= 0 && after < entries_.size() && CompareKeys(entries_[after].key, keys[i], caseSensitive_) == 0)
                found[i] = static_cast<int>(after);
            else
                found[i] = find(keys[i]);
            if (found[i] >= 0)
                last = found[i];
        }
        return found;
    }
    size_t at = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        int order = -1;
        while (at < entries_.size() && (order = CompareKeys(entries_[at].key, keys[i], caseSensitive_)) < 0)
            ++at;
        if (at < entries_.size() && order == 0)
            found[i] = static_cast<int>(at);
    }
    return found;
}

bool TIndexList::canInsertMany(std::vector<IndexEntry>& added) const {
    if (static_cast<int64_t>(entries_.size() + added.size()) >= format::kMaxIndexEntries) {
        throw EQDBListError(std::string(msg::kOutOfBounds));
    }
    const bool cs = caseSensitive_;
    std::sort(added.begin(), added.end(),
              [cs](const IndexEntry& a, const IndexEntry& b) { return CompareKeys(a.key, b.key, cs) < 0; });
    for (size_t i = 0; i < added.size(); ++i) {
        if (i > 0 && CompareKeys(added[i - 1].key, added[i].key, cs) == 0)
            return false;
        if (find(added[i].key) >= 0)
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
