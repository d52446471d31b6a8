// The storage engine: working copies, the two indexes, records, attributes, navigation, and the
// read and rebuild of the container (Container.h).
//
// Decisions the format leaves open, recorded in docs/formats/container.md:
//  - Record and attribute values that the last saved index refers to are never overwritten in
//    place while SaveOnClose is false (a shorter value is appended instead), and Pack keeps the
//    index working copy consistent with the data it moves, so a close without saving never writes
//    damaged values.
//  - A file counts as read-only when we may not write it or it has no write permission bit at all.
#include "storage/QDB.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "storage/Compression.h"
#include "storage/Container.h"
#include "storage/ContainerFormat.h"
#include "storage/IndexList.h"
#include "storage/KeyCollation.h"
#include "storage/KeyFilter.h"
#include "storage/PosixFile.h"
#include "storage/RecordCache.h"
#include "storage/StorageMessages.h"
#include "storage/TempFiles.h"

namespace hirelark::storage {

namespace {

std::string FullPath(const std::string& name) {
    if (name.empty())
        return name;
    std::error_code ec;
    auto p = std::filesystem::absolute(name, ec);
    if (ec)
        return name;
    return p.lexically_normal().string();
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the container at `path` carries a password section. A file that cannot be read is
// treated as protected here; reading it properly reports what is wrong.
bool IsProtectedContainer(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    char head[8];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return got != static_cast<ssize_t>(sizeof head) ||
           std::string_view(head + 4, 4) == format::kPasswordSignature;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct TQDB::Impl {
    std::string fileName;
    RecordCache cache;
    int cacheSize = 65536;

    bool userReadOnly = false;
    bool readOnlyAttribute = false;  // the assigned file may not be written

    TIndexList records{false};
    TIndexList attributes{false};
    int currentIndex = 0;
    TKey currentKey;
    int currentAttribute = 0;
    bool bof = false, eof = false, ready = false, modified = false, editing = false, inserting = false;

    // Working copies. For a protected container (or once a password is set) both live in anonymous
    // memory files: `inMemory`, `indexPath` then only names the index copy in messages and
    // `indexMemory` holds it.
    std::string dataPath, indexPath;
    posix::FileHandle data;
    bool inMemory = false;
    posix::FileHandle indexMemory;
    int64_t dataEnd = 0;
    // Bytes below this offset may be referred to by the index working copy (the saved index).
    int64_t savedDataEnd = 0;
    struct timespec mtime {};

    // Anything changed (index or data) since opening or the last WriteBack.
    bool dirtySinceWriteBack = false;

    // A file opened read-only (ReadOnly set before it was assigned) has no working copies: its data
    // section is read from the file itself, which stays open. It gets them when ReadOnly is cleared.
    ContainerFile inPlace;

    bool readOnly() const { return userReadOnly || readOnlyAttribute; }

    // Reads `n` bytes at `position` of the data, from the data working copy or the file read in
    // place. False when the data ends first.
    bool readData(int64_t position, char* buffer, size_t n) const {
        if (inPlace.IsOpen())
            return inPlace.ReadData(position, buffer, n);
        return posix::ReadAt(data.get(), position, buffer, n, fileName);
    }

    // Makes the two working copies, empty, in memory or in the temporary folder; the index copy is
    // made by writeIndexCopy.
    void makeWorkingCopies(bool memory) {
        inMemory = memory;
        TempFile made = inMemory ? MakeMemoryFile(format::kDataPrefix) : MakeTempFile(format::kDataPrefix);
        // The index working copy is named after the data working copy: QDBxxxxxx gives QIXxxxxxx.
        indexPath = inMemory ? "memfd:" + std::string(format::kIndexPrefix)
                             : posix::FolderOf(made.path) + "/" + std::string(format::kIndexPrefix) +
                                   BaseName(made.path).substr(3);
        dataPath = std::move(made.path);
        data = std::move(made.handle);
    }
    void writeIndexCopy(std::string_view index) {
        if (inMemory) {
            indexMemory = MakeMemoryFile(format::kIndexPrefix).handle;
            posix::WriteAt(indexMemory.get(), 0, index.data(), index.size(), indexPath);
        } else {
            posix::FileHandle made = CreateExclusive(indexPath);
            posix::WriteAt(made.get(), 0, index.data(), index.size(), indexPath);
        }
    }
    void dropWorkingCopies() {
        data.reset();
        indexMemory.reset();
        if (!inMemory) {
            if (!dataPath.empty())
                ::unlink(dataPath.c_str());
            if (!indexPath.empty())
                ::unlink(indexPath.c_str());
        }
        inMemory = false;
        dataPath.clear();
        indexPath.clear();
    }
};

// ---- Small helpers --------------------------------------------------------------------------

namespace {

// Raises ProgressUpdate as the engine's long runs require: step = N div 10 + 1; at every item
// number divisible by the step the percentage i * 10 div step, and 0 at the end.
class ProgressRun {
public:
    ProgressRun(TQDB& q, TProgressOrigin kind, int count) : q_(q), kind_(kind), step_(count / 10 + 1) {}
    void at(int i) {
        if (q_.ProgressUpdate && i % step_ == 0)
            q_.ProgressUpdate(q_, i * 10 / step_, kind_);
    }
    void end() {
        if (q_.ProgressUpdate)
            q_.ProgressUpdate(q_, 0, kind_);
    }

private:
    TQDB& q_;
    TProgressOrigin kind_;
    int step_;
};

void CheckKey(std::string_view key) {
    if (key.size() > format::kMaxKeyLength || key.find('\0') != std::string_view::npos) {
        throw EQDBBadKey(msg::FormatMessage(msg::kInvalidKey, key));
    }
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

TQDB::TQDB() : d_(std::make_unique<Impl>()) {
    d_->cache.setBudget(d_->cacheSize);
}

TQDB::~TQDB() {
    if (!d_->ready)
        return;
    try {
        CloseFile();
    } catch (...) {
        // A destructor cannot report; the destination keeps its previous content and the working
        // copies are gone either way.
    }
}

// ---- Properties -----------------------------------------------------------------------------

const std::string& TQDB::GetFileName() const {
    return d_->fileName;
}

int TQDB::CacheSize() const {
    return d_->cacheSize;
}
void TQDB::SetCacheSize(int bytes) {
    d_->cacheSize = bytes;
    d_->cache.clear();
    d_->cache.setBudget(bytes);
    d_->cache.resetStatistics();
}
int TQDB::CacheFrequency() const {
    return d_->cache.frequency();
}
void TQDB::SetCacheFrequency(int) {
    d_->cache.resetStatistics();
}

bool TQDB::ReadOnly() const {
    return d_->readOnly();
}
void TQDB::SetReadOnly(bool value) {
    Impl& d = *d_;
    if (!value && d.inPlace.IsOpen() && !d.readOnlyAttribute) {
        // The file becomes writable: the working copies it was opened without are made now, from
        // the file as it was opened.
        std::string index;
        try {
            d.makeWorkingCopies(!Password.empty() || d.inPlace.IsProtected());
            if (!d.inPlace.CopySections(d.data.get(), index))
                ThrowNotValid();
            d.writeIndexCopy(index);
        } catch (...) {
            d.dropWorkingCopies();
            throw;
        }
        d.inPlace.Close();
    }
    d.userReadOnly = value;
    UpdateFlags();
}

int TQDB::RecordCount() const {
    return d_->records.size();
}
int TQDB::CurrentIndex() const {
    return d_->currentIndex;
}
const TKey& TQDB::CurrentKey() const {
    return d_->currentKey;
}
bool TQDB::Bof() const {
    return d_->bof;
}
bool TQDB::Eof() const {
    return d_->eof;
}
bool TQDB::Ready() const {
    return d_->ready;
}
bool TQDB::Modified() const {
    return d_->modified;
}
bool TQDB::Editing() const {
    return d_->editing;
}
bool TQDB::Inserting() const {
    return d_->inserting;
}

// ---- Reports --------------------------------------------------------------------------------

void TQDB::RequireFile() const {
    if (!d_->ready)
        throw EQDBNoFile(std::string(msg::kNoFile));
}

void TQDB::ReportNoData() {
    if (WarnNoData) {
        WarnNoData(*this);
        return;
    }
    throw EQDBNoData(msg::FormatMessage(msg::kNoData, d_->fileName));
}

void TQDB::ReportOutOfBounds() {
    if (WarnOutOfBounds) {
        WarnOutOfBounds(*this);
        return;
    }
    throw EQDBOutOfBounds(std::string(msg::kOutOfBounds));
}

void TQDB::ReportReadOnly() {
    if (WarnReadOnly) {
        WarnReadOnly(*this);
        return;
    }
    throw EQDBReadOnly(msg::FormatMessage(msg::kReadOnly, d_->fileName));
}

[[noreturn]] void TQDB::ThrowNotValid() const {
    throw EQDBIndexError(msg::FormatMessage(msg::kNotValid, d_->fileName));
}

// ---- File -----------------------------------------------------------------------------------

void TQDB::SetFileName(const std::string& name) {
    std::string newName = (ExpandedFileNames && !name.empty()) ? FullPath(name) : name;
    if (FullPath(d_->fileName) == FullPath(newName))
        return;
    try {
        if (d_->ready)
            CloseFile();
        d_->fileName = newName;
        if (!newName.empty() && !std::filesystem::path(newName).has_extension()) {
            d_->fileName += format::kDefaultExtension;
        }
        if (!d_->fileName.empty())
            OpenFile();
    } catch (...) {
        d_->fileName.clear();
        throw;
    }
    if (OnFileAssigned)
        OnFileAssigned(*this);
}

void TQDB::OpenFile() {
    Impl& d = *d_;
    const std::string& name = d.fileName;
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        if (errno != ENOENT)
            posix::ThrowFileError(errno, name);
        posix::FileHandle created = posix::OpenFile(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        posix::WriteAt(created.get(), 0, format::kEmptyContainer.data(), format::kEmptyContainer.size(),
                       name);
        created.reset();
        if (::stat(name.c_str(), &st) != 0)
            posix::ThrowFileError(errno, name);
    }
    if (S_ISDIR(st.st_mode))
        posix::ThrowFileError(EISDIR, name);
    d.mtime = st.st_mtim;
    d.readOnlyAttribute = ::access(name.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0;

    const auto demandPassword = [this](TPassword& pw) {
        if (OnDemandPassword)
            OnDemandPassword(*this, pw);
    };
    try {
        ContainerSections sections;
        if (d.userReadOnly) {
            // Never written while read-only: read in place, without working copies.
            sections = ReadContainerInPlace(name, name, d.inPlace, Password, demandPassword);
        } else {
            // A protected container is never deciphered onto the disk: its working copies stay in memory.
            d.makeWorkingCopies(!Password.empty() || IsProtectedContainer(name));
            sections = ReadContainer(name, name, d.data.get(), Password, demandPassword);
            d.writeIndexCopy(sections.index);
        }
        d.dataEnd = sections.dataLength;
        d.savedDataEnd = sections.dataLength;
        LoadIndex(sections.index, sections.dataLength);
    } catch (...) {
        DropWorkingCopies();
        d.dataEnd = d.savedDataEnd = 0;
        d.records.clear();
        d.attributes.clear();
        d.readOnlyAttribute = false;
        Password.clear();
        throw;
    }

    d.currentIndex = 0;
    d.currentAttribute = 0;
    d.modified = false;
    d.currentKey = d.records.empty() ? TKey() : d.records.at(0).key;
    d.ready = true;
}

void TQDB::LoadIndex(std::string_view index, int64_t dataLength) {
    Impl& d = *d_;
    std::vector<IndexEntry> entries = ParseIndex(index, dataLength, d.fileName);
    d.attributes = TIndexList(false);
    d.records = TIndexList(false);
    std::vector<IndexEntry> records;
    ProgressRun progress(*this, TProgressOrigin::Opening, static_cast<int>(entries.size()));
    // Attributes are appended and sorted once (inserting each at its place moves the whole list for
    // every entry: an agency database holds thousands of tree-item attributes). A key stored twice
    // is reported with the number of the entry that repeats it, found by inserting one by one.
    int i = 0;
    for (auto& e : entries) {
        progress.at(++i);
        if (e.flags & format::kFlagAttribute) {
            d.attributes.append(std::move(e));
        } else {
            records.push_back(std::move(e));
        }
    }
    if (!d.attributes.finishLoading()) {
        d.attributes.clear();
        i = 0;
        for (auto& e : ParseIndex(index, dataLength, d.fileName)) {
            ++i;
            if ((e.flags & format::kFlagAttribute) && d.attributes.insert(std::move(e)) < 0) {
                d.attributes.clear();
                throw EQDBIndexError(msg::FormatMessage(msg::kNoMemoryIndex, std::to_string(i)));
            }
        }
    }
    progress.end();
    // The records' case mode comes from the reserved attribute. Their stored order is trusted only
    // when it is strictly descending under that mode; otherwise they are sorted here.
    const int flagAt = d.attributes.find(format::kCaseSensitiveAttribute);
    d.records = TIndexList(flagAt >= 0 && ReadFlagAt(flagAt));
    for (auto& e : records)
        d.records.append(std::move(e));
    if (!d.records.finishLoading()) {
        d.records.clear();
        d.attributes.clear();
        ThrowNotValid();
    }
}

// The stored bytes of many entries, each given to `visit` with its place in `entries` while the
// stretch it lies in is at hand (not in that order). The data working copy is read in stretches of at
// most kStretch bytes, in the order of the values' positions, into one buffer reused for every
// stretch: values that lie close together take one read (a few unneeded bytes between them cost less
// than a call each), and however many values are asked for, no more than that buffer is held at once.
// (A buffer as large as all the values came fresh from the system on every run, and faulting its
// pages in cost more than the reads saved.) A value larger than the buffer is read on its own.
template <typename Visit>
void TQDB::VisitStoredMany(const std::vector<const IndexEntry*>& entries, const Visit& visit) {
    constexpr int64_t kGap = 16384;
    constexpr int64_t kStretch = 65536;  // well below the size the allocator maps from the system
    if (entries.empty())
        return;
    // The places in the order of the values' positions: as given when they already are (a slice of
    // IndexesInDataOrder, attributes read in the order they were written), else sorted (each as one
    // number, the position above its place in `entries`).
    std::vector<size_t> order(entries.size());
    bool ordered = true;
    int64_t lowest = INT64_MAX, highest = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const IndexEntry& e = *entries[i];
        order[i] = i;
        ordered = ordered && (i == 0 || entries[i - 1]->position <= e.position);
        lowest = std::min<int64_t>(lowest, e.position);
        highest = std::max<int64_t>(highest, static_cast<int64_t>(e.position) + e.size);
    }
    if (highest > d_->dataEnd)
        ThrowNotValid();
    if (!ordered) {
        std::vector<uint64_t> keyed(entries.size());
        for (size_t i = 0; i < keyed.size(); ++i)
            keyed[i] = (static_cast<uint64_t>(static_cast<uint32_t>(entries[i]->position)) << 32) | i;
        std::sort(keyed.begin(), keyed.end());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<size_t>(keyed[i] & 0xFFFFFFFFu);
    }
    // Never zero-filled first: each stretch is read in before it is looked at.
    const auto room = static_cast<size_t>(std::clamp<int64_t>(highest - lowest, 1, kStretch));
    const auto buffer = std::make_unique_for_overwrite<char[]>(room);
    for (size_t first = 0; first < order.size();) {
        const int64_t start = entries[order[first]]->position;
        int64_t end = start + entries[order[first]]->size;
        size_t last = first + 1;
        for (; last < order.size(); ++last) {
            const IndexEntry& e = *entries[order[last]];
            const int64_t valueEnd = static_cast<int64_t>(e.position) + e.size;
            if (e.position > end + kGap || std::max(end, valueEnd) - start > kStretch)
                break;
            end = std::max(end, valueEnd);
        }
        const auto length = static_cast<size_t>(end - start);
        std::unique_ptr<char[]> alone;  // for a value larger than the buffer
        char* stretch = buffer.get();
        if (length > room) {
            alone = std::make_unique_for_overwrite<char[]>(length);
            stretch = alone.get();
        }
        if (length > 0 && !d_->readData(start, stretch, length))
            ThrowNotValid();
        for (size_t k = first; k < last; ++k) {
            const IndexEntry& e = *entries[order[k]];
            visit(order[k], {stretch + (e.position - start), static_cast<size_t>(e.size)});
        }
        first = last;
    }
}

// The stored bytes of many entries, in the order given.
std::vector<std::string> TQDB::ReadStoredMany(const std::vector<const IndexEntry*>& entries) {
    std::vector<std::string> values(entries.size());
    // Each built at its size and moved in (assigning to the empty string costs more).
    VisitStoredMany(entries, [&](size_t k, std::string_view stored) { values[k] = std::string(stored); });
    return values;
}

// Writes many values over bytes of the data working copy, those close together with one read of
// what lies between them and one write, in stretches of at most kSpan bytes put together in one
// buffer reused for each (as VisitStoredMany reads them: however many values are written, no more
// than that buffer is held). Later writes to the same place win, as one by one.
void TQDB::OverwriteMany(std::vector<std::pair<int32_t, std::string_view>> writes) {
    constexpr int64_t kGap = 4096;
    constexpr int64_t kSpan = 65536;
    std::stable_sort(writes.begin(), writes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string span;
    for (size_t first = 0; first < writes.size();) {
        const int64_t start = writes[first].first;
        int64_t end = start + static_cast<int64_t>(writes[first].second.size());
        size_t last = first + 1;
        for (; last < writes.size(); ++last) {
            const int64_t valueEnd = writes[last].first + static_cast<int64_t>(writes[last].second.size());
            if (writes[last].first > end + kGap || std::max(end, valueEnd) - start > kSpan)
                break;
            end = std::max(end, valueEnd);
        }
        span.resize(static_cast<size_t>(end - start));
        if (last - first > 1 &&
            !d_->readData(start, span.data(), span.size())) {
            ThrowNotValid();
        }
        for (size_t k = first; k < last; ++k)
            span.replace(static_cast<size_t>(writes[k].first - start), writes[k].second.size(), writes[k].second);
        OverwriteData(static_cast<int32_t>(start), span);
        first = last;
    }
}

bool TQDB::ReadFlagAt(int attributeIndex) {
    const IndexEntry& e = d_->attributes.at(attributeIndex);
    if (e.size != 1)
        return false;
    return ReadStored(e) == std::string(1, '\1');
}

std::string TQDB::ReadStored(const IndexEntry& e) {
    std::string bytes(static_cast<size_t>(e.size), '\0');
    if (e.size > 0 &&
        (static_cast<int64_t>(e.position) + e.size > d_->dataEnd ||
         !d_->readData(e.position, bytes.data(), bytes.size()))) {
        ThrowNotValid();
    }
    return bytes;
}

void TQDB::CloseFile() {
    Impl& d = *d_;
    std::exception_ptr failure;
    try {
        if (!d.readOnly() && SaveOnClose) {
            WriteIndexWorkingCopy(TProgressOrigin::Closing);
        } else {
            ProgressRun(*this, TProgressOrigin::Closing, d.records.size()).end();
        }
        d.cache.clear();
        d.modified = false;
        if (!d.readOnly())
            RebuildContainer();
    } catch (...) {
        failure = std::current_exception();
    }
    DropWorkingCopies();
    d.records.clear();
    d.attributes.clear();
    d.cache.clear();
    d.dataEnd = d.savedDataEnd = 0;
    d.currentIndex = 0;
    d.currentAttribute = 0;
    d.currentKey.clear();
    d.modified = d.ready = false;
    d.dirtySinceWriteBack = false;
    d.editing = d.inserting = false;
    d.bof = d.eof = false;
    d.readOnlyAttribute = false;
    Password.clear();
    if (failure)
        std::rethrow_exception(failure);
}

void TQDB::RebuildContainer() {
    Impl& d = *d_;
    struct stat st;
    const bool present = ::stat(d.fileName.c_str(), &st) == 0;
    if (!present || !SameTime(st.st_mtim, d.mtime)) {
        bool ok = false;
        if (BeforeOverWrite)
            BeforeOverWrite(*this, ok);
        if (!ok) {
            const std::string folder = posix::FolderOf(d.fileName);
            std::string base = BaseName(d.fileName);
            std::string candidate;
            do {
                base = "1." + base;
                candidate = folder + "/" + base;
            } while (posix::FileExists(candidate));
            d.fileName = candidate;
        }
    }
    const std::string index = ReadIndexWorkingCopy();
    WriteContainer(d.fileName, d.data.get(), d.dataEnd, index, Password);
    if (::stat(d.fileName.c_str(), &st) == 0)
        d.mtime = st.st_mtim;
}

void TQDB::WriteIndexWorkingCopy(TProgressOrigin kind) {
    MoveWorkingCopiesToMemoryIfProtected();
    Impl& d = *d_;
    ProgressRun progress(*this, kind, d.records.size());
    for (int i = 0; i < d.records.size(); ++i)
        progress.at(i);
    const std::string index = SerializeIndex(d.attributes.entries(), d.records.entries());
    ReplaceIndexWorkingCopy(index);
    progress.end();
}

std::string TQDB::ReadIndexWorkingCopy() {
    Impl& d = *d_;
    posix::FileHandle opened;
    int fd = d.indexMemory.get();
    if (!d.inMemory) {
        opened = posix::OpenFile(d.indexPath, O_RDONLY);
        fd = opened.get();
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        posix::ThrowFileError(errno, d.indexPath);
    std::string index(static_cast<size_t>(st.st_size), '\0');
    if (!posix::ReadAt(fd, 0, index.data(), index.size(), d.indexPath))
        ThrowNotValid();
    return index;
}

void TQDB::MoveWorkingCopiesToMemoryIfProtected() {
    Impl& d = *d_;
    if (d.inMemory || Password.empty() || !d.data.valid())
        return;
    // A password was set on an open unprotected file: what is written from now on must not reach
    // the disk in clear, so both working copies move into memory before the next write.
    TempFile data = MakeMemoryFile(format::kDataPrefix);
    if (!posix::CopyRange(d.data.get(), 0, data.handle.get(), 0, d.dataEnd, d.dataPath))
        ThrowNotValid();
    const std::string index = ReadIndexWorkingCopy();
    TempFile indexCopy = MakeMemoryFile(format::kIndexPrefix);
    posix::WriteAt(indexCopy.handle.get(), 0, index.data(), index.size(), indexCopy.path);
    DropWorkingCopies();
    d.inMemory = true;
    d.data = std::move(data.handle);
    d.dataPath = std::move(data.path);
    d.indexMemory = std::move(indexCopy.handle);
    d.indexPath = std::move(indexCopy.path);
}

void TQDB::DropWorkingCopies() {
    d_->inPlace.Close();
    d_->dropWorkingCopies();
}

void TQDB::ReplaceIndexWorkingCopy(std::string_view index) {
    Impl& d = *d_;
    if (d.inMemory) {
        TempFile temp = MakeMemoryFile(format::kIndexRewritePrefix);
        posix::WriteAt(temp.handle.get(), 0, index.data(), index.size(), d.indexPath);
        d.indexMemory = std::move(temp.handle);
        return;
    }
    TempFile temp = MakeTempFile(format::kIndexRewritePrefix, posix::FolderOf(d.indexPath));
    try {
        posix::WriteAt(temp.handle.get(), 0, index.data(), index.size(), temp.path);
        temp.handle.reset();
        if (::rename(temp.path.c_str(), d.indexPath.c_str()) != 0)
            posix::ThrowFileError(errno, d.indexPath);
    } catch (...) {
        ::unlink(temp.path.c_str());
        throw;
    }
}

void TQDB::Save() {
    RequireFile();
    if (d_->readOnly() || !d_->modified)
        return;
    WriteIndexWorkingCopy(TProgressOrigin::Saving);
    d_->savedDataEnd = d_->dataEnd;
    d_->modified = false;
    d_->dirtySinceWriteBack = true;
}

bool TQDB::ChangedSinceWriteBack() const {
    return d_->ready && (d_->dirtySinceWriteBack || d_->modified);
}

void TQDB::WriteBack() {
    RequireFile();
    Impl& d = *d_;
    if (d.readOnly() || !ChangedSinceWriteBack())
        return;
    if (SaveOnClose)
        Save();
    RebuildContainer();
    d.dirtySinceWriteBack = false;
}

void TQDB::Pack() {
    RequireFile();
    Impl& d = *d_;
    if (d.readOnly()) {
        ReportReadOnly();
        return;
    }
    MoveWorkingCopiesToMemoryIfProtected();
    TempFile packed = d.inMemory ? MakeMemoryFile(format::kDataPrefix) : MakeTempFile(format::kDataPrefix);
    try {
        int64_t offset = 0;
        // Old (position, size) to new position, so that the saved index can follow the move.
        std::map<std::pair<int32_t, int32_t>, int32_t> moved;
        // Values that follow each other in the old data are copied in one go, so that an already
        // packed file is copied with a single call.
        int64_t runFrom = 0, runTo = 0, runLength = 0;
        auto flush = [&] {
            if (runLength > 0 &&
                !posix::CopyRange(d.data.get(), runFrom, packed.handle.get(), runTo, runLength, d.fileName)) {
                ThrowNotValid();
            }
            runLength = 0;
        };
        auto copy = [&](IndexEntry& e) {
            if (runLength == 0 || runFrom + runLength != e.position) {
                flush();
                runFrom = e.position;
                runTo = offset;
            }
            runLength += e.size;
            moved.emplace(std::make_pair(e.position, e.size), static_cast<int32_t>(offset));
            e.position = static_cast<int32_t>(offset);
            offset += e.size;
        };
        // Work on copies so that a failure leaves the indexes as they were.
        TIndexList attributes = d.attributes;
        TIndexList records = d.records;
        for (int i = 0; i < attributes.size(); ++i)
            copy(attributes.at(i));
        ProgressRun progress(*this, TProgressOrigin::Packing, records.size());
        for (int i = 0; i < records.size(); ++i) {
            progress.at(i + 1);
            copy(records.at(i));
        }

        flush();
        // The saved index must keep describing complete values: with SaveOnClose it simply becomes
        // the current index; without, every value it refers to is kept (those the current index no
        // longer holds are appended) and only its positions change.
        std::string savedIndex;
        if (SaveOnClose) {
            savedIndex = SerializeIndex(attributes.entries(), records.entries());
        } else {
            const std::string old = ReadIndexWorkingCopy();
            std::vector<IndexEntry> entries = ParseIndex(old, d.dataEnd, d.fileName);
            savedIndex.assign(old, 0, 4);
            for (auto& e : entries) {
                auto it = moved.find({e.position, e.size});
                if (it == moved.end()) {
                    const int32_t from = e.position;
                    copy(e);
                    (void)from;
                } else {
                    e.position = it->second;
                }
                AppendEntry(e, savedIndex);
            }
        }
        flush();
        if (offset > format::kMaxSectionLength)
            throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, d.fileName));
        progress.end();

        ReplaceIndexWorkingCopy(savedIndex);
        if (packed.named && ::rename(packed.path.c_str(), d.dataPath.c_str()) != 0)
            posix::ThrowFileError(errno, d.dataPath);
        d.data = std::move(packed.handle);
        d.attributes = std::move(attributes);
        d.records = std::move(records);
        d.dataEnd = offset;
        d.savedDataEnd = offset;
        d.dirtySinceWriteBack = true;
    } catch (...) {
        if (packed.named)
            ::unlink(packed.path.c_str());
        throw;
    }
    if (d.currentIndex > 0 && d.currentIndex < d.records.size())
        GoToIndex(d.currentIndex);
}

// ---- Data working copy --------------------------------------------------------------------

int32_t TQDB::AppendData(std::string_view bytes) {
    MoveWorkingCopiesToMemoryIfProtected();
    Impl& d = *d_;
    d.dirtySinceWriteBack = true;
    if (d.dataEnd + static_cast<int64_t>(bytes.size()) > format::kMaxSectionLength) {
        throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, d.fileName));
    }
    try {
        posix::WriteAt(d.data.get(), d.dataEnd, bytes.data(), bytes.size(), d.dataPath);
    } catch (const EQDBFileError& e) {
        throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, d.fileName), e.code());
    }
    const auto position = static_cast<int32_t>(d.dataEnd);
    d.dataEnd += static_cast<int64_t>(bytes.size());
    return position;
}

int32_t TQDB::AppendDataPieces(const std::vector<std::string_view>& pieces, size_t size) {
    MoveWorkingCopiesToMemoryIfProtected();
    Impl& d = *d_;
    d.dirtySinceWriteBack = true;
    if (d.dataEnd + static_cast<int64_t>(size) > format::kMaxSectionLength) {
        throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, d.fileName));
    }
    try {
        posix::WriteGatherAt(d.data.get(), d.dataEnd, pieces, d.dataPath);
    } catch (const EQDBFileError& e) {
        throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, d.fileName), e.code());
    }
    const auto position = static_cast<int32_t>(d.dataEnd);
    d.dataEnd += static_cast<int64_t>(size);
    return position;
}

