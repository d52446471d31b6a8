/*
 * Reads and writes a container file, which is laid out as a file signature, an optional password
 * block (signature plus check value), a length-prefixed data section, an index signature and a
 * length-prefixed index section. Reading goes through ReadSections, which checks the head and the
 * password, passes the data section to a copier chosen by the caller, and returns the index in
 * plain. ReadContainer copies the data to a descriptor, while ReadContainerInPlace keeps the file
 * open so that ContainerFile can read data ranges later. ParseIndex and SerializeIndex convert the
 * index between bytes and entries. WriteContainer builds the new file in a temporary file, syncs
 * it and renames it over the destination, calling an optional test hook at write offsets and at
 * fixed marks along the way.
 */
#include "storage/Container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "storage/Compression.h"
#include "storage/ContainerFormat.h"
#include "storage/PosixFile.h"
#include "storage/StorageMessages.h"
#include "storage/TempFiles.h"
#include "util/Coding.h"

namespace hirelark::storage {

namespace seams {
namespace {
// The one process-wide hook, created on first use. An empty hook means ContainerSink writes
// without interruption.
ContainerWriteHook& Hook() {
    static ContainerWriteHook hook;
    return hook;
}
}  // namespace
void SetContainerWriteHook(ContainerWriteHook hook) {
    Hook() = std::move(hook);
}
}  // namespace seams

namespace {

// Chunk size (1 MiB) that CopySection uses when it is not ciphering.
constexpr size_t kCopyBuffer = 1 << 20;

[[noreturn]] void ThrowNotValidFile(const std::string& fileName) {
    throw EQDBFileError(msg::FormatMessage(msg::kNotValid, fileName));
}
[[noreturn]] void ThrowNotValidIndex(const std::string& fileName) {
    throw EQDBIndexError(msg::FormatMessage(msg::kNotValid, fileName));
}

// Copies a section of `length` bytes from `in` to `out`, deciphering or enciphering it chunk by
// chunk with `digest` when `cipher` is set. Returns false when the input ends early.
template <typename Sink>
bool CopySection(int in, int64_t inOffset, int64_t length, bool cipher, const Digest& digest,
                 const std::string& fileName, Sink&& sink) {
    // When ciphering, chunks must be CipherChunkSize of the whole section, because the keystream
    // restarts on each ApplyKeystream call and must line up with ApplyKeystreamToSection. For
    // example, a 3,000-byte section is one 3,000-byte chunk. The buffer is capped at the section
    // length, so a zero-length section allocates nothing and skips the loop.
    const size_t chunk = cipher ? CipherChunkSize(static_cast<size_t>(length)) : kCopyBuffer;
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(chunk))));
    int64_t done = 0;
    while (done < length) {
        const size_t piece =
            static_cast<size_t>(std::min<int64_t>(length - done, static_cast<int64_t>(chunk)));
        if (!posix::ReadAt(in, inOffset + done, buffer.data(), piece, fileName))
            return false;
        if (cipher)
            ApplyKeystream(buffer.data(), piece, digest);
        sink(buffer.data(), piece);
        done += static_cast<int64_t>(piece);
    }
    return true;
}

// Sequential writer of the new container, with the fault-injection seam.
class ContainerSink {
public:
    ContainerSink(int fd, const std::string& name) : fd_(fd), name_(name), hook_(seams::Hook()) {}

