// Step of the agency-source compiler: the details file, one record per agency with its details
// pages of all four kinds (grid, rich text, picture, nested pages), and the file's own attributes.
// Rich texts and pictures may be embedded from files inside the source's folder. Internal to the
// agencysource library.
#pragma once

#include <QJsonObject>
#include <string>

#include "agencysource/AgencySourceCommon.h"

namespace hirelark::model::source_records {

// One details record's stored value from its source object, and the source object of a stored one.
std::string BuildDetails(const QJsonObject& object, const BuildContext& context, const std::string& where);
QJsonObject DumpDetails(const std::string& key, const std::string& value);

// The source's "details" and "detailsAttributes" into the details file, and back.
void BuildDetailsFile(const QJsonObject& source, storage::TQDB& details, const BuildContext& context);
void DumpDetailsFile(const std::string& path, const std::string& password, QJsonObject& source);

}  // namespace hirelark::model::source_records