void TQDB::OverwriteData(int32_t position, std::string_view bytes) {
    MoveWorkingCopiesToMemoryIfProtected();
    d_->dirtySinceWriteBack = true;
    try {
        posix::WriteAt(d_->data.get(), position, bytes.data(), bytes.size(), d_->dataPath);
    } catch (const EQDBFileError& e) {
        throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, d_->fileName), e.code());
    }
}

bool TQDB::MayOverwrite(const IndexEntry& e, size_t newSize) const {
    if (newSize > static_cast<size_t>(e.size))
        return false;
    // Without SaveOnClose the container is rebuilt from the saved index: its values stay intact.
    return SaveOnClose || e.position >= d_->savedDataEnd;
}

std::string TQDB::StoredForm(std::string_view plain, uint32_t& flags) {
    if (!Compression) {
        flags = 0;
        return std::string(plain);
    }
    flags = format::kFlagCompressed;
    try {
        std::string stored;
        CompressValue(plain, stored);
        return stored;
    } catch (const std::bad_alloc&) {
        throw EQDBNoCompress(std::string(msg::kNoCompress));
    }
}

// ---- Records --------------------------------------------------------------------------------

void TQDB::AddRecord(const TKey& key, util::MemoryStream& value) {
    RequireFile();
    Impl& d = *d_;
    if (d.readOnly()) {
        ReportReadOnly();
        return;
    }
    CheckKey(key);
    value.rewind();
    if (d.records.find(key) >= 0)
        throw EQDBIndexError(std::string(msg::kDuplicateKey));
    uint32_t flags = 0;
    const std::string stored = StoredForm(value.bytes(), flags);
    PutNewRecord(key, stored, flags, &value.bytes());
    value.rewind();
}