    void put(const char* data, size_t n) {
        if (!hook_) {
            posix::WriteAt(fd_, offset_, data, n, name_);
            offset_ += static_cast<int64_t>(n);
            return;
        }
        // With a hook set, writes go out in 61-byte pieces, and the hook is given each piece's
        // start offset, so a test can stop the write at many points inside every section.
        constexpr size_t kPiece = 61;
        while (n > 0) {
            hook_(static_cast<uint64_t>(offset_));
            const size_t piece = std::min(n, kPiece);
            posix::WriteAt(fd_, offset_, data, piece, name_);
            offset_ += static_cast<int64_t>(piece);
            data += piece;
            n -= piece;
        }
    }
    void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }
    // Only the low 32 bits are written. WriteContainer checks lengths against kMaxSectionLength
    // before calling this.
    void putInt32(int64_t value) {
        char buf[4];
        util::EncodeFixed32(buf, static_cast<uint32_t>(value));
        put(buf, 4);
    }
    // Reports a point that is not a byte offset. WriteContainer uses the two largest uint64 values
    // to mark the moments before and after the sync.
    void mark(uint64_t point) {
        if (hook_)
            hook_(point);
    }
    bool hooked() const { return static_cast<bool>(hook_); }
    int64_t offset() const { return offset_; }
    // Moves the offset past bytes written to the descriptor without going through put (the
    // CopyRange path).
    void skip(int64_t n) { offset_ += n; }

private:
    int fd_;
    // Both name_ and hook_ are references, so the sink must not outlive the name string it was
    // given.
    const std::string& name_;
    int64_t offset_ = 0;
    const seams::ContainerWriteHook& hook_;
};

// The umask can only be read by setting it, so it is set to zero and the old value is put straight
// back.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

namespace {

// Reads the head of the container open as `file` up to its data section, checking the password;
// the data section is then copied by `copyData(places)` (false when the file ends first), before
// the rest is checked and the index section read into `index`, in plain.
template <typename CopyData>
SectionPlaces ReadSections(int file, const std::string& fileName, TPassword& password,
                           const std::function<void(TPassword&)>& demandPassword, CopyData&& copyData,
                           std::string& index) {
    struct stat st;
    if (::fstat(file, &st) != 0)
        posix::ThrowFileError(errno, fileName);
    const int64_t fileSize = st.st_size;
    int64_t offset = 0;
    char word[4];
    // Reads the next 4-byte word and checks the file size first, so a short file fails before any
    // read. Damage to a length word is reported as an index error; damage elsewhere is reported as
    // a file error.
    auto readWord = [&](bool isIndex) {
        if (fileSize - offset < 4 || !posix::ReadAt(file, offset, word, 4, fileName)) {
            if (isIndex)
                ThrowNotValidIndex(fileName);
            ThrowNotValidFile(fileName);
        }
        offset += 4;
    };

    readWord(false);
    if (std::string_view(word, 4) != format::kFileSignature)
        ThrowNotValidFile(fileName);

    SectionPlaces places;
    // The password block is optional. The word is only consumed when it matches the password
    // signature; otherwise offset stays put, and the same bytes are read again below as the data
    // length.
    if (fileSize - offset >= 4 && posix::ReadAt(file, offset, word, 4, fileName) &&
        std::string_view(word, 4) == format::kPasswordSignature) {
        offset += 4;
        char stored[format::kCheckValueSize];
        if (fileSize - offset < static_cast<int64_t>(sizeof stored) ||
            !posix::ReadAt(file, offset, stored, sizeof stored, fileName)) {
            ThrowNotValidFile(fileName);
        }
        offset += static_cast<int64_t>(sizeof stored);
        // The caller is asked for a password only when none was given. The answer is stored back
        // into `password`, so the caller keeps it for later use.
        if (password.empty() && demandPassword) {
            TPassword given;
            demandPassword(given);
            password = given;
        }
        const Digest check = PasswordCheck(password);
        // A wrong password throws EQDBInvalidPW before any section is read.
        if (std::memcmp(check.data(), stored, sizeof stored) != 0) {
            throw EQDBInvalidPW(std::string(msg::kInvalidPassword));
        }
        places.digest = PasswordDigest(password);
        places.isProtected = true;
    }

    readWord(true);
    places.dataOffset = offset;
    places.dataLength = util::DecodeInt32(word);
    // The length is a signed 32-bit value. A negative length, or one running past the end of the
    // file, is refused before anything is copied.
    if (places.dataLength < 0 || places.dataLength > fileSize - offset)
        ThrowNotValidIndex(fileName);
    // copyData sees the data offset, length and digest already filled in, but not the index fields
    // yet.
    if (!copyData(places))
        ThrowNotValidIndex(fileName);
    // The offset moves past the data whether it was copied or not, so the in-place reader skips
    // it.
    offset += places.dataLength;

    readWord(false);
    if (std::string_view(word, 4) != format::kIndexSignature)
        ThrowNotValidFile(fileName);
    readWord(true);
    places.indexOffset = offset;
    places.indexLength = util::DecodeInt32(word);
    if (places.indexLength < 0 || places.indexLength > fileSize - offset)
        ThrowNotValidIndex(fileName);
    index.resize(static_cast<size_t>(places.indexLength));
    if (!posix::ReadAt(file, offset, index.data(), index.size(), fileName))
        ThrowNotValidIndex(fileName);
    // The index is deciphered as one whole section, matching the way WriteContainer enciphers it.
    if (places.isProtected)
        ApplyKeystreamToSection(index.data(), index.size(), places.digest);
    return places;
}

// Copies a data section of `length` bytes at `offset` of `file` to `dataFd` from offset 0, in
// plain. False when the input ends first.
bool CopyDataSection(int file, int64_t offset, int64_t length, bool isProtected, const Digest& digest,
                     int dataFd, const std::string& fileName) {
    // Plain data is copied by CopyRange to offset 0 of dataFd.
    if (!isProtected)
        return posix::CopyRange(file, offset, dataFd, 0, length, fileName);
    int64_t outOffset = 0;
    return CopySection(file, offset, length, true, digest, fileName, [&](const char* data, size_t n) {
        posix::WriteAt(dataFd, outOffset, data, n, fileName);
        outOffset += static_cast<int64_t>(n);
    });
}

}  // namespace

