/*
 * Builds the text of every AgencyDbError from its parts and keeps each part for callers that want
 * it separately.
 */
#include "agencydb/AgencyErrors.h"

#include <utility>

namespace hirelark::model {

namespace {

std::string Compose(const std::string& message, const std::string& file, const std::string& record,
                    size_t offset) {
    // Without a file name the text starts with "agency database"; file "a.db", record "X" and
    // offset 12 give "a.db, record 'X', offset 12: <message>".
    std::string text = file.empty() ? std::string("agency database") : file;
    if (!record.empty()) {
        text += ", record '" + record + "'";
    }
    if (offset != AgencyDbError::kNoOffset) {
        text += ", offset " + std::to_string(offset);
    }
    return text + ": " + message;
}

}  // namespace

// The base class is built first, so Compose reads file and record before they are moved into the
// members.
AgencyDbError::AgencyDbError(const std::string& message, std::string file, std::string record, size_t offset)
    : std::runtime_error(Compose(message, file, record, offset)),
      reason_(message),
      file_(std::move(file)),
      record_(std::move(record)),
      offset_(offset) {}

}  // namespace hirelark::model