void TQDB::AddStoredRecord(const TKey& key, std::string_view stored, bool compressed) {
    RequireFile();
    Impl& d = *d_;
    if (d.readOnly()) {
        ReportReadOnly();
        return;
    }
    CheckKey(key);
    if (d.records.find(key) >= 0)
        throw EQDBIndexError(std::string(msg::kDuplicateKey));
    PutNewRecord(key, stored, compressed ? format::kFlagCompressed : 0, nullptr);
}

void TQDB::WriteStoredRecords(const std::vector<StoredWrite>& writes) {
    RequireFile();
    Impl& d = *d_;
    if (d.readOnly()) {
        ReportReadOnly();
        return;
    }
    if (writes.empty())
        return;
    std::vector<std::string_view> keys;
    keys.reserve(writes.size());
    for (const auto& write : writes)
        keys.push_back(write.key);
    const std::vector<int> at = d.records.findAll(keys);
    // Checked before anything is written: each replaced record once, each added key new and once.
    std::vector<char> seen(static_cast<size_t>(d.records.size()), 0);
    // What is appended, written with one call from where the values are (not copied together).
    std::vector<std::string_view> appended;
    size_t appendedSize = 0;
    std::vector<IndexEntry> added;                              // positions relative to the appended bytes
    std::vector<std::pair<int, int64_t>> moved;                 // record, offset in the appended bytes
    std::vector<std::pair<int32_t, std::string_view>> inPlace;  // position, bytes
    for (size_t i = 0; i < writes.size(); ++i) {
        const StoredWrite& write = writes[i];
        if (write.stored.size() > static_cast<size_t>(format::kMaxSectionLength) - appendedSize)
            throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, d.fileName));
        if (write.add) {
            IndexEntry entry;
            entry.key = write.key;
            CheckKey(entry.key);
            if (at[i] >= 0)
                throw EQDBIndexError(std::string(msg::kDuplicateKey));
            entry.flags = write.compressed ? format::kFlagCompressed : 0;
            entry.size = static_cast<int32_t>(write.stored.size());
            entry.position = static_cast<int32_t>(appendedSize);
            appended.push_back(write.stored);
            appendedSize += write.stored.size();
            added.push_back(std::move(entry));
            continue;
        }
        if (at[i] < 0 || seen[static_cast<size_t>(at[i])]++ != 0)
            throw EQDBIndexError(msg::FormatMessage(msg::kBadKey, std::string(write.key)));
        const IndexEntry& e = d.records.at(at[i]);
        if (MayOverwrite(e, write.stored.size())) {
            inPlace.emplace_back(e.position, write.stored);
        } else {
            moved.emplace_back(at[i], static_cast<int64_t>(appendedSize));
            appended.push_back(write.stored);
            appendedSize += write.stored.size();
        }
    }
    if (!d.records.canInsertMany(added))
        throw EQDBIndexError(std::string(msg::kDuplicateKey));
    if (appendedSize > 0) {
        const int64_t base = AppendDataPieces(appended, appendedSize);
        for (auto& e : added)
            e.position = static_cast<int32_t>(base + e.position);
        for (auto& move : moved)
            move.second += base;
    }
    if (!inPlace.empty())
        OverwriteMany(std::move(inPlace));

    // The index: the replaced records' places and forms, then the added entries.
    for (size_t i = 0, m = 0; i < writes.size(); ++i) {
        if (writes[i].add)
            continue;
        IndexEntry& e = d.records.at(at[i]);
        d.cache.drop(e.key);
        if (m < moved.size() && moved[m].first == at[i])
            e.position = static_cast<int32_t>(moved[m++].second);
        e.size = static_cast<int32_t>(writes[i].stored.size());
        e.flags = writes[i].compressed ? format::kFlagCompressed : 0;
    }
    d.records.insertMany(std::move(added));
    d.currentIndex = d.records.find(writes.back().key);
    d.currentKey = d.records.at(d.currentIndex).key;
    d.modified = true;
    UpdateFlags();
}

