// Thin POSIX file helpers for the engine: whole reads and writes that retry short transfers, range
// copies through the kernel, durable renames, and the mapping of system errors onto the engine's
// file-error codes (EQDBFileError).
//
// Every function either completes fully or throws; none leaves a descriptor open on failure unless
// the caller owns it. Descriptors are plain ints owned by the caller (see FileHandle).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hirelark::storage::posix {

// Owns one descriptor; closes it when destroyed.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Throws EQDBFileError for the system error `err` on `fileName` with the code of the engine's table
// (-2 not found, -3 not ready, -4 no handles, -5 in use or denied, -101 full, else the error number).
[[noreturn]] void ThrowFileError(int err, const std::string& fileName);

// open(2) that throws through ThrowFileError.
FileHandle OpenFile(const std::string& path, int flags, mode_t mode = 0666);

// Reads exactly n bytes at offset; false when the file ends first. Throws on an I/O error.
bool ReadAt(int fd, int64_t offset, void* buffer, size_t n, const std::string& fileName);
// Writes all n bytes at offset. Throws EQDBFileError ("Unable to extend the file %s" for a short
// write, the mapped system error otherwise).
void WriteAt(int fd, int64_t offset, const void* buffer, size_t n, const std::string& fileName);
// Writes `pieces` one after another from offset on, as WriteAt would write them joined, with few
// calls and without joining them first.
void WriteGatherAt(int fd, int64_t offset, const std::vector<std::string_view>& pieces, const std::string& fileName);
// Copies n bytes from in@inOffset to out@outOffset without passing them through user space when
// the kernel can; returns false when the input ends first.
bool CopyRange(int in, int64_t inOffset, int out, int64_t outOffset, int64_t n, const std::string& fileName);

// fsync that throws.
void SyncFile(int fd, const std::string& fileName);
// fsync of the folder that holds `path`, so that a rename in it is durable. Best effort.
void SyncFolderOf(const std::string& path);

bool FileExists(const std::string& path);
// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

}  // namespace hirelark::storage::posix
