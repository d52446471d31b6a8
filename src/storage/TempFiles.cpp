#include "storage/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "storage/ContainerFormat.h"
#include "storage/StorageErrors.h"
#include "storage/StorageMessages.h"

namespace hirelark::storage {
namespace {

constexpr std::string_view kFolderPrefix = "hirelark-";
constexpr size_t kFolderSuffixLength = 6;  // mkdtemp's XXXXXX
constexpr const char* kLockName = "owner.lock";

std::mutex gMutex;
std::string gTempDirectory;  // the engine-wide setting
std::string gPrivateFolder;  // made on first use
int gLockFd = -1;            // the private folder's lock file, locked while this process lives

[[noreturn]] void ThrowNoTemp() {
    throw EQDBIndexError(std::string(msg::kNoTempFile));
}

bool IsWorkingCopyName(std::string_view name) {
    for (std::string_view prefix : {format::kDataPrefix, format::kIndexPrefix, format::kIndexRewritePrefix}) {
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
            return true;
    }
    return false;
}

std::vector<std::string> FolderEntries(int dirFd) {
    std::vector<std::string> names;
    const int copy = ::dup(dirFd);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return names;
    }
    // The copy shares its read position with `dirFd`: start from the first entry every time.
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

void RemovePrivateFolder() {
    // Only a folder that holds nothing but its lock file is removed: working copies of engines
    // still alive at exit stay, and the next start removes them once this process is gone.
    if (gPrivateFolder.empty())
        return;
    const int dirFd = ::open(gPrivateFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0)
        return;
    const std::vector<std::string> names = FolderEntries(dirFd);
    if (names.empty() || (names.size() == 1 && names[0] == kLockName)) {
        ::unlinkat(dirFd, kLockName, 0);
        ::rmdir(gPrivateFolder.c_str());
    }
    ::close(dirFd);
}

std::string SystemTempFolder() {
    const char* env = std::getenv("TMPDIR");
    if (env != nullptr && *env != '\0')
        return env;
    return "/tmp";
}

// Makes the lock file of a fresh private folder: created, locked, then the process id written, so
// that a lock file with content always belongs to a process that locked it.
bool LockPrivateFolder(const std::string& folder) {
    const std::string path = folder + "/" + kLockName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        ::close(fd);
        return false;
    }
    if (gLockFd >= 0)
        ::close(gLockFd);
    gLockFd = fd;
    return true;
}

// Removes one leftover folder `name` under `parentFd` when its owner is gone. True when the folder
// itself was removed.
bool RemoveIfLeftover(int parentFd, const std::string& name) {
    struct stat st;
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid()) {
        return false;
    }
    const int dirFd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0)
        return false;
    bool removed = false;
    const int lockFd = ::openat(dirFd, kLockName, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    struct stat lockStat;
    char pid[32];
    if (lockFd >= 0 && ::fstat(lockFd, &lockStat) == 0 && S_ISREG(lockStat.st_mode) &&
        lockStat.st_uid == ::geteuid() && ::pread(lockFd, pid, sizeof pid, 0) > 0 &&
        ::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
        // The process that made the folder has died: nobody else ever locks it.
        for (const std::string& entry : FolderEntries(dirFd)) {
            struct stat es;
            if (IsWorkingCopyName(entry) && ::fstatat(dirFd, entry.c_str(), &es, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(es.st_mode)) {
                ::unlinkat(dirFd, entry.c_str(), 0);
            }
        }
        const std::vector<std::string> rest = FolderEntries(dirFd);
        if (rest.size() == 1 && rest[0] == kLockName) {
            ::unlinkat(dirFd, kLockName, 0);
            removed = ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
        }
    }
    if (lockFd >= 0)
        ::close(lockFd);
    ::close(dirFd);
    return removed;
}

std::string RandomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static thread_local std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string out;
    for (size_t i = 0; i < 6; ++i)
        out.push_back(letters[pick(generator)]);
    return out;
}

}  // namespace

void SetTempDirectory(const std::string& folder) {
    std::lock_guard lock(gMutex);
    gTempDirectory = folder;
    // A trailing separator is dropped unless the setting is the root.
    while (gTempDirectory.size() > 1 && gTempDirectory.back() == '/')
        gTempDirectory.pop_back();
}

std::string TempDirectory() {
    std::lock_guard lock(gMutex);
    return gTempDirectory;
}

std::string WorkingFolder() {
    std::lock_guard lock(gMutex);
    std::error_code ec;
    if (!gTempDirectory.empty() && std::filesystem::is_directory(gTempDirectory, ec))
        return gTempDirectory;
    if (gPrivateFolder.empty()) {
        // Once per process: clear what our crashed runs left behind before adding a folder.
        RemoveLeftoverFolders(SystemTempFolder());
        std::string pattern = SystemTempFolder() + "/" + std::string(kFolderPrefix) + "XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr)
            ThrowNoTemp();
        if (!LockPrivateFolder(buffer.data())) {
            ::rmdir(buffer.data());
            ThrowNoTemp();
        }
        gPrivateFolder = buffer.data();
        std::atexit(RemovePrivateFolder);
    } else if (!std::filesystem::is_directory(gPrivateFolder, ec)) {
        // Someone removed it under us: make it again, still private and locked.
        if (::mkdir(gPrivateFolder.c_str(), 0700) != 0 && errno != EEXIST)
            ThrowNoTemp();
        LockPrivateFolder(gPrivateFolder);
    }
    return gPrivateFolder;
}

TempFile MakeTempFile(std::string_view prefix, const std::string& folder) {
    const std::string dir = folder.empty() ? WorkingFolder() : folder;
    std::string pattern = dir + "/" + std::string(prefix) + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        ThrowNoTemp();
    return TempFile{buffer.data(), posix::FileHandle(fd), true};
}

TempFile MakeMemoryFile(std::string_view prefix) {
    const std::string name(prefix);
    const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
    if (fd < 0)
        ThrowNoTemp();
    return TempFile{"memfd:" + name, posix::FileHandle(fd), false};
}

TempFile MakeUnnamedFile(std::string_view prefix, const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return TempFile{folder + "/" + std::string(prefix) + " (unnamed)", posix::FileHandle(fd), false};
    // EOPNOTSUPP/EISDIR: this file system has no unnamed files; a named one will do.
    return MakeTempFile(prefix, folder);
}

std::string PublishTempFile(TempFile& file, std::string_view prefix, const std::string& folder) {
    if (file.named)
        return file.path;
    const std::string source = "/proc/self/fd/" + std::to_string(file.handle.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "/" + std::string(prefix) + RandomSuffix();
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            file.path = path;
            file.named = true;
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    ThrowNoTemp();
}

posix::FileHandle CreateExclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        ThrowNoTemp();
    return posix::FileHandle(fd);
}

int RemoveLeftoverFolders(const std::string& parent) {
    const std::string folder = parent.empty() ? SystemTempFolder() : parent;
    const int parentFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return 0;
    int removed = 0;
    for (const std::string& name : FolderEntries(parentFd)) {
        if (name.size() != kFolderPrefix.size() + kFolderSuffixLength ||
            name.compare(0, kFolderPrefix.size(), kFolderPrefix) != 0 ||
            folder + "/" + name == gPrivateFolder) {
            continue;
        }
        if (RemoveIfLeftover(parentFd, name))
            ++removed;
    }
    ::close(parentFd);
    return removed;
}

}  // namespace hirelark::storage