ContainerSections ReadContainer(const std::string& path, const std::string& fileName, int dataFd,
                                TPassword& password, const std::function<void(TPassword&)>& demandPassword) {
    posix::FileHandle file = posix::OpenFile(path, O_RDONLY);
    ContainerSections sections;
    const SectionPlaces places = ReadSections(
        file.get(), fileName, password, demandPassword,
        [&](const SectionPlaces& p) {
            return CopyDataSection(file.get(), p.dataOffset, p.dataLength, p.isProtected, p.digest, dataFd,
                                   fileName);
        },
        sections.index);
    sections.isProtected = places.isProtected;
    sections.dataLength = places.dataLength;
    return sections;
}

ContainerSections ReadContainerInPlace(const std::string& path, const std::string& fileName, ContainerFile& file,
                                       TPassword& password, const std::function<void(TPassword&)>& demandPassword) {
    posix::FileHandle handle = posix::OpenFile(path, O_RDONLY);
    ContainerSections sections;
    const SectionPlaces places = ReadSections(
        handle.get(), fileName, password, demandPassword, [](const SectionPlaces&) { return true; },
        sections.index);
    sections.isProtected = places.isProtected;
    sections.dataLength = places.dataLength;
    file.file_ = std::move(handle);
    file.fileName_ = fileName;
    file.places_ = places;
    return sections;
}

bool ContainerFile::ReadData(int64_t position, char* buffer, size_t n) const {
    // The check is written as n > dataLength - position so that no sum can overflow. For example,
    // with dataLength 100, position 90 and n 20, the test is 20 > 10, so the read is refused.
    if (position < 0 || static_cast<int64_t>(n) > places_.dataLength - position)
        return false;
    if (n == 0)
        return true;
    if (!posix::ReadAt(file_.get(), places_.dataOffset + position, buffer, n, fileName_))
        return false;
    // Deciphers just this range exactly as a full-section pass would, so random reads of a
    // protected section give the plain bytes.
    if (places_.isProtected)
        ApplyKeystreamRange(buffer, n, static_cast<size_t>(places_.dataLength), static_cast<size_t>(position),
                            places_.digest);
    return true;
}