std::string TQDB::StoredFormOf(std::string_view value, bool& compressed) {
    uint32_t flags = 0;
    std::string stored = StoredForm(value, flags);
    compressed = (flags & format::kFlagCompressed) != 0;
    return stored;
}

std::vector<int> TQDB::IndexesOf(const std::vector<std::string_view>& keys) const {
    return d_->records.findAll(keys);
}

// The common end of AddRecord and AddStoredRecord; `plain`, when known, goes to the cache.
void TQDB::PutNewRecord(const TKey& key, std::string_view stored, uint32_t flags, const std::string* plain) {
    Impl& d = *d_;
    if (stored.size() > static_cast<size_t>(format::kMaxSectionLength)) {
        throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, d.fileName));
    }
    IndexEntry entry;
    entry.key = key;
    entry.flags = flags;
    entry.size = static_cast<int32_t>(stored.size());
    entry.position = AppendData(stored);
    const int at = d.records.insert(std::move(entry));
    if (at < 0)
        throw EQDBIndexError(std::string(msg::kDuplicateKey));
    d.currentIndex = at;
    d.currentKey = key;
    if (plain != nullptr)
        d.cache.offer(key, *plain);
    d.modified = true;
    UpdateFlags();
    if (OnAdded)
        OnAdded(*this);
    if (OnNavigate)
        OnNavigate(*this);
}

