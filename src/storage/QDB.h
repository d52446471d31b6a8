// TQDB: the storage engine. One instance owns one container file at a time and gives keyed access
// to its records (navigable, optionally compressed, cached) and its attributes (small raw values).
//
// While a file is assigned the engine works on two private working copies (data and index) in a
// per-process temporary folder, or in anonymous memory files when the container is protected (or a
// password is set while it is open), so that nothing of a protected file lies on disk in clear; the container
// is read once when the file is assigned and rebuilt once when it is closed, into a temporary file in the
// destination folder that is flushed and renamed over the destination, so a crash leaves either the old or
// the new container. A file assigned while ReadOnly is set gets no working copies: it is read in place
// from the container file, kept open while assigned (see docs/formats/container.md).
//
// Failures throw the EQDBError family with fixed messages; the three report events (WarnNoData,
// WarnOutOfBounds, WarnReadOnly), when set, are raised instead of the matching exception and the
// operation then does nothing.
//
// Single-threaded: use an instance from one thread only. Events are plain std::function members,
// called synchronously; a handler must not start another operation on the same engine while a
// long run (open, close, save, pack) reports progress.
//
// Byte layout of containers: docs/formats/container.md.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/StorageErrors.h"
#include "util/MemoryStream.h"

namespace hirelark::storage {

struct IndexEntry;

using TKey = std::string;       // at most 255 bytes, no NUL

// What a TQDB::ReplaceAttributes call changes, as it was: each attribute it rewrites or deletes with
// its stored bytes, each it adds with none. The keys and bytes are kept in one buffer: an upgrade
// changes thousands of tree attributes, and two strings for each cost more to build and to hold than
// their bytes.
class AttributesBefore {
public:
    size_t size() const { return changes_.size(); }
    bool empty() const { return changes_.empty(); }
    std::string_view key(size_t i) const { return {bytes_.data() + changes_[i].at, changes_[i].keySize}; }
    // The stored bytes it held; none for one that was added.
    std::optional<std::string_view> stored(size_t i) const;

    void clear();
    void reserve(size_t changes, size_t bytes);
    void add(std::string_view key, std::optional<std::string_view> stored);

private:
    struct Change {
        size_t at = 0;  // of the key in bytes_, its stored bytes following
        uint32_t keySize = 0;
        uint32_t storedSize = 0;
        bool added = false;
    };
    std::string bytes_;
    std::vector<Change> changes_;
};

// Attributes with their stored bytes, kept in one buffer (the thousands of tree attributes of a
// database are read and written at once, and two strings for each cost more to build and to hold
// than their bytes): as TQDB::ReadStoredAttributes reads them, in key order, or as a writer adds them.
class StoredAttributes {
public:
    using View = std::pair<std::string_view, std::string_view>;  // key, stored bytes

    size_t size() const { return places_.size(); }
    bool empty() const { return places_.empty(); }
    void reserve(size_t attributes, size_t bytes) {
        places_.reserve(attributes);
        bytes_.reserve(bytes);
    }
    // Adds an attribute whose key and stored bytes take `keySize` and `storedSize` bytes, and returns
    // where to write them (the key, and the stored bytes right after it).
    char* Add(size_t keySize, size_t storedSize) {
        const size_t at = bytes_.size();
        places_.push_back({at, static_cast<uint32_t>(keySize), static_cast<uint32_t>(storedSize)});
        bytes_.resize(at + keySize + storedSize);
        return bytes_.data() + at;
    }
    std::string_view key(size_t i) const { return {bytes_.data() + places_[i].at, places_[i].keySize}; }
    std::string_view stored(size_t i) const {
        return {bytes_.data() + places_[i].at + places_[i].keySize, places_[i].storedSize};
    }
    // All of them, valid while this is and is not assigned to.
    std::vector<View> Views() const;

private:
    friend class TQDB;
    struct Place {
        size_t at = 0;  // of the key in bytes_, its stored bytes following
        uint32_t keySize = 0;
        uint32_t storedSize = 0;
    };
    std::string bytes_;
    std::vector<Place> places_;
};

// Kind of a long run reported through ProgressUpdate.
enum class TProgressOrigin { Opening = 0, Closing = 1, Saving = 2, Packing = 3 };

// Engine-wide folder for working copies; empty (the default) means a private per-process folder
// under the system's temporary folder.
void SetTempDirectory(const std::string& folder);
std::string TempDirectory();

class TQDB {
public:
    TQDB();
    virtual ~TQDB();
    TQDB(const TQDB&) = delete;
    TQDB& operator=(const TQDB&) = delete;

