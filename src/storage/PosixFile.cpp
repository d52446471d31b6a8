/*
 * Wraps the POSIX calls the engine's file I/O uses: each helper retries a call that a signal
 * interrupted (EINTR) and turns any other system error into EQDBFileError through ThrowFileError,
 * which maps errno onto the engine's codes. ReadAt and WriteAt loop until every byte has moved.
 * WriteGatherAt hands pieces to pwritev in batches and finishes a partly written piece with
 * WriteAt. CopyRange first lets the kernel copy, then falls back to ReadAt and WriteAt through a
 * buffer.
 */
#include "storage/PosixFile.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "storage/StorageErrors.h"
#include "storage/StorageMessages.h"

namespace hirelark::storage::posix {

// Closes any descriptor already held before taking fd; the default -1 leaves the handle empty.
void FileHandle::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

void ThrowFileError(int err, const std::string& fileName) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            throw EQDBFileError(msg::FormatMessage(msg::kFileNotFound, fileName), -2);
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            throw EQDBFileError(std::string(msg::kDriveNotReady), -3);
        case EMFILE:
        case ENFILE:
            throw EQDBFileError(std::string(msg::kNoHandles), -4);
        case EACCES:
        case EPERM:
        case EBUSY:
        case ETXTBSY:
        case EROFS:
        case EWOULDBLOCK:
            throw EQDBFileError(msg::FormatMessage(msg::kInUse, fileName), -5);
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            throw EQDBFileError(std::string(msg::kDiskFull), -101);
        default:
            // Errors not listed keep their own errno as the code, so callers can still tell them
            // apart.
            throw EQDBFileError(msg::FormatMessage(msg::kUnidentified, std::to_string(err)), err);
    }
}

FileHandle OpenFile(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        // O_CLOEXEC is always added, so the descriptor is not inherited by programs this process
        // executes.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        ThrowFileError(errno, path);
    return FileHandle(fd);
}

bool ReadAt(int fd, int64_t offset, void* buffer, size_t n, const std::string& fileName) {
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError(errno, fileName);
        }
        // A zero read means the file ended before n bytes; the buffer is then only partly filled.
        if (got == 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

void WriteAt(int fd, int64_t offset, const void* buffer, size_t n, const std::string& fileName) {
    const auto* p = static_cast<const char*>(buffer);
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, p, n, offset);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError(errno, fileName);
        }
        // With n still above zero, a write of nothing would loop forever, so it is reported as a
        // file that cannot grow.
        if (put == 0)
            throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, fileName));
        p += put;
        n -= static_cast<size_t>(put);
        offset += put;
    }
}

void WriteGatherAt(int fd, int64_t offset, const std::vector<std::string_view>& pieces, const std::string& fileName) {
    constexpr size_t kBatch = 1024;  // IOV_MAX on Linux
    std::vector<iovec> batch;
    batch.reserve(std::min(pieces.size(), kBatch));
    for (size_t first = 0; first < pieces.size();) {
        const size_t end = std::min(pieces.size(), first + kBatch);
        batch.clear();
        size_t bytes = 0;
        for (size_t i = first; i < end; ++i) {
            batch.push_back({const_cast<char*>(pieces[i].data()), pieces[i].size()});
            bytes += pieces[i].size();
        }
        const ssize_t put = ::pwritev(fd, batch.data(), static_cast<int>(batch.size()), offset);
        if (put < 0) {
            // first is unchanged here, so the same batch is rebuilt and tried again.
            if (errno == EINTR)
                continue;
            ThrowFileError(errno, fileName);
        }
        // A batch made only of empty pieces writes nothing and is correct; the loop below then
        // steps over those pieces.
        if (put == 0 && bytes > 0)
            throw EQDBFileError(msg::FormatMessage(msg::kCannotExtend, fileName));
        // Past the pieces written whole; the rest of one written in part is written on its own.
        auto left = static_cast<size_t>(put);
        offset += put;
        // Example: pieces of 3, 5 and 4 bytes with put 6 skip the first (left 3) and stop at the
        // second; its last 2 bytes go through WriteAt, offset becomes 8 and first moves to the
        // third piece.
        while (first < end && left >= pieces[first].size()) {
            left -= pieces[first].size();
            ++first;
        }
        if (left > 0) {
            const std::string_view rest = pieces[first].substr(left);
            WriteAt(fd, offset, rest.data(), rest.size(), fileName);
            offset += static_cast<int64_t>(rest.size());
            ++first;
        }
    }
}

bool CopyRange(int in, int64_t inOffset, int out, int64_t outOffset, int64_t n, const std::string& fileName) {
    off_t inOff = inOffset, outOff = outOffset;
    while (n > 0) {
        // copy_file_range advances inOff and outOff itself, so the buffered path below resumes
        // where the kernel stopped.
        const ssize_t done = ::copy_file_range(in, &inOff, out, &outOff, static_cast<size_t>(n), 0);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            // These errors mean the kernel cannot copy between this pair of files; the remaining n
            // bytes go through the buffer.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
                break;
            ThrowFileError(errno, fileName);
        }
        if (done == 0)
            return false;
        n -= done;
    }
    if (n == 0)
        return true;
    // The kernel cannot copy between these files: go through a large buffer.
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(n, 1 << 20)));
    while (n > 0) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(buffer.size())));
        if (!ReadAt(in, inOff, buffer.data(), piece, fileName))
            return false;
        WriteAt(out, outOff, buffer.data(), piece, fileName);
        inOff += static_cast<off_t>(piece);
        outOff += static_cast<off_t>(piece);
        n -= static_cast<int64_t>(piece);
    }
    return true;
}

void SyncFile(int fd, const std::string& fileName) {
    if (::fsync(fd) != 0)
        ThrowFileError(errno, fileName);
}

std::string FolderOf(const std::string& path) {
    // Examples: "a/b" gives "a", "/a" gives "/", "a" gives ".".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

void SyncFolderOf(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: a folder that cannot be opened, or an fsync that fails, is ignored.
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

bool FileExists(const std::string& path) {
    struct stat st;
    // True for anything stat reaches, folders included; stat follows links, so a link to nothing
    // gives false.
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace hirelark::storage::posix
