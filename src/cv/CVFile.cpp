#include "cv/CVFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "storage/ContainerFormat.h"
#include "storage/QDB.h"
#include "storage/StorageMessages.h"

namespace hirelark::cv {

namespace {

using storage::EQDBBadKey;
using storage::EQDBError;
using storage::EQDBInvalidPW;
using storage::TQDB;

constexpr int kCVCacheSize = 65536;
constexpr mode_t kCVFileMode = 0600;

// The CV file's engine instance, set up as the CV file format expects.
void SetUpCVEngine(TQDB& cvd) {
    cvd.Compression = false;
    cvd.SaveOnClose = true;
    cvd.SetCacheSize(kCVCacheSize);
}

[[noreturn]] void Fail(CVFileError::Kind kind, const std::string& path, const std::string& field,
                       const std::string& reason) {
    throw CVFileError(kind, path, field, path + ": " + reason);
}

void RequireExtension(const std::string& path) {
    // The engine adds ".QDB" to a name without an extension and would address another file.
    if (!std::filesystem::path(path).has_extension()) {
        Fail(CVFileError::Kind::NoExtension, path, "",
             "a CV file name needs an extension (for example ." + std::string(kCVFileExtension) + ")");
    }
}

std::string FieldDescription(const CVField& field) {
    return "the field " + std::string(field.control) + " (attribute '" + std::string(field.key) + "')";
}

// Creates `path` as an empty container readable by its owner only. Returns false when it exists.
bool CreateEmptyPrivateContainer(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCVFileMode);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        Fail(CVFileError::Kind::Damaged, path, "", std::strerror(errno));
    }
    const std::string_view bytes = storage::format::kEmptyContainer;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const int writeErrno = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(bytes.size())) {
        ::unlink(path.c_str());
        Fail(CVFileError::Kind::Damaged, path, "", written < 0 ? std::strerror(writeErrno) : "short write");
    }
    return true;
}

}  // namespace

std::string WithCVExtension(const std::string& path) {
    if (path.empty() || std::filesystem::path(path).has_extension())
        return path;
    return path + "." + std::string(kCVFileExtension);
}

CVData ReadCVFile(const std::string& path, const PasswordPrompt& prompt) {
    RequireExtension(path);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        Fail(CVFileError::Kind::NotFound, path, "", std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        Fail(CVFileError::Kind::NotFound, path, "", "not a regular file");

    TQDB cvd;
    SetUpCVEngine(cvd);
    // Reading never writes the file back: with ReadOnly set, closing leaves the container untouched.
    cvd.SetReadOnly(true);
    bool refused = false;
    cvd.OnDemandPassword = [&](TQDB&, storage::TPassword& password) {
        if (!prompt) {
            return;
        }
        std::string entered;
        if (prompt(entered))
            password = std::move(entered);
        else
            refused = true;
    };

    CVData data;
    try {
        cvd.SetFileName(path);
        for (int i = 0; i < kCVFieldCount; ++i) {
            const CVField& field = kCVFields[i];
            const std::string key(field.key);
            if (!cvd.AttributeExists(key)) {
                Fail(CVFileError::Kind::MissingField, path, std::string(field.control),
                     FieldDescription(field) + " is missing: " +
                         storage::msg::FormatMessage(storage::msg::kBadKey, key));
            }
            data.at(i) = cvd.ReadAttributeString(key);
        }
        cvd.SetFileName("");
    } catch (const CVFileError&) {
        throw;
    } catch (const EQDBInvalidPW& e) {
        if (refused)
            Fail(CVFileError::Kind::PasswordRefused, path, "", "no password given");
        Fail(CVFileError::Kind::WrongPassword, path, "", e.what());
    } catch (const EQDBError& e) {
        Fail(CVFileError::Kind::Damaged, path, "", e.what());
    }
    return data;
}

void WriteCVFile(const std::string& path, const CVData& data, const std::string& password) {
    RequireExtension(path);
    // A new CV file starts as an empty container of mode 0600; an existing one is made private
    // before it is rebuilt (the rebuild keeps the mode of the file it replaces).
    // A file its owner made read-only stays read-only (the engine then refuses to write it).
    const bool created = CreateEmptyPrivateContainer(path);
    if (!created) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || ::chmod(path.c_str(), st.st_mode & kCVFileMode) != 0)
            Fail(CVFileError::Kind::Damaged, path, "", std::strerror(errno));
    }

    TQDB cvd;
    SetUpCVEngine(cvd);
    cvd.Password = password;
    // An existing file protected by another password must not be opened with an empty one: the
    // engine asks, and an empty answer fails with its invalid-password error.
    cvd.OnDemandPassword = [](TQDB&, storage::TPassword&) {};
    int current = -1;
    try {
        cvd.SetFileName(path);
        for (current = 0; current < kCVFieldCount; ++current)
            cvd.WriteAttributeString(std::string(kCVFields[current].key), data.at(current));
        current = -1;
        cvd.Post();
        cvd.SetFileName("");
    } catch (const EQDBError& e) {
        // Nothing has reached the file yet: values go to the engine's working copies and the
        // container is replaced in one rename when the file is closed. Closing must then write
        // nothing, or a CV with some fields new and others old would replace the old one.
        cvd.SetReadOnly(true);
        try {
            cvd.SetFileName("");
        } catch (const EQDBError&) {
        }
        if (created)
            ::unlink(path.c_str());
        const auto kind = dynamic_cast<const EQDBInvalidPW*>(&e) != nullptr ? CVFileError::Kind::WrongPassword
                                                                             : CVFileError::Kind::Damaged;
        const std::string field = current >= 0 ? std::string(kCVFields[current].control) : std::string();
        Fail(kind, path, field, field.empty() ? e.what() : field + ": " + e.what());
    }
}

}  // namespace hirelark::cv
