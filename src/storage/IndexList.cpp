#include "storage/IndexList.h"

#include <algorithm>
#include <iterator>

#include "storage/ContainerFormat.h"
#include "storage/KeyCollation.h"
#include "storage/QDB.h"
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

bool TIndexList::insertMany(std::vector<IndexEntry> added) {
    if (added.empty())
        return true;
    if (static_cast<int64_t>(entries_.size() + added.size()) >= format::kMaxIndexEntries) {
        throw EQDBListError(std::string(msg::kOutOfBounds));
    }
    const bool cs = caseSensitive_;
    auto less = [cs](const IndexEntry& a, const IndexEntry& b) { return CompareKeys(a.key, b.key, cs) < 0; };
    std::sort(added.begin(), added.end(), less);
    for (size_t i = 1; i < added.size(); ++i) {
        if (!less(added[i - 1], added[i]))
            return false;
    }
    for (const auto& entry : added) {
        const int at = lowerBound(entry.key);
        if (at < size() && !less(entry, entries_[static_cast<size_t>(at)]))
            return false;
    }
    std::vector<IndexEntry> merged;
    merged.reserve(entries_.size() + added.size());
    std::merge(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
               std::back_inserter(merged), less);
    entries_ = std::move(merged);
    return true;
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