    // ---- Properties ------------------------------------------------------------------------
    const std::string& GetFileName() const;
    // Closes the current file, assigns the new one (".QDB" added when it has no extension, a
    // missing file created empty) and opens it; "" closes. The same full path again does nothing.
    virtual void SetFileName(const std::string& name);

    int CacheSize() const;
    void SetCacheSize(int bytes);         // empties the cache, resets its statistics
    int CacheFrequency() const;           // hit rate in percent
    void SetCacheFrequency(int ignored);  // resets the hit statistics

    bool Compression = false;
    bool ReadOnly() const;
    // Set before a file is assigned, the file is read in place without working copies; cleared while
    // such a file is open, its working copies are made then (throws as opening does when the file can
    // no longer be read whole, and stays read-only).
    void SetReadOnly(bool value);
    bool SaveOnClose = true;
    bool ExpandedFileNames = true;
    TKey Filter;
    bool UseGrepMatch = false;
    bool AggressiveUpdate = false;
    std::string AboutVersion() const { return "2.11"; }

    TPassword Password;

    int RecordCount() const;
    int CurrentIndex() const;
    const TKey& CurrentKey() const;
    bool Bof() const;
    bool Eof() const;
    bool Ready() const;
    bool Modified() const;
    bool Editing() const;
    bool Inserting() const;
    bool AutoEdit = false;

    // ---- Events ----------------------------------------------------------------------------
    using Notify = std::function<void(TQDB&)>;
    Notify OnFileAssigned, OnNavigate, OnAdded, OnChanged, OnDeleted, OnFound;
    Notify BeforeEdit, AfterEdit, BeforePost, AfterPost;
    Notify WarnNoData, WarnOutOfBounds, WarnReadOnly;
    std::function<void(TQDB&, TPassword&)> OnDemandPassword;
    std::function<void(TQDB&, bool& ok)> BeforeOverWrite;
    std::function<void(TQDB&, int percent, TProgressOrigin kind)> ProgressUpdate;

    // ---- File ------------------------------------------------------------------------------
    void Save();
    void Pack();
    // Writes the open file back as closing does (Save, then the container rebuilt from the working
    // copies into a new file renamed over the old one, BeforeOverWrite consulted when the file
    // changed on disk) and stays open, so that a crash afterwards loses nothing written so far.
    // Does nothing when read-only or when nothing changed since the last write-back or opening.
    // Costs one copy of the data section: call it when the user pauses, not for every change.
    void WriteBack();
    // Whether anything changed since the file was opened or last written back.
    bool ChangedSinceWriteBack() const;