void TQDB::ReadRecord(util::MemoryStream& value) {
    RequireFile();
    Impl& d = *d_;
    if (d.records.empty()) {
        ReportNoData();
        return;
    }
    const IndexEntry& e = d.records.at(d.currentIndex);
    std::string out;
    if (d.cache.lookup(e.key, out)) {
        value.assign(std::move(out));
        return;
    }
    std::string stored = ReadStored(e);
    if (e.flags & format::kFlagCompressed) {
        try {
            out = ExpandValue(stored);
        } catch (const CompressionError&) {
            ThrowNotValid();
        } catch (const std::bad_alloc&) {
            throw EQDBNoCompress(std::string(msg::kNoCompress));
        }
    } else {
        out = std::move(stored);
    }
    d.cache.offer(e.key, out);
    value.assign(std::move(out));
}

std::vector<std::string> TQDB::ReadStoredRecords(const std::vector<int>& indexes) {
    return ReadStoredMany(RecordEntries(indexes));
}

void TQDB::VisitStoredRecords(const std::vector<int>& indexes,
                              const std::function<void(size_t, std::string_view)>& visit) {
    VisitStoredMany(RecordEntries(indexes), visit);
}

std::vector<const IndexEntry*> TQDB::RecordEntries(const std::vector<int>& indexes) const {
    RequireFile();
    std::vector<const IndexEntry*> entries;
    entries.reserve(indexes.size());
    for (const int i : indexes) {
        if (i < 0 || i >= d_->records.size())
            throw EQDBOutOfBounds(std::string(msg::kOutOfBounds));
        entries.push_back(&d_->records.at(i));
    }
    return entries;
}

