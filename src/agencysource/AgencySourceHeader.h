// Step of the agency-source compiler: an agency record's header lines (its text part after the
// category lines) in the source's named members, and back. Lines the named members cannot give back
// exactly are kept in "lines" by number. Internal to the agencysource library.
#pragma once

#include <QJsonObject>
#include <cstddef>
#include <string>

namespace hirelark::model::source_records {

// The header text of `header`; line 21 names the size of the recipient block that follows it.
std::string BuildHeaderText(const QJsonObject& header, size_t recipientBlockSize, const std::string& where);
// The source form of a stored header text.
QJsonObject DumpHeader(const std::string& text, size_t recipientBlockSize);
// The message line keeps line breaks as char 7; a source writes them as "\n".
std::string MessageToStored(std::string value);

}  // namespace hirelark::model::source_records