bool ContainerFile::CopySections(int fd, std::string& index) const {
    if (!CopyDataSection(file_.get(), places_.dataOffset, places_.dataLength, places_.isProtected,
                         places_.digest, fd, fileName_))
        return false;
    // Reads the index again from the places recorded when the container was opened.
    index.resize(static_cast<size_t>(places_.indexLength));
    if (!posix::ReadAt(file_.get(), places_.indexOffset, index.data(), index.size(), fileName_))
        return false;
    if (places_.isProtected)
        ApplyKeystreamToSection(index.data(), index.size(), places_.digest);
    return true;
}

std::vector<IndexEntry> ParseIndex(std::string_view index, int64_t dataLength, const std::string& fileName) {
    if (index.size() < 4)
        ThrowNotValidIndex(fileName);
    const int64_t count = util::DecodeInt32(index.data());
    // The largest number of entries the remaining bytes could hold at the minimum entry size. A
    // larger count is refused before reserve, so a damaged count cannot cause a huge allocation.
    const int64_t room = static_cast<int64_t>(index.size() - 4) / static_cast<int64_t>(format::kMinEntrySize);
    if (count < 0 || count >= format::kMaxIndexEntries || count > room)
        ThrowNotValidIndex(fileName);
    std::vector<IndexEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    size_t at = 4;
    for (int64_t i = 0; i < count; ++i) {
        // The NUL is searched for within at most kMaxKeyLength + 1 bytes (fewer if fewer are
        // left), so a longer key is refused as damage.
        const size_t keyRoom = std::min(index.size() - at, format::kMaxKeyLength + 1);
        const void* nul = std::memchr(index.data() + at, 0, keyRoom);
        if (nul == nullptr)
            ThrowNotValidIndex(fileName);
        const size_t keyLength = static_cast<size_t>(static_cast<const char*>(nul) - (index.data() + at));
        // No underflow is possible here, because the NUL was found among the remaining bytes. What
        // follows the key must hold at least the fixed part: position, size and flags.
        if (index.size() - at - keyLength - 1 < format::kEntryFixedSize)
            ThrowNotValidIndex(fileName);
        IndexEntry entry;
        entry.key.assign(index.data() + at, keyLength);
        at += keyLength + 1;
        entry.position = util::DecodeInt32(index.data() + at);
        entry.size = util::DecodeInt32(index.data() + at + 4);
        entry.flags = util::DecodeFixed32(index.data() + at + 8);
        at += format::kEntryFixedSize;
        // The position is widened before the size is added, so a large pair cannot overflow. The
        // entry must lie inside the data section, and any flag bit outside kKnownFlags is refused.
        if (entry.position < 0 || entry.size < 0 ||
            static_cast<int64_t>(entry.position) + entry.size > dataLength ||
            (entry.flags & ~format::kKnownFlags) != 0) {
            ThrowNotValidIndex(fileName);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The layout matches what ParseIndex reads: the key, a NUL, position, size and flags.
void AppendEntry(const IndexEntry& entry, std::string& out) {
    out.append(entry.key);
    out.push_back('\0');
    util::PutInt32(&out, entry.position);
    util::PutInt32(&out, entry.size);
    util::PutFixed32(&out, entry.flags);
}

std::string SerializeIndex(const std::vector<IndexEntry>& attributes,
                           const std::vector<IndexEntry>& records) {
    // Reserve estimate: the count word, plus each key's bytes and kMinEntrySize per entry.
    size_t total = 4;
    for (const auto& e : attributes)
        total += e.key.size() + format::kMinEntrySize;
    for (const auto& e : records)
        total += e.key.size() + format::kMinEntrySize;
    std::string out;
    out.reserve(total);
    util::PutInt32(&out, static_cast<int32_t>(attributes.size() + records.size()));
    // Each list is written last-to-first, attributes before records. ParseIndex returns entries in
    // file order, so entries read back come out reversed relative to these vectors.
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
        AppendEntry(*it, out);
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        AppendEntry(*it, out);
    return out;
}

void WriteContainer(const std::string& path, int dataFd, int64_t dataLength, std::string_view index,
                    const TPassword& password) {
    // Lengths are stored in 4-byte fields, so sections above kMaxSectionLength are refused before
    // anything is written.
    if (dataLength > format::kMaxSectionLength ||
        static_cast<int64_t>(index.size()) > format::kMaxSectionLength) {
        throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, path));
    }
    // The new container has no name until it is complete and flushed: a process killed while
    // writing it leaves nothing beside the destination.
    const std::string folder = posix::FolderOf(path);
    TempFile temp = MakeUnnamedFile(format::kRebuildPrefix, folder);
    bool renamed = false;
    try {
        struct stat old;
        // Copies the existing destination's permission bits and, when running as root, its owner.
        // A new file gets 0666 less the umask, as open would give it. Failures here are ignored.
        if (::stat(path.c_str(), &old) == 0) {
            (void)::fchmod(temp.handle.get(), old.st_mode & 07777);
            if (::geteuid() == 0)
                (void)::fchown(temp.handle.get(), old.st_uid, old.st_gid);
        } else {
            (void)::fchmod(temp.handle.get(), 0666 & ~CurrentUmask());
        }

        ContainerSink sink(temp.handle.get(), temp.path);
        const bool cipher = !password.empty();
        Digest digest{};
        sink.put(format::kFileSignature);
        if (cipher) {
            digest = PasswordDigest(password);
            const Digest check = PasswordCheck(password);
            sink.put(format::kPasswordSignature);
            sink.put(reinterpret_cast<const char*>(check.data()), check.size());
        }
        sink.putInt32(dataLength);
        // Ciphering or a set hook needs every byte to pass through the sink. Otherwise CopyRange
        // writes directly at the sink's offset, and skip keeps that offset in step.
        if (cipher || sink.hooked()) {
            const bool ok = CopySection(dataFd, 0, dataLength, cipher, digest, temp.path,
                                        [&](const char* data, size_t n) { sink.put(data, n); });
            if (!ok)
                throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, path));
        } else {
            if (!posix::CopyRange(dataFd, 0, temp.handle.get(), sink.offset(), dataLength, temp.path)) {
                throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, path));
            }
            sink.skip(dataLength);
        }
        sink.put(format::kIndexSignature);
        sink.putInt32(static_cast<int64_t>(index.size()));
        if (cipher) {
            // The index is a read-only view, so it is enciphered in a copy.
            std::string enciphered(index);
            ApplyKeystreamToSection(enciphered.data(), enciphered.size(), digest);
            sink.put(enciphered);
        } else {
            sink.put(index);
        }
        // The marks before and after the sync let a test stop between writing and syncing, and
        // between syncing and publishing.
        sink.mark(std::numeric_limits<uint64_t>::max() - 1);
        posix::SyncFile(temp.handle.get(), temp.path);
        sink.mark(std::numeric_limits<uint64_t>::max());
        // The handle is closed before rename. The rename replaces the destination within the same
        // folder, and the folder sync makes that change durable.
        PublishTempFile(temp, format::kRebuildPrefix, folder);
        temp.handle.reset();
        if (::rename(temp.path.c_str(), path.c_str()) != 0)
            posix::ThrowFileError(errno, path);
        renamed = true;
        posix::SyncFolderOf(path);
    } catch (...) {
        // A failure before the rename removes the temporary file if it has been given a name.
        // After the rename, the destination already holds the new file and is kept.
        if (!renamed && temp.named)
            ::unlink(temp.path.c_str());
        throw;
    }
}

}  // namespace hirelark::storage