std::vector<int> TQDB::IndexesInDataOrder() const {
    // Each index as one number with its record's position above it (its sign bit flipped, so that
    // positions keep their order as unsigned numbers): sorted as numbers, they come in the order of
    // the positions, records at the same position in index order (as a stable sort leaves them).
    const size_t count = static_cast<size_t>(RecordCount());
    std::vector<uint64_t> keyed(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t position =
            static_cast<uint32_t>(d_->records.at(static_cast<int>(i)).position) ^ 0x80000000u;
        keyed[i] = (static_cast<uint64_t>(position) << 32) | i;
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<int> order(count);
    for (size_t i = 0; i < count; ++i) {
        order[i] = static_cast<int>(keyed[i] & 0xFFFFFFFFu);
    }
    return order;
}

std::string TQDB::ExpandStored(std::string_view stored, bool compressed) {
    if (!compressed)
        return std::string(stored);
    try {
        return ExpandValue(stored);
    } catch (const CompressionError&) {
        ThrowNotValid();
    } catch (const std::bad_alloc&) {
        throw EQDBNoCompress(std::string(msg::kNoCompress));
    }
}

size_t TQDB::StoredValueLength(std::string_view stored, bool compressed) {
    if (!compressed)
        return stored.size();
    try {
        return ExpandedLength(stored);
    } catch (const CompressionError&) {
        ThrowNotValid();
    }
}

std::string TQDB::ExpandStoredPrefix(std::string_view stored, bool compressed, size_t atLeast) {
    if (!compressed) {
        return std::string(stored.substr(0, atLeast));
    }
    try {
        return ExpandValuePrefix(stored, atLeast);
    } catch (const CompressionError&) {
        ThrowNotValid();
    } catch (const std::bad_alloc&) {
        throw EQDBNoCompress(std::string(msg::kNoCompress));
    }
}

std::string_view TQDB::ExpandStoredPrefixInto(std::string_view stored, bool compressed, size_t atLeast,
                                              std::string& room) {
    if (!compressed) {
        return stored.substr(0, atLeast);
    }
    try {
        return ExpandValuePrefixInto(stored, atLeast, room);
    } catch (const CompressionError&) {
        ThrowNotValid();
    } catch (const std::bad_alloc&) {
        throw EQDBNoCompress(std::string(msg::kNoCompress));
    }
}

std::string TQDB::ReadStoredRecord() {
    RequireFile();
    if (d_->records.empty()) {
        ReportNoData();
        return {};
    }
    return ReadStored(d_->records.at(d_->currentIndex));
}

void TQDB::ReplaceRecord(util::MemoryStream& value) {
    RequireFile();
    Impl& d = *d_;
    if (d.records.empty()) {
        ReportNoData();
        return;
    }
    if (d.readOnly()) {
        ReportReadOnly();
        return;
    }
    value.rewind();
    d.cache.drop(d.records.at(d.currentIndex).key);
    uint32_t flags = 0;
    const std::string stored = StoredForm(value.bytes(), flags);
    PutRecordValue(stored, flags, &value.bytes());
    value.rewind();
    if (OnChanged)
        OnChanged(*this);
}

void TQDB::ReplaceStoredRecord(std::string_view stored, bool compressed) {
    RequireFile();
    Impl& d = *d_;
    if (d.records.empty()) {
        ReportNoData();
        return;
    }
    if (d.readOnly()) {
        ReportReadOnly();
        return;
    }
    d.cache.drop(d.records.at(d.currentIndex).key);
    PutRecordValue(stored, compressed ? format::kFlagCompressed : 0, nullptr);
    if (OnChanged)
        OnChanged(*this);
}

// The common part of ReplaceRecord and ReplaceStoredRecord: the current record's value in place
// when it may be overwritten, else appended; `plain`, when known, goes to the cache.
void TQDB::PutRecordValue(std::string_view stored, uint32_t flags, const std::string* plain) {
    Impl& d = *d_;
    IndexEntry& e = d.records.at(d.currentIndex);
    if (MayOverwrite(e, stored.size())) {
        OverwriteData(e.position, stored);
    } else {
        e.position = AppendData(stored);
    }
    e.size = static_cast<int32_t>(stored.size());
    e.flags = flags;
    if (plain != nullptr)
        d.cache.offer(e.key, *plain);
    d.modified = true;
}

void TQDB::DeleteRecord() {
    RequireFile();
    Impl& d = *d_;
    if (d.readOnly()) {
        ReportReadOnly();
        return;
    }
    if (d.records.empty()) {
        ReportNoData();
        return;
    }
    if (!AutoEdit)
        d.editing = false;
    d.inserting = false;
    d.cache.drop(d.records.at(d.currentIndex).key);
    d.records.erase(d.currentIndex);
    d.modified = true;
    if (d.currentIndex > 0) {
        GoToIndex(d.currentIndex - 1);
    } else {
        d.currentIndex = 0;
        d.currentKey.clear();
    }
    if (OnDeleted)
        OnDeleted(*this);
    UpdateFlags();
}

bool TQDB::FindRecord(const TKey& key) {
    const int at = d_->records.find(key);
    if (at < 0)
        return false;
    d_->currentIndex = at;
    d_->currentKey = d_->records.at(at).key;
    UpdateFlags();
    if (OnFound)
        OnFound(*this);
    return true;
}

bool TQDB::KeyMatches(int index) const {
    if (Filter.empty())
        return true;
    return MatchesFilter(d_->records.at(index).key, Filter, UseGrepMatch, d_->records.caseSensitive());
}

void TQDB::GoToIndex(int index) {
    Impl& d = *d_;
    if (d.records.empty()) {
        ReportNoData();
        return;
    }
    if (index < 0 || index >= d.records.size()) {
        ReportOutOfBounds();
        return;
    }
    d.currentIndex = index;
    d.currentKey = d.records.at(index).key;
    if (OnNavigate)
        OnNavigate(*this);
}

void TQDB::First() {
    d_->bof = true;
    d_->eof = false;
    int i = 0;
    while (i < RecordCount() && !KeyMatches(i))
        ++i;
    GoToIndex(i);
    UpdateFlags();
}

void TQDB::Last() {
    d_->bof = false;
    d_->eof = true;
    int i = RecordCount() - 1;
    while (i >= 0 && !KeyMatches(i))
        --i;
    GoToIndex(i);
    UpdateFlags();
}

void TQDB::Next() {
    d_->bof = d_->eof = false;
    int i = d_->currentIndex + 1;
    while (i < RecordCount() && !KeyMatches(i))
        ++i;
    if (i < RecordCount()) {
        GoToIndex(i);
    } else {
        d_->eof = true;
    }
    UpdateFlags();
}

void TQDB::Prior() {
    d_->bof = d_->eof = false;
    int i = d_->currentIndex - 1;
    while (i >= 0 && !KeyMatches(i))
        --i;
    if (i >= 0 && RecordCount() > 0) {
        GoToIndex(i);
    } else {
        d_->bof = true;
    }
    UpdateFlags();
}

void TQDB::UpdateFlags() {
    Impl& d = *d_;
    const int n = d.records.size();
    if (Filter.empty()) {
        d.bof = n > 0 && d.currentIndex == 0;
        d.eof = n > 0 && d.currentIndex == n - 1;
    } else if (AggressiveUpdate) {
        bool before = false, after = false;
        for (int i = 0; i < d.currentIndex && i < n && !before; ++i)
            before = KeyMatches(i);
        for (int i = d.currentIndex + 1; i < n && !after; ++i)
            after = KeyMatches(i);
        if (!before)
            d.bof = true;
        if (!after)
            d.eof = true;
    }
}

TKey TQDB::KeyAt(int index) const {
    if (index < 0 || index >= RecordCount())
        throw EQDBOutOfBounds(std::string(msg::kOutOfBounds));
    return d_->records.at(index).key;
}

bool TQDB::IsCompressedAt(int index) const {
    if (index < 0 || index >= RecordCount())
        throw EQDBOutOfBounds(std::string(msg::kOutOfBounds));
    return (d_->records.at(index).flags & format::kFlagCompressed) != 0;
}

void TQDB::Edit() {
    if (BeforeEdit)
        BeforeEdit(*this);
    InternalEdit();
    if (AfterEdit)
        AfterEdit(*this);
}

void TQDB::Post() {
    if (BeforePost)
        BeforePost(*this);
    InternalPost();
    if (AfterPost)
        AfterPost(*this);
}

void TQDB::Insert() {
    InternalInsert();
}
void TQDB::Cancel() {
    InternalCancel();
}
void TQDB::Refresh() {
    InternalRefresh();
}

void TQDB::InternalEdit() {
    d_->editing = true;
    UpdateFlags();
}

void TQDB::InternalInsert() {
    d_->inserting = true;
    UpdateFlags();
}

void TQDB::InternalPost() {
    if (!AutoEdit)
        d_->editing = false;
    d_->inserting = false;
    UpdateFlags();
}

void TQDB::InternalCancel() {
    if (!AutoEdit)
        d_->editing = false;
    d_->inserting = false;
    UpdateFlags();
}

void TQDB::InternalRefresh() {}

// ---- Attributes -----------------------------------------------------------------------------

bool TQDB::AttributeExists(const TKey& key) {
    return FindAttribute(key);
}

bool TQDB::FindAttribute(const TKey& key) {
    const int at = d_->attributes.find(key);
    if (at < 0)
        return false;
    d_->currentAttribute = at;
    return true;
}

std::string TQDB::ReadAttributeString(const TKey& key) {
    if (!FindAttribute(key))
        throw EQDBBadKey(msg::FormatMessage(msg::kBadKey, key));
    std::string bytes = ReadStored(d_->attributes.at(d_->currentAttribute));
    if (auto nul = bytes.find('\0'); nul != std::string::npos)
        bytes.resize(nul);
    return bytes;
}

void TQDB::WriteAttributeString(const TKey& key, std::string_view value) {
    std::string bytes(value);
    bytes.push_back('\0');
    if (FindAttribute(key)) {
        ChangeAttribute(bytes.data(), bytes.size());
    } else {
        AddAttribute(key, bytes.data(), bytes.size());
    }
}

bool TQDB::ReadAttributeFlag(const TKey& key) {
    if (!FindAttribute(key))
        throw EQDBBadKey(msg::FormatMessage(msg::kBadKey, key));
    return ReadFlagAt(d_->currentAttribute);
}

int TQDB::ListAttributeKeys(std::vector<std::string>& keys, std::string_view prefix) {
    keys.clear();
    for (const auto& e : d_->attributes.entries()) {
        if (std::string_view(e.key).substr(0, prefix.size()) == prefix && e.key.size() >= prefix.size()) {
            keys.push_back(e.key);
        }
    }
    return static_cast<int>(keys.size());
}

void TQDB::DeleteAttribute(const TKey& key) {
    RequireFile();
    if (d_->readOnly()) {
        ReportReadOnly();
        return;
    }
    const int at = d_->attributes.find(key);
    if (at < 0)
        throw EQDBBadKey(msg::FormatMessage(msg::kBadKey, key));
    d_->attributes.erase(at);
    if (d_->currentAttribute > 0)
        --d_->currentAttribute;
    d_->modified = true;
}

void TQDB::ClearAttributes(std::string_view prefix) {
    if (!prefix.empty()) {
        std::vector<std::string> keys;
        ListAttributeKeys(keys, prefix);
        for (const auto& key : keys)
            DeleteAttribute(key);
        return;
    }
    if (!d_->ready)
        return;
    if (d_->readOnly()) {
        ReportReadOnly();
        return;
    }
    d_->attributes.clear();
    d_->currentAttribute = 0;
    d_->modified = true;
}

void TQDB::AddAttribute(const TKey& key, const void* bytes, size_t size) {
    RequireFile();
    Impl& d = *d_;
    if (d.readOnly()) {
        ReportReadOnly();
        return;
    }
    CheckKey(key);
    if (d.attributes.find(key) >= 0)
        throw EQDBIndexError(std::string(msg::kDuplicateKey));
    if (size > static_cast<size_t>(format::kMaxSectionLength)) {
        throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, d.fileName));
    }
    IndexEntry entry;
    entry.key = key;
    entry.flags = format::kFlagAttribute;
    entry.size = static_cast<int32_t>(size);
    entry.position = AppendData(std::string_view(static_cast<const char*>(bytes), size));
    d.currentAttribute = d.attributes.insert(std::move(entry));
    d.modified = true;
}

