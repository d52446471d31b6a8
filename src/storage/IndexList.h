// TIndexList: one of the engine's two indexes (records or attributes). Entries are kept in
// ascending key order under the fixed collation of KeyCollation.h and searched by halving; keys are
// unique. An index never holds more than format::kMaxIndexEntries - 1 entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hirelark::storage {

// TIndex with its key: where a value lies in the data working copy and how it is stored.
struct IndexEntry {
    std::string key;
    int32_t position = 0;
    int32_t size = 0;
    uint32_t flags = 0;
};

class TIndexList {
public:
    explicit TIndexList(bool caseSensitive = false) : caseSensitive_(caseSensitive) {}

    bool caseSensitive() const { return caseSensitive_; }
    // Changes the comparison; the entries are sorted again. Returns false (and leaves the entries
    // sorted, with duplicates kept) when two keys become equal under the new comparison.
    bool setCaseSensitive(bool value);

    int size() const { return static_cast<int>(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    const IndexEntry& at(int i) const { return entries_[static_cast<size_t>(i)]; }
    IndexEntry& at(int i) { return entries_[static_cast<size_t>(i)]; }
    const std::vector<IndexEntry>& entries() const { return entries_; }

    // Index of the key, or -1.
    int find(std::string_view key) const;
    // Index of the first entry not below the key.
    int lowerBound(std::string_view key) const;
    // Inserts at the sorted place and returns the index; -1 when the key is present.
    // Throws EQDBListError when the index is full.
    int insert(IndexEntry entry);
    // Many keys at once: their indexes (-1 where absent). A key that comes after the one before it
    // is searched for onwards from that one's place, any other by halving: keys in key order, or
    // in long runs of it, take a few comparisons each.
    std::vector<int> findAll(const std::vector<std::string_view>& keys) const;
    // Inserting many entries with one pass over the list (inserting one by one moves the list once
    // per entry): canInsertMany sorts `added` and tells whether every key is new and given once
    // (throws EQDBListError when the index would be full); insertMany then inserts them.
    // REQUIRES (insertMany): canInsertMany(added) was true and the list has not changed since.
    bool canInsertMany(std::vector<IndexEntry>& added) const;
    void insertMany(std::vector<IndexEntry> added);
    void erase(int i);
    // Erases, in one pass, every entry for which pred(index, entry) holds.
    template <typename Pred>
    void eraseIf(Pred pred) {
        size_t kept = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (pred(static_cast<int>(i), static_cast<const IndexEntry&>(entries_[i])))
                continue;
            if (kept != i)
                entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
        entries_.resize(kept);
    }
    void clear() { entries_.clear(); }

    // For loading: appends without any check; finishLoading() then reverses the appended run (the
    // stored order is descending) and verifies strict ascent, sorting when the stored order does not
    // match this collation. Returns false when two keys are equal.
    void append(IndexEntry entry) { entries_.push_back(std::move(entry)); }
    bool finishLoading();

private:
    // The first entry in [lo, hi) not below the key (hi when none), by halving, and whether it is
    // the key. REQUIRES: the entry at hi, if any, sorts after the key.
    size_t search(size_t lo, size_t hi, std::string_view key, bool& equal) const;
    // The same over [from, size()) stepping onwards from `from`.
    // REQUIRES: every entry before `from` sorts below the key.
    size_t searchFrom(size_t from, std::string_view key, bool& equal) const;
    bool sortAndCheck();

    std::vector<IndexEntry> entries_;
    bool caseSensitive_;
};

}  // namespace hirelark::storage
