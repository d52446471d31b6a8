// The storage engine's error family and its password type, apart from the engine facade so that
// the container reader and writer (which throw them) need not include the engine.
//
// Every failure of the engine is thrown as one of these, with the fixed messages of
// storage/StorageMessages.h; callers catch EQDBError to catch them all.
#pragma once

#include <stdexcept>
#include <string>

namespace hirelark::storage {

using TPassword = std::string;  // at most 255 bytes

// ---- Exceptions -------------------------------------------------------------------------------

class EQDBError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EQDBListError : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBFileError : public EQDBError {
public:
    EQDBFileError(const std::string& message, int code = -1) : EQDBError(message), code_(code) {}
    // The file-error code: -2 not found, -3 drive not ready, -4 no handles, -5 in use or access
    // denied, -101 disk full, -1 message given by the caller, else the system's error number.
    int code() const { return code_; }

private:
    int code_;
};
class EQDBIndexError : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBInvalidPW : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBNoCompress : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBBadKey : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBOutOfBounds : public EQDBIndexError {
public:
    using EQDBIndexError::EQDBIndexError;
};
class EQDBNoData : public EQDBIndexError {
public:
    using EQDBIndexError::EQDBIndexError;
};
class EQDBReadOnly : public EQDBIndexError {
public:
    using EQDBIndexError::EQDBIndexError;
};
class EQDBNoFile : public EQDBIndexError {
public:
    using EQDBIndexError::EQDBIndexError;
};

}  // namespace hirelark::storage