void TQDB::ChangeAttribute(const void* bytes, size_t size) {
    RequireFile();
    Impl& d = *d_;
    if (d.attributes.empty()) {
        ReportNoData();
        return;
    }
    if (d.readOnly()) {
        ReportReadOnly();
        return;
    }
    IndexEntry& e = d.attributes.at(d.currentAttribute);
    const std::string_view value(static_cast<const char*>(bytes), size);
    if (MayOverwrite(e, size)) {
        OverwriteData(e.position, value);
    } else {
        e.position = AppendData(value);
    }
    e.size = static_cast<int32_t>(size);
    d.modified = true;
}

void TQDB::ReadAttribute(void* buffer) {
    RequireFile();
    if (d_->attributes.empty()) {
        ReportNoData();
        return;
    }
    const std::string bytes = ReadStored(d_->attributes.at(d_->currentAttribute));
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
}

int TQDB::AttributeSize() {
    if (d_->attributes.empty()) {
        ReportNoData();
        return 0;
    }
    return d_->attributes.at(d_->currentAttribute).size;
}

std::string TQDB::ReadAttributeBytes() {
    RequireFile();
    if (d_->attributes.empty()) {
        ReportNoData();
        return {};
    }
    return ReadStored(d_->attributes.at(d_->currentAttribute));
}

std::vector<std::pair<TKey, std::string>> TQDB::ReadAttributes(const KeySelector& select) {
    RequireFile();
    std::vector<const IndexEntry*> selected;
    for (const auto& e : d_->attributes.entries()) {
        if (select(e.key))
            selected.push_back(&e);
    }
    std::vector<std::string> values = ReadStoredMany(selected);
    std::vector<std::pair<TKey, std::string>> attributes;
    attributes.reserve(selected.size());
    for (size_t i = 0; i < selected.size(); ++i)
        attributes.emplace_back(selected[i]->key, std::move(values[i]));
    return attributes;
}