    // ---- Records ---------------------------------------------------------------------------
    void AddRecord(const TKey& key, util::MemoryStream& value);
    // Writes the current record's value into `value` (replacing its content); position 0 after.
    void ReadRecord(util::MemoryStream& value);
    // The current record's bytes as they are stored (for a compressed record its block sequence).
    std::string ReadStoredRecord();
    // Add or replace with a value in its stored form (as ReadStoredRecord gives it; a block sequence
    // when `compressed`), written as it is whatever Compression says: a record copied from another
    // file, or put back, is neither expanded nor compressed again. The stored form is not checked.
    void AddStoredRecord(const TKey& key, std::string_view stored, bool compressed);
    void ReplaceStoredRecord(std::string_view stored, bool compressed);
    // Many records added or replaced at once, each written as AddStoredRecord (`add`) or
    // ReplaceStoredRecord on its key would write it, in the order given: a value that fits over
    // the old value of its record is written there, the others are appended with one write, and the
    // index changes in one pass. All or nothing: a key to add that is present, one to replace that
    // is absent, or a key given twice writes none (EQDBIndexError; EQDBBadKey for a bad key to add).
    // The last record given becomes the current record; OnChanged and OnAdded are not raised.
    struct StoredWrite {
        std::string_view key;
        std::string_view stored;
        bool compressed = false;
        bool add = false;
    };
    void WriteStoredRecords(const std::vector<StoredWrite>& writes);
    // The stored form AddRecord and ReplaceRecord give `value` (`compressed` tells which form).
    std::string StoredFormOf(std::string_view value, bool& compressed);
    // The index of each key (-1 where there is no such record); a key given after the one before it
    // in key order is searched for onwards from that one's place, others by halving.
    std::vector<int> IndexesOf(const std::vector<std::string_view>& keys) const;
    // The stored forms of the records at `indexes` (as ReadStoredRecord gives each; IsCompressedAt
    // tells the form), values that lie close together in the data read together; and a value from
    // its stored form, checked as ReadRecord checks it (throws what ReadRecord throws for a damaged
    // value). For reading many records in a few calls.
    std::vector<std::string> ReadStoredRecords(const std::vector<int>& indexes);
    // The same without copying each out: `visit` is given each record's place in `indexes` and its
    // stored form (valid during the call only), not in that order. A read error throws as
    // ReadStoredRecords does, possibly after some records were visited.
    void VisitStoredRecords(const std::vector<int>& indexes,
                            const std::function<void(size_t, std::string_view)>& visit);
    // The indexes of all records in the order their values lie in the data: a slice of it takes
    // ReadStoredRecords one read, where a slice in key order may take one read for every few records.
    std::vector<int> IndexesInDataOrder() const;
    std::string ExpandStored(std::string_view stored, bool compressed);
    // The length of the value of a stored form, checked as ExpandStored checks it (throws what it
    // throws for a damaged value) but without writing the value out.
    size_t StoredValueLength(std::string_view stored, bool compressed);
    // The start of a value from its stored form: at least `atLeast` bytes (all when it is shorter),
    // expanded no further than that; damage in that part throws as ExpandStored does.
    std::string ExpandStoredPrefix(std::string_view stored, bool compressed, size_t atLeast);
    // The same into `room`, a buffer the caller keeps from call to call (see ExpandValuePrefixInto): a
    // view into `room`, or into `stored` when it is not compressed. For the heads of many records.
    std::string_view ExpandStoredPrefixInto(std::string_view stored, bool compressed, size_t atLeast,
                                            std::string& room);
    void ReplaceRecord(util::MemoryStream& value);
    virtual void DeleteRecord();
    bool FindRecord(const TKey& key);
    virtual void First();
    virtual void Last();
    virtual void Next();
    virtual void Prior();
    void GoToIndex(int index);
    TKey KeyAt(int index) const;
    bool IsCompressedAt(int index) const;
    void Edit();
    void Post();
    void Insert();
    void Cancel();
    void Refresh();

