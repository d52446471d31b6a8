// Splitting and joining an agency record, and reading its header lines.
//
// An agency record's value is: the category text and the header text (length-prefixed texts), the
// recipient block (exactly N bytes, N being raw header line 21 when that is a positive decimal
// number), then the parameter stream to the end of the record. Header lines are numbered from 0 and
// separated by CR LF; a line is either raw or "label: value", whose value is everything after the
// first colon and the character that follows it. Lines beyond the end read as empty.
//
// Kept small on purpose: the agency-database layer may reuse or replace it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "util/MemoryStream.h"

namespace hirelark::model {

// A record too short for its category text, header text or recipient block. offset() is where
// the missing part begins.
class AgencyRecordError : public std::runtime_error {
public:
    AgencyRecordError(const std::string& message, size_t offset)
        : std::runtime_error(message), offset_(offset) {}
    size_t offset() const { return offset_; }

private:
    size_t offset_;
};

struct AgencyRecordParts {
    std::string categoryText;
    std::string headerText;
    std::string recipients;       // the recipient block, empty when the header gives no size
    std::string parameterStream;  // the rest of the record
};

// Raw header line `index` (from 0), or "" beyond the end. Lines split at CR LF, CR or LF.
std::string RawHeaderLine(std::string_view headerText, int index);
// The value of a "label: value" line; a line without a colon has an empty value.
std::string HeaderLineValue(std::string_view headerText, int index);
// The recipient block size of header line 21: its decimal number when positive, else 0 (also when
// the line is empty or not a number).
size_t RecipientBlockSize(std::string_view headerText);

// Reads category text, header text and recipient block, leaving the stream at the parameter stream.
// Throws AgencyRecordError when the record ends before them.
AgencyRecordParts ReadAgencyRecordHead(util::MemoryStream& stream);
// The whole record taken apart.
AgencyRecordParts SplitAgencyRecord(std::string record);
// Category text and header text (length-prefixed), the recipient block when not empty, then the
// parameter stream.
std::string JoinAgencyRecord(const AgencyRecordParts& parts);
// Writes the head of a record: category text, header text, recipient block.
void WriteAgencyRecordHead(const AgencyRecordParts& parts, util::MemoryStream& stream);

}  // namespace hirelark::model
