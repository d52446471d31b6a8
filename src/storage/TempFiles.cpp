#include "storage/TempFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "storage/QDB.h"
#include "storage/StorageMessages.h"

namespace hirelark::storage {
namespace {

std::mutex gMutex;
std::string gTempDirectory;  // the engine-wide setting
std::string gPrivateFolder;  // made on first use

[[noreturn]] void ThrowNoTemp() {
    throw EQDBIndexError(std::string(msg::kNoTempFile));
}

void RemovePrivateFolder() {
    // Only an empty folder is removed: working copies of engines still alive at exit stay visible.
    if (!gPrivateFolder.empty())
        ::rmdir(gPrivateFolder.c_str());
}

std::string SystemTempFolder() {
    const char* env = std::getenv("TMPDIR");
    if (env != nullptr && *env != '\0')
        return env;
    return "/tmp";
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
        std::string pattern = SystemTempFolder() + "/hirelark-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr)
            ThrowNoTemp();
        gPrivateFolder = buffer.data();
        std::atexit(RemovePrivateFolder);
    } else if (!std::filesystem::is_directory(gPrivateFolder, ec)) {
        // Someone removed it under us: make it again, still private.
        if (::mkdir(gPrivateFolder.c_str(), 0700) != 0 && errno != EEXIST)
            ThrowNoTemp();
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
    return TempFile{buffer.data(), posix::FileHandle(fd)};
}

posix::FileHandle CreateExclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        ThrowNoTemp();
    return posix::FileHandle(fd);
}

}  // namespace hirelark::storage
