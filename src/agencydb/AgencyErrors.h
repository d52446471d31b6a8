// Typed errors of the agency-database model: damaged records, details records, recipient blocks,
// identity names and missing companion files or attributes.
//
// Every error names the file, and where it applies the record key and the byte offset of the damage
// inside the record value, so that the message alone tells a user what to look at. The storage
// engine's own failures (EQDBError family) pass through unchanged; these are for what the model
// itself finds wrong in bytes it was given.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace hirelark::model {

class AgencyDbError : public std::runtime_error {
public:
    static constexpr size_t kNoOffset = static_cast<size_t>(-1);

    // message: what is wrong; file: the file it is in; record: the record key ("" for none);
    // offset: the byte offset inside the record value (kNoOffset for none).
    AgencyDbError(const std::string& message, std::string file, std::string record = {},
                  size_t offset = kNoOffset);

    const std::string& reason() const { return reason_; }
    const std::string& file() const { return file_; }
    const std::string& record() const { return record_; }
    size_t offset() const { return offset_; }

private:
    std::string reason_;
    std::string file_;
    std::string record_;
    size_t offset_;
};

// A record value (agency record, details record, recipient block) that cannot be taken apart.
class DamagedRecordError : public AgencyDbError {
public:
    using AgencyDbError::AgencyDbError;
};

// A companion file (details, dictionary, language list) that the database names but that is not
// there, or an attribute the operation needs that the database lacks.
class MissingCompanionError : public AgencyDbError {
public:
    using AgencyDbError::AgencyDbError;
};

// An enciphered identity name that does not decipher to a plausible file name (wrong key or damaged
// text).
class IdentityError : public AgencyDbError {
public:
    using AgencyDbError::AgencyDbError;
};

}  // namespace hirelark::model