    // ---- Attributes ------------------------------------------------------------------------
    bool AttributeExists(const TKey& key);
    bool FindAttribute(const TKey& key);
    std::string ReadAttributeString(const TKey& key);
    void WriteAttributeString(const TKey& key, std::string_view value);
    bool ReadAttributeFlag(const TKey& key);
    int ListAttributeKeys(std::vector<std::string>& keys, std::string_view prefix);
    void DeleteAttribute(const TKey& key);
    void ClearAttributes(std::string_view prefix);
    void AddAttribute(const TKey& key, const void* bytes, size_t size);
    void ChangeAttribute(const void* bytes, size_t size);
    // REQUIRES: buffer holds at least AttributeSize() bytes.
    void ReadAttribute(void* buffer);
    int AttributeSize();
    // The current attribute's stored bytes.
    std::string ReadAttributeBytes();
    // Many attributes at once, in a few reads and writes instead of one per attribute (an agency
    // database has thousands of tree-item attributes):
    //  - ReadAttributes: every attribute whose key `select` accepts, with its stored bytes, in key order.
    //    ReadStoredAttributes gives the same in one buffer (no strings of their own).
    //  - ReplaceAttributes: makes the attributes that `select` accepts exactly `wanted` (unique keys):
    //    the others it accepts are deleted, and each wanted value that is new or differs from the
    //    stored one is written as AddAttribute or ChangeAttribute would write it, in the order given.
    //    The values are written before the index changes: a write error leaves the attributes as
    //    they were.
    //    When `before` is given, it is set to what the call changes, as it was, before anything is
    //    written.
    //    ReplaceAttributeViews is the same for keys and values that lie elsewhere (thousands of
    //    them need not be copied into strings of their own first).
    //  - RestoreAttributes: puts back what such a `before` holds, which undoes that call (also one
    //    that failed while writing); it costs only as much as the changes, not all the attributes.
    using KeySelector = std::function<bool(std::string_view key)>;
    using AttributeView = std::pair<std::string_view, std::string_view>;  // key, stored bytes
    std::vector<std::pair<TKey, std::string>> ReadAttributes(const KeySelector& select);
    StoredAttributes ReadStoredAttributes(const KeySelector& select);
    void ReplaceAttributes(const KeySelector& select, const std::vector<std::pair<TKey, std::string>>& wanted,
                           AttributesBefore* before = nullptr);
    void ReplaceAttributeViews(const KeySelector& select, const std::vector<AttributeView>& wanted,
                               AttributesBefore* before = nullptr);
    void RestoreAttributes(const AttributesBefore& before);

protected:
    virtual void InternalCancel();
    virtual void InternalEdit();
    virtual void InternalInsert();
    virtual void InternalPost();
    virtual void InternalRefresh();

    // Recomputes Bof and Eof after a move, a deletion or a change of state.
    void UpdateFlags();

private:
    void RequireFile() const;
    void ReportNoData();
    void ReportOutOfBounds();
    void ReportReadOnly();
    [[noreturn]] void ThrowNotValid() const;
    void OpenFile();
    void CloseFile();
    void LoadIndex(std::string_view index, int64_t dataLength);
    bool ReadFlagAt(int attributeIndex);
    std::string ReadStored(const IndexEntry& entry);
    // The index entries of the records at `indexes`; throws EQDBOutOfBounds for one that is not there.
    std::vector<const IndexEntry*> RecordEntries(const std::vector<int>& indexes) const;
    std::vector<std::string> ReadStoredMany(const std::vector<const IndexEntry*>& entries);
    // `visit(size_t place, std::string_view stored)`; a template, so that the copying ReadStoredMany
    // pays no call through a std::function for each value (only QDB.cpp uses it).
    template <typename Visit>
    void VisitStoredMany(const std::vector<const IndexEntry*>& entries, const Visit& visit);
    void OverwriteMany(std::vector<std::pair<int32_t, std::string_view>> writes);
    void PutNewRecord(const TKey& key, std::string_view stored, uint32_t flags, const std::string* plain);
    void PutRecordValue(std::string_view stored, uint32_t flags, const std::string* plain);
    void RebuildContainer();
    void WriteIndexWorkingCopy(TProgressOrigin kind);
    void ReplaceIndexWorkingCopy(std::string_view index);
    std::string ReadIndexWorkingCopy();
    void MoveWorkingCopiesToMemoryIfProtected();
    void DropWorkingCopies();
    int32_t AppendData(std::string_view bytes);
    // AppendData of `pieces` one after another (`size` bytes in all), without joining them first.
    int32_t AppendDataPieces(const std::vector<std::string_view>& pieces, size_t size);
    void OverwriteData(int32_t position, std::string_view bytes);
    bool MayOverwrite(const IndexEntry& entry, size_t newSize) const;
    std::string StoredForm(std::string_view plain, uint32_t& flags);
    bool KeyMatches(int index) const;

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace hirelark::storage