void TQDB::ReplaceAttributes(const KeySelector& select, const std::vector<std::pair<TKey, std::string>>& wanted,
                             AttributesBefore* before) {
    std::vector<AttributeView> views;
    views.reserve(wanted.size());
    for (const auto& [key, bytes] : wanted)
        views.emplace_back(key, bytes);
    ReplaceAttributeViews(select, views, before);
}

void TQDB::ReplaceAttributeViews(const KeySelector& select, const std::vector<AttributeView>& wanted,
                                 AttributesBefore* before) {
    RequireFile();
    Impl& d = *d_;
    if (d.readOnly()) {
        ReportReadOnly();
        return;
    }
    MoveWorkingCopiesToMemoryIfProtected();
    // Where each wanted key is now (-1: not there) and what it holds.
    std::vector<std::string_view> keys;
    keys.reserve(wanted.size());
    for (const auto& attribute : wanted)
        keys.push_back(attribute.first);
    const std::vector<int> at = d.attributes.findAll(keys);
    std::vector<const IndexEntry*> present;
    std::vector<size_t> wantedAt;  // the place in `wanted` of each present one
    std::vector<char> keep(static_cast<size_t>(d.attributes.size()), 0);
    size_t changedBytes = 0;  // the most `before` can hold: keys and old values of all
    for (size_t i = 0; i < at.size(); ++i) {
        if (at[i] >= 0) {
            const IndexEntry& e = d.attributes.at(at[i]);
            present.push_back(&e);
            wantedAt.push_back(i);
            keep[static_cast<size_t>(at[i])] = 1;
            changedBytes += e.key.size() + static_cast<size_t>(e.size);
        } else {
            changedBytes += wanted[i].first.size();
        }
    }
    // The selected ones not wanted go; `before` keeps them as they are.
    std::vector<const IndexEntry*> deleted;
    if (before != nullptr) {
        for (int i = 0; i < d.attributes.size(); ++i) {
            const IndexEntry& e = d.attributes.at(i);
            if (!keep[static_cast<size_t>(i)] && select(e.key)) {
                deleted.push_back(&e);
                changedBytes += e.key.size() + static_cast<size_t>(e.size);
            }
        }
        // Room for all at once (in an upgrade nearly all tree values change; grown by doubling, it
        // held half again as much).
        before->clear();
        before->reserve(wanted.size() + deleted.size(), changedBytes);
    }
    // Which of the present ones change, compared as read (no copy of each); `before` keeps the old
    // bytes of those.
    std::vector<char> differs(present.size(), 0);
    VisitStoredMany(present, [&](size_t p, std::string_view stored) {
        if (stored == wanted[wantedAt[p]].second)
            return;
        differs[p] = 1;
        if (before != nullptr)
            before->add(present[p]->key, stored);
    });

    // What is written: new and grown values appended in the order given (one write), the others
    // over their old bytes.
    std::vector<std::string_view> appended;  // written with one call from where the values are
    size_t appendedSize = 0;
    std::vector<IndexEntry> added;                              // positions relative to the appended bytes
    std::vector<std::pair<int, int64_t>> moved;                 // attribute, offset in the appended bytes
    std::vector<std::pair<int32_t, std::string_view>> inPlace;  // position, bytes
    size_t next = 0;
    for (size_t i = 0; i < wanted.size(); ++i) {
        const auto& [key, bytes] = wanted[i];
        if (bytes.size() > static_cast<size_t>(format::kMaxSectionLength))
            throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, d.fileName));
        if (at[i] < 0) {
            CheckKey(key);
            IndexEntry entry;
            entry.key = std::string(key);
            entry.flags = format::kFlagAttribute;
            entry.size = static_cast<int32_t>(bytes.size());
            entry.position = static_cast<int32_t>(appendedSize);
            added.push_back(std::move(entry));
            appended.push_back(bytes);
            appendedSize += bytes.size();
            if (before != nullptr)
                before->add(key, std::nullopt);
            continue;
        }
        if (!differs[next++])
            continue;
        const IndexEntry& e = d.attributes.at(at[i]);
        if (MayOverwrite(e, bytes.size())) {
            inPlace.emplace_back(e.position, bytes);
        } else {
            moved.emplace_back(at[i], static_cast<int64_t>(appendedSize));
            appended.push_back(bytes);
            appendedSize += bytes.size();
        }
    }
    if (!d.attributes.canInsertMany(added))
        throw EQDBIndexError(std::string(msg::kDuplicateKey));  // two new keys equal as the index compares
    if (before != nullptr) {
        // Beside the added and rewritten ones above: the ones to delete, as they are.
        VisitStoredMany(deleted, [&](size_t k, std::string_view stored) { before->add(deleted[k]->key, stored); });
    }
    bool changed = false;
    if (appendedSize > 0) {
        const int64_t base = AppendDataPieces(appended, appendedSize);
        for (auto& e : added)
            e.position = static_cast<int32_t>(base + e.position);
        for (auto& move : moved)
            move.second += base;
        changed = true;
    }
    if (!inPlace.empty()) {
        OverwriteMany(std::move(inPlace));
        changed = true;
    }

    // The index: sizes and places of the changed values, the unwanted deleted, the new inserted.
    for (size_t i = 0, m = 0; i < wanted.size(); ++i) {
        if (at[i] < 0)
            continue;
        IndexEntry& e = d.attributes.at(at[i]);
        if (m < moved.size() && moved[m].first == at[i]) {
            e.position = static_cast<int32_t>(moved[m++].second);
        }
        e.size = static_cast<int32_t>(wanted[i].second.size());
    }
    const int countBefore = d.attributes.size();
    d.attributes.eraseIf([&](int i, const IndexEntry& e) { return !keep[static_cast<size_t>(i)] && select(e.key); });
    changed = changed || d.attributes.size() != countBefore || !added.empty();
    d.attributes.insertMany(std::move(added));
    d.currentAttribute = 0;
    if (changed)
        d.modified = true;
}

void TQDB::RestoreAttributes(const AttributesBefore& before) {
    if (before.empty())
        return;
    // The changed keys are replaced by what they held: those that were there come back, those
    // that were added go.
    std::unordered_set<std::string_view> changedKeys;
    std::vector<AttributeView> wanted;
    for (size_t i = 0; i < before.size(); ++i) {
        changedKeys.insert(before.key(i));
        if (const auto stored = before.stored(i))
            wanted.emplace_back(before.key(i), *stored);
    }
    ReplaceAttributeViews([&](std::string_view key) { return changedKeys.contains(key); }, wanted);
}

std::optional<std::string_view> AttributesBefore::stored(size_t i) const {
    const Change& c = changes_[i];
    if (c.added)
        return std::nullopt;
    return std::string_view(bytes_.data() + c.at + c.keySize, c.storedSize);
}

void AttributesBefore::clear() {
    bytes_.clear();
    changes_.clear();
}

void AttributesBefore::reserve(size_t changes, size_t bytes) {
    changes_.reserve(changes);
    bytes_.reserve(bytes);
}

void AttributesBefore::add(std::string_view key, std::optional<std::string_view> stored) {
    Change c;
    c.at = bytes_.size();
    c.keySize = static_cast<uint32_t>(key.size());
    c.added = !stored;
    bytes_.append(key);
    if (stored) {
        c.storedSize = static_cast<uint32_t>(stored->size());
        bytes_.append(*stored);
    }
    changes_.push_back(c);
}

}  // namespace hirelark::storage
